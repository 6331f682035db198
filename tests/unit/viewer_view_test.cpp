// The picture viewer, driven through the scripted host: a store with a
// different content on every row, key events queued, then what the screen,
// the palette, the blink switch and the key handler show.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "ansi/rowstore.h"
#include "ansi/state.h"
#include "ansi/viewer.h"
#include "keyboard/keystate.h"
#include "platform/host.h"
#include "services/console.h"
#include "tests/support/scripted_machine.h"

namespace {

constexpr std::uint8_t Esc = 0x01;
constexpr std::uint8_t Enter = 0x1C;
constexpr std::uint8_t KeyA = 0x1E;
constexpr std::uint8_t F3 = 0x3D;
constexpr std::uint8_t F4 = 0x3E;
constexpr std::uint8_t Home = 0x47;
constexpr std::uint8_t Up = 0x48;
constexpr std::uint8_t PgUp = 0x49;
constexpr std::uint8_t End = 0x4F;
constexpr std::uint8_t Down = 0x50;
constexpr std::uint8_t PgDn = 0x51;

// ---- Key events -------------------------------------------------------------

using Event = std::vector<std::uint8_t>;
using Keys = std::vector<Event>;

Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The byte of a key going up.
constexpr std::uint8_t BreakCode(std::uint8_t scan) {
    return static_cast<std::uint8_t>(scan | 0x80);
}

// A press (or, given again while held, a repeat) and a release.
Keys Press(std::uint8_t scan) {
    return {{scan}};
}
Keys Release(std::uint8_t scan) {
    return {{BreakCode(scan)}};
}
// Down with repeats, not released.
Keys Hold(std::uint8_t scan, int repeats) {
    Keys keys;
    for (int i = 0; i <= repeats; ++i) keys.push_back({scan});
    return keys;
}
Keys Tap(std::uint8_t scan, int times = 1) {
    Keys keys;
    for (int i = 0; i < times; ++i) keys = keys + Press(scan) + Release(scan);
    return keys;
}
// The same key on the separate cursor block: every byte after an E0h prefix.
Keys ExtendedTap(std::uint8_t scan) {
    return {{0xE0, scan}, {0xE0, BreakCode(scan)}};
}

void QueueKeys(const Keys& keys) {
    for (const Event& e : keys) {
        ASSERT_TRUE(e.size() == 1 || e.size() == 2);
        if (e.size() == 1) {
            ScriptQueueScanEvent({e[0]});
        } else {
            ScriptQueueScanEvent({e[0], e[1]});
        }
    }
}

// ---- The picture ------------------------------------------------------------

// Columns 1-4 name the row ("R042"); the rest and every attribute differ from
// row to row. No attribute is 7, so a plain-mode screen is told apart.
std::uint8_t PictureCharacter(int row, int column) {
    if (column <= 4) {
        char label[8];
        std::snprintf(label, sizeof label, "R%03d", row % 1000);
        return static_cast<std::uint8_t>(label[column - 1]);
    }
    return static_cast<std::uint8_t>('a' + (row + column) % 26);
}

std::uint8_t PictureAttribute(int row, int column) {
    return static_cast<std::uint8_t>(0x08 + (row * 3 + column) % 0x70);
}

void MakePicture(int rows) {
    BeginPicture();
    for (int r = 1; r <= rows; ++r) {
        EnsureRow(r);
        for (int c = 1; c <= ScreenColumns; ++c)
            PutCell(r, c, PictureCharacter(r, c), PictureAttribute(r, c));
    }
    RowCount = static_cast<std::int16_t>(rows);
}

// The picture's rows, as a failed load leaves the store: RowCount 1, no row.
void MakeFailedLoad() {
    BeginPicture();
}

const std::uint8_t* Line(int line) {
    return CellMemory + RowBytes * (line - 1);
}

std::string LineLabel(int line) {
    const std::uint8_t* cells = Line(line);
    std::string label;
    for (int c = 0; c < 4; ++c) label += cells[2 * c] ? static_cast<char>(cells[2 * c]) : '.';
    return label;
}

// The screen holds rows bottom-24..bottom of a picture of `rows` rows; lines
// past its end are zero bytes. plain: characters only, every attribute 7.
void ExpectScreenShows(int bottom, int rows, bool plain = false) {
    for (int line = 1; line <= ScreenRows; ++line) {
        const int row = bottom - ScreenRows + line;
        const std::uint8_t* cells = Line(line);
        for (int c = 1; c <= ScreenColumns; ++c) {
            const std::uint8_t ch = row <= rows ? PictureCharacter(row, c) : 0;
            const std::uint8_t attr = plain ? 7 : row <= rows ? PictureAttribute(row, c) : 0;
            if (cells[2 * (c - 1)] != ch || cells[2 * (c - 1) + 1] != attr) {
                ADD_FAILURE() << "line " << line << " should show row " << row << " but shows "
                              << LineLabel(line) << " (column " << c << ")";
                return;
            }
        }
    }
}

bool ScreenIsBlank() {
    for (int i = 0; i < ScreenBytes; i += 2)
        if (CellMemory[i] != ' ' || CellMemory[i + 1] != 7) return false;
    return true;
}

bool AnyRowExists() {
    for (int n = 1; n <= MaxRows; ++n)
        if (RowTable[n] != nullptr) return true;
    return false;
}

// A DAC unlike the VGA defaults, so a restore from the wrong source shows.
void LoadUnusualDac() {
    for (int i = 0; i < 64; ++i) {
        const std::uint8_t rgb[3] = {static_cast<std::uint8_t>((i * 5 + 1) % 64),
                                     static_cast<std::uint8_t>((i * 11 + 7) % 64),
                                     static_cast<std::uint8_t>(63 - i)};
        HostWriteDac(i, rgb);
    }
}

std::vector<ScriptRgb> WholeDac() {
    std::vector<ScriptRgb> dac;
    for (int i = 0; i < 64; ++i) dac.push_back(ScriptDac(i));
    return dac;
}

std::vector<ScriptRgb> GreyOf(const std::vector<ScriptRgb>& colours) {
    std::vector<ScriptRgb> grey;
    for (const ScriptRgb& c : colours) {
        const auto g = static_cast<std::uint8_t>((c.red + c.green + c.blue) / 3);
        grey.push_back({g, g, g});
    }
    return grey;
}

void ViewReleasingRows() {
    ViewAnsi(true);
}
void ViewKeepingRows() {
    ViewAnsi(false);
}

class ViewerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetKeyboard();
        ResetAnsiEngine();
        ScriptReset();
    }
    void TearDown() override {
        ResetKeyboard();
        ResetAnsiEngine();
    }
};

