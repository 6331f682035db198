// The interpreter against a plain, byte-by-byte reading of its rules, on
// random pictures: every line through both, then the whole store, cursor,
// saved cursor, pen and RowCount compared. The plain reading keeps its own
// store, so the row store's recorded clears are checked as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ansi/interpreter.h"
#include "ansi/rowstore.h"
#include "ansi/state.h"

namespace {

// ---- The plain reading --------------------------------------------------------

// ParamValue as its rules read: leading spaces, an optional sign, then one or
// more decimal digits or '$' and one or more hexadecimal digits, nothing else;
// the value must fit in 32 bits (signed for decimal); its low 16 bits count.
std::int16_t PlainParamValue(std::string_view text) {
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    bool hex = i < text.size() && text[i] == '$';
    if (hex) ++i;
    std::string_view digits = text.substr(i);
    if (digits.empty()) return 0;
    const std::string_view allowed = hex ? "0123456789ABCDEFabcdef" : "0123456789";
    if (digits.find_first_not_of(allowed) != std::string_view::npos) return 0;
    // Leading zeros change nothing; more significant digits than 32 bits
    // hold cannot fit.
    std::size_t lead = digits.find_first_not_of('0');
    if (lead == std::string_view::npos) return 0;
    digits.remove_prefix(lead);
    if (digits.size() > (hex ? 8u : 10u)) return 0;
    long long value = std::stoll(std::string(digits), nullptr, hex ? 16 : 10);
    if (negative) value = -value;
    if (hex ? (value > 0xFFFFFFFFLL || value < -0xFFFFFFFFLL)
            : (value > 2147483647LL || value < -2147483648LL))
        return 0;
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<unsigned long long>(value) & 0xFFFF));
}

struct PlainPen {
    int foreIndex = 7, backIndex = 0, foreColour = 7, backColour = 0, bold = 0, blink = 0,
        attribute = 7;
};

// A store of its own, cursor and pen, run straight from the rules; what the
// system leaves to the implementer beyond row 1500 follows its choice: the
// cursor row stops at 32767, what lands beyond the store is dropped and
// RowCount stops at 1500.
struct PlainTerminal {
    std::vector<std::array<std::uint8_t, 160>> rows =
        std::vector<std::array<std::uint8_t, 160>>(1501);
    std::vector<bool> exists = std::vector<bool>(1501, false);
    int rowCount = 1, cursorRow = 1, cursorColumn = 1, screenRow = 1;
    int savedRow = 1, savedColumn = 1, savedScreenRow = 1;
    PlainPen pen;

