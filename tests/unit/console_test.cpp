/*
 * Drives the text console on a scripted machine and checks the cells, cursor, scroll notes, key
 * codes and exit codes that result. The fixture starts the console and then covers the screen with
 * a marker, so that tests can find writes outside the current window. Tests that read keys queue
 * their input first and then run under ScriptRunWith, which returns even when the code inside is
 * ended, by a break or by an empty queue. Window, cursor, attribute and queue are global, so the
 * order of calls inside a test is part of what it checks.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "services/console.h"
#include "tests/support/scripted_machine.h"
#include "tests/support/scripted_screen.h"

namespace {

// Neither value may be one that the tests write, or a stray write would look like untouched
// backdrop.
constexpr std::uint8_t Backdrop = '.';
constexpr std::uint8_t BackdropAttribute = 0x11;

// Every cell holds a dot on blue so a stray write outside a window shows.
void FillBackdrop() {
    for (int i = 0; i < ScreenBytes; i += 2) {
        CellMemory[i] = Backdrop;
        CellMemory[i + 1] = BackdropAttribute;
    }
}

// The window's rows as text, each as wide as the window.
std::vector<std::string> WindowRows() {
    // The bounds are those of TextWindow at the time of the call, so a test has to look before it
    // sets another window.
    std::vector<std::string> rows;
    for (int row = TextWindow.top; row <= TextWindow.bottom; ++row)
        rows.push_back(ScreenText(row, TextWindow.left, TextWindow.right));
    return rows;
}

// Cells outside the window that are no longer backdrop.
int TouchedOutsideWindow() {
    // A cell counts once, whether its character, its attribute or both have changed. Writes made
    // through an earlier, different window would be counted too.
    int touched = 0;
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            const bool inside = column >= TextWindow.left && column <= TextWindow.right &&
                                row >= TextWindow.top && row <= TextWindow.bottom;
            if (!inside && (ScreenCharacter(column, row) != Backdrop ||
                            ScreenAttribute(column, row) != BackdropAttribute))
                ++touched;
        }
    }
    return touched;
}

class ConsoleTest : public ScriptedTest {
  protected:
    void SetUp() override {
        ScriptedTest::SetUp();
        StartConsole();
        // The fill comes last, so that nothing the start does to the screen can replace the
        // marker.
        FillBackdrop();
    }
};

// ---- Writing ----------------------------------------------------------------

struct WriteCase {
    const char* name;
    std::string text;
    std::vector<std::string> rows;  // the 5x3 window afterwards
    // Relative to the window and counted from 1, not screen positions.
    int cursorX, cursorY;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter,
// so a failure shows the case's name rather than its raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleWriteTest : public ConsoleTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ConsoleWriteTest, SmallWindow) {
    const WriteCase& c = GetParam();
    SetTextWindow(11, 4, 15, 6);
    ClearWindow();
    WriteText(c.text);
    EXPECT_EQ(WindowRows(), c.rows);
    EXPECT_EQ(CursorX(), c.cursorX);
    EXPECT_EQ(CursorY(), c.cursorY);
    EXPECT_EQ(TouchedOutsideWindow(), 0);
    // The host's cursor is in screen coordinates. The window's left column is 11 and its top row
    // 4, so window position (1, 1) is screen position (11, 4).
    EXPECT_EQ(ScriptCursorColumn(), 10 + c.cursorX);
    EXPECT_EQ(ScriptCursorRow(), 3 + c.cursorY);
}

// A full row wraps as soon as its last cell is written, not when the next character comes. In
// "abcde\r\nf" the e already moves the cursor to row 2, the line end goes on to row 3, and row 2
// stays empty. For the same reason fifteen letters scroll the three-row window at once, and a
// backspace after "abcde" finds the cursor in column 1 of row 2 and stays there.
const std::vector<WriteCase> WriteCases = {
    {"FullRowWrapsAtOnce", "abcde", {"abcde", "     ", "     "}, 1, 2},
    {"SixthCharacterOnNextRow", "abcdef", {"abcde", "f    ", "     "}, 2, 2},
    {"CarriageReturnGoesToColumnOne", "abc\rX", {"Xbc  ", "     ", "     "}, 2, 1},
    {"LineFeedKeepsTheColumn", "ab\ncd", {"ab   ", "  cd ", "     "}, 5, 2},
    {"BackspaceStepsLeft", "ab\bc", {"ac   ", "     ", "     "}, 3, 1},
    {"BackspaceStopsAtColumnOne", "\b\bx", {"x    ", "     ", "     "}, 2, 1},
    {"BellStoresNothing", "a\ab", {"ab   ", "     ", "     "}, 3, 1},
    {"LineEndOnLastRowScrolls", "1\r\n2\r\n3\r\n4", {"2    ", "3    ", "4    "}, 2, 3},
    {"WrapOnLastRowScrolls", "abcdefghijklmno", {"fghij", "klmno", "     "}, 1, 3},
    {"FullRowPlusLineEndTakesTwoRows", "abcde\r\nf", {"abcde", "     ", "f    "}, 2, 3},
    {"BackspaceDoesNotLeaveTheRow", "abcde\bz", {"abcde", "z    ", "     "}, 2, 2},
};

INSTANTIATE_TEST_SUITE_P(Rules, ConsoleWriteTest, ::testing::ValuesIn(WriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, EightyCharactersAndLineEndTakeTwoRowsOfTheScreen) {
    ClearWindow();
    // The 80th character moves the cursor to row 2, so the line end that follows goes to row 3 and
    // leaves row 2 blank.
    WriteText(std::string(80, 'x'));
    WriteLineEnd();
    WriteText("y");
    EXPECT_EQ(ScreenRowText(1), std::string(80, 'x'));
    EXPECT_EQ(ScreenRowText(2), std::string(80, ' '));
    EXPECT_EQ(ScreenText(3, 1, 2), "y ");
    EXPECT_EQ(CursorY(), 3);
}

TEST_F(ConsoleTest, ScrollingTheScreenMovesEveryRowAndBlanksInTheCurrentAttribute) {
    ClearWindow();
    for (int i = 1; i <= 25; ++i) {
        WriteText("line " + std::to_string(i));
        if (i < 25) WriteLineEnd();
    }
    SetTextColour(14);
    SetBackColour(1);
    WriteLineEnd();
    EXPECT_EQ(ScreenText(1, 1, 6), "line 2");
    EXPECT_EQ(ScreenText(24, 1, 7), "line 25");
    EXPECT_EQ(ScreenRowText(25), std::string(80, ' '));
    // Foreground 14 on background 1 is 0x1E. Row 24 keeps 0x07 because a scroll moves attributes
    // along with their characters.
    EXPECT_EQ(ScreenAttribute(1, 25), 0x1E);
    EXPECT_EQ(ScreenAttribute(80, 25), 0x1E);
    EXPECT_EQ(ScreenAttribute(1, 24), 0x07);
    // Stops the test here when there is no note, since back() on an empty vector is undefined.
    ASSERT_FALSE(ScriptScrollNotes().empty());
    EXPECT_EQ(ScriptScrollNotes().back(), (ScriptScroll{1, 25, ScrollDirection::Up}));
}

TEST_F(ConsoleTest, TextTakesTheAttributeCurrentWhenWritten) {
    ClearWindow();
    SetTextColour(12);
    WriteText("a");
    SetTextColour(2);
    SetBackColour(7);
    WriteText("b");
    EXPECT_EQ(ScreenAttribute(1, 1), 0x0C);
    EXPECT_EQ(ScreenAttribute(2, 1), 0x72);
    // Column 3 was blanked before the colours changed, and later colour calls do not recolour
    // cells already on the screen.
    EXPECT_EQ(ScreenAttribute(3, 1), 0x07);
}

// ---- Line insertion and deletion ------------------------------------------

struct LineCase {
    const char* name;
    bool insert;
    int cursorRow;
    std::vector<std::string> rows;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleLineTest : public ConsoleTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ConsoleLineTest, InsideWindow) {
    const LineCase& c = GetParam();
    SetTextWindow(11, 4, 15, 7);
    ClearWindow();
    // Nineteen characters for twenty cells: one more would wrap on the last row and scroll the A
    // row away before the test begins.
    WriteText("AAAAABBBBBCCCCCDDDD");
    // Set after the text is written, so the new blank row can be told from the old rows by its
    // 0x04.
    SetTextColour(4);
    MoveCursor(3, c.cursorRow);
    if (c.insert) {
        InsertLine();
    } else {
        DeleteLine();
    }
    EXPECT_EQ(WindowRows(), c.rows);
    EXPECT_EQ(CursorX(), 3);
    EXPECT_EQ(CursorY(), c.cursorRow);
    EXPECT_EQ(TouchedOutsideWindow(), 0);
    // The blank row takes the attribute current at the time.
    const int blankRow = c.insert ? 3 + c.cursorRow : 7;
    // An insertion blanks the cursor's row, so window row 2 is screen row 5; a deletion opens the
    // bottom row, which is screen row 7.
    EXPECT_EQ(ScreenAttribute(11, blankRow), 0x04);
    EXPECT_EQ(ScreenAttribute(15, blankRow), 0x04);
    // A window narrower than the screen gives no scroll hint.
    EXPECT_TRUE(ScriptScrollNotes().empty());
}

const std::vector<LineCase> LineCases = {
    {"InsertAtFirstRow", true, 1, {"     ", "AAAAA", "BBBBB", "CCCCC"}},
    {"InsertInTheMiddle", true, 2, {"AAAAA", "     ", "BBBBB", "CCCCC"}},
    {"InsertOnLastRowOnlyBlanksIt", true, 4, {"AAAAA", "BBBBB", "CCCCC", "     "}},
    {"DeleteAtFirstRow", false, 1, {"BBBBB", "CCCCC", "DDDD ", "     "}},
    {"DeleteInTheMiddle", false, 2, {"AAAAA", "CCCCC", "DDDD ", "     "}},
    {"DeleteOnLastRowOnlyBlanksIt", false, 4, {"AAAAA", "BBBBB", "CCCCC", "     "}},
};

INSTANTIATE_TEST_SUITE_P(Rules, ConsoleLineTest, ::testing::ValuesIn(LineCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ScrollNoteCase {
    const char* name;
    int left, right;
    int cursorRow;
    bool insert;
    // The expected notes give screen rows, while cursorRow above is relative to the window.
    std::vector<ScriptScroll> notes;
};

void PrintTo(const ScrollNoteCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleScrollNoteTest : public ConsoleTest,
                              public ::testing::WithParamInterface<ScrollNoteCase> {};

TEST_P(ConsoleScrollNoteTest, FullWidthWindowsTellTheHost) {
    const ScrollNoteCase& c = GetParam();
    SetTextWindow(c.left, 5, c.right, 10);
    MoveCursor(1, c.cursorRow);
    if (c.insert) {
        InsertLine();
    } else {
        DeleteLine();
    }
    EXPECT_EQ(ScriptScrollNotes(), c.notes);
}

// The window covers screen rows 5 to 10. Inserting at window row 2 moves screen rows 6 to 10,
// hence {6, 10}. At window row 6 no row is left to move, so there is no note, and a window from
// column 2 is not the full width.
const std::vector<ScrollNoteCase> ScrollNoteCases = {
    {"InsertFromSecondRow", 1, 80, 2, true, {{6, 10, ScrollDirection::Down}}},
    {"DeleteFromFirstRow", 1, 80, 1, false, {{5, 10, ScrollDirection::Up}}},
    {"LastRowIsOnlyBlanked", 1, 80, 6, false, {}},
    {"NarrowWindow", 2, 80, 1, true, {}},
};

INSTANTIATE_TEST_SUITE_P(Hints, ConsoleScrollNoteTest, ::testing::ValuesIn(ScrollNoteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Window and cursor ------------------------------------------------------

struct RectCase {
    int x1, y1, x2, y2;
};

TEST_F(ConsoleTest, InvalidWindowsChangeNothing) {
    // Each entry breaks one of the rules: an edge off the 80 by 25 screen, or a left or top edge
    // beyond its opposite one.
    const std::vector<RectCase> invalid = {
        {0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26},
        {5, 1, 4, 25},  {1, 9, 80, 8},  {-3, -3, 2, 2}, {81, 1, 81, 25},
    };
    for (const RectCase& r : invalid) {
        // Set again for each rectangle, so that one wrongly accepted does not spoil the checks of
        // those after it.
        SetTextWindow(3, 3, 20, 10);
        MoveCursor(4, 5);
        SetTextWindow(r.x1, r.y1, r.x2, r.y2);
        EXPECT_EQ(TextWindow.left, 3) << r.x1 << "," << r.y1 << "," << r.x2 << "," << r.y2;
        EXPECT_EQ(TextWindow.top, 3);
        EXPECT_EQ(TextWindow.right, 20);
        EXPECT_EQ(TextWindow.bottom, 10);
        EXPECT_EQ(CursorX(), 4);
        EXPECT_EQ(CursorY(), 5);
    }
}

TEST_F(ConsoleTest, ValidWindowHomesTheCursor) {
    // The smallest window is a single cell: equal edges are allowed, even in the bottom right
    // corner.
    const std::vector<RectCase> valid = {{1, 1, 80, 25}, {80, 25, 80, 25}, {2, 3, 2, 3}};
    for (const RectCase& r : valid) {
        MoveCursor(2, 2);
        SetTextWindow(r.x1, r.y1, r.x2, r.y2);
        EXPECT_EQ(TextWindow.left, r.x1);
        EXPECT_EQ(TextWindow.bottom, r.y2);
        EXPECT_EQ(CursorX(), 1);
        EXPECT_EQ(CursorY(), 1);
        EXPECT_EQ(ScriptCursorColumn(), r.x1);
        EXPECT_EQ(ScriptCursorRow(), r.y1);
    }
}

TEST_F(ConsoleTest, MoveCursorOutsideTheWindowIsIgnored) {
    SetTextWindow(3, 3, 20, 10);  // 18 columns, 8 rows
    const std::vector<std::pair<int, int>> outside = {{0, 1}, {1, 0}, {19, 1}, {1, 9}, {-1, -1}};
    for (const auto& [x, y] : outside) {
        MoveCursor(5, 6);
        // A position outside is dropped as a whole, not clamped: (19, 1) has a valid row, and yet
        // the cursor stays at (5, 6).
        MoveCursor(x, y);
        EXPECT_EQ(CursorX(), 5) << x << "," << y;
        EXPECT_EQ(CursorY(), 6) << x << "," << y;
    }
    MoveCursor(18, 8);
    EXPECT_EQ(CursorX(), 18);
    EXPECT_EQ(CursorY(), 8);
    // The window's last cell is still inside, and column 18 of a window that starts at 3 is screen
    // column 3 + 18 - 1 = 20.
    EXPECT_EQ(ScriptCursorColumn(), 20);
    EXPECT_EQ(ScriptCursorRow(), 10);
}

TEST_F(ConsoleTest, ClearWindowBlanksOnlyTheWindow) {
    SetTextWindow(30, 10, 40, 12);
    SetBackColour(3);
    // Moves the cursor off the first cell, so that the checks at the end can see ClearWindow bring
    // it home.
    MoveCursor(4, 2);
    ClearWindow();
    EXPECT_EQ(TouchedOutsideWindow(), 0);
    for (const std::string& row : WindowRows()) EXPECT_EQ(row, std::string(11, ' '));
    // The new background 3 with the foreground 7 left from the start.
    EXPECT_EQ(ScreenAttribute(30, 10), 0x37);
    EXPECT_EQ(ScreenAttribute(40, 12), 0x37);
    EXPECT_EQ(CursorX(), 1);
    EXPECT_EQ(CursorY(), 1);
}

// ---- Colours ------------------------------------------------------------------

struct ColourCase {
    std::uint8_t before;
    bool back;
    int colour;
    std::uint8_t after;
};

TEST_F(ConsoleTest, ColoursChangeTheirBitsOnly) {
    // A text colour sets the low four bits, and its bit 4 becomes attribute bit 7: 30 is 0x1E, so
    // 0x17 turns into 0x9E with background 1 kept. A text colour below 16 clears bit 7 again, as 3
    // does to 0x9E. A background keeps its low three bits and leaves bit 7 alone: 9 on 0x8E counts
    // as 1 and gives 0x9E.
    const std::vector<ColourCase> cases = {
        {0x07, false, 14, 0x0E},  {0x17, false, 30, 0x9E}, {0x9E, false, 3, 0x13},
        {0x40, false, 31, 0xCF},  {0x07, false, 16, 0x80}, {0x8E, true, 9, 0x9E},
        {0x7F, true, 0, 0x0F},    {0x00, true, 7, 0x70},   {0x35, false, 15, 0x3F},
        {0x35, false, 255, 0xBF},
    };
    for (const ColourCase& c : cases) {
        CurrentAttribute = c.before;
        if (c.back) {
            SetBackColour(c.colour);
        } else {
            SetTextColour(c.colour);
        }
        EXPECT_EQ(CurrentAttribute, c.after) << std::hex << int(c.before) << " colour " << std::dec
                                             << c.colour << " back " << c.back;
    }
}

// ---- Keys ---------------------------------------------------------------------

TEST_F(ConsoleTest, ExtendedKeysArriveAsZeroThenTheirScanCode) {
    ScriptQueueKey('a', 0x1E);
    ScriptQueueExtended(72);
    // The letter H has the same value, 72, as the extended key's scan code before it; the leading
    // 0 is what tells the two apart.
    ScriptQueueKey('H', 0x23);
    ScriptQueueKey(13, 0x1C);
    ScriptQueueExtended(81);
    std::vector<int> codes;
    const int code = ScriptRunWith([&] {
        // The loop has no exit of its own: the read that finds the queue empty ends the run, and
        // the codes gathered up to then remain.
        for (;;) codes.push_back(ReadKeyCode());
    });
    EXPECT_EQ(code, ScriptExhausted);
    EXPECT_EQ(codes, (std::vector<int>{'a', 0, 72, 'H', 13, 0, 81}));
}

// A held Esc or Enter must not act again on whatever screen comes next; a
// held Down must keep moving.
TEST_F(ConsoleTest, RepeatsOfEscAndEnterAreDroppedOthersPassed) {
    ScriptQueueKey(27, 0x01);
    ScriptQueueRepeat(27, 0x01);
    ScriptQueueRepeat(27, 0x01);
    ScriptQueueKey(0, 80);
    ScriptQueueRepeat(0, 80);
    ScriptQueueKey(13, 0x1C);
    ScriptQueueRepeat(13, 0x1C);
    // A repeat with no press before it still passes. Only repeats of Esc and Enter are dropped, so
    // the key decides and not what came earlier.
    ScriptQueueRepeat('P', 0x19);
    ScriptQueueKey(27, 0x01);  // a fresh press after the release
    std::vector<int> codes;
    ScriptRunWith([&] {
        for (;;) codes.push_back(ReadKeyCode());
    });
    EXPECT_EQ(codes, (std::vector<int>{27, 0, 80, 0, 80, 13, 'P', 27}));
}

TEST_F(ConsoleTest, ScanCodeHalfDoesNotWait) {
    ScriptQueueExtended(80);
    // Stays at -1 if the run ends before the second read returns, which then fails the check
    // rather than passing as 0.
    int presentsBetween = -1;
    ScriptRunWith([&] {
        ReadKeyCode();
        const int before = ScriptPresentCount();
        // The second half of an extended key is already known, so this read has nothing to wait
        // for and must not present the screen.
        ReadKeyCode();
        presentsBetween = ScriptPresentCount() - before;
        ReadKeyCode();
    });
    EXPECT_EQ(presentsBetween, 0);
}

TEST_F(ConsoleTest, ScreenIsPresentedBeforeWaitingForAKey) {
    ScriptQueueText("x");
    ScriptRunWith([] {
        ClearWindow();
        WriteText("shown");
        ReadKeyCode();
        // Nothing presents the screen after this write, so the last presented picture lacks it
        // while the cell memory has it.
        WriteText(" later");
    });
    EXPECT_EQ(PresentedRowText(1).substr(0, 11), "shown      ");
    EXPECT_EQ(ScreenText(1, 1, 11), "shown later");
}

// ---- Ctrl-Break ---------------------------------------------------------------

struct BreakCase {
    const char* name;
    // Selects the call that meets the pending break: a write when true, a key read when false.
    bool atWrite;
};

void PrintTo(const BreakCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleBreakTest : public ConsoleTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(ConsoleBreakTest, EndsTheProgramWithCaretC) {
    ScriptQueueText("ab");
    ScriptQueueBreak();
    // Keys queued behind the break; the program's end must throw them away rather than leave them
    // waiting.
    ScriptQueueText("cd");
    std::string read;
    bool passed = false;
    const bool atWrite = GetParam().atWrite;
    const int code = ScriptRunWith([&] {
        read.push_back(static_cast<char>(ReadKeyCode()));
        read.push_back(static_cast<char>(ReadKeyCode()));
        if (atWrite) {
            WriteText("after");
        } else {
            ReadKeyCode();
        }
        // Reached only if the call above returns, which it must not once the break is seen.
        passed = true;
    });
    EXPECT_EQ(code, 255);
    EXPECT_FALSE(passed);
    EXPECT_EQ(read, "ab");
    // The caret text goes to the user's terminal and not to standard output, which has to stay
    // empty.
    EXPECT_EQ(ScriptUserTerminal(), "^C\r\n");
    EXPECT_EQ(ScriptStandardOutput(), "");
    EXPECT_EQ(ScriptKeysWaiting(), 0);
    EXPECT_FALSE(ScriptHostOpen());
    // The backdrop is still there, so the break was taken before the write stored its first
    // character.
    EXPECT_EQ(ScreenText(1, 1, 5), ".....");
    EXPECT_FALSE(HostBreakPending());
}

INSTANTIATE_TEST_SUITE_P(Places, ConsoleBreakTest,
                         ::testing::Values(BreakCase{"AtRead", false}, BreakCase{"AtWrite", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, BreakIsNotTakenFromTheScriptWhileAScanHandlerIsInstalled) {
    ScriptQueueBreak();
    HostInstallScanHandler([](std::uint8_t) {});
    const int code = ScriptRunWith([] { WriteText("viewer"); });
    EXPECT_EQ(code, 0);
    // The break is still in the queue and the write ran to its normal end, hence exit code 0.
    EXPECT_EQ(ScriptKeysWaiting(), 1);
    // Taken out again so that the handler does not reach into the tests that follow.
    HostRemoveScanHandler();
}

TEST_F(ConsoleTest, DisplayStartsWithTheDefaultPalette) {
    const std::vector<std::pair<int, ScriptRgb>> entries = {
        {0, {0, 0, 0}},    {1, {0, 0, 42}},    {6, {42, 42, 0}},   {7, {42, 42, 42}},
        {20, {42, 21, 0}}, {56, {21, 21, 21}}, {57, {21, 21, 63}}, {63, {63, 63, 63}},
    };
    const std::uint8_t changed[3] = {1, 2, 3};
    // Entry 20 is in the list above, so the reset has to undo this write for the test to pass.
    // Components run from 0 to 63.
    HostWriteDac(20, changed);
    ScriptReset();
    for (const auto& [index, rgb] : entries) EXPECT_EQ(ScriptDac(index), rgb) << index;
}

TEST_F(ConsoleTest, StartOpensTheHostWithTheWholeScreen) {
    ScriptReset();
    // Window and attribute are moved away from their starting values, so StartConsole has to set
    // them rather than find them already right.
    SetTextWindow(2, 2, 3, 3);
    CurrentAttribute = 0x4F;
    StartConsole();
    EXPECT_TRUE(ScriptHostOpen());
    EXPECT_EQ(CurrentAttribute, 0x07);
    EXPECT_EQ(TextWindow.left, 1);
    EXPECT_EQ(TextWindow.top, 1);
    EXPECT_EQ(TextWindow.right, 80);
    EXPECT_EQ(TextWindow.bottom, 25);
    EXPECT_EQ(CursorX(), 1);
    EXPECT_EQ(CursorY(), 1);
}

}  // namespace