// ---- Opening ----------------------------------------------------------------

TEST_F(ViewerTest, OpeningPaintsTheTopOfThePictureAndInstallsTheHandler) {
    MakePicture(100);
    LoadUnusualDac();
    const auto dac = WholeDac();
    HostSetBlinking(false);
    CurrentAttribute = 0x4E;
    std::memset(CellMemory, 0xAA, ScreenBytes);

    EXPECT_EQ(ScriptRun(ViewReleasingRows), ScriptExhausted);

    ExpectScreenShows(25, 100);
    EXPECT_EQ(BottomRow, 25);
    EXPECT_EQ(ViewMode, ModeColour);
    EXPECT_FALSE(BrightBackgrounds);
    EXPECT_TRUE(ScriptBlinking());
    EXPECT_EQ(CurrentAttribute, 7);
    EXPECT_EQ(ViewerKeptAttribute, 0x4E);
    EXPECT_EQ(CursorX(), 1);
    EXPECT_EQ(CursorY(), 1);
    EXPECT_TRUE(ScriptScanHandlerInstalled());
    EXPECT_EQ(WholeDac(), dac) << "opening must not change the palette";
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ((ScriptRgb{SavedPalette[i].red, SavedPalette[i].green, SavedPalette[i].blue}),
                  dac[i]);
    }
    EXPECT_EQ(ScriptRetraceCount(), 0) << "the first screen is painted without retrace waits";
    // With no key held the viewer sleeps until the next event, and the host
    // shows the picture before it does.
    EXPECT_EQ(std::memcmp(ScriptPresentedCells(), CellMemory, ScreenBytes), 0);
}

TEST_F(ViewerTest, PictureShorterThanTheScreenLeavesZeroLinesBelow) {
    MakePicture(10);
    EXPECT_EQ(ScriptRun(ViewReleasingRows), ScriptExhausted);
    ExpectScreenShows(25, 10);
}