    void Ensure(int n) {
        if (n < 1 || n > 1500 || exists[n]) return;
        exists[n] = true;
        rows[n].fill(0);
    }
    void Blank(int n, int c) {
        for (int col = c; col <= 80; ++col) {
            rows[n][2 * (col - 1)] = 0x20;
            rows[n][2 * (col - 1) + 1] = static_cast<std::uint8_t>(pen.attribute);
        }
    }
    void Down() {
        cursorColumn = 1;
        if (cursorRow < 32767) ++cursorRow;
        if (screenRow < 25) ++screenRow;
    }
    void Draw(std::uint8_t ch) {
        if (cursorRow <= 1500) {
            Ensure(cursorRow);
            rows[cursorRow][2 * (cursorColumn - 1)] = ch;
            rows[cursorRow][2 * (cursorColumn - 1) + 1] = static_cast<std::uint8_t>(pen.attribute);
        }
        if (++cursorColumn == 81) Down();
        rowCount = std::max(rowCount, std::min(cursorRow, 1500));
    }
    void ToScreenRow(int r) {
        if (r < 1 || r > 25) return;
        cursorRow = std::min(cursorRow + r - screenRow, 32767);
        screenRow = r;
    }
    void Sgr(std::int16_t code) {
        static const int map[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
        const unsigned value = static_cast<std::uint16_t>(code);
        if (value == 0) {
            pen = PlainPen{};
        } else if (value == 1) {
            pen.foreColour = map[pen.foreIndex + 8] + 0x80 * pen.blink;
            pen.bold = 1;
        } else if (value == 5) {
            pen.foreColour = map[pen.foreIndex + 8 * pen.bold] + 0x80;
            pen.blink = 1;
        } else if (value >= 30 && value <= 37) {
            pen.foreIndex = static_cast<int>(value) - 30;
            pen.foreColour = map[pen.foreIndex + 8 * pen.bold] + 0x80 * pen.blink;
        } else if (value >= 40 && value <= 47) {
            pen.backIndex = static_cast<int>(value) - 40;
            pen.backColour = map[pen.backIndex];
        }
        pen.attribute = (pen.foreColour + 16 * pen.backColour) & 0xFF;
    }
    void Sequence(const std::string& text) {
        const char final = text.back();
        const std::string params = text.substr(0, text.size() - 1);
        const int n = params.empty() ? 1 : PlainParamValue(params);
        switch (final) {
            case 'm': {
                std::size_t from = 0;
                for (;;) {
                    std::size_t semicolon = params.find(';', from);
                    Sgr(PlainParamValue(params.substr(from, semicolon - from)));
                    if (semicolon == std::string::npos) break;
                    from = semicolon + 1;
                }
                break;
            }
            case 'H':
            case 'f':
                if (params.size() == 1 || params.size() == 2) {
                    ToScreenRow(PlainParamValue(params));
                    cursorColumn = 1;
                } else {
                    std::size_t semicolon = params.find(';');
                    ToScreenRow(PlainParamValue(params.substr(0, semicolon)));
                    int c = semicolon == std::string::npos
                                ? 0
                                : PlainParamValue(params.substr(semicolon + 1));
                    if (c >= 1 && c <= 80) cursorColumn = c;
                }
                break;
            case 'A':
                if (screenRow - n >= 1 && screenRow - n <= 25) ToScreenRow(screenRow - n);
                break;
            case 'B':
                if (screenRow + n >= 1 && screenRow + n <= 25) ToScreenRow(screenRow + n);
                break;
            case 'C':
                if (cursorColumn + n >= 1 && cursorColumn + n <= 80) cursorColumn += n;
                break;
            case 'D':
                if (cursorColumn - n >= 1 && cursorColumn - n <= 80) cursorColumn -= n;
                break;
            case 's':
                savedRow = cursorRow;
                savedColumn = cursorColumn;
                savedScreenRow = screenRow;
                break;
            case 'u':
                cursorRow = savedRow;
                cursorColumn = savedColumn;
                screenRow = savedScreenRow;
                break;
            case 'J':
                if (text == "2J") {
                    for (int row = 1; row <= std::min(rowCount, 1500); ++row) {
                        Ensure(row);
                        Blank(row, 1);
                    }
                    cursorRow = cursorColumn = screenRow = 1;
                }
                break;
            case 'K':
                if (cursorRow <= 1500) {
                    Ensure(cursorRow);
                    Blank(cursorRow, cursorColumn);
                }
                break;
            default:
                break;
        }
    }
    void Line(const std::string& line) {
        static const std::string finals(
            "\x0e"
            "ABCDHJKfhmsu");
        std::size_t p = 0;
        while (p < line.size()) {
            if (line[p] != '\x1b') {
                Draw(static_cast<std::uint8_t>(line[p++]));
                continue;
            }
            std::string text;
            std::size_t q = p + 2;
            while (q < line.size()) {
                text += line[q];
                if (finals.find(line[q]) != std::string::npos) break;
                ++q;
            }
            if (q >= line.size()) break;
            Sequence(text);
            p = q + 1;
        }
        Down();
    }
};

// ---- Random pictures ------------------------------------------------------------

// Lines made of the pieces that trouble a sequence reader: plain and
// odd parameters, signs, spaces, ':', '$' and hexadecimal, numbers at the edges
// of 16 and 32 bits, many fields, every final and some near-finals, ESC
// inside a sequence, sequences cut by the line end, and text of every byte.
class PictureMaker {
  public:
    explicit PictureMaker(unsigned seed) : random_(seed) {}

    std::string Line() {
        std::string line;
        const int pieces = Pick(12);
        for (int i = 0; i < pieces && line.size() < 255; ++i) line += Piece();
        if (line.size() > 255) line.resize(255);
        return line;
    }

  private:
    int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

    std::string Number() {
        static const char* const edges[] = {
            "0",          "1",          "25",         "26",          "80",
            "81",         "32767",      "32768",      "65536",       "65537",
            "2147483647", "2147483648", "4294967295", "99999999999", "000000000005",
            "$FFFFFFFF",  "$100000000", "$1f",        "$",           "$G"};
        switch (Pick(4)) {
            case 0:
                return edges[Pick(20)];
            case 1:
                return std::to_string(Pick(50));
            default:
                return std::to_string(Pick(10));
        }
    }

