// `tessavine FILE...` in a real terminal: scene files opened from the command
// line, one after the other, in the picture viewer with all its keys, with a
// keyboard that reports releases and with one that does not.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/sauce_fixture.h"

namespace {

const std::string Esc = "\x1b[";

// One tap of each key the test uses: press and release with the protocol,
// the press alone without it.
struct KeyMode {
    const char* name;
    bool kitty;
    std::string end, home, f3, f4, esc, enter;
};

const KeyMode Kitty{"Kitty",
                    true,
                    "\x1b[F\x1b[1;1:3F",
                    "\x1b[H\x1b[1;1:3H",
                    "\x1b[13~\x1b[13;1:3~",
                    "\x1b[S\x1b[1;1:3S",
                    "\x1b[27u\x1b[27;1:3u",
                    "\x1b[13u\x1b[13;1:3u"};
const KeyMode Legacy{"Legacy", false, "\x1b[F", "\x1b[H", "\x1bOR", "\x1bOS", "\x1b", "\r"};

void PrintTo(const KeyMode& k, std::ostream* os) {
    *os << k.name;
}

// A record with these names, 80 x 30 character art.
std::string SauceTail(const std::string& title, const std::string& author, const std::string& group,
                      std::uint8_t flags, int comments) {
    SauceFields f;
    f.title = title;
    f.author = author;
    f.group = group;
    f.flags = flags;
    f.height = 30;
    for (int i = 0; i < comments; ++i) f.comments.push_back("a comment");
    return ::SauceTail(f);
}

// The tall file: 30 rows of 80 cells in one line that leans on the wrap, so
// the store counts 31 rows. Row r is "Rnn" and shades in bright colour
// r % 7 + 1 of the ANSI order.
constexpr int TallRows = 30;
constexpr int TallRowCount = 31;

std::string TallRowText(int r) {
    return "R" + TwoDigits(r) + std::string(77, static_cast<char>(0xB0 + r % 3));
}

std::uint8_t TallRowAttr(int r) {
    static const std::uint8_t bright[8] = {8, 12, 10, 14, 9, 13, 11, 15};
    return bright[r % 7 + 1];
}

std::string TallFile() {
    std::string line;
    for (int r = 1; r <= TallRows; ++r)
        line += Esc + "0;1;3" + std::to_string(r % 7 + 1) + "m" + TallRowText(r);
    return line + Esc + "0m\r\n" + SauceTail("Tidepool", "Quabbe", "Mimic", 0, 2);
}

// Bit 7 on a red background, drawn for bright backgrounds.
std::string IceFile() {
    return Esc + "5;41m bright " + Esc + "0m after\r\n" + SauceTail("Sunpop", "Oxal", "", 1, 0);
}

// Code page 437 text with LF line ends and no record.
std::string NfoFile() {
    return "\xc9\xcd\xcd\xbb\n\xba"
           "hi\xba\n\xc8\xcd\xcd\xbc\n";
}

class SceneTest : public TerminalTest, public ::testing::WithParamInterface<KeyMode> {
  protected:
    void Write(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(WriteFileBytes(dir + "/" + name, bytes));
    }

    std::vector<std::string> Entries() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Empty when the screen shows the tall file with store row `bottom` on
    // line 25.
    std::string TallMismatch(int bottom, const ColourSet& colours = VgaColours()) {
        for (int line = 1; line <= 25; ++line) {
            const int row = bottom - 25 + line;
            const std::string text = row <= TallRows ? TallRowText(row) : "";
            for (int column = 1; column <= 80; ++column) {
                std::uint8_t ch = 0, attr = 0;
                if (column <= static_cast<int>(text.size())) {
                    ch = static_cast<std::uint8_t>(text[column - 1]);
                    attr = TallRowAttr(row);
                }
                std::string why = CellMismatch(term, column, line, LookOf(ch, attr, colours));
                if (!why.empty()) return "bottom " + std::to_string(bottom) + ": " + why;
            }
        }
        return "";
    }

    // Empty when line 1 shows the iCE file: the blank cells on red, with
    // bright backgrounds or blinking.
    std::string IceMismatch(bool bright, const ColourSet& colours = VgaColours()) {
        const std::string text = " bright  after";
        for (int column = 1; column <= 80; ++column) {
            std::uint8_t ch = 0, attr = 0;
            if (column <= static_cast<int>(text.size())) {
                ch = static_cast<std::uint8_t>(text[column - 1]);
                attr = column <= 8 ? 0xC7 : 0x07;
            }
            std::string why = CellMismatch(term, column, 1, LookOf(ch, attr, colours, !bright));
            if (!why.empty()) return why;
        }
        return "";
    }