TEST_F(ViewerTest, KeysFromBeforeOpeningDoNotCount) {
    MakePicture(100);
    // A key went down before this run, and a former run ended with Esc.
    KeyEventHandler(Down);
    LastKeyDown = Esc;

    EXPECT_EQ(ScriptRun(ViewReleasingRows), ScriptExhausted) << "the viewer closed at once";
    EXPECT_EQ(BottomRow, 25);
    EXPECT_EQ(KeysHeld, 0);
    EXPECT_EQ(ScriptRetraceCount(), 0) << "with no key held the viewer waits for an event";
}

// ---- Movement ---------------------------------------------------------------

struct MoveCase {
    std::string name;
    int rows;
    Keys keys;
    int bottom;
    int lineSteps;  // each scrolls with one line insertion or deletion
    int retraces;   // two per line step and per jump, one per pass of a held key that did nothing
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}

class ViewerMoveTest : public ViewerTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(ViewerMoveTest, ShowsTheRightRows) {
    const MoveCase& c = GetParam();
    MakePicture(c.rows);
    QueueKeys(c.keys);

    EXPECT_EQ(ScriptRun(ViewReleasingRows), ScriptExhausted);

    EXPECT_EQ(ScriptScanEventsWaiting(), 0);
    EXPECT_EQ(BottomRow, c.bottom);
    ExpectScreenShows(c.bottom, c.rows);
    EXPECT_EQ(static_cast<int>(ScriptScrollNotes().size()), c.lineSteps);
    for (const ScriptScroll& s : ScriptScrollNotes()) {
        EXPECT_EQ(s.top, 1);
        EXPECT_EQ(s.bottom, 25);
    }
    EXPECT_EQ(ScriptRetraceCount(), c.retraces);
    EXPECT_TRUE(ScriptScanHandlerInstalled()) << "the viewer closed";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ViewerMoveTest,
    ::testing::Values(
        // A picture of exactly one screen does not move.
        MoveCase{"Rows25Up", 25, Tap(Up), 25, 0, 1},
        MoveCase{"Rows25Down", 25, Tap(Down), 25, 0, 1},
        MoveCase{"Rows25PgUp", 25, Tap(PgUp), 25, 0, 1},
        MoveCase{"Rows25PgDn", 25, Tap(PgDn), 25, 0, 1},
        MoveCase{"Rows25Home", 25, Tap(Home), 25, 0, 1},
        MoveCase{"Rows25End", 25, Tap(End), 25, 0, 1},
        MoveCase{"Rows10End", 10, Tap(End) + Tap(PgDn), 25, 0, 2},
        // One row more than the screen.
        MoveCase{"Rows26Down", 26, Tap(Down), 26, 1, 2},
        MoveCase{"Rows26SeparateDown", 26, ExtendedTap(Down), 26, 1, 2},
        MoveCase{"Rows26PgDn", 26, Tap(PgDn), 26, 1, 2},
        MoveCase{"Rows26End", 26, Tap(End), 26, 0, 2},
        MoveCase{"Rows26DownTwice", 26, Tap(Down, 2), 26, 1, 3},
        MoveCase{"Rows26Up", 26, Tap(End) + Tap(Up), 25, 1, 4},
        MoveCase{"Rows26PgUp", 26, Tap(End) + Tap(PgUp), 25, 1, 4},
        MoveCase{"Rows26Home", 26, Tap(Down) + Tap(Home), 25, 1, 4},
        // A long picture.
        MoveCase{"Rows100PgDnReleasedEarly", 100, Tap(PgDn), 50, 25, 50},
        MoveCase{"Rows100PgDnHeldForTwoPages", 100, Hold(PgDn, 1) + Release(PgDn), 75, 50, 100},
        MoveCase{"Rows100PgDnHeldPastTheEnd", 100, Hold(PgDn, 3) + Release(PgDn), 100, 75, 151},
        MoveCase{"Rows100End", 100, Tap(End), 100, 0, 2},
        MoveCase{"Rows100SeparateEnd", 100, ExtendedTap(End), 100, 0, 2},
        MoveCase{"Rows100PgUpFromBottom", 100, Tap(End) + Tap(PgUp), 75, 25, 52},
        MoveCase{"Rows100HomeFromBottom", 100, Tap(End) + Tap(Home), 25, 0, 4},
        MoveCase{"Rows100HomeAtTop", 100, Tap(Home), 25, 0, 1},
        MoveCase{"Rows100PgUpFrom30", 100, Tap(Down, 5) + Tap(PgUp), 25, 10, 20},
        MoveCase{"Rows100PgDnFrom95", 100, Tap(End) + Tap(Up, 5) + Tap(PgDn), 100, 10, 22},
        MoveCase{"Rows100UpHeld", 100, Tap(Down, 5) + Hold(Up, 2) + Release(Up), 27, 8, 16},
        MoveCase{"Rows100UnknownKey", 100, Tap(KeyA), 25, 0, 1},
        // The last press decides, not the keys still held.
        MoveCase{"Rows100DownHeldUpPressedAndReleased", 100,
                 Tap(End) + Press(Down) + Press(Up) + Release(Up) + Release(Down), 98, 2, 7},
        MoveCase{"Rows100UpPressedWhileDownScrolls", 100,
                 Hold(Down, 2) + Press(Up) + Release(Down) + Release(Up), 26, 5, 10}),
    [](const auto& info) { return info.param.name; });

