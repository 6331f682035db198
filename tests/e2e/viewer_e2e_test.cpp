// The picture viewer in a real terminal, with both kinds of keyboard: one
// that speaks the keyboard protocol and reports presses, repeats and
// releases, and one that only sends the legacy sequences, for which the
// program makes the releases up.
//
// The fixture pictures label every row with its number, so the store row on
// each screen line can be read off the screen.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

// One tap of each key: press and release with the protocol, the press alone
// without it.
struct KeyMode {
    const char* name;
    bool kitty;
    std::string down, up, pageDown, pageUp, home, end, f3, f4, esc, enter;
};

const KeyMode Kitty{"Kitty",
                    true,
                    "\x1b[B\x1b[1;1:3B",
                    "\x1b[1;1:1A\x1b[1;1:3A",
                    "\x1b[6~\x1b[6;1:3~",
                    "\x1b[5~\x1b[5;1:3~",
                    "\x1b[H\x1b[1;1:3H",
                    "\x1b[F\x1b[1;1:3F",
                    "\x1b[13~\x1b[13;1:3~",
                    "\x1b[S\x1b[1;1:3S",
                    "\x1b[27u\x1b[27;1:3u",
                    "\x1b[13u\x1b[13;1:3u"};

const KeyMode Legacy{"Legacy", false,    "\x1b[B", "\x1b[A", "\x1b[6~", "\x1b[5~",
                     "\x1b[H", "\x1b[F", "\x1bOR", "\x1bOS", "\x1b",    "\r"};

void PrintTo(const KeyMode& k, std::ostream* os) {
    *os << k.name;
}

// The menu keys are the legacy ones in both modes: the protocol's flags are
// only pushed while the viewer runs.
const char* const MenuDown = "\x1b[B";

// How the viewer shows the cells.
struct ViewLook {
    const char* name;
    ColourSet colours;
    bool blinking;  // else bit 7 is a bright background
    bool plain;     // every attribute 7
};
const ViewLook ColourLook{"colour", VgaColours(), true, false};
const ViewLook GreyLook{"grey", GreyColours(), true, false};
const ViewLook PlainLook{"plain", GreyColours(), true, true};
const ViewLook BrightLook{"bright backgrounds", VgaColours(), false, false};
const ViewLook GreyBrightLook{"grey, bright backgrounds", GreyColours(), false, false};

// A picture as the fixture draws it: `rows` labelled rows and the
// separator's row below them.
struct Picture {
    char tag;
    int rows;
    int RowCount() const { return PictureRowCount(rows); }
};

class ViewerTest : public TerminalTest {
  protected:
    void SetUp() override {
        TerminalTest::SetUp();
        WriteIssue();
    }
    void WriteIssue() { ASSERT_TRUE(WriteContainer(dir, SmallIssue(sizes))); }

    Picture Contributors() const { return Picture{ContributorsTag, sizes.contributorsRows}; }
    Picture Pick(int entry) const { return Picture{PickTag(entry), sizes.pickRows[entry]}; }

    // Empty when the screen shows the picture with store row `bottom` on line
    // 25, else the first difference.
    std::string ViewMismatch(const Picture& p, int bottom, const ViewLook& look) {
        for (int line = 1; line <= 25; ++line) {
            int row = bottom - 25 + line;
            std::string text;
            if (row <= p.rows) {
                text = PictureRowCharacters(p.tag, row);
            } else if (row == p.rows + 1) {
                text = "\xF8";
            }
            for (int column = 1; column <= 80; ++column) {
                std::uint8_t ch = 0;
                std::uint8_t attr = 0;
                if (column <= static_cast<int>(text.size())) {
                    ch = static_cast<std::uint8_t>(text[column - 1]);
                    attr =
                        row <= p.rows ? static_cast<std::uint8_t>(PictureAttribute(column)) : 0x07;
                }
                if (look.plain) attr = 0x07;
                std::string why =
                    CellMismatch(term, column, line, LookOf(ch, attr, look.colours, look.blinking));
                if (!why.empty()) return why;
            }
        }
        return "";
    }

    ::testing::AssertionResult ViewShows(const Picture& p, int bottom, const ViewLook& look,
                                         int milliseconds = DefaultWaitMs) {
        std::string why;
        if (WaitUntil(
                term, [&] { return (why = ViewMismatch(p, bottom, look)).empty(); }, milliseconds))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "picture " << p.tag << " at row " << bottom << " in " << look.name << ": " << why;
    }

