// Start-up, the main loop, shutdown and the main menu.
#include <string>
#include <vector>

#include "platform/scripted/scripted.h"
#include "services/console.h"
#include "services/files.h"
#include "shell/magazine.h"
#include "shell/menus.h"
#include "shell/state.h"
#include "tests/unit/shell_test_support.h"

namespace {

// Drives the main menu and the whole program from queued input and checks what they leave behind.
// A test writes or omits tvn.dat, sets MenuSelection if it enters at MainMenu, queues keys or
// points, and only then calls ScriptRunWith, since the run consumes what is already queued. A
// result of ScriptExhausted means the program was still waiting for input when the queue ran dry;
// a number is its exit code. The checks then read the shared globals, the screen cells, the cursor
// and the file states. This table gives the screen row of each label, with gaps at rows 3, 5 and
// 11.
const std::vector<MenuLabel> MainLabels = {
    {1, "Tessavine #2"},       {2, "Contributors"},
    {4, "Interview : Quabbe"}, {6, "Oxal Illustrated"},
    {7, "Yeb Advertisements"}, {8, "Torv Combustion"},
    {9, "Urek Acquisition"},   {10, "Nqr Conspiracy"},
    {12, "Bellowan's Picks"},  {13, "Exit"},
};

// Entries count from 1 and the table from 0, so entry 3 reads element 2 and gives row 4. Entry 0,
// the value MenuSelection has after Esc, must not be passed: the cast would turn -1 into a huge
// index.
int RowOfEntry(int entry) {
    return MainLabels[static_cast<std::size_t>(entry - 1)].row;
}

// Counts the process's open descriptors through Linux's /proc. Listing the directory can itself
// hold one open, so the figure is useful only when compared with another call's.
int OpenDescriptors() {
    return static_cast<int>(DirectoryEntries("/proc/self/fd").size());
}

using ShellMenuTest = ShellTest;

// ---- Moving the highlight ---------------------------------------------------

struct SelectionCase {
    const char* name;
    // Value of MenuSelection before the run, counted from 1.
    int start;
    std::vector<Key> keys;
    // An entry number, not a screen row; RowOfEntry converts it for the screen check.
    int expected;
};

// The first list is taken by value, so a caller's list such as toExit in RunCases stays intact and
// can be joined again.
std::vector<Key> Join(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The skipped rows show in the screen check, not in the numbers: Down from entry 2 gives entry 3,
// while the highlight jumps from row 2 to row 4. Movement stops at both ends, so 14 Downs from
// entry 1 still give 10. Upper-case P and M act as Down, H and K as Up: P, M, P, H from 1 goes 2,
// 3, 4, 3. The lower-case case starts at 2, where a wrong step either way would be visible.
std::vector<SelectionCase> SelectionCases() {
    return {
        {"first_call", 1, {}, 1},
        {"kept_from_last_call", 6, {}, 6},
        {"up_on_first", 1, {KeyUp}, 1},
        {"left_on_first", 1, {KeyLeft, KeyLeft}, 1},
        {"down", 1, {KeyDown}, 2},
        {"down_skips_row_3", 2, {KeyDown}, 3},
        {"down_skips_row_5", 1, Repeat(KeyDown, 3), 4},
        {"down_skips_row_11", 8, {KeyDown}, 9},
        {"down_to_exit", 1, Repeat(KeyDown, 9), 10},
        {"down_on_exit", 1, Repeat(KeyDown, 14), 10},
        {"up_and_down", 1, Join(Repeat(KeyDown, 5), {KeyUp, KeyUp}), 4},
        {"right_and_left", 5, {KeyRight, KeyRight, KeyLeft}, 6},
        {"upper_case_letters", 1, {Letter('P'), Letter('M'), Letter('P'), Letter('H')}, 3},
        {"upper_case_k", 3, {Letter('K')}, 2},
        {"lower_case_letters", 2, {Letter('p'), Letter('m'), Letter('h'), Letter('k')}, 2},
        {"page_keys_and_others", 4, {KeyPageDown, KeyPageUp, KeyHome, Letter('x'), Letter(' ')}, 4},
    };
}

class ShellMenuSelectionTest : public ShellMenuTest,
                               public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(ShellMenuSelectionTest, HighlightsTheSelectedEntry) {
    const SelectionCase& c = GetParam();
    // MainMenu is entered directly here, without RunMagazine, so the test puts up the backdrop
    // itself before the run.
    ShowMenuBackdrop();
    MenuSelection = static_cast<std::uint8_t>(c.start);
    QueueKeys(c.keys);

    // Any key that opened an entry's missing container or left the menu would end the run with a
    // number instead.
    EXPECT_EQ(ScriptRunWith(MainMenu), ScriptExhausted);

    EXPECT_EQ(MenuSelection, c.expected);
    ExpectMenuOnScreen(MainLabels, RowOfEntry(c.expected));
}

// GoogleTest makes the test name from this string, so case names must be unique in their list and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, ShellMenuSelectionTest, ::testing::ValuesIn(SelectionCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellMenuTest, EscLeavesWithoutOpeningTheContainer) {
    // No tvn.dat: opening it would be run-time error 2.
    MenuSelection = 1;
    // Two Downs move the selection from 1 to 3 first, so the 0 checked below can come only from
    // Esc.
    QueueKeys({KeyDown, KeyDown, KeyEsc});
    EXPECT_EQ(ScriptRunWith(MainMenu), 0);
    EXPECT_EQ(MenuSelection, 0);
    EXPECT_EQ(ScriptStandardOutput(), "");
}

// ---- A tap or click on an entry --------------------------------------------

// What a pointing host sends: the point, and what follows it in the script.
struct TapCase {
    const char* name;
    // Screen cell counted from 1, which is why 0, 0 can stand for no cell.
    int column, row;
    int expectedSelection;  // MenuSelection afterwards
    bool opens;             // the article of that entry is on screen
};

class ShellMenuTapTest : public ShellMenuTest, public ::testing::WithParamInterface<TapCase> {};

TEST_P(ShellMenuTapTest, OpensTheEntryUnderIt) {
    const TapCase& c = GetParam();
    WriteFileBytes("tvn.dat", ContainerBytes(NumberedIssue()));
    ShowMenuBackdrop();
    // Starts on entry 2 while the hits expect 3, so a tap that was ignored cannot pass for one
    // that worked.
    MenuSelection = 2;
    ScriptQueuePoint(c.column, c.row);

    // Both outcomes end this way: after a hit the reader waits for a key, after a miss the menu
    // does.
    EXPECT_EQ(ScriptRunWith(MainMenu), ScriptExhausted);

    EXPECT_EQ(MenuSelection, c.expectedSelection);
    if (c.opens) {
        // Entry 3, "Interview : Quabbe", is section 5; the reader shows it
        // from the window's first row, the screen's second.
        EXPECT_EQ(ScreenText(2, 1, 4), "s5 1");
    } else {
        ExpectMenuOnScreen(MainLabels, RowOfEntry(c.expectedSelection));
    }
}

// The hits and misses bracket the sensitive area on row 4: columns 59 to 80 count, one column more
// on the left than the label itself, and 58 does not. Row 3 is the gap between entries 2 and 3,
// row 14 lies just below Exit on row 13, and row 26 is past the 25-row screen.
INSTANTIATE_TEST_SUITE_P(Cells, ShellMenuTapTest,
                         ::testing::ValuesIn(std::vector<TapCase>{
                             {"on_the_label", 62, 4, 3, true},
                             {"label_first_column", 60, 4, 3, true},
                             {"column_before_the_label", 59, 4, 3, true},
                             {"right_edge_of_the_panel", 80, 4, 3, true},
                             {"left_of_the_panel", 58, 4, 2, false},
                             {"empty_row_between_entries", 62, 3, 2, false},
                             {"below_the_last_entry", 62, 14, 2, false},
                             {"off_the_screen", 62, 26, 2, false},
                             {"no_cell", 0, 0, 2, false},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellMenuTest, TapOnExitEndsTheMagazine) {
    // Needed even for Exit, because choosing an entry opens the container first; with Enter, the
    // exit_entry_without_container case ends in code 2.
    WriteFileBytes("tvn.dat", ContainerBytes(NumberedIssue()));
    ScriptQueuePoint(60, RowOfEntry(10));
    EXPECT_EQ(ScriptRunWith(RunMagazine), 0);
}

TEST_F(ShellMenuTest, TypedCharacterFFIsNoTap) {
    // The same byte as the tap's second half, but as a character of its own.
    ShowMenuBackdrop();
    MenuSelection = 1;
    ScriptQueueKey(0xFF, 0);
    EXPECT_EQ(ScriptRunWith(MainMenu), ScriptExhausted);
    EXPECT_EQ(MenuSelection, 1);
    ExpectMenuOnScreen(MainLabels, 1);
}

TEST_F(ShellMenuTest, TapInTheReaderChangesNothing) {
    WriteFileBytes("tvn.dat", ContainerBytes(NumberedIssue()));
    // Opens entry 1 in the reader. In the menu, the two points that follow would choose entry 3
    // and Exit, so a reader that passed them on would change the text or end the run with 0.
    QueueKeys({KeyEnter});
    ScriptQueuePoint(62, 4);
    ScriptQueuePoint(60, RowOfEntry(10));
    EXPECT_EQ(ScriptRunWith(RunMagazine), ScriptExhausted);
    // Entry 1 is section 3 of the issue, hence the prefix s3.
    EXPECT_EQ(ScreenText(2, 1, 4), "s3 1");
    EXPECT_EQ(MenuSelection, 1);
}

// ---- The whole program --------------------------------------------------------

struct RunCase {
    const char* name;
    // Whether tvn.dat is written before the run.
    bool container;
    std::vector<Key> keys;
    int expectedCode;
};

// Nine Downs take the selection from 1 to 10, Exit. The picks case uses eight to reach 9, opens
// and leaves the picks menu, and needs just one more Down because the main menu comes back on 9.
// In article_then_esc the first Esc closes the article and the second ends the program.
std::vector<RunCase> RunCases() {
    const std::vector<Key> toExit = Repeat(KeyDown, 9);
    return {
        {"esc", true, {KeyEsc}, 0},
        {"esc_without_container", false, {KeyEsc}, 0},
        {"esc_after_moving", false, {KeyDown, KeyDown, KeyEsc}, 0},
        {"exit_entry", true, Join(toExit, {KeyEnter}), 0},
        {"article_then_esc", true, {KeyEnter, KeyEsc, KeyEsc}, 0},
        {"picks_then_exit_entry", true,
         Join(Repeat(KeyDown, 8), {KeyEnter, KeyEsc, KeyDown, KeyEnter}), 0},
        // The container is opened before the entry is looked at.
        {"exit_entry_without_container", false, Join(toExit, {KeyEnter}), 2},
        {"article_without_container", false, {KeyEnter}, 2},
        {"picture_without_container", false, {KeyDown, KeyEnter}, 2},
        {"picks_without_container", false, Join(Repeat(KeyDown, 8), {KeyEnter}), 2},
    };
}

// The keyboard's autorepeat of a key that closed or opened a screen reaches
// the screen that comes next; it must go back (or in) exactly one screen.
struct HeldKeyCase {
    const char* name;
    std::vector<Key> pressed;  // fresh presses, the last one then held
    int selection;             // MenuSelection while the program waits on
};

class ShellHeldKeyTest : public ShellMenuTest, public ::testing::WithParamInterface<HeldKeyCase> {};

TEST_P(ShellHeldKeyTest, RepeatsOfTheClosingKeyActNowhere) {
    const HeldKeyCase& c = GetParam();
    WriteFileBytes("tvn.dat", ContainerBytes(NumberedIssue()));
    QueueKeys(c.pressed);
    const Key held = c.pressed.back();
    // These are queued as autorepeats, unlike the fresh presses from QueueKeys. If one Esc repeat
    // acted in the main menu, the run would end with 0 instead of running out of input.
    for (int i = 0; i < 20; ++i) ScriptQueueRepeat(held.character, held.scan);

    // Still running, waiting for a fresh key, on the screen one step away.
    EXPECT_EQ(ScriptRunWith(RunMagazine), ScriptExhausted);
    EXPECT_EQ(MenuSelection, c.selection);
}

INSTANTIATE_TEST_SUITE_P(Screens, ShellHeldKeyTest,
                         ::testing::ValuesIn(std::vector<HeldKeyCase>{
                             {"esc_in_reader", {KeyEnter, KeyEsc}, 1},
                             {"enter_in_reader", {KeyEnter, KeyEnter}, 1},
                             {"enter_on_article", {KeyEnter}, 1},
                             {"esc_in_picks", Join(Repeat(KeyDown, 8), {KeyEnter, KeyEsc}), 9},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellMenuTest, FreshEscAfterAHeldOneStillEnds) {
    WriteFileBytes("tvn.dat", ContainerBytes(NumberedIssue()));
    QueueKeys({KeyEnter, KeyEsc});
    for (int i = 0; i < 5; ++i) ScriptQueueRepeat(KeyEsc.character, KeyEsc.scan);
    // A fresh press, so it must act although repeats of the same key were just ignored. The first
    // Esc only closed the article; this one ends the program.
    QueueKeys({KeyEsc});
    EXPECT_EQ(ScriptRunWith(RunMagazine), 0);
}

class ShellRunTest : public ShellMenuTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(ShellRunTest, EndsWithItsExitCode) {
    const RunCase& c = GetParam();
    if (c.container) WriteFileBytes("tvn.dat", ContainerBytes(NumberedIssue()));
    QueueKeys(c.keys);

    EXPECT_EQ(ScriptRunWith(RunMagazine), c.expectedCode);

    if (c.expectedCode == 0) {
        EXPECT_EQ(ScriptStandardOutput(), "");
        // Light grey on black everywhere, the underline cursor back at the
        // top-left corner.
        int differing = 0;
        // A cell is two bytes, the character first and its attribute second. Counting the
        // differences gives one failure with a total instead of one per cell.
        for (int cell = 0; cell < ScreenColumns * ScreenRows; ++cell)
            if (CellMemory[2 * cell] != ' ' || CellMemory[2 * cell + 1] != 0x07) ++differing;
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(ScriptCursorFirst(), 6);
        EXPECT_EQ(ScriptCursorLast(), 7);
        EXPECT_EQ(ScriptCursorColumn(), 1);
        EXPECT_EQ(ScriptCursorRow(), 1);
    } else {
        const std::string& out = ScriptStandardOutput();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The address after it may vary; the length check below still fixes its width and
        // the line ending.
        EXPECT_EQ(out.rfind("Runtime error 002 at ", 0), 0u) << out;
        EXPECT_EQ(out.size(), std::string("Runtime error 002 at 0000:0000.\r\n").size()) << out;
        // No shutdown on this path: the cursor stays hidden.
        EXPECT_EQ(ScriptCursorFirst(), 0x20);
    }
    // Holds for both branches: the host must be closed after a run-time error as well as after a
    // normal end.
    EXPECT_FALSE(ScriptHostOpen());
}

INSTANTIATE_TEST_SUITE_P(Ways, ShellRunTest, ::testing::ValuesIn(RunCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellMenuTest, StartsWithTheCursorHiddenAndTheFirstEntryLit) {
    // Nothing is queued and no container exists, so the run stops at the first wait and leaves the
    // start-up screen to inspect.
    EXPECT_EQ(ScriptRunWith(RunMagazine), ScriptExhausted);
    EXPECT_EQ(ScriptCursorFirst(), 0x20);
    EXPECT_EQ(ScriptCursorLast(), 0x20);
    EXPECT_EQ(MenuSelection, 1);
    ExpectMenuOnScreen(MainLabels, 1);
}

// ---- Coming back from an entry -------------------------------------------------

struct ReturnCase {
    const char* name;
    std::vector<Key> keys;
    int viewerRuns;  // pictures closed with Esc along the way
    int expected;
};

// Keys pressed inside an entry must not move the main menu: in article_closed_with_esc the third
// Down scrolls the article and the selection stays 3. In picks_after_a_picture, five Downs go from
// the first pick to that menu's Exit, and the main menu returns on 9.
std::vector<ReturnCase> ReturnCases() {
    return {
        {"article_closed_with_esc", {KeyDown, KeyDown, KeyEnter, KeyDown, KeyEsc}, 0, 3},
        {"article_closed_with_enter", {KeyEnter, KeyEnter}, 0, 1},
        {"last_article", Join(Repeat(KeyDown, 7), {KeyEnter, KeyEsc}), 0, 8},
        {"picture", {KeyDown, KeyEnter}, 1, 2},
        {"picks_left_with_esc", Join(Repeat(KeyDown, 8), {KeyEnter, KeyEsc}), 0, 9},
        {"picks_after_a_picture",
         Join(Repeat(KeyDown, 8), Join({KeyEnter, KeyEnter}, Join(Repeat(KeyDown, 5), {KeyEnter}))),
         1, 9},
        {"two_entries", Join({KeyDown, KeyDown, KeyEnter, KeyEsc}, {KeyDown, KeyEnter, KeyEsc}), 0,
         4},
    };
}

class ShellReturnTest : public ShellMenuTest, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(ShellReturnTest, MenuComesBackOverAFreshBackdrop) {
    const ReturnCase& c = GetParam();
    WriteFileBytes("tvn.dat", ContainerBytes(NumberedIssue(30)));
    QueueKeys(c.keys);
    // The viewer reads its own queue of scan events, separate from the keys, so only the number of
    // these matters, not their place among c.keys.
    for (int i = 0; i < c.viewerRuns; ++i) QueueViewerEsc();

    EXPECT_EQ(ScriptRunWith(RunMagazine), ScriptExhausted);

    // An Esc left over would mean that a picture expected by the case was never shown.
    EXPECT_EQ(ScriptScanEventsWaiting(), 0);
    EXPECT_EQ(MenuSelection, c.expected);
    ExpectMenuOnScreen(MainLabels, RowOfEntry(c.expected));
    // Ready for the next scan of the container.
    EXPECT_NE(CurrentLine, "\xF8");
    EXPECT_EQ(ContainerFile.state, FileState::Closed);
    // Nothing of the article can show through a later, shorter one.
    for (int i = 1; i <= ArticleSlots; ++i) ASSERT_EQ(ArticleLines[i], " ") << "line " << i;
}

INSTANTIATE_TEST_SUITE_P(Entries, ShellReturnTest, ::testing::ValuesIn(ReturnCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Article entries -------------------------------------------------------------

struct ArticleCase {
    int entry;
    // Counted from 1 within the issue; entries 3 to 8 use their own number plus 2, entry 1 uses
    // section 3.
    int section;
    std::string author;
    int lines;  // lines of the section before its separator
    int expectedLimit;
};

// Entry 1 gets the line count minus 2, held at 0: 15 lines give 13, and 1 line gives 0, where a
// byte would wrap -1 to 255. Entries 3 to 8 get the count plus 2, so 40 gives 42, but 300 lines
// stop at 251.
std::vector<ArticleCase> ArticleCases() {
    return {
        {1, 3, "Ferrowind", 40, 38},
        {1, 3, "Ferrowind", 15, 13},
        {1, 3, "Ferrowind", 3, 1},
        // Too short to subtract from: no scrolling rather than a wrapped limit.
        {1, 3, "Ferrowind", 2, 0},
        {1, 3, "Ferrowind", 1, 0},
        {1, 3, "Ferrowind", 0, 0},
        {3, 5, "Plimsky", 40, 42},
        {3, 5, "Plimsky", 0, 2},
        {4, 6, "Ferrowind and Quistel", 15, 17},
        {5, 7, "Ferrowind and Quistel", 16, 18},
        {6, 8, "Ferrowind, Quistel and Bellowan", 19, 21},
        {7, 9, "...", 2, 4},
        {8, 10, "Ferrowind and Quistel", 300, 251},
    };
}

class ShellArticleEntryTest : public ShellMenuTest,
                              public ::testing::WithParamInterface<ArticleCase> {};

TEST_P(ShellArticleEntryTest, HandsItsSectionToTheReader) {
    const ArticleCase& c = GetParam();
    std::vector<SectionLines> issue = NumberedIssue();
    // Only the section under test is replaced. The others keep their own prefixes, so text from a
    // wrong section is recognisable on screen.
    issue[static_cast<std::size_t>(c.section - 1)] =
        NumberedLines("s" + std::to_string(c.section), c.lines);
    WriteFileBytes("tvn.dat", ContainerBytes(issue));
    MenuSelection = static_cast<std::uint8_t>(c.entry);
    QueueKeys({KeyEnter});

    // The run ends waiting for a key in the reader.
    EXPECT_EQ(ScriptRunWith(MainMenu), ScriptExhausted);

    EXPECT_EQ(ArticleLimit, c.expectedLimit);
    EXPECT_EQ(AuthorLine, c.author);
    EXPECT_EQ(ContainerFile.state, FileState::Closed);
    EXPECT_EQ(ScreenText(23, 13, 12 + static_cast<int>(c.author.size())), c.author);
    // Mind the argument order: column then row here, but row, first column and last column in
    // ScreenText.
    EXPECT_EQ(ScreenAttribute(13, 23), 0x7F);
    // With an empty section the separator itself becomes the first line shown.
    const std::string first = c.lines > 0 ? "s" + std::to_string(c.section) + " 1" : "\xF8";
    EXPECT_EQ(ScreenText(2, 1, static_cast<int>(first.size())), first);
}

INSTANTIATE_TEST_SUITE_P(Entries, ShellArticleEntryTest, ::testing::ValuesIn(ArticleCases()));

// ---- The picture entry -------------------------------------------------------------

TEST_F(ShellMenuTest, PictureEntryShowsSectionFourAndLeavesItInThePictureFile) {
    std::vector<SectionLines> issue = NumberedIssue();
    // Index 3 is section 4, as sections count from 1.
    issue[3] = {"contributors picture", "second row"};
    WriteFileBytes("tvn.dat", ContainerBytes(issue));
    MenuSelection = 2;
    QueueKeys({KeyEnter});

    // Left open: the viewer waits for a key with the picture on the screen.
    EXPECT_EQ(ScriptRunWith(MainMenu), ScriptExhausted);

    EXPECT_EQ(ScreenText(1, 1, 20), "contributors picture");
    EXPECT_EQ(ReadFileBytes("DaANSI"), CopiedBytes(issue[3]));
    EXPECT_EQ(ContainerFile.state, FileState::Closed);
    // Both files are already closed while the viewer still waits, so neither is held open as long
    // as the picture is up.
    EXPECT_EQ(TempAnsiFile.state, FileState::Closed);
}

// ---- Resources ---------------------------------------------------------------------

TEST_F(ShellMenuTest, OpeningThePicksMenuOftenLeavesNoFileOpen) {
    WriteFileBytes("tvn.dat", ContainerBytes(NumberedIssue()));
    std::vector<Key> keys = Repeat(KeyDown, 8);
    // A descriptor lost per visit would show up as 300 extra in the final comparison.
    for (int i = 0; i < 300; ++i) keys = Join(keys, {KeyEnter, KeyEsc});
    QueueKeys(keys);
    // Taken after the container is written and just before the run, so set-up does not count as a
    // leak.
    const int before = OpenDescriptors();

    EXPECT_EQ(ScriptRunWith(RunMagazine), ScriptExhausted);

    EXPECT_EQ(ScriptStandardOutput(), "");
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(ShellMenuTest, EveryEntryClosesWhatItOpened) {
    WriteFileBytes("tvn.dat", ContainerBytes(NumberedIssue()));
    std::vector<Key> keys;
    // A round starts and ends on entry 1: the article opens and closes there, Down reaches the
    // picture, and Up returns once it is closed. That makes 80 openings in 40 rounds.
    for (int i = 0; i < 40; ++i) {
        keys = Join(keys, {KeyEnter, KeyEsc});          // an article
        keys = Join(keys, {KeyDown, KeyEnter, KeyUp});  // the picture
        QueueViewerEsc();
    }
    QueueKeys(keys);
    const int before = OpenDescriptors();

    EXPECT_EQ(ScriptRunWith(RunMagazine), ScriptExhausted);

    EXPECT_EQ(ScriptStandardOutput(), "");
    EXPECT_EQ(ScriptScanEventsWaiting(), 0);
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