// Keys that change while the viewer is busy: these events arrive on the
// script's clock of frames (a line step takes two, so a page takes fifty),
// each some frames after the one before it, not when the viewer next looks.
struct TimedEvent {
    int frames;
    std::uint8_t byte;
};

struct BusyCase {
    std::string name;
    std::vector<TimedEvent> events;
    int bottom;
};

void PrintTo(const BusyCase& c, std::ostream* os) {
    *os << c.name;
}

class ViewerBusyTest : public ViewerTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(ViewerBusyTest, SeesWhatTheKeysDidMeanwhile) {
    const BusyCase& c = GetParam();
    MakePicture(100);
    for (const TimedEvent& e : c.events) ScriptQueueScanEventAfter(e.frames, {e.byte});

    EXPECT_EQ(ScriptRun(ViewReleasingRows), ScriptExhausted);

    EXPECT_EQ(ScriptScanEventsWaiting(), 0);
    EXPECT_EQ(BottomRow, c.bottom);
    ExpectScreenShows(c.bottom, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ViewerBusyTest,
    ::testing::Values(
        // The key repeated and went up during the first page: one page only.
        BusyCase{"PgDnReleasedDuringItsPage", {{1, PgDn}, {20, PgDn}, {5, BreakCode(PgDn)}}, 50},
        // Still down when the first page ended, up during the second.
        BusyCase{
            "PgDnReleasedDuringTheSecondPage", {{1, PgDn}, {60, PgDn}, {5, BreakCode(PgDn)}}, 75},
        BusyCase{"PgUpReleasedDuringItsPage",
                 {{1, End}, {1, BreakCode(End)}, {5, PgUp}, {10, PgUp}, {10, BreakCode(PgUp)}},
                 75},
        // Press and release came together while the viewer slept: the
        // press still gets its step.
        BusyCase{"TapArrivingAtOnce", {{1, Down}, {0, BreakCode(Down)}}, 26},
        // Down went down and up within the page: it was never held when the
        // viewer looked, so it does nothing, though it was pressed last.
        BusyCase{"DownTappedDuringAPage",
                 {{1, PgDn}, {10, Down}, {5, BreakCode(Down)}, {5, BreakCode(PgDn)}},
                 50}),
    [](const auto& info) { return info.param.name; });

// ---- Leaving ----------------------------------------------------------------

struct LeaveCase {
    std::string name;
    Keys keys;
    bool closes;
    int bottom;  // while still open
};

void PrintTo(const LeaveCase& c, std::ostream* os) {
    *os << c.name;
}

class ViewerLeaveTest : public ViewerTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(ViewerLeaveTest, ClosesOnlyOnEscOrEnterWithNoKeyHeld) {
    const LeaveCase& c = GetParam();
    MakePicture(100);
    QueueKeys(c.keys);

    const int result = ScriptRun(ViewKeepingRows);