    std::string Field() {
        std::string field;
        if (Pick(8) == 0) field += std::string(static_cast<std::size_t>(1 + Pick(2)), ' ');
        if (Pick(8) == 0) field += "+-"[Pick(2)];
        if (Pick(10) != 0) field += Number();
        if (Pick(16) == 0) field += " ?=xA:"[Pick(6)];
        return field;
    }

    std::string Sequence() {
        std::string s = "\x1b";
        s += Pick(10) == 0 ? static_cast<char>(Pick(256)) : '[';
        const int fields = Pick(10) == 0 ? Pick(40) : Pick(4);
        for (int f = 0; f < fields; ++f) {
            // ':' sits between the digits and ';' and ends nothing, so a
            // fast path that groups those bytes must still read it whole.
            if (f > 0) s += Pick(12) == 0 ? ':' : ';';
            s += Field();
        }
        if (Pick(30) == 0) s += '\x1b';
        static const char finals[] =
            "mmmmmHfABCDsuJJKh\x0e"
            "aFMnq";
        if (Pick(25) != 0) s += finals[Pick(static_cast<int>(sizeof finals) - 1)];
        return s;
    }

    std::string Piece() {
        switch (Pick(5)) {
            case 0:
            case 1:
                return Sequence();
            case 2: {
                std::string text;
                for (int n = Pick(90); n > 0; --n) text += static_cast<char>(Pick(256));
                return text;
            }
            default:
                return std::string(static_cast<std::size_t>(Pick(30)), "AB\xDB#"[Pick(4)]);
        }
    }

    std::mt19937 random_;
};

// ---- Comparison -----------------------------------------------------------------

std::string StateText(int rowCount, int cursorRow, int cursorColumn, int screenRow, int savedRow,
                      int savedColumn, int savedScreenRow, int fore, int back, int foreColour,
                      int backColour, int bold, int blink, int attribute) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "RowCount %d cursor %d/%d/%d saved %d/%d/%d pen %d %d %d %d %d %d %02X", rowCount,
                  cursorRow, cursorColumn, screenRow, savedRow, savedColumn, savedScreenRow, fore,
                  back, foreColour, backColour, bold, blink, attribute);
    return text;
}

std::string SystemState() {
    return StateText(RowCount, CursorRow, CursorColumn, ScreenRow, SavedRow, SavedColumn,
                     SavedScreenRow, Pen.ForeIndex, Pen.BackIndex, Pen.ForeColour, Pen.BackColour,
                     Pen.Bold, Pen.Blink, Pen.Attribute);
}

std::string PlainState(const PlainTerminal& t) {
    return StateText(t.rowCount, t.cursorRow, t.cursorColumn, t.screenRow, t.savedRow,
                     t.savedColumn, t.savedScreenRow, t.pen.foreIndex, t.pen.backIndex,
                     t.pen.foreColour, t.pen.backColour, t.pen.bold, t.pen.blink, t.pen.attribute);
}

// The first row that differs, or 0.
int FirstDifferentRow(const PlainTerminal& t) {
    for (int n = 1; n <= 1500; ++n) {
        if ((RowTable[n] != nullptr) != t.exists[n]) return n;
        if (t.exists[n] && std::memcmp(ReadRow(n), t.rows[n].data(), 160) != 0) return n;
    }
    return 0;
}

class InterpreterDifferential : public ::testing::Test {
  protected:
    void SetUp() override { ResetAnsiEngine(); }
    void TearDown() override { ResetAnsiEngine(); }
};

TEST_F(InterpreterDifferential, MatchesThePlainReadingOnRandomPictures) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        PictureMaker maker(seed);
        PlainTerminal plain;
        BeginPicture();
        // Some pictures run far past the store's last row.
        const int lines = seed % 10 == 0 ? 2200 : 150 + static_cast<int>(seed) * 7;
        std::vector<std::string> shown;
        for (int i = 0; i < lines; ++i) {
            std::string line = maker.Line();
            // Clears and erasures over a tall picture, now and then.
            if (i % 97 == 96) line = "\x1b[2J" + line;
            if (i % 89 == 88) line += "\x1b[44m\x1b[K";
            // Longer lines than the loader hands over, as long-line sources give.
            if (i % 53 == 52) line += maker.Line() + maker.Line() + maker.Line() + maker.Line();
            InterpretAnsiLine(line);
            plain.Line(line);
            ASSERT_EQ(SystemState(), PlainState(plain)) << "seed " << seed << ", line " << i + 1;
            if (i % 50 == 0 || i == lines - 1) {
                int row = FirstDifferentRow(plain);
                ASSERT_EQ(row, 0) << "seed " << seed << ", line " << i + 1;
            }
        }
        FreeRows();
    }
}