    ::testing::AssertionResult Shows(const std::function<std::string()>& mismatch) {
        std::string why;
        if (WaitUntil(term, [&] { return (why = mismatch()).empty(); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << why;
    }

    // F3 and F4 act once and then wait for every key to be up; a legacy
    // key's made-up release comes within 150 ms.
    void SwitchKey(const std::string& keys) {
        SendBytes(term, keys);
        if (!GetParam().kitty) Pump(term, 250);
    }
};

TEST_P(SceneTest, EachFileInTheViewerThenTheEnd) {
    const KeyMode& k = GetParam();
    Write("tall.ans", TallFile());
    Write("ice.ans", IceFile());
    Write("box.nfo", NfoFile());
    const std::vector<std::string> before = Entries();
    term.arguments = {"tall.ans", "ice.ans", "box.nfo"};
    ASSERT_TRUE(Start(k.kitty));

    // The tall file, drawn through the wrap, its record's names in the title.
    ASSERT_TRUE(Shows([&] { return TallMismatch(25); }));
    EXPECT_EQ(term.title, "Tidepool by Quabbe / Mimic - Tessavine");
    // The viewer opens at once; the protocol's flags follow as soon as the
    // terminal has answered that it speaks it, and keys count from then.
    if (k.kitty) {
        EXPECT_TRUE(WaitUntil(term, [&] { return term.kittyFlagStack.size() == 1; }));
    } else {
        Pump(term, 100);
        EXPECT_TRUE(term.kittyFlagStack.empty());
    }
    SendBytes(term, k.end);
    ASSERT_TRUE(Shows([&] { return TallMismatch(TallRowCount); }));
    SwitchKey(k.f4);
    ASSERT_TRUE(Shows([&] { return TallMismatch(TallRowCount, GreyColours()); }));
    SendBytes(term, k.home);
    ASSERT_TRUE(Shows([&] { return TallMismatch(25, GreyColours()); }));
    SwitchKey(k.f4);
    SwitchKey(k.f4);  // plain, and colour again
    ASSERT_TRUE(Shows([&] { return TallMismatch(25); }));
    SendBytes(term, k.esc);

    // iCE colours: bright backgrounds at once; F3 makes them blink.
    ASSERT_TRUE(Shows([&] { return IceMismatch(true); }));
    EXPECT_EQ(term.title, "Sunpop by Oxal - Tessavine");
    SwitchKey(k.f3);
    ASSERT_TRUE(Shows([&] { return IceMismatch(false); }));
    SendBytes(term, k.enter);

    // Plain text, named by its file.
    ASSERT_TRUE(WaitUntil(term, [&] { return ScreenRowUtf8(term, 2).rfind("║hi║", 0) == 0; }));
    EXPECT_EQ(ScreenRowUtf8(term, 1).rfind("╔══╗", 0), 0u);
    EXPECT_EQ(term.title, "box.nfo - Tessavine");
    SendBytes(term, k.esc);

    EXPECT_EQ(WaitForExit(term), 0);
    EXPECT_TRUE(term.kittyFlagStack.empty());
    EXPECT_FALSE(term.altScreen);
    EXPECT_TRUE(term.cursorVisible);
    EXPECT_TRUE(ModesRestored());
    EXPECT_EQ(term.title, "shell");
    EXPECT_EQ(term.standardOutput, "");
    EXPECT_EQ(Entries(), before) << "viewing files writes none";
}

TEST_P(SceneTest, FilesThatCannotBeShownAreNamedAndTheRestShown) {
    const KeyMode& k = GetParam();
    Write("ice.ans", IceFile());
    ASSERT_EQ(mkfifo((dir + "/pipe.ans").c_str(), 0644), 0);
    std::filesystem::create_directory(dir + "/folder.ans");
    term.arguments = {"missing.ans", "pipe.ans", "ice.ans", "folder.ans"};
    ASSERT_TRUE(Start(k.kitty));
    ASSERT_TRUE(Shows([&] { return IceMismatch(true); }));
    SendBytes(term, k.esc);
    EXPECT_EQ(WaitForExit(term), 1);
    for (const char* line : {"tessavine: missing.ans: no such file or directory\r\n",
                             "tessavine: pipe.ans: is a named pipe (FIFO), not a regular file\r\n",
                             "tessavine: folder.ans: is a folder, not a file\r\n"}) {
        EXPECT_NE(term.terminalBytes.find(line), std::string::npos) << line;
    }
    // Said before the screen was taken, so the lines stay readable.
    EXPECT_LT(term.terminalBytes.find("folder.ans"), term.terminalBytes.find("\x1b[?1049h"));
    EXPECT_FALSE(term.altScreen);
    EXPECT_TRUE(ModesRestored());
}

INSTANTIATE_TEST_SUITE_P(Keys, SceneTest, ::testing::Values(Kitty, Legacy),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing that can be shown: the lines and exit code 1, the terminal never
// taken; a device or a pipe is not waited on.
TEST_F(TerminalTest, NoFileThatCanBeShownLeavesTheTerminalAlone) {
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);
    term.arguments = {"pipe", "/dev/zero", "nothing.ans"};
    ASSERT_TRUE(Start());
    EXPECT_EQ(WaitForExit(term, 3000), 1);
    Pump(term, 50);
    EXPECT_EQ(term.terminalBytes.find('\x1b'), std::string::npos) << term.terminalBytes;
    EXPECT_NE(term.terminalBytes.find("tessavine: /dev/zero: is a character device, not a regular "
                                      "file"),
              std::string::npos)
        << term.terminalBytes;
    EXPECT_FALSE(term.altScreen);
}

}  // namespace
