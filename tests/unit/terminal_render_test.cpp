// Frames drawn for a terminal: the bytes are played on a small model of a
// terminal, which then must show exactly the cells, glyphs and colours of
// the emulated screen, and the bytes themselves must be few.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dac.h"
#include "platform/terminal/logic/colours.h"
#include "platform/terminal/logic/cp437.h"
#include "platform/terminal/logic/notice.h"
#include "platform/terminal/logic/render.h"
#include "platform/terminal/logic/traits.h"
#include "platform/terminal/terminfo.h"
#include "tests/support/model_terminal.h"

namespace {

// Code page 437 as a PC shows it, one row of the chart for each high nibble
// (0x00-0x0F first): 0x00 is a space, the control bytes and 0x7F their
// graphic forms, 0xFF the no-break space. The glyph a cell must show is read
// from here, never from the table the drawing uses.
// clang-format off
const char32_t* const Cp437Chart[16] = {
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼",
    U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼",
    U" !\"#$%&'()*+,-./",
    U"0123456789:;<=>?",
    U"@ABCDEFGHIJKLMNO",
    U"PQRSTUVWXYZ[\\]^_",
    U"`abcdefghijklmno",
    U"pqrstuvwxyz{|}~⌂",
    U"ÇüéâäàåçêëèïîìÄÅ",
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",
    U"áíóúñÑªº¿⌐¬½¼¡«»",
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧",
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",
    U"αßΓπΣσµτΦΘΩδ∞φε∩",
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",
};
// clang-format on

char32_t ChartGlyph(std::uint8_t byte) {
    return Cp437Chart[byte >> 4][byte & 0x0F];
}

struct Screen {
    std::uint8_t bytes[ScreenBytes];
    void Fill(std::uint8_t ch, std::uint8_t attr) {
        for (int i = 0; i < ScreenBytes; i += 2) {
            bytes[i] = ch;
            bytes[i + 1] = attr;
        }
    }
    void Put(int column, int row, std::uint8_t ch, std::uint8_t attr) {
        bytes[(row - 1) * RowBytes + (column - 1) * 2] = ch;
        bytes[(row - 1) * RowBytes + (column - 1) * 2 + 1] = attr;
    }
    void Text(int column, int row, const std::string& s, std::uint8_t attr) {
        for (std::size_t i = 0; i < s.size(); ++i)
            Put(column + static_cast<int>(i), row, static_cast<std::uint8_t>(s[i]), attr);
    }
    // Every row different, with many colours and every byte value somewhere.
    void Pattern(int seed) {
        for (int r = 1; r <= ScreenRows; ++r)
            for (int c = 1; c <= ScreenColumns; ++c)
                Put(c, r, static_cast<std::uint8_t>((r * 80 + c + seed * 37) & 0xFF),
                    static_cast<std::uint8_t>(((r + seed) * 17 + c / 8) & 0x7F));
    }
};

class RenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetPowerOnDac(dac.rgb);
        InvalidateTermShadow(shadow);
        screen.Fill(' ', 0x07);
    }

    std::string Render(int terminalColumns = ScreenColumns, int terminalRows = ScreenRows) {
        TermFrame f{};
        f.cells = screen.bytes;
        f.dac = &dac;
        f.blinking = blinking;
        f.blinkHidden = blinkHidden;
        f.scrolls = scrolls.data();
        f.scrollCount = static_cast<int>(scrolls.size());
        f.cursorVisible = cursorVisible;
        f.cursorColumn = cursorColumn;
        f.cursorRow = cursorRow;
        f.synchronized = synchronized;
        f.terminalColumns = terminalColumns;
        f.terminalRows = terminalRows;
        f.depth = depth;
        f.bce = bce;
        f.scrolling = scrolling;
        f.columnAddress = columnAddress;
        f.eraseCharacters = eraseCharacters;
        std::string out;
        RenderTermFrame(shadow, f, out);
        scrolls.clear();
        return out;
    }

    // A colour as the terminal at the fixture's depth shows it.
    std::uint32_t AtDepth(std::uint32_t rgb) {
        if (depth == ColourDepth::Palette256) return ModelNearestPaletteRgb(rgb);
        if (depth == ColourDepth::Ansi16) return ModelNearestVgaRgb(rgb);
        return rgb;
    }
    // The colours a cell must show.
    std::uint32_t Fg(std::uint8_t attr) {
        if (blinking && (attr & 0x80) && blinkHidden) return Bg(attr);
        return AtDepth(DacTextColourRgb(dac.rgb, attr & 0x0F));
    }
    std::uint32_t Bg(std::uint8_t attr) {
        int bg = (attr >> 4) & 7;
        if (!blinking && (attr & 0x80)) bg |= 8;
        return AtDepth(DacTextColourRgb(dac.rgb, bg));
    }

    // The cell a terminal shows for a screen cell: one that shows a single
    // colour is a space on it (a full block on its own colour), and what a
    // space's foreground is does not matter.
    // At 16 colours two more rules keep text readable: a glyph whose colour
    // differs from its background's stays visible where both would be told
    // as one colour (any other foreground will do), and white on light grey
    // (or light grey on white) is black, as xterm's light grey is nearly white.
    struct Look {
        char32_t ch;
        bool anyFg;
        std::uint32_t fg, bg;
        bool anyButBg = false;
    };
    Look LookOf(std::uint8_t ch, std::uint8_t at) {
        std::uint32_t fg = Fg(at), bg = Bg(at);
        const bool hidden = blinking && (at & 0x80) && blinkHidden;
        const bool merged = !hidden && fg == bg && TextRgb(at & 0x0F) != TextRgb(BgIndex(at));
        if (ch == 0xDB) return Look{U' ', true, 0, merged ? Bg(at) : fg};
        if (ch == 0x00 || ch == 0x20 || ch == 0xFF || (fg == bg && !merged))
            return Look{U' ', true, 0, bg};
        if (merged) return Look{ChartGlyph(ch), true, 0, bg, true};
        if (depth == ColourDepth::Ansi16 &&
            ((fg == 0xFFFFFF && bg == 0xAAAAAA) || (fg == 0xAAAAAA && bg == 0xFFFFFF)))
            fg = 0x000000;
        return Look{ChartGlyph(ch), false, fg, bg};
    }
    std::uint32_t TextRgb(int index) { return DacTextColourRgb(dac.rgb, index); }
    int BgIndex(std::uint8_t attr) {
        int bg = (attr >> 4) & 7;
        if (!blinking && (attr & 0x80)) bg |= 8;
        return bg;
    }

    void ExpectShows(ModelTerminal& m) {
        EXPECT_TRUE(m.faults.empty()) << m.faults.front();
        const int top = (m.rows - ScreenRows) / 2, left = (m.columns - ScreenColumns) / 2;
        int wrong = 0;
        for (int r = 1; r <= ScreenRows; ++r) {
            for (int c = 1; c <= ScreenColumns; ++c) {
                std::uint8_t ch = screen.bytes[(r - 1) * RowBytes + (c - 1) * 2];
                std::uint8_t at = screen.bytes[(r - 1) * RowBytes + (c - 1) * 2 + 1];
                const ModelTerminal::Cell& cell = m.At(r + top, c + left);
                Look want = LookOf(ch, at);
                // At 16 colours white text is bold, and only white text.
                const bool boldWrong = depth == ColourDepth::Ansi16 && !want.anyFg &&
                                       cell.bold != (want.fg == 0xFFFFFF);
                if (cell.ch != want.ch || (!want.anyFg && cell.fg != want.fg) ||
                    (want.anyButBg && cell.fg == cell.bg) || cell.bg != want.bg || boldWrong) {
                    if (++wrong <= 3)
                        ADD_FAILURE() << "cell " << c << "," << r << " byte " << int(ch) << " attr "
                                      << int(at) << " shows U+" << std::hex << int(cell.ch) << " "
                                      << cell.fg << "/" << cell.bg;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    DacTable dac;
    TermShadow shadow;
    Screen screen;
    std::vector<TermScroll> scrolls;
    bool blinking = true;
    bool blinkHidden = false;
    bool cursorVisible = false;
    int cursorColumn = 1, cursorRow = 1;
    bool synchronized = false;
    ColourDepth depth = ColourDepth::TrueColour;
    bool bce = false;
    TermScrolling scrolling = TermScrolling::ByCount;  // as xterm
    bool columnAddress = true;
    bool eraseCharacters = true;
};

int Count(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

TEST_F(RenderTest, FirstFrameShowsEveryCellExactly) {
    screen.Pattern(0);
    ModelTerminal m(ScreenRows, ScreenColumns);
    std::string out = Render();
    m.Play(out);
    ExpectShows(m);
    // No cell byte reaches the terminal as a control code: the only bytes
    // below 0x20 are the escapes, carriage returns and line feeds of moves.
    for (unsigned char b : out) {
        EXPECT_TRUE(b >= 0x20 || b == 0x1B || b == '\r' || b == '\n') << int(b);
        EXPECT_NE(b, 0x7F);
    }
}

TEST_F(RenderTest, ControlBytesShowAsTheirGlyphs) {
    for (int b = 0; b < 32; ++b) screen.Put(b + 1, 1, static_cast<std::uint8_t>(b), 0x1F);
    screen.Put(40, 1, 0x7F, 0x1F);
    screen.Put(41, 1, 0xFF, 0x1F);
    ModelTerminal m(ScreenRows, ScreenColumns);
    m.Play(Render());
    ExpectShows(m);
    EXPECT_EQ(m.At(1, 1).ch, U' ');        // 0x00
    EXPECT_EQ(m.At(1, 2).ch, U'\u263A');   // 0x01
    EXPECT_EQ(m.At(1, 14).ch, U'\u266A');  // 0x0D, the carriage return's byte
    EXPECT_EQ(m.At(1, 28).ch, U'\u2190');  // 0x1B, the escape's byte
    EXPECT_EQ(m.At(1, 40).ch, U'\u2302');  // 0x7F
}

TEST_F(RenderTest, UnchangedFrameSendsNothing) {
    screen.Pattern(3);
    Render();
    EXPECT_EQ(Render(), "");
}

TEST_F(RenderTest, OnlyChangedCellsTravel) {
    screen.Pattern(1);
    ModelTerminal m(ScreenRows, ScreenColumns);
    m.Play(Render());
    int before = m.glyphs;

    screen.Put(40, 12, 'X', 0x4E);
    std::string one = Render();
    m.Play(one);
    ExpectShows(m);
    EXPECT_EQ(m.glyphs - before, 1);
    EXPECT_LT(one.size(), 50u);

    // A menu label changes colour: its twelve cells and no others.
    before = m.glyphs;
    screen.Text(60, 3, "Contributors", 0x1F);
    std::string label = Render();
    m.Play(label);
    ExpectShows(m);
    EXPECT_EQ(m.glyphs - before, 12);
    EXPECT_LT(label.size(), 60u);
}

TEST_F(RenderTest, PenChangesOnlyWhereColoursChange) {
    screen.Fill(' ', 0x07);
    Render();
    screen.Text(1, 5, "plain text in one colour", 0x1E);
    std::string same = Render();
    EXPECT_EQ(Count(same, "38;2;"), 1);
    EXPECT_EQ(Count(same, "48;2;"), 1);

    // Alternating foregrounds over one background: only the foreground moves.
    for (int c = 1; c <= 10; ++c) screen.Put(c, 7, 'x', c % 2 ? 0x1E : 0x1C);
    std::string alternating = Render();
    EXPECT_GE(Count(alternating, "38;2;"), 9);  // the first may match the pen already
    EXPECT_LE(Count(alternating, "38;2;"), 10);
    EXPECT_LE(Count(alternating, "48;2;"), 1);
}

struct ScrollCase {
    const char* name;
    int top, bottom;
    bool up;
    int lines;
};

class ScrollHints : public RenderTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(ScrollHints, BecomeOneTerminalScrollAndTheNewLines) {
    const ScrollCase& c = GetParam();
    screen.Pattern(2);
    ModelTerminal m(ScreenRows, ScreenColumns);
    m.Play(Render());
    int before = m.glyphs;

    // What the console does for a line deletion or insertion, `lines` times.
    for (int k = 0; k < c.lines; ++k) {
        int top = c.top - 1, bottom = c.bottom - 1;
        if (c.up) {
            std::memmove(screen.bytes + top * RowBytes, screen.bytes + (top + 1) * RowBytes,
                         static_cast<std::size_t>(bottom - top) * RowBytes);
        } else {
            std::memmove(screen.bytes + (top + 1) * RowBytes, screen.bytes + top * RowBytes,
                         static_cast<std::size_t>(bottom - top) * RowBytes);
        }
        int fresh = c.up ? c.bottom : c.top;
        for (int col = 1; col <= ScreenColumns; ++col)
            screen.Put(col, fresh, static_cast<std::uint8_t>('A' + (col + k) % 26),
                       static_cast<std::uint8_t>(0x10 + k));
        scrolls.push_back(TermScroll{c.top, c.bottom, c.up, 1});
    }
    std::string out = Render();
    m.Play(out);
    ExpectShows(m);
    std::string region = "\x1b[" + std::to_string(c.top) + ";" + std::to_string(c.bottom) + "r";
    std::string scroll =
        "\x1b[" + (c.lines > 1 ? std::to_string(c.lines) : "") + (c.up ? "S" : "T");
    // The whole screen scrolls without margins; a window's margins are set
    // once and kept for the next step, never reset after each.
    bool whole = c.top == 1 && c.bottom == ScreenRows;
    EXPECT_EQ(Count(out, region), whole ? 0 : 1) << out;
    EXPECT_EQ(Count(out, scroll), 1);
    EXPECT_EQ(Count(out, "\x1b[r"), 0);
    EXPECT_EQ(m.scrolls, 1);
    EXPECT_EQ(m.glyphs - before, ScreenColumns * c.lines);
    EXPECT_LT(out.size(), static_cast<std::size_t>(400 * c.lines));
}

INSTANTIATE_TEST_SUITE_P(Terminal, ScrollHints,
                         ::testing::Values(ScrollCase{"WholeScreenUp", 1, 25, true, 1},
                                           ScrollCase{"WholeScreenDown", 1, 25, false, 1},
                                           ScrollCase{"ReaderWindowUp", 3, 20, true, 1},
                                           ScrollCase{"ReaderWindowDown", 3, 20, false, 1},
                                           ScrollCase{"ThreeAtOnce", 1, 25, true, 3}),
                         [](const ::testing::TestParamInfo<ScrollCase>& info) {
                             return std::string(info.param.name);
                         });

// Every way a terminal may have of scrolling, each played on a model that has
// only that way: the reader's window and the whole screen, up and down, one
// line and several, on a terminal of the screen's size and on a larger one
// (where the screen sits in a border). The model must show the frame; every
// way but rewriting must have scrolled.
struct ScrollWay {
    const char* name;
    TermScrolling scrolling;
    bool countedScroll, lineEdit, columnAddress, eraseCharacters, bce;
};

class ScrollWays : public RenderTest, public ::testing::WithParamInterface<ScrollWay> {};

TEST_P(ScrollWays, ScrollTheScreenRight) {
    const ScrollWay& w = GetParam();
    const ScrollCase moves[] = {{"ReaderDown", 2, 21, true, 1},
                                {"ReaderUp", 2, 21, false, 1},
                                {"WholeUp", 1, 25, true, 1},
                                {"WholeDown", 1, 25, false, 2},
                                {"ReaderThree", 2, 21, true, 3}};
    for (int size = 0; size < 2; ++size) {
        const int rows = size == 0 ? ScreenRows : 30;
        const int columns = size == 0 ? ScreenColumns : 90;
        InvalidateTermShadow(shadow);
        scrolling = w.scrolling;
        columnAddress = w.columnAddress;
        eraseCharacters = w.eraseCharacters;
        bce = w.bce;
        ModelTerminal m(rows, columns, w.bce);
        m.countedScroll = w.countedScroll;
        m.lineEdit = w.lineEdit;
        m.columnAddress = w.columnAddress;
        m.eraseCharacters = w.eraseCharacters;
        screen.Pattern(3);
        m.Play(Render(columns, rows));
        for (const ScrollCase& c : moves) {
            SCOPED_TRACE(std::string(c.name) + (size ? " in a border" : ""));
            for (int k = 0; k < c.lines; ++k) {
                const int top = c.top - 1, bottom = c.bottom - 1;
                std::uint8_t* base = screen.bytes;
                if (c.up)
                    std::memmove(base + top * RowBytes, base + (top + 1) * RowBytes,
                                 static_cast<std::size_t>(bottom - top) * RowBytes);
                else
                    std::memmove(base + (top + 1) * RowBytes, base + top * RowBytes,
                                 static_cast<std::size_t>(bottom - top) * RowBytes);
                // Text on black with blanks after it, as the reader's lines are.
                const int fresh = c.up ? c.bottom : c.top;
                for (int col = 1; col <= ScreenColumns; ++col)
                    screen.Put(col, fresh,
                               col < 30 ? static_cast<std::uint8_t>('a' + (col + k) % 26) : ' ',
                               0x07);
                scrolls.push_back(TermScroll{c.top, c.bottom, c.up, 1});
            }
            const int scrolled = m.scrolls;
            m.Play(Render(columns, rows));
            ExpectShows(m);
            if (w.scrolling == TermScrolling::Rewrite)
                EXPECT_EQ(m.scrolls, scrolled);
            else
                EXPECT_GT(m.scrolls, scrolled);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, ScrollWays,
    ::testing::Values(
        ScrollWay{"Xterm", TermScrolling::ByCount, true, true, true, true, true},
        ScrollWay{"LinuxConsole", TermScrolling::InsertDelete, false, true, true, true, true},
        ScrollWay{"Vt220", TermScrolling::InsertDelete, false, true, false, false, false},
        ScrollWay{"OneLineEdits", TermScrolling::InsertDeleteOne, false, true, false, false, false},
        ScrollWay{"Vt100", TermScrolling::LineFeed, false, false, false, false, false},
        ScrollWay{"Unknown", TermScrolling::Rewrite, false, false, false, false, false}),
    [](const ::testing::TestParamInfo<ScrollWay>& info) { return std::string(info.param.name); });

TEST_F(RenderTest, ScrollHintThatDoesNotPayIsNotUsed) {
    // The hint says the rows moved, but the cells say otherwise (here: they
    // did not change at all); the cells are the truth.
    screen.Pattern(4);
    ModelTerminal m(ScreenRows, ScreenColumns);
    m.Play(Render());
    scrolls.push_back(TermScroll{1, 25, true, 1});
    std::string out = Render();
    EXPECT_EQ(out, "");
}

struct PlaceCase {
    const char* name;
    int rows, columns;
    bool bce;
    int top, left;  // cells of border above and before the screen
};

class Placement : public RenderTest, public ::testing::WithParamInterface<PlaceCase> {
  protected:
    // Every cell outside the screen is black, whatever the terminal's default.
    void ExpectBlackBorder(ModelTerminal& m, int top, int left) {
        int wrong = 0;
        for (int r = 1; r <= m.rows; ++r)
            for (int c = 1; c <= m.columns; ++c) {
                bool inside =
                    r > top && r <= top + ScreenRows && c > left && c <= left + ScreenColumns;
                if (!inside && (m.At(r, c).bg != 0 || m.At(r, c).ch != U' ') && ++wrong <= 3)
                    ADD_FAILURE() << "border cell " << c << "," << r << " bg " << std::hex
                                  << m.At(r, c).bg;
            }
        EXPECT_EQ(wrong, 0);
    }
};

TEST_P(Placement, CentresTheScreenInABlackBorderThatScrollsKeep) {
    const PlaceCase& c = GetParam();
    bce = c.bce;
    screen.Pattern(5);
    ModelTerminal m(c.rows, c.columns, c.bce);
    m.Play(Render(c.columns, c.rows));
    ExpectShows(m);
    ExpectBlackBorder(m, c.top, c.left);
    EXPECT_EQ(ScreenRowOffset(c.rows), c.top);
    EXPECT_EQ(ScreenColumnOffset(c.columns), c.left);

    // A scroll of the whole screen and one of a window: the lines they bring
    // in must not take another colour into the border.
    for (TermScroll sc : {TermScroll{1, 25, true, 1}, TermScroll{3, 20, false, 1}}) {
        int top = sc.top - 1, bottom = sc.bottom - 1;
        std::uint8_t* base = screen.bytes;
        if (sc.up)
            std::memmove(base + top * RowBytes, base + (top + 1) * RowBytes,
                         static_cast<std::size_t>(bottom - top) * RowBytes);
        else
            std::memmove(base + (top + 1) * RowBytes, base + top * RowBytes,
                         static_cast<std::size_t>(bottom - top) * RowBytes);
        int fresh = sc.up ? sc.bottom : sc.top;
        for (int col = 1; col <= ScreenColumns; ++col) screen.Put(col, fresh, '#', 0x4E);
        // Near the top-left corner, where setting the margins leaves the
        // cursor (in the border when the screen does not start in column 1).
        screen.Put(1, 1, static_cast<std::uint8_t>('a' + m.scrolls), 0x1E);
        scrolls.push_back(sc);
        int before = m.scrolls;
        m.Play(Render(c.columns, c.rows));
        EXPECT_EQ(m.scrolls, before + 1);
        ExpectShows(m);
        ExpectBlackBorder(m, c.top, c.left);
    }
    // The cursor sits in the screen, not in the terminal's corner.
    cursorVisible = true;
    cursorColumn = 3;
    cursorRow = 4;
    m.Play(Render(c.columns, c.rows));
    EXPECT_EQ(m.row, c.top + 4);
    EXPECT_EQ(m.column, c.left + 3);
}

INSTANTIATE_TEST_SUITE_P(Terminal, Placement,
                         ::testing::Values(PlaceCase{"In100x30", 30, 100, true, 2, 10},
                                           PlaceCase{"In100x30WithoutBce", 30, 100, false, 2, 10},
                                           PlaceCase{"In81x26", 26, 81, true, 0, 0},
                                           PlaceCase{"In81x26WithoutBce", 26, 81, false, 0, 0},
                                           PlaceCase{"In82x25", 25, 82, true, 0, 1},
                                           PlaceCase{"In82x25WithoutBce", 25, 82, false, 0, 1},
                                           PlaceCase{"Exactly80x25", 25, 80, false, 0, 0}),
                         [](const ::testing::TestParamInfo<PlaceCase>& info) {
                             return std::string(info.param.name);
                         });

// Without bce the border is written a space a cell, up to a bound of 256 Ki
// cells of border; past it the border is the terminal's own background and a
// frame costs what the screen costs, however large the window.
TEST_F(RenderTest, BorderWrittenOutOnlyUpToABoundWithoutBce) {
    screen.Pattern(3);
    const std::size_t alone = Render().size();
    struct Size {
        int rows, columns;
        bool written;
    };
    // 370 x 700 has 257,000 cells of border, 380 x 700 has 264,000.
    for (const Size& size : {Size{370, 700, true}, Size{380, 700, false}}) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        ModelTerminal m(size.rows, size.columns);
        const std::string out = Render(size.columns, size.rows);
        m.Play(out);
        ExpectShows(m);
        const int top = (size.rows - ScreenRows) / 2, left = (size.columns - ScreenColumns) / 2;
        int wrong = 0;
        for (int r = 1; r <= m.rows; ++r)
            for (int c = 1; c <= m.columns; ++c) {
                const bool inside =
                    r > top && r <= top + ScreenRows && c > left && c <= left + ScreenColumns;
                if (!inside && m.At(r, c).bg != (size.written ? 0u : DefaultBg)) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        if (size.written) {
            EXPECT_GT(out.size(), 257000u);
        } else {
            EXPECT_LT(out.size(), alone + 2000);
        }
    }
    // The largest window a terminal can be set to, and a line as wide.
    for (const Size& size : {Size{65535, 65535, false}, Size{30000, 30000, false},
                             Size{25, 65535, false}, Size{65535, 80, false}}) {
        InvalidateTermShadow(shadow);
        EXPECT_LT(Render(size.columns, size.rows).size(), alone + 2000)
            << size.columns << "x" << size.rows;
    }
}

TEST_F(RenderTest, ResizeDrawsTheWholeScreenCentredAnew) {
    screen.Pattern(9);
    bce = true;
    Render(100, 30);
    // The terminal redraws nothing of its own: only what the frame says.
    ModelTerminal m(40, 120, true);
    for (ModelTerminal::Cell& cell : m.cells) cell = ModelTerminal::Cell{U'?', 1, 1};
    m.Play(Render(120, 40));
    ExpectShows(m);
    for (int c = 1; c <= 120; ++c) EXPECT_EQ(m.At(1, c).bg, 0u);
    EXPECT_EQ(m.At(20, 10).bg, 0u);   // left of the screen
    EXPECT_EQ(m.At(20, 111).bg, 0u);  // right of it
    // Back to a smaller one.
    ModelTerminal small(26, 81, true);
    small.Play(Render(81, 26));
    ExpectShows(small);
}

// Whether the bytes set this SGR parameter (as a whole, not a part of another).
bool HasSgr(const std::string& out, const std::string& param) {
    for (std::size_t at = out.find(param); at != std::string::npos; at = out.find(param, at + 1)) {
        char before = at > 0 ? out[at - 1] : 0;
        char after = at + param.size() < out.size() ? out[at + param.size()] : 0;
        if ((before == '[' || before == ';') && (after == 'm' || after == ';')) return true;
    }
    return false;
}

// The exact pen of each of the 16 colours, at every depth: the 256-colour
// entries are the nearest of 16-255 to the DAC's colour (the grey ramp for
// the greys), the 16-colour numbers name the same red, green, blue bits.
struct DepthColours {
    const char* name;
    ColourDepth depth;
    const char* fg[16];
    const char* bg[16];
};

const DepthColours AllDepths[] = {
    {"TrueColour",
     ColourDepth::TrueColour,
     {"38;2;0;0;0", "38;2;0;0;170", "38;2;0;170;0", "38;2;0;170;170", "38;2;170;0;0",
      "38;2;170;0;170", "38;2;170;85;0", "38;2;170;170;170", "38;2;85;85;85", "38;2;85;85;255",
      "38;2;85;255;85", "38;2;85;255;255", "38;2;255;85;85", "38;2;255;85;255", "38;2;255;255;85",
      "38;2;255;255;255"},
     {"48;2;0;0;0", "48;2;0;0;170", "48;2;0;170;0", "48;2;0;170;170", "48;2;170;0;0",
      "48;2;170;0;170", "48;2;170;85;0", "48;2;170;170;170", "48;2;85;85;85", "48;2;85;85;255",
      "48;2;85;255;85", "48;2;85;255;255", "48;2;255;85;85", "48;2;255;85;255", "48;2;255;255;85",
      "48;2;255;255;255"}},
    {"Palette256",
     ColourDepth::Palette256,
     {"38;5;16", "38;5;19", "38;5;34", "38;5;37", "38;5;124", "38;5;127", "38;5;130", "38;5;248",
      "38;5;240", "38;5;63", "38;5;83", "38;5;87", "38;5;203", "38;5;207", "38;5;227", "38;5;231"},
     {"48;5;16", "48;5;19", "48;5;34", "48;5;37", "48;5;124", "48;5;127", "48;5;130", "48;5;248",
      "48;5;240", "48;5;63", "48;5;83", "48;5;87", "48;5;203", "48;5;207", "48;5;227", "48;5;231"}},
    {"Ansi16",
     ColourDepth::Ansi16,
     {"30", "34", "32", "36", "31", "35", "33", "37", "90", "94", "92", "96", "91", "95", "93",
      "97"},
     {"40", "44", "42", "46", "41", "45", "43", "47", "100", "104", "102", "106", "101", "105",
      "103", "107"}},
};

class Depths : public RenderTest, public ::testing::WithParamInterface<DepthColours> {};

TEST_P(Depths, SendEachColourAsItsExactSequence) {
    const DepthColours& d = GetParam();
    depth = d.depth;
    blinking = false;  // bit 7: bright backgrounds 8-15
    for (int c = 0; c < 16; ++c) {
        SCOPED_TRACE("colour " + std::to_string(c));
        InvalidateTermShadow(shadow);
        screen.Fill(' ', 0x00);
        // Foreground c on a background that differs; background c under a
        // foreground that differs.
        screen.Put(10, 10, 'A', static_cast<std::uint8_t>(c | (c == 0 ? 0x70 : 0x00)));
        int fg = c == 15 ? 0 : 15;
        screen.Put(12, 12, 'B',
                   static_cast<std::uint8_t>(fg | ((c & 7) << 4) | (c >= 8 ? 0x80 : 0)));
        std::string out = Render();
        EXPECT_TRUE(HasSgr(out, d.fg[c])) << out;
        EXPECT_TRUE(HasSgr(out, d.bg[c])) << out;
        ModelTerminal m(ScreenRows, ScreenColumns);
        m.Play(out);
        ExpectShows(m);
        if (d.depth != ColourDepth::TrueColour) {
            EXPECT_EQ(m.trueColours, 0);
        }
        if (d.depth == ColourDepth::Ansi16) {
            EXPECT_EQ(m.paletteColours, 0);
        }
    }
}

// The grey palette (each entry the mean of its red, green and blue) goes
// through the same steps: light red (63,21,21) is grey 35, 8-bit 142;
// blue (0,0,42) is grey 14, 8-bit 57.
// Every glyph of every colour pair stays visible in grey mode, where the 16
// greys are told as few colours: brown on blue, whose greys are 20 and 14,
// both come out dark grey at 16 colours, yet the glyph must show.
TEST_P(Depths, GreyModeKeepsEveryGlyphVisible) {
    depth = GetParam().depth;
    for (auto& e : dac.rgb) {
        std::uint8_t g = static_cast<std::uint8_t>((e[0] + e[1] + e[2]) / 3);
        e[0] = e[1] = e[2] = g;
    }
    for (int a = 0; a < 128; ++a)
        screen.Put(1 + a % 80, 1 + a / 80, '=', static_cast<std::uint8_t>(a));
    screen.Put(1, 5, '=', 0x16);
    ModelTerminal m(ScreenRows, ScreenColumns);
    m.Play(Render());
    ExpectShows(m);
    EXPECT_EQ(m.At(5, 1).ch, U'=');
    EXPECT_NE(m.At(5, 1).fg, m.At(5, 1).bg);
    // And every colour shown is a grey: a glyph set apart from its
    // background is not set apart in brown.
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 80; ++c) {
            const std::uint32_t fg = m.At(r, c).fg;
            if (m.At(r, c).ch == U' ') continue;
            EXPECT_TRUE(((fg >> 16) & 0xFF) == (fg & 0xFF) && ((fg >> 8) & 0xFF) == (fg & 0xFF))
                << "cell " << c << "," << r << " in " << std::hex << fg;
        }
}

// At 16 colours the menu's highlight (white) is told from its labels (light
// grey) by more than xterm's palette does, and the author line's white on
// light grey becomes black on it.
TEST_F(RenderTest, SixteenColoursKeepHighlightAndLabelsApart) {
    depth = ColourDepth::Ansi16;
    screen.Fill(' ', 0x00);
    screen.Text(60, 4, "Contributors", 0x0F);
    screen.Text(60, 5, "Exit", 0x07);
    screen.Text(13, 23, "by someone", 0x7F);
    ModelTerminal m(ScreenRows, ScreenColumns);
    m.Play(Render());
    ExpectShows(m);
    EXPECT_TRUE(m.At(4, 60).bold);
    EXPECT_FALSE(m.At(5, 60).bold);
    EXPECT_EQ(m.At(23, 13).fg, 0x000000u);
    EXPECT_EQ(m.At(23, 13).bg, 0xAAAAAAu);
}

TEST_P(Depths, GreyPaletteIsToldAtTheDepth) {
    const DepthColours& d = GetParam();
    depth = d.depth;
    for (auto& e : dac.rgb) {
        std::uint8_t g = static_cast<std::uint8_t>((e[0] + e[1] + e[2]) / 3);
        e[0] = e[1] = e[2] = g;
    }
    screen.Put(10, 10, 'R', 0x0C);
    screen.Put(11, 10, 'b', 0x71);
    std::string out = Render();
    struct Want {
        ColourDepth depth;
        const char* red;
        const char* blue;
    } wants[] = {{ColourDepth::TrueColour, "38;2;142;142;142", "38;2;57;57;57"},
                 {ColourDepth::Palette256, "38;5;245", "38;5;237"},
                 {ColourDepth::Ansi16, "37", "90"}};
    for (const Want& w : wants) {
        if (w.depth != d.depth) continue;
        EXPECT_TRUE(HasSgr(out, w.red)) << out;
        EXPECT_TRUE(HasSgr(out, w.blue)) << out;
    }
    ModelTerminal m(ScreenRows, ScreenColumns);
    m.Play(out);
    ExpectShows(m);
}

TEST_P(Depths, BlinkShowsAndHidesTheGlyph) {
    depth = GetParam().depth;
    screen.Pattern(11);
    screen.Put(5, 5, '*', 0x9E);
    screen.Put(6, 5, 0xDB, 0x9E);  // a blinking full block: yellow, then blue
    ModelTerminal m(ScreenRows, ScreenColumns);
    m.Play(Render());
    ExpectShows(m);
    for (bool hidden : {true, false, true}) {
        blinkHidden = hidden;
        m.Play(Render());
        ExpectShows(m);
        EXPECT_EQ(m.At(5, 5).ch, hidden ? U' ' : U'*');
        EXPECT_EQ(m.At(5, 6).ch, U' ');
        EXPECT_EQ(m.At(5, 6).bg, hidden ? Bg(0x9E) : AtDepth(0xFFFF55));
    }
}

TEST_P(Depths, EveryCellAndEveryScrollShowExactly) {
    depth = GetParam().depth;
    for (bool withBce : {false, true}) {
        SCOPED_TRACE(withBce ? "bce" : "no bce");
        bce = withBce;
        InvalidateTermShadow(shadow);
        screen.Pattern(12);
        ModelTerminal m(ScreenRows, ScreenColumns, withBce);
        m.Play(Render());
        ExpectShows(m);
        std::memmove(screen.bytes + 2 * RowBytes, screen.bytes + 3 * RowBytes, 17 * RowBytes);
        screen.Text(1, 20, "a new line, then blanks", 0x1F);
        for (int c = 24; c <= 80; ++c) screen.Put(c, 20, ' ', 0x1F);
        scrolls.push_back(TermScroll{3, 20, true, 1});
        m.Play(Render());
        ExpectShows(m);
    }
}

INSTANTIATE_TEST_SUITE_P(Terminal, Depths, ::testing::ValuesIn(AllDepths),
                         [](const ::testing::TestParamInfo<DepthColours>& info) {
                             return std::string(info.param.name);
                         });

// The system's terminfo entries, as Debian's ncurses has them, and what
// their manual pages say the terminals do: the Linux console inserts and
// deletes lines but has no counted scroll (console_codes(4)), the VT100 only
// indexes at its margins, the VT220 adds line insert and delete, GNU screen
// and tmux have the counted scroll but no bce, and an unknown TERM gets the
// plainest drawing: 16 colours, rows written anew, no alternate screen.
TEST(TerminalTraits, ComeFromTheTerminfoEntry) {
    struct Case {
        const char* term;
        const char* colorterm;
        const char* tmux;
        ColourDepth depth;
        bool bce, titleStack;
        TermScrolling scrolling;
        bool alternateScreen, columnAddress;
    } cases[] = {
        {"xterm-256color", "truecolor", nullptr, ColourDepth::TrueColour, true, true,
         TermScrolling::ByCount, true, true},
        {"xterm-256color", "24bit", nullptr, ColourDepth::TrueColour, true, true,
         TermScrolling::ByCount, true, true},
        {"xterm-256color", nullptr, nullptr, ColourDepth::Palette256, true, true,
         TermScrolling::ByCount, true, true},
        {"xterm", nullptr, nullptr, ColourDepth::Ansi16, true, true, TermScrolling::ByCount, true,
         true},
        // Inside tmux nothing keeps a title stack, whatever TERM says.
        {"xterm-256color", nullptr, "/tmp/tmux-1/default,1,0", ColourDepth::Palette256, true, false,
         TermScrolling::ByCount, true, true},
        {"tmux-256color", nullptr, "/tmp/tmux-1/default,1,0", ColourDepth::Palette256, false, false,
         TermScrolling::ByCount, true, true},
        {"screen", nullptr, nullptr, ColourDepth::Ansi16, false, false, TermScrolling::ByCount,
         true, true},
        {"screen-256color", nullptr, nullptr, ColourDepth::Palette256, false, false,
         TermScrolling::ByCount, true, true},
        {"rxvt", nullptr, nullptr, ColourDepth::Ansi16, true, false, TermScrolling::InsertDelete,
         true, true},
        {"linux", nullptr, nullptr, ColourDepth::Ansi16, true, false, TermScrolling::InsertDelete,
         false, true},
        {"vt220", nullptr, nullptr, ColourDepth::Ansi16, false, false, TermScrolling::InsertDelete,
         false, false},
        {"vt100", nullptr, nullptr, ColourDepth::Ansi16, false, false, TermScrolling::LineFeed,
         false, false},
        {"no-such-terminal", nullptr, nullptr, ColourDepth::Ansi16, false, false,
         TermScrolling::Rewrite, false, false},
        {"no-such-terminal", "truecolor", nullptr, ColourDepth::TrueColour, false, false,
         TermScrolling::Rewrite, false, false},
        {nullptr, nullptr, nullptr, ColourDepth::Ansi16, false, false, TermScrolling::Rewrite,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term != nullptr ? c.term : "(no TERM)") + " " +
                     (c.colorterm != nullptr ? c.colorterm : "") + (c.tmux ? " in tmux" : ""));
        TermEntry entry;
        ReadTermEntry(c.term, &entry);
        TermTraits t = TraitsFromEntry(entry, c.colorterm, c.tmux);
        EXPECT_EQ(t.depth, c.depth);
        EXPECT_EQ(t.bce, c.bce);
        EXPECT_EQ(t.titleStack, c.titleStack);
        EXPECT_EQ(t.scrolling, c.scrolling);
        EXPECT_EQ(!t.enterScreen.empty(), c.alternateScreen);
        EXPECT_EQ(t.enterScreen.empty(), t.leaveScreen.empty());
        EXPECT_EQ(t.columnAddress, c.columnAddress);
    }
}

// Forms the drawing does not send are not taken for the ones it does, and
// padding is no part of a form.
TEST(TerminalTraits, OnlyTheFormsTheDrawingSends) {
    TermEntry e;
    e.found = true;
    e.csr = "\x1b[%i%p1%d;%p2%dr";
    e.indn = "\x1b[%p1%dS";
    e.rin = "\x1b[%p1%dT";
    EXPECT_EQ(TraitsFromEntry(e, nullptr, nullptr).scrolling, TermScrolling::ByCount);
    e.rin = "\x1b[%p1%d^";  // some other terminal's control
    e.dl = "\x1b[%p1%dM";
    e.il = "\x1b[%p1%dL";
    EXPECT_EQ(TraitsFromEntry(e, nullptr, nullptr).scrolling, TermScrolling::InsertDelete);
    e.il.clear();
    e.ind = "\n";
    e.ri = "\x1bM$<5>";
    EXPECT_EQ(TraitsFromEntry(e, nullptr, nullptr).scrolling, TermScrolling::LineFeed);
    e.csr.clear();  // no region: nothing short of the whole screen can move
    EXPECT_EQ(TraitsFromEntry(e, nullptr, nullptr).scrolling, TermScrolling::Rewrite);
    e.smcup = "\x1b[?1049h";
    e.rmcup = "\x1b[?1049l\x1b[23;0;0t$<2>";
    TermTraits t = TraitsFromEntry(e, nullptr, nullptr);
    EXPECT_EQ(t.leaveScreen, "\x1b[?1049l\x1b[23;0;0t");
    EXPECT_TRUE(t.titleStack);
    e.rmcup = std::string(200, 'x');  // more than a signal handler's text holds
    EXPECT_TRUE(TraitsFromEntry(e, nullptr, nullptr).leaveScreen.empty());
    // Direct-colour entries: 2^24 colours, or the RGB flag.
    e.colours = 0x1000000;
    EXPECT_EQ(TraitsFromEntry(e, nullptr, nullptr).depth, ColourDepth::TrueColour);
    e.colours = 256;
    e.rgb = true;
    EXPECT_EQ(TraitsFromEntry(e, nullptr, nullptr).depth, ColourDepth::TrueColour);
}

TEST_F(RenderTest, FullBlocksAreSpacesOnTheirColourSoNoSeamShows) {
    for (int r = 3; r <= 6; ++r)
        for (int c = 1; c <= 80; ++c) screen.Put(c, r, 0xDB, 0x04);
    screen.Put(1, 8, 'x', 0x44);  // a glyph in its own background: one colour too
    std::string out = Render();
    EXPECT_EQ(out.find("\xe2\x96\x88"), std::string::npos);  // U+2588
    EXPECT_FALSE(HasSgr(out, "38;2;170;0;0"));               // the blocks need no foreground
    EXPECT_TRUE(HasSgr(out, "48;2;170;0;0"));
    ModelTerminal m(ScreenRows, ScreenColumns);
    m.Play(out);
    ExpectShows(m);
    EXPECT_EQ(m.At(3, 1).ch, U' ');
    EXPECT_EQ(m.At(8, 1).ch, U' ');
}

TEST_F(RenderTest, BlanksNeedNoForegroundAndEraseWhereTheTerminalFills) {
    // Text, then blanks in the same blue to the end of the row.
    screen.Fill(' ', 0x00);
    Render();
    screen.Text(1, 2, "Title", 0x1F);
    for (int c = 6; c <= 80; ++c) screen.Put(c, 2, ' ', 0x1F);
    for (int c = 1; c <= 80; ++c) screen.Put(c, 3, 0xFF, 0x2A);  // no-break spaces
    std::string written = Render();
    EXPECT_EQ(Count(written, "\x1b[K"), 0);  // without bce the blanks are written
    EXPECT_FALSE(HasSgr(written, "38;2;85;255;85"));

    bce = true;
    ModelTerminal m(ScreenRows, ScreenColumns, true);
    std::string first = Render();  // a new depth of drawing: drawn afresh
    m.Play(first);
    ExpectShows(m);
    EXPECT_EQ(Count(first, "\x1b[K"), 2) << first;
    EXPECT_LT(first.size(), written.size());

    // On a wider terminal a coloured run ends short of the border: erased by
    // its length, the border stays black.
    ModelTerminal wide(25, 100, true);
    std::string centred = Render(100);
    wide.Play(centred);
    ExpectShows(wide);
    EXPECT_GE(Count(centred, "75X"), 1) << centred;
    EXPECT_EQ(wide.At(2, 100).bg, 0u);
}

TEST_F(RenderTest, ScrollOrRewriteWhicheverTakesFewerBytes) {
    // Rows of blanks scrolled: the scroll brings nothing but what a rewrite
    // would also have to write, and the rewrite of nothing is cheaper.
    screen.Fill(' ', 0x07);
    screen.Text(1, 1, "top line", 0x0E);
    Render();
    scrolls.push_back(TermScroll{2, 25, true, 1});
    EXPECT_EQ(Render(), "");
    // A real scroll of distinct rows: the scroll.
    screen.Pattern(13);
    Render();
    std::memmove(screen.bytes, screen.bytes + RowBytes, 24 * RowBytes);
    for (int c = 1; c <= 80; ++c) screen.Put(c, 25, ' ', 0x07);
    scrolls.push_back(TermScroll{1, 25, true, 1});
    bool sawScroll = Render().find("\x1b[S") != std::string::npos;
    EXPECT_TRUE(sawScroll);
}

struct ColourCase {
    const char* name;
    std::uint8_t attr;
    int dacEntry;  // -1: the defaults
    std::uint8_t rgb[3];
    std::uint32_t fg, bg;
};

class Colours : public RenderTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(Colours, ComeFromTheDac) {
    const ColourCase& c = GetParam();
    if (c.dacEntry >= 0) std::memcpy(dac.rgb[c.dacEntry], c.rgb, 3);
    screen.Put(10, 10, 'A', c.attr);
    ModelTerminal m(ScreenRows, ScreenColumns);
    m.Play(Render());
    EXPECT_EQ(m.At(10, 10).fg, c.fg);
    EXPECT_EQ(m.At(10, 10).bg, c.bg);
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, Colours,
    ::testing::Values(ColourCase{"LightGreyOnBlack", 0x07, -1, {}, 0xAAAAAA, 0x000000},
                      ColourCase{"BrownIsEntry20", 0x06, -1, {}, 0xAA5500, 0x000000},
                      ColourCase{"YellowOnBlue", 0x1E, -1, {}, 0xFFFF55, 0x0000AA},
                      ColourCase{"DarkGreyOnCyan", 0x38, -1, {}, 0x555555, 0x00AAAA},
                      ColourCase{"Brown", 0x06, 20, {63, 0, 0}, 0xFF0000, 0x000000},
                      ColourCase{"EntrySixIsNotBrown", 0x06, 6, {63, 63, 63}, 0xAA5500, 0},
                      ColourCase{"RoundedSixToEight", 0x07, 7, {14, 14, 14}, 0x393939, 0},
                      ColourCase{"WhiteIsEntry63", 0x0F, 63, {1, 2, 62}, 0x0408FB, 0},
                      ColourCase{"HighBitsOfDacIgnored", 0x01, 1, {0x40 | 21, 0, 0}, 0x550000, 0}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

TEST_F(RenderTest, PaletteChangeRedrawsTheCellsThatUseIt) {
    screen.Pattern(6);
    ModelTerminal m(ScreenRows, ScreenColumns);
    m.Play(Render());
    // The cells that show brown: a blank's foreground shows nothing, a
    // full block's background is hidden.
    std::vector<Look> looks;
    for (int i = 0; i < ScreenBytes; i += 2)
        looks.push_back(LookOf(screen.bytes[i], screen.bytes[i + 1]));
    dac.rgb[20][0] = 10;  // brown
    int users = 0;
    for (int i = 0; i < ScreenBytes; i += 2) {
        Look now = LookOf(screen.bytes[i], screen.bytes[i + 1]);
        const Look& was = looks[static_cast<std::size_t>(i / 2)];
        if (now.bg != was.bg || (!now.anyFg && now.fg != was.fg)) ++users;
    }
    ASSERT_GT(users, 0);
    int before = m.glyphs;
    m.Play(Render());
    ExpectShows(m);
    EXPECT_EQ(m.glyphs - before, users);
}

TEST_F(RenderTest, BitSevenBlinksOrBrightensTheBackground) {
    screen.Put(5, 5, '*', 0x9E);  // yellow on blue, bit 7
    screen.Put(6, 5, '*', 0x1E);  // the same without it
    ModelTerminal m(ScreenRows, ScreenColumns);
    m.Play(Render());
    EXPECT_EQ(m.At(5, 5).fg, 0xFFFF55u);
    EXPECT_EQ(m.At(5, 5).bg, 0x0000AAu);

    // The blink's off half: the glyph goes, leaving the background alone,
    // and only that cell is redrawn.
    blinkHidden = true;
    int before = m.glyphs;
    m.Play(Render());
    EXPECT_EQ(m.At(5, 5).bg, 0x0000AAu);
    EXPECT_EQ(m.At(5, 5).ch, U' ');
    EXPECT_EQ(m.At(5, 6).fg, 0xFFFF55u);
    EXPECT_EQ(m.glyphs - before, 1);

    // Blinking off: bit 7 is a bright background, whatever the blink's half.
    blinking = false;
    m.Play(Render());
    ExpectShows(m);
    EXPECT_EQ(m.At(5, 5).fg, 0xFFFF55u);
    EXPECT_EQ(m.At(5, 5).bg, 0x5555FFu);
    EXPECT_EQ(m.At(5, 6).bg, 0x0000AAu);
}

struct BlinkCase {
    const char* name;
    std::uint8_t ch, attr;
    bool blinking;
    bool visible;
};

class VisibleBlink : public ::testing::TestWithParam<BlinkCase> {};

TEST_P(VisibleBlink, NeedsTheTimerOnlyWhenSomethingWouldChange) {
    const BlinkCase& c = GetParam();
    Screen s;
    s.Fill(' ', 0x07);
    s.Put(1, 1, c.ch, c.attr);
    EXPECT_EQ(FrameHasVisibleBlink(s.bytes, c.blinking), c.visible);
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, VisibleBlink,
    ::testing::Values(BlinkCase{"BlinkingStar", '*', 0x8E, true, true},
                      BlinkCase{"BlinkingOff", '*', 0x8E, false, false},
                      BlinkCase{"NoBitSeven", '*', 0x0E, true, false},
                      BlinkCase{"BlinkingSpace", ' ', 0x9E, true, false},
                      BlinkCase{"ForegroundIsBackground", '*', 0x91, true, false}),
    [](const ::testing::TestParamInfo<BlinkCase>& info) { return std::string(info.param.name); });

TEST_F(RenderTest, CursorShownWhereTheConsoleHasIt) {
    Render();
    cursorVisible = true;
    cursorColumn = 10;
    cursorRow = 5;
    ModelTerminal m(ScreenRows, ScreenColumns);
    m.cursorVisible = false;
    m.Play(Render());
    EXPECT_TRUE(m.cursorVisible);
    EXPECT_EQ(m.row, 5);
    EXPECT_EQ(m.column, 10);
    // Drawing elsewhere brings it back to its place.
    screen.Text(30, 20, "moved", 0x0E);
    m.Play(Render());
    EXPECT_TRUE(m.cursorVisible);
    EXPECT_EQ(m.row, 5);
    EXPECT_EQ(m.column, 10);
    cursorVisible = false;
    m.Play(Render());
    EXPECT_FALSE(m.cursorVisible);
}

TEST_F(RenderTest, SynchronizedOutputWrapsAFrame) {
    synchronized = true;
    screen.Pattern(7);
    std::string out = Render();
    EXPECT_EQ(out.rfind("\x1b[?2026h", 0), 0u);
    EXPECT_EQ(out.substr(out.size() - 8), "\x1b[?2026l");
    EXPECT_EQ(Count(out, "\x1b[?25l"), 1);  // hidden once, not again for drawing
    EXPECT_EQ(Render(), "");
}

TEST_F(RenderTest, SmallTerminalGetsTheNoticeAndThenAWholeFrame) {
    screen.Pattern(8);
    Render();
    // Narrow: the notice in three lines about the middle.
    std::string notice;
    RenderSizeNotice(shadow, 40, 20, notice);
    ModelTerminal narrow(20, 40);
    narrow.Play(notice);
    EXPECT_TRUE(narrow.faults.empty());
    EXPECT_FALSE(narrow.cursorVisible);
    auto rowText = [](ModelTerminal& m, int r) {
        std::u32string row;
        for (int c = 1; c <= m.columns; ++c) row += m.At(r, c).ch;
        return row;
    };
    EXPECT_EQ(rowText(narrow, 8), U"       Tessavine needs a terminal       ");
    EXPECT_EQ(rowText(narrow, 9), U"          of at least 80 x 25           ");
    EXPECT_EQ(rowText(narrow, 10), U"             (now 40 x 20).             ");
    // Keys do nothing behind it: it says how to go on and how to leave.
    EXPECT_EQ(rowText(narrow, 11), U"          It goes on once the           ");
    EXPECT_EQ(rowText(narrow, 12), U"        window is large enough;         ");
    EXPECT_EQ(rowText(narrow, 13), U"            Ctrl-C ends it.             ");

    // Wide enough for a line each.
    notice.clear();
    RenderSizeNotice(shadow, 79, 25, notice);
    ModelTerminal wide(25, 79);
    wide.Play(notice);
    EXPECT_EQ(
        rowText(wide, 12).find(U"Tessavine needs a terminal of at least 80 x 25 (now 79 x 25)."),
        9u);
    EXPECT_EQ(
        rowText(wide, 13).find(U"It goes on once the window is large enough; Ctrl-C ends it."),
        10u);

    // Large enough again: everything is drawn afresh.
    ModelTerminal m(ScreenRows, ScreenColumns);
    m.Play(Render());
    ExpectShows(m);
    EXPECT_EQ(m.glyphs, ScreenRows * ScreenColumns);
}

TEST(TerminalCp437, GlyphsAreTheirUtf8Forms) {
    struct Case {
        std::uint8_t byte;
        std::string utf8;
    } cases[] = {{0x00, " "},      {'A', "A"},       {0x01, "\u263A"}, {0x1B, "\u2190"},
                 {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0xB0, "\u2591"}, {0xDB, "\u2588"},
                 {0xE1, "\u00DF"}, {0xF8, "\u00B0"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"}};
    for (const Case& c : cases) {
        std::string out;
        AppendCp437Glyph(out, c.byte);
        EXPECT_EQ(out, c.utf8) << int(c.byte);
    }
    // Every byte is the glyph of the chart.
    for (int b = 0; b < 256; ++b) {
        const std::uint8_t byte = static_cast<std::uint8_t>(b);
        EXPECT_EQ(Cp437ToUnicode(byte), static_cast<std::uint32_t>(ChartGlyph(byte))) << b;
    }
    // Going back, for typed characters.
    EXPECT_EQ(UnicodeToCp437High(0x00E9), 0x82);
    EXPECT_EQ(UnicodeToCp437High(0x2591), 0xB0);
    EXPECT_EQ(UnicodeToCp437High(0x03B2), 0xE1);
    EXPECT_EQ(UnicodeToCp437High(0x263A), -1);  // a smiley is not a Ctrl-A
    EXPECT_EQ(UnicodeToCp437High(0x20AC), -1);
}

}  // namespace