    int ShownBottomRow(const Picture& p) { return ::ShownBottomRow(term, p.tag); }

    // Sends keys, waits for the view to come to rest with line 25 on a row
    // from lo to hi, and checks the whole screen there. Returns the row, or
    // -1 after a failed expectation.
    int TapAndSettle(const std::string& keys, const Picture& p, int lo, int hi,
                     const ViewLook& look = ColourLook) {
        SendBytes(term, keys);
        bool reached = WaitUntil(term, [&] {
            int b = ShownBottomRow(p);
            return b >= lo && b <= hi;
        });
        EXPECT_TRUE(reached) << "line 25 shows row " << ShownBottomRow(p) << ", not " << lo << ".."
                             << hi;
        if (!reached) return -1;
        if (lo != hi) Settle(term, 150);  // a legacy tap holds the key a little while
        int b = ShownBottomRow(p);
        EXPECT_TRUE(b >= lo && b <= hi) << "line 25 came to rest on row " << b;
        EXPECT_TRUE(ViewShows(p, b, look));
        return b;
    }

    // F3 and F4 act once and then wait, doing nothing else, until no key is
    // held, so a key pressed during that wait is lost. A legacy key's
    // made-up release comes at most 150 ms after its press, and nothing on
    // screen tells when: give it that long before the next key.
    void SwitchKey(const KeyMode& k, const std::string& keys) {
        SendBytes(term, keys);
        if (!k.kitty) Pump(term, 250);
    }

    // From the main menu with `from` lit, opens a main-menu entry.
    void OpenMainEntry(int entry, int from = 1) {
        for (int e = from; e < entry; ++e) SendBytes(term, MenuDown);
        ASSERT_TRUE(MainMenuShown(entry));
        SendBytes(term, "\r");
    }

    ::testing::AssertionResult ViewerOpened(const Picture& p, bool kitty) {
        ::testing::AssertionResult shown = ViewShows(p, 25, ColourLook);
        if (!shown) return shown;
        if (kitty && term.kittyFlagStack.size() != 1)
            return ::testing::AssertionFailure()
                   << term.kittyFlagStack.size() << " keyboard flag sets pushed, not 1";
        if (!kitty && !term.kittyFlagStack.empty())
            return ::testing::AssertionFailure() << "keyboard flags pushed without the protocol";
        return ::testing::AssertionSuccess();
    }