// The interpreter reads a line in 16-byte pieces, the last of which runs on
// past the line's end unless that would leave the page. So the bytes that
// follow a line in memory must change nothing, wherever the line ends
// against a page, also when they would finish the line's last sequence.
TEST_F(InterpreterDifferential, MatchesThePlainReadingWhateverFollowsTheLine) {
    constexpr std::size_t Page = 4096;
    alignas(Page) static char memory[3 * Page];
    const std::string_view after = "1;31m\x1b[5C\x1b[1;30mAB\x1b[s\x1b[A";
    PictureMaker maker(11);
    PlainTerminal plain;
    BeginPicture();
    for (int i = 0; i < 1200; ++i) {
        std::string line = maker.Line();
        // Cut in a sequence that what follows could finish.
        if (i % 3 == 0) line = line.substr(0, line.size() / 2) + "\x1b[1;3";
        // Every distance of the last byte from the page's end up to 63, on
        // both sides of where 16- and 32-byte pieces would leave the page.
        const std::size_t end = 2 * Page - static_cast<std::size_t>(i % 64);
        for (std::size_t k = 0; k < sizeof memory; ++k) memory[k] = after[k % after.size()];
        char* start = memory + end - line.size();
        std::memcpy(start, line.data(), line.size());
        InterpretAnsiLine(std::string_view(start, line.size()));
        plain.Line(line);
        ASSERT_EQ(SystemState(), PlainState(plain))
            << "line " << i + 1 << ": " << line.size() << " bytes ending " << i % 64
            << " before the page's end";
    }
    ASSERT_EQ(FirstDifferentRow(plain), 0);
    FreeRows();
}

TEST(ParamValueDifferential, MatchesThePlainReadingOnRandomTexts) {
    std::mt19937 random(7);
    const std::string alphabet = "  +-$0123456789012345678901234567890aAfFgx;?";
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        const int length = static_cast<int>(random() % 14);
        for (int k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
        ASSERT_EQ(ParamValue(text), PlainParamValue(text)) << "text \"" << text << "\"";
    }
    // Every value at the edges of 32 bits, with and without a sign and zeros.
    for (long long v : {0LL, 1LL, 32767LL, 32768LL, 65535LL, 65536LL, 2147483647LL, 2147483648LL,
                        4294967295LL, 4294967296LL}) {
        for (long long d = -2; d <= 2; ++d) {
            if (v + d < 0) continue;
            char dec[32], hex[32];
            std::snprintf(dec, sizeof dec, "%lld", v + d);
            std::snprintf(hex, sizeof hex, "$%llX", v + d);
            for (const std::string& body : {std::string(dec), std::string(hex)}) {
                for (const char* prefix : {"", "-", "+", " -", "00"}) {
                    std::string text = prefix + body;
                    ASSERT_EQ(ParamValue(text), PlainParamValue(text)) << "text \"" << text << "\"";
                }
            }
        }
    }
}

// ---- Sequences read from the table of known forms ---------------------------------

// The texts after ESC[ that the interpreter looks up by their bytes (plain
// parameters and a final, 8 bytes at most), and the ones just beside them:
// other finals and bytes that end nothing, NUL and ESC where the final would
// be, more than 8 bytes, codes above 255 and past 16 bits, leading zeros and
// empty fields.
std::vector<std::string> KnownSequenceTexts() {
    const std::vector<std::string> fields = {
        "",   "0",  "1",  "5",  "00",    "01",    "005",   "30",    "37",         "40",
        "47", "38", "48", "22", "255",   "256",   "286",   "999",   "1000",       "25",
        "26", "79", "80", "81", "32767", "65535", "65536", "65566", "4294967326", "0000031"};
    const std::vector<std::string> finals = {"m",
                                             "A",
                                             "B",
                                             "C",
                                             "D",
                                             "s",
                                             "u",
                                             "n",
                                             "M",
                                             "a",
                                             "H",
                                             "J",
                                             "K",
                                             "h",
                                             "\x0e",
                                             "\x1b",
                                             std::string(1, '\0'),
                                             " "};
    std::vector<std::string> texts;
    for (const std::string& field : fields)
        for (const std::string& final : finals) texts.push_back(field + final);
    const std::vector<std::string> few = {"", "0", "1", "5", "31", "44", "256", "05"};
    for (const std::string& a : few)
        for (const std::string& b : few)
            for (const char* final : {"m", "A", "C", "s"}) texts.push_back(a + ";" + b + final);
    for (const char* a : {"", "0", "1", "5"})
        for (const char* b : {"", "30", "37"})
            for (const char* c : {"", "40", "47"})
                texts.push_back(std::string(a) + ";" + b + ";" + c + "m");
    for (const char* text : {"0;1;5;33;44m", "0;37;47;m", "00000031m", "1;2;3;4;5m", ";;;;;;;m",
                             "0;37;47m", "1;5;37m", "12345678C", "1;1;1;1m", "2;3;45;6C"})
        texts.push_back(text);
    return texts;
}