    if (c.closes) {
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(ScriptScanHandlerInstalled());
        EXPECT_TRUE(ScreenIsBlank());
    } else {
        EXPECT_EQ(result, ScriptExhausted);
        EXPECT_TRUE(ScriptScanHandlerInstalled());
        EXPECT_EQ(BottomRow, c.bottom);
        ExpectScreenShows(c.bottom, 100);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ViewerLeaveTest,
    ::testing::Values(LeaveCase{"Esc", Tap(Esc), true, 0}, LeaveCase{"Enter", Tap(Enter), true, 0},
                      LeaveCase{"SeparateEnter", ExtendedTap(Enter), true, 0},
                      LeaveCase{"EscHeldWithRepeats", Hold(Esc, 3) + Release(Esc), true, 0},
                      LeaveCase{"EscAfterScrolling", Tap(Down, 3) + Tap(Esc), true, 0},
                      LeaveCase{"EscThenEnterBothReleased",
                                Press(Esc) + Press(Enter) + Release(Esc) + Release(Enter), true, 0},
                      LeaveCase{"EscThenDownBothReleased",
                                Press(Esc) + Press(Down) + Release(Esc) + Release(Down), false, 27},
                      LeaveCase{"EscReleasedWhileAnotherKeyHeld",
                                Press(KeyA) + Press(Esc) + Release(Esc) + Hold(Down, 0) +
                                    Release(Down) + Release(KeyA),
                                false, 27},
                      LeaveCase{"EnterDownAtOpeningReleased", Release(Enter), false, 25},
                      LeaveCase{"EnterDownAtOpeningThenPressedAgain", Release(Enter) + Tap(Enter),
                                true, 0},
                      LeaveCase{"DownDownAtOpeningReleased", Release(Down), false, 25}),
    [](const auto& info) { return info.param.name; });

TEST_F(ViewerTest, EscHeldDoesNothingUntilReleased) {
    MakePicture(100);
    // Every pass while Esc is held waits one retrace and leaves the view
    // alone; the release alone closes.
    QueueKeys(Tap(Down) + Hold(Esc, 2) + Release(Esc));
    EXPECT_EQ(ScriptRun(ViewKeepingRows), 0);
    EXPECT_EQ(BottomRow, 26);
    EXPECT_EQ(ScriptRetraceCount(), 2 + 3);
}

// ---- Closing ----------------------------------------------------------------

class ViewerCloseTest : public ViewerTest,
                        public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(ViewerCloseTest, PutsEverythingBack) {
    const auto [modeChanges, blinkChanges] = GetParam();
    MakePicture(100);
    LoadUnusualDac();
    const auto dac = WholeDac();
    CurrentAttribute = 0x1E;
    QueueKeys(Tap(Down, 3) + Tap(F4, modeChanges) + Tap(F3, blinkChanges) + Tap(Esc));

    EXPECT_EQ(ScriptRun(ViewReleasingRows), 0);

    EXPECT_EQ(ViewMode, 1 + modeChanges % 3);
    EXPECT_EQ(WholeDac(), dac);
    EXPECT_TRUE(ScriptBlinking());
    EXPECT_TRUE(ScreenIsBlank());
    EXPECT_EQ(CursorX(), 1);
    EXPECT_EQ(CursorY(), 1);
    EXPECT_EQ(CurrentAttribute, 0x1E);
    EXPECT_FALSE(ScriptScanHandlerInstalled());
    EXPECT_FALSE(AnyRowExists());
    EXPECT_EQ(RowCount, 100);
}

INSTANTIATE_TEST_SUITE_P(ModesAndBlinking, ViewerCloseTest,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::Range(0, 2)));

TEST_F(ViewerTest, ArgumentFalseKeepsTheRows) {
    MakePicture(30);
    QueueKeys(Tap(End) + Tap(Esc));
    EXPECT_EQ(ScriptRun(ViewKeepingRows), 0);
    EXPECT_EQ(RowCount, 30);
    for (int r = 1; r <= 30; ++r) {
        ASSERT_NE(RowTable[r], nullptr) << "row " << r;
        EXPECT_EQ(ReadRow(r)[0], 'R');
        EXPECT_EQ(ReadRow(r)[159], PictureAttribute(r, 80));
    }
}

TEST_F(ViewerTest, KeysOfTheViewerDoNotReachTheConsoleAfterwards) {
    MakePicture(25);
    // Events queued past the closing release stay with the key events; the
    // console's key reading sees only its own queue.
    QueueKeys(Tap(Enter) + Tap(Down));
    EXPECT_EQ(ScriptRun(ViewKeepingRows), 0);
    EXPECT_EQ(ScriptScanEventsWaiting(), 2);
    EXPECT_EQ(ScriptKeysWaiting(), 0);
}

// ---- Blinking and display modes ----------------------------------------------

struct BlinkCase {
    std::string name;
    Keys keys;
    bool bright;
};

void PrintTo(const BlinkCase& c, std::ostream* os) {
    *os << c.name;
}

class ViewerBlinkTest : public ViewerTest, public ::testing::WithParamInterface<BlinkCase> {};

TEST_P(ViewerBlinkTest, OnePressOneSwitch) {
    const BlinkCase& c = GetParam();
    MakePicture(40);
    QueueKeys(c.keys);
    EXPECT_EQ(ScriptRun(ViewReleasingRows), ScriptExhausted);
    EXPECT_EQ(BrightBackgrounds, c.bright);
    EXPECT_EQ(ScriptBlinking(), !c.bright);
    ExpectScreenShows(25, 40);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ViewerBlinkTest,
    ::testing::Values(BlinkCase{"Once", Tap(F3), true}, BlinkCase{"Twice", Tap(F3, 2), false},
                      BlinkCase{"Thrice", Tap(F3, 3), true},
                      BlinkCase{"HeldWithRepeats", Hold(F3, 4) + Release(F3), true},
                      BlinkCase{"WhileAnotherKeyHeld",
                                Press(KeyA) + Press(F3) + Release(F3) + Release(KeyA), true}),
    [](const auto& info) { return info.param.name; });

struct ModeCase {
    std::string name;
    int rows;
    Keys keys;
    int mode;
    int bottom;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class ViewerModeTest : public ViewerTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ViewerModeTest, PaletteAndAttributesFollowTheMode) {
    const ModeCase& c = GetParam();
    MakePicture(c.rows);
    LoadUnusualDac();
    const auto colours = WholeDac();
    QueueKeys(c.keys);

    EXPECT_EQ(ScriptRun(ViewReleasingRows), ScriptExhausted);

    EXPECT_EQ(ViewMode, c.mode);
    EXPECT_EQ(BottomRow, c.bottom);
    EXPECT_EQ(WholeDac(), c.mode == ModeColour ? colours : GreyOf(colours));
    ExpectScreenShows(c.bottom, c.rows, c.mode == ModePlain);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ViewerModeTest,
    ::testing::Values(
        ModeCase{"Grey", 100, Tap(F4), 2, 25}, ModeCase{"Plain", 100, Tap(F4, 2), 3, 25},
        ModeCase{"BackToColour", 100, Tap(F4, 3), 1, 25},
        ModeCase{"BackToColourScrolled", 100, Tap(End) + Tap(Up, 3) + Tap(F4, 3), 1, 97},
        ModeCase{"HeldWithRepeats", 100, Hold(F4, 5) + Release(F4), 2, 25},
        ModeCase{"GreyScrolls", 100, Tap(F4) + Tap(PgDn), 2, 50},
        // Lines scrolled in and repainted in plain mode keep attribute 7.
        ModeCase{"PlainScrollsDown", 100, Tap(F4, 2) + Tap(Down, 4), 3, 29},
        ModeCase{"PlainScrollsUp", 100, Tap(End) + Tap(F4, 2) + Tap(Up, 4), 3, 96},
        ModeCase{"PlainJumps", 100, Tap(F4, 2) + Tap(End) + Tap(Up) + Tap(Home), 3, 25},
        ModeCase{"PlainEndThenColour", 100, Tap(F4, 2) + Tap(End) + Tap(F4), 1, 100},
        ModeCase{"ShortPictureBackToColour", 10, Tap(F4, 3), 1, 25},
        ModeCase{"ShortPicturePlain", 10, Tap(F4, 2), 3, 25}),
    [](const auto& info) { return info.param.name; });

// ---- A picture that failed to load ---------------------------------------------

TEST_F(ViewerTest, FailedLoadShowsAnEmptyScreenThatDoesNotMove) {
    MakeFailedLoad();
    QueueKeys(Tap(Down) + Tap(PgDn) + Tap(End) + Tap(Up) + Tap(F4, 3));
    EXPECT_EQ(ScriptRun(ViewReleasingRows), ScriptExhausted);
    EXPECT_EQ(BottomRow, 25);
    for (int i = 0; i < ScreenBytes; ++i) ASSERT_EQ(CellMemory[i], 0) << "byte " << i;
    EXPECT_TRUE(ScriptScrollNotes().empty());
}

TEST_F(ViewerTest, FailedLoadStillCloses) {
    MakeFailedLoad();
    LoadUnusualDac();
    const auto dac = WholeDac();
    QueueKeys(Tap(F4, 2) + Tap(F3) + Tap(Enter));
    EXPECT_EQ(ScriptRun(ViewReleasingRows), 0);
    EXPECT_TRUE(ScreenIsBlank());
    EXPECT_EQ(WholeDac(), dac);
    EXPECT_TRUE(ScriptBlinking());
    EXPECT_FALSE(ScriptScanHandlerInstalled());
    EXPECT_EQ(RowCount, 1);
}

}  // namespace