    // What a picture's copy leaves in "DaANSI": its section, separator last.
    std::string TempFileBytes() {
        std::ifstream in(dir + "/DaANSI", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string SectionBytes(int section) {
        return ContainerText({SmallIssue(sizes)[static_cast<std::size_t>(section - 1)]});
    }

    // The program ends from the main menu with the terminal as it was.
    void ExitCleanly() {
        SendBytes(term, "\x1b");
        EXPECT_EQ(WaitForExit(term), 0);
        EXPECT_TRUE(term.kittyFlagStack.empty());
        EXPECT_FALSE(term.altScreen);
        EXPECT_TRUE(term.cursorVisible);
        EXPECT_TRUE(ModesRestored());
        EXPECT_EQ(term.standardOutput, "");
    }

    FixtureSizes sizes;
};

class ViewerModeTest : public ViewerTest, public ::testing::WithParamInterface<KeyMode> {};

std::string ModeName(const ::testing::TestParamInfo<KeyMode>& info) {
    return info.param.name;
}

struct Step {
    std::string keys;
    int lo, hi;  // where line 25 comes to rest
};

// Line, page, top and bottom moves through a picture of 61 store rows.
TEST_P(ViewerModeTest, ScrollsByLineAndPageAndJumpsToTheEnds) {
    const KeyMode& k = GetParam();
    const Picture p = Contributors();  // 60 rows and the separator: RowCount 61
    ASSERT_EQ(p.RowCount(), 61);
    std::vector<Step> steps;
    if (k.kitty) {
        steps = {
            {k.up, 25, 25},  // at the top already; the Down after it shows it was read
            {k.down, 26, 26},
            {k.down + k.down, 28, 28},
            {k.up, 27, 27},
            {k.pageDown, 52, 52},
            {k.pageDown, 61, 61},  // the rest: 9 lines
            {k.down + k.up, 60, 60},
            {k.end, 61, 61},
            {k.home, 25, 25},
            {k.pageUp + k.end, 61, 61},
            {k.pageUp, 36, 36},
            {k.pageUp, 25, 25},  // the rest: 11 lines
            {k.home + k.down, 26, 26},
        };
    } else {
        // A legacy tap holds its key for a moment (longer when the same key
        // came less than a second before: it may be the autorepeat starting),
        // so a line key moves a few lines; a page key still moves one page,
        // and the jumps are exact.
        steps = {
            {k.up, 25, 25},       {k.down, 26, 37}, {k.home, 25, 25},   {k.pageDown, 50, 50},
            {k.pageDown, 61, 61}, {k.down, 61, 61}, {k.up, 49, 60},     {k.end, 61, 61},
            {k.home, 25, 25},     {k.end, 61, 61},  {k.pageUp, 36, 36}, {k.pageUp, 25, 25},
        };
    }
    ASSERT_TRUE(Start(k.kitty));
    ASSERT_TRUE(MainMenuShown(1));
    OpenMainEntry(2);
    ASSERT_TRUE(ViewerOpened(p, k.kitty));
    if (k.kitty) {
        // The release of the Enter that opened the viewer: a key that went
        // down before it opened does not count.
        SendBytes(term, "\x1b[13;1:3u");
    }
    for (const Step& step : steps) {
        SCOPED_TRACE("to row " + std::to_string(step.lo));
        ASSERT_NE(TapAndSettle(step.keys, p, step.lo, step.hi), -1);
    }

    SendBytes(term, k.esc);
    ASSERT_TRUE(MainMenuShown(2));
    EXPECT_TRUE(term.kittyFlagStack.empty());
    EXPECT_EQ(TempFileBytes(), SectionBytes(4));
    ExitCleanly();
}

// The same moves on every kind of terminal, each scrolling the way its
// terminfo entry says it can.
TEST_F(ViewerTest, ScrollsRightOnEveryKindOfTerminal) {
    const Picture p = Contributors();
    const KeyMode& k = Legacy;
    const std::vector<Step> steps = {
        {k.down, 26, 37}, {k.home, 25, 25}, {k.pageDown, 50, 50}, {k.pageDown, 61, 61},
        {k.up, 49, 60},   {k.end, 61, 61},  {k.pageUp, 36, 36},   {k.pageUp, 25, 25},
    };
    for (const TerminalType& type : ScrollingTerminals) {
        SCOPED_TRACE(type.term);
        BecomeTerminal(type);
        ASSERT_TRUE(Start(false));
        ASSERT_TRUE(MainMenuShown(1));
        OpenMainEntry(2);
        ASSERT_TRUE(ViewerOpened(p, false));
        for (const Step& step : steps) {
            SCOPED_TRACE("to row " + std::to_string(step.lo));
            ASSERT_NE(TapAndSettle(step.keys, p, step.lo, step.hi), -1);
        }
        EXPECT_EQ(term.countedScrollsIgnored, 0);
        SendBytes(term, k.esc);
        ASSERT_TRUE(MainMenuShown(2));
        ExitCleanly();
    }
}

// F4 cycles colour, grey and plain; F3 swaps blinking for bright
// backgrounds; lines scrolled in take the mode in force; and whatever the
// viewer was left in, the menu and the next picture are in true colours.
TEST_P(ViewerModeTest, DisplayModesAndTheBlinkSwitch) {
    const KeyMode& k = GetParam();
    const Picture p = Contributors();
    const int lo = 26;
    const int hi = k.kitty ? 26 : 37;
    ASSERT_EQ(GreyColours().rgb[12], 0x8E8E8Eu);  // light red (63,21,21): 35
    ASSERT_TRUE(Start(k.kitty));
    ASSERT_TRUE(MainMenuShown(1));
    OpenMainEntry(2);
    ASSERT_TRUE(ViewerOpened(p, k.kitty));

    // The blink's dark half shows the cell's red background alone (drawn as
    // a space, which needs no foreground).
    auto blinkDark = [&] {
        return ScreenBackground(term, 11, 1) == 0xAA0000 &&
               (ScreenChar(term, 11, 1) == U' ' || ScreenForeground(term, 11, 1) == 0xAA0000);
    };
    // The blinking cells do blink: both halves show up.
    EXPECT_TRUE(WaitUntil(term, blinkDark));
    EXPECT_TRUE(WaitUntil(term, [&] { return ScreenForeground(term, 11, 1) == 0xAA5500; }));

    SwitchKey(k, k.f4);
    ASSERT_TRUE(ViewShows(p, 25, GreyLook));
    EXPECT_EQ(ScreenForeground(term, 1, 1), 0x8E8E8Eu);
    int bottom = TapAndSettle(k.down, p, lo, hi, GreyLook);
    ASSERT_NE(bottom, -1);

    SwitchKey(k, k.f4);
    ASSERT_TRUE(ViewShows(p, bottom, PlainLook));
    bottom = TapAndSettle(k.down, p, bottom + 1, bottom + (hi - lo) + 1, PlainLook);
    ASSERT_NE(bottom, -1);
    bottom = TapAndSettle(k.up, p, bottom - 1 - (hi - lo), bottom - 1, PlainLook);
    ASSERT_NE(bottom, -1);

    SwitchKey(k, k.f4);
    ASSERT_TRUE(ViewShows(p, bottom, ColourLook));

    SwitchKey(k, k.f3);
    ASSERT_TRUE(ViewShows(p, bottom, BrightLook));
    // Nothing blinks now.
    for (int i = 0; i < 12; ++i) {
        Pump(term, 50);
        ASSERT_EQ(ScreenForeground(term, 11, 1), 0xAA5500u) << "after " << i * 50 << " ms";
    }
    SwitchKey(k, k.f3);
    ASSERT_TRUE(ViewShows(p, bottom, ColourLook));
    EXPECT_TRUE(WaitUntil(term, blinkDark));

    // Leave in grey with bright backgrounds.
    SwitchKey(k, k.f3);
    ASSERT_TRUE(ViewShows(p, bottom, BrightLook));
    SwitchKey(k, k.f4);
    ASSERT_TRUE(ViewShows(p, bottom, GreyBrightLook));
    SendBytes(term, k.enter);
    ASSERT_TRUE(MainMenuShown(2));
    EXPECT_TRUE(term.kittyFlagStack.empty());

    SendBytes(term, "\r");
    ASSERT_TRUE(ViewerOpened(p, k.kitty));
    EXPECT_TRUE(WaitUntil(term, blinkDark));
    SendBytes(term, k.esc);
    ASSERT_TRUE(MainMenuShown(2));
    ExitCleanly();
}

// A pick shows its own section and comes back to the picks menu with the
// same entry lit; "DaANSI" holds the last picture shown.
TEST_P(ViewerModeTest, PicksShowTheirSectionsAndReturnToThePicksMenu) {
    const KeyMode& k = GetParam();
    ASSERT_TRUE(Start(k.kitty));
    ASSERT_TRUE(MainMenuShown(1));
    OpenMainEntry(9);
    ASSERT_TRUE(PicksMenuShown(1));

    SendBytes(term, std::string(MenuDown) + MenuDown);
    ASSERT_TRUE(PicksMenuShown(3));
    SendBytes(term, "\r");
    const Picture third = Pick(3);  // 40 rows: RowCount 41
    ASSERT_TRUE(ViewerOpened(third, k.kitty));
    ASSERT_NE(TapAndSettle(k.end, third, 41, 41), -1);
    ASSERT_NE(TapAndSettle(k.home, third, 25, 25), -1);
    SendBytes(term, k.enter);
    ASSERT_TRUE(PicksMenuShown(3));
    EXPECT_TRUE(term.kittyFlagStack.empty());
    EXPECT_EQ(TempFileBytes(), SectionBytes(13));

    SendBytes(term, std::string(MenuDown) + MenuDown);
    ASSERT_TRUE(PicksMenuShown(5));
    SendBytes(term, "\r");
    const Picture fifth = Pick(5);  // 50 rows: RowCount 51
    ASSERT_TRUE(ViewerOpened(fifth, k.kitty));
    ASSERT_NE(TapAndSettle(k.pageDown, fifth, 50, 50), -1);
    ASSERT_NE(TapAndSettle(k.pageDown, fifth, 51, 51), -1);
    SendBytes(term, k.esc);
    ASSERT_TRUE(PicksMenuShown(5));
    EXPECT_EQ(TempFileBytes(), SectionBytes(15));

    SendBytes(term, std::string(MenuDown) + "\r");  // Exit
    ASSERT_TRUE(MainMenuShown(9));
    ExitCleanly();
}

INSTANTIATE_TEST_SUITE_P(Keyboards, ViewerModeTest, ::testing::Values(Kitty, Legacy), ModeName);

// With real releases the viewer can be held to the key table's rules.
class KittyViewerTest : public ViewerTest {};

TEST_F(KittyViewerTest, ClosesOnlyOnceNoKeyIsHeldAndTheLastPressWasEscOrEnter) {
    const Picture p = Contributors();
    ASSERT_TRUE(Start(true));
    ASSERT_TRUE(MainMenuShown(1));
    OpenMainEntry(2);
    ASSERT_TRUE(ViewerOpened(p, true));

    // Esc held: nothing happens until it is released.
    SendBytes(term, "\x1b[27u");
    Pump(term, 300);
    ASSERT_TRUE(ViewShows(p, 25, ColourLook, 0));
    ASSERT_EQ(term.kittyFlagStack.size(), 1u);
    // Down pressed while Esc is held, then both released: Down was the last
    // press, so the viewer stays open (having moved while Down was down).
    SendBytes(term, "\x1b[B\x1b[1;1:3B\x1b[27;1:3u");
    ASSERT_NE(TapAndSettle("", p, 26, 28), -1);
    Pump(term, 200);
    EXPECT_EQ(term.kittyFlagStack.size(), 1u);
    EXPECT_NE(ShownBottomRow(p), -1);

    // Enter held and then released closes it.
    SendBytes(term, "\x1b[13u");
    Pump(term, 200);
    ASSERT_NE(ShownBottomRow(p), -1);
    SendBytes(term, "\x1b[13;1:3u");
    ASSERT_TRUE(MainMenuShown(2));
    EXPECT_TRUE(term.kittyFlagStack.empty());
    ExitCleanly();
}

TEST_F(KittyViewerTest, AHeldKeyRepeatsItsStepAndTheLatestPressWins) {
    sizes.contributorsRows = 400;
    WriteIssue();
    const Picture p = Contributors();
    ASSERT_TRUE(Start(true));
    ASSERT_TRUE(MainMenuShown(1));
    OpenMainEntry(2);
    ASSERT_TRUE(ViewerOpened(p, true));

    SendBytes(term, "\x1b[B");
    ASSERT_TRUE(WaitUntil(term, [&] { return ShownBottomRow(p) >= 35; }));
    SendBytes(term, "\x1b[1;1:2B");  // a repeat
    ASSERT_TRUE(WaitUntil(term, [&] { return ShownBottomRow(p) >= 50; }));
    // Up pressed and released while Down stays down: from now on it goes up.
    SendBytes(term, "\x1b[A\x1b[1;1:3A");
    int turned = 0;
    ASSERT_TRUE(WaitUntil(term, [&] {
        int b = ShownBottomRow(p);
        turned = std::max(turned, b);
        return b != -1 && b <= turned - 10;
    }));
    SendBytes(term, "\x1b[1;1:3B");
    Settle(term, 150);
    int rest = ShownBottomRow(p);
    ASSERT_GT(rest, 25);
    ASSERT_LT(rest, turned);
    Pump(term, 300);
    EXPECT_TRUE(ViewShows(p, rest, ColourLook, 0)) << "still moving after the release";

    SendBytes(term, Kitty.esc);
    ASSERT_TRUE(MainMenuShown(2));
    ExitCleanly();
}

// Without releases, a key whose repeats keep coming stays down and scrolls
// on; once they stop, the made-up release ends it.
TEST_F(ViewerTest, LegacyRepeatsKeepAKeyDownUntilTheyStop) {
    sizes.contributorsRows = 400;
    WriteIssue();
    const Picture p = Contributors();
    ASSERT_TRUE(Start(false));
    ASSERT_TRUE(MainMenuShown(1));
    OpenMainEntry(2);
    ASSERT_TRUE(ViewerOpened(p, false));

    // An autorepeat of 30 a second for 0.6 s.
    for (int i = 0; i < 18; ++i) {
        SendBytes(term, "\x1b[B");
        Pump(term, 33);
    }
    Settle(term, 200);
    int rest = ShownBottomRow(p);
    EXPECT_GE(rest, 25 + 15) << "a held key scrolls on between its repeats";
    Pump(term, 300);
    EXPECT_TRUE(ViewShows(p, rest, ColourLook, 0)) << "still moving after the repeats stopped";

    SendBytes(term, Legacy.esc);
    ASSERT_TRUE(MainMenuShown(2));
    ExitCleanly();
}

}  // namespace