// Lines that put each text before, between and after characters, behind
// other introducers, and cut at every byte by the line's end.
std::vector<std::string> KnownSequenceLines(const std::string& text) {
    std::vector<std::string> lines = {"\x1b[" + text,
                                      "AB\x1b[" + text + "CD",
                                      "\x1b[" + text + "\x1b[" + text + "E",
                                      std::string("\x1b\x1b") + text + "F",
                                      std::string("\x1b\0", 2) + text + "G",
                                      "\x1bx" + text + "H"};
    const std::string whole = "\xDB\x1b[" + text;
    for (std::size_t cut = 1; cut < whole.size(); ++cut) lines.push_back(whole.substr(0, cut));
    return lines;
}

TEST_F(InterpreterDifferential, MatchesThePlainReadingOnEveryKnownForm) {
    // Where each line starts: the pen and the cursor at the edges the moves
    // test (top and bottom of the emulated screen, first and last column).
    const std::vector<std::vector<std::string>> setups = {
        {},
        {"\x1b[1;5;36;41m"},
        {std::string(30, '\n'), "\x1b[25;80H\x1b[1m"},
        {"\x1b[1;1H\x1b[5m\x1b[44m"},
        {"\x1b[13;40H\x1b[0;1;33m"},
    };
    // The table is kept from case to case, so most forms are met again under
    // another pen and cursor than the one they were learnt under.
    for (const std::string& text : KnownSequenceTexts()) {
        for (const std::string& line : KnownSequenceLines(text)) {
            for (const std::vector<std::string>& setup : setups) {
                PlainTerminal plain;
                BeginPicture();
                std::vector<std::string> lines;
                for (const std::string& s : setup) {
                    if (s.find_first_not_of('\n') == std::string::npos) {
                        lines.insert(lines.end(), s.size(), "");
                    } else {
                        lines.push_back(s);
                    }
                }
                // Twice: the second reading comes from the table. Then a
                // character shows the pen the line left.
                lines.push_back(line);
                lines.push_back(line);
                lines.push_back("\x1b[u*");
                for (const std::string& l : lines) {
                    InterpretAnsiLine(l);
                    plain.Line(l);
                    ASSERT_EQ(SystemState(), PlainState(plain))
                        << "text \"" << text << "\", line \"" << line << "\"";
                }
                ASSERT_EQ(FirstDifferentRow(plain), 0)
                    << "text \"" << text << "\", line \"" << line << "\"";
                FreeRows();
            }
        }
    }
}

// More forms than the table has room for, so that slots change hands over
// and over, with the common forms in between.
TEST_F(InterpreterDifferential, MatchesThePlainReadingWhenFormsOutnumberTheTable) {
    PlainTerminal plain;
    BeginPicture();
    std::mt19937 random(3);
    for (int i = 0; i < 6000; ++i) {
        std::string line;
        for (int k = 0; k < 8; ++k) {
            switch (random() % 4) {
                case 0:
                    line += "\x1b[" + std::to_string(random() % 100000) + "C";
                    break;
                case 1:
                    line += "\x1b[" + std::to_string(random() % 1000) + ";" +
                            std::to_string(random() % 1000) + "m";
                    break;
                case 2:
                    line += "\x1b[0;3" + std::to_string(random() % 8) + ";4" +
                            std::to_string(random() % 8) + "m";
                    break;
                default:
                    line += std::string(1 + random() % 4, "\xB0\xB1\xDB"[random() % 3]);
                    break;
            }
        }
        if (i % 3 == 0) line += "\x1b[A";
        InterpretAnsiLine(line);
        plain.Line(line);
        ASSERT_EQ(SystemState(), PlainState(plain)) << "line " << i + 1;
    }
    ASSERT_EQ(FirstDifferentRow(plain), 0);
    FreeRows();
}

}  // namespace
