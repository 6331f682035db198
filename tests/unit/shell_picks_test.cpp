// The picks menu and the pictures it shows.
#include <string>
#include <vector>

#include "services/console.h"
#include "services/files.h"
#include "shell/menus.h"
#include "shell/state.h"
#include "tests/support/scripted_machine.h"
#include "tests/unit/shell_test_support.h"

namespace {

// Drives the picks menu through PicksMenu with queued keys, points and viewer input, then checks
// the selection, the screen and the files left on disk. Picks 1 to 5 show sections 11 to 15 of
// tvn.dat by way of a copy in "DaANSI", and entry 6 is Exit. Tests that show a picture must write
// the container before the run; leaving the menu needs none. Element 0 of this table is the
// heading, not an entry.
const std::vector<MenuLabel> PicksLabels = {
    {1, "Bellowan's Picks"}, {3, "Ansi number 1"}, {4, "Ansi number 2"}, {5, "Ansi number 3"},
    {6, "Ansi number 4"},    {7, "Ansi number 5"}, {9, "Exit"},
};

// No subtraction is needed, because the heading fills element 0: pick 1 reads row 3 and Exit,
// entry 6, reads row 9.
int RowOfPick(int entry) {
    return PicksLabels[static_cast<std::size_t>(entry)].row;
}

std::vector<Key> Join(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An issue whose pictures are one recognisable line each.
std::vector<SectionLines> PictureIssue() {
    std::vector<SectionLines> issue = NumberedIssue();
    // Section numbers count from 1, so sections 11 to 15 go into elements 10 to 14. Having the
    // number in the text shows which section reached the screen.
    for (int n = 11; n <= 15; ++n)
        issue[static_cast<std::size_t>(n - 1)] = {"picture " + std::to_string(n), "its second row"};
    return issue;
}

using ShellPicksTest = ShellTest;

struct PicksSelectionCase {
    const char* name;
    std::vector<Key> keys;
    int expected;
};

// Counting starts at entry 1 in these cases and stops at 6, so nine Downs give the same result as
// five. Upper-case P, M, P, K goes 2, 3, 4, 3; the lower-case letters leave the 2 set by the first
// Down.
std::vector<PicksSelectionCase> PicksSelectionCases() {
    return {
        {"opens_on_the_first_entry", {}, 1},
        {"up_on_the_first", {KeyUp, KeyLeft, Letter('H')}, 1},
        {"down", {KeyDown}, 2},
        {"down_to_the_last_picture", Repeat(KeyDown, 4), 5},
        {"down_to_exit", Repeat(KeyDown, 5), 6},
        {"down_on_exit", Repeat(KeyDown, 9), 6},
        {"up_from_exit", Join(Repeat(KeyDown, 5), {KeyUp}), 5},
        {"right_and_left", {KeyRight, KeyRight, KeyRight, KeyLeft}, 3},
        {"upper_case_letters", {Letter('P'), Letter('M'), Letter('P'), Letter('K')}, 3},
        {"lower_case_letters", {KeyDown, Letter('p'), Letter('m'), Letter('h'), Letter('k')}, 2},
        {"page_keys_do_nothing", {KeyDown, KeyPageDown, KeyPageUp, KeyHome}, 2},
    };
}

class ShellPicksSelectionTest : public ShellPicksTest,
                                public ::testing::WithParamInterface<PicksSelectionCase> {};

TEST_P(ShellPicksSelectionTest, HighlightsTheSelectedEntry) {
    const PicksSelectionCase& c = GetParam();
    // PicksMenu has to reset this itself: with no keys queued the expected entry is 1, not 4.
    PicksSelection = 4;  // left over from an earlier visit
    QueueKeys(c.keys);

    EXPECT_EQ(ScriptRunWith(PicksMenu), ScriptExhausted);

    EXPECT_EQ(PicksSelection, c.expected);
    ExpectMenuOnScreen(PicksLabels, RowOfPick(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Keys, ShellPicksSelectionTest, ::testing::ValuesIn(PicksSelectionCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct LeaveCase {
    const char* name;
    std::vector<Key> keys;
    // Whether the loading message is on screen after leaving; Enter puts it up even on Exit, Esc
    // does not.
    bool loadingShown;
};

class ShellPicksLeaveTest : public ShellPicksTest,
                            public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(ShellPicksLeaveTest, ReturnsAtOnce) {
    const LeaveCase& c = GetParam();
    QueueKeys(Join(c.keys, {KeyDown}));  // the last key stays unread

    EXPECT_EQ(ScriptRunWith(PicksMenu), 0);

    // Exactly one key left shows that the menu returned on the closing key without reading ahead.
    EXPECT_EQ(ScriptKeysWaiting(), 1);
    if (c.loadingShown) {
        EXPECT_EQ(ScreenText(12, 60, 72), "Loading . . .");
        for (int column = 60; column <= 72; ++column) EXPECT_EQ(ScreenAttribute(column, 12), 0x0F);
    } else {
        // Checks through column 80, past the end of the 13-character message.
        EXPECT_EQ(ScreenText(12, 60, 80), std::string(21, ' '));
    }
    // No container is needed to leave.
    EXPECT_EQ(ScriptStandardOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ShellPicksLeaveTest,
    ::testing::Values(LeaveCase{"enter_on_exit", Join(Repeat(KeyDown, 5), {KeyEnter}), true},
                      LeaveCase{"esc_on_the_first", {KeyEsc}, false},
                      LeaveCase{"esc_on_exit", Join(Repeat(KeyDown, 5), {KeyEsc}), false}),
    [](const auto& info) { return std::string(info.param.name); });

class ShellPicksPictureTest : public ShellPicksTest, public ::testing::WithParamInterface<int> {};

// Each entry shows its own section; the viewer returns to the menu with the
// same entry lit over a fresh backdrop, and "DaANSI" keeps the picture.
TEST_P(ShellPicksPictureTest, ShowsItsSectionAndComesBack) {
    const int entry = GetParam();
    const std::vector<SectionLines> issue = PictureIssue();
    WriteFileBytes("tvn.dat", ContainerBytes(issue));
    // A marker: showing a picture must not disturb the stored article text, which is checked after
    // the second run.
    ArticleLines[1] = "article text";
    QueueKeys(Join(Repeat(KeyDown, entry - 1), {KeyEnter}));

    // First run: the viewer waits with the picture on the screen.
    EXPECT_EQ(ScriptRunWith(PicksMenu), ScriptExhausted);
    // Pick 3, for example, is section 13 and shows "picture 13".
    const std::string title = "picture " + std::to_string(10 + entry);
    EXPECT_EQ(ScreenText(1, 1, static_cast<int>(title.size())), title);

    const SectionLines& section = issue[static_cast<std::size_t>(10 + entry - 1)];
    EXPECT_EQ(ReadFileBytes("DaANSI"), CopiedBytes(section));
    EXPECT_EQ(ContainerFile.state, FileState::Closed);

    // Second run: the picture closed with Esc.
    ScriptReset();
    // The first run stopped inside the viewer, so shell, viewer and keyboard state must be cleared
    // before starting over. The container stays on disk and is not written again.
    ResetShell();
    ResetAnsiEngine();
    ResetKeyboard();
    // Set after the resets so that they cannot undo it.
    ArticleLines[1] = "article text";
    QueueKeys(Join(Repeat(KeyDown, entry - 1), {KeyEnter}));
    QueueViewerEsc();

    EXPECT_EQ(ScriptRunWith(PicksMenu), ScriptExhausted);

    EXPECT_EQ(ScriptScanEventsWaiting(), 0);
    EXPECT_EQ(PicksSelection, entry);
    ExpectMenuOnScreen(PicksLabels, RowOfPick(entry));
    EXPECT_EQ(CurrentLine, " ");
    EXPECT_EQ(ArticleLines[1], "article text");
    EXPECT_EQ(ReadFileBytes("DaANSI"), CopiedBytes(section));
}

INSTANTIATE_TEST_SUITE_P(Entries, ShellPicksPictureTest, ::testing::Values(1, 2, 3, 4, 5));

TEST_F(ShellPicksTest, TapOnAPickShowsIt) {
    WriteFileBytes("tvn.dat", ContainerBytes(PictureIssue()));
    ScriptQueuePoint(61, PicksLabels[0].row);  // the heading: nothing
    ScriptQueuePoint(61, RowOfPick(2));
    // Only the second point opens anything. Had the heading counted as an entry, the picture or
    // the selection below would differ.
    EXPECT_EQ(ScriptRunWith(PicksMenu), ScriptExhausted);
    EXPECT_EQ(PicksSelection, 2);
    EXPECT_EQ(ScreenText(1, 1, 10), "picture 12");
}

TEST_F(ShellPicksTest, TapOnExitLeaves) {
    ScriptQueuePoint(60, RowOfPick(6));
    EXPECT_EQ(ScriptRunWith(PicksMenu), 0);
    // Leaving through Exit keeps its entry number, unlike Esc in the main menu, which sets
    // MenuSelection to 0.
    EXPECT_EQ(PicksSelection, 6);
}

TEST_F(ShellPicksTest, SeveralPicturesLeaveOnlyTheLast) {
    std::vector<SectionLines> issue = PictureIssue();
    // Element 14 is section 15, shown by pick 5. Showing the longest picture first means that
    // leftover bytes would be found if a later copy did not replace the whole file.
    issue[14] = NumberedLines("long picture", 40);
    WriteFileBytes("tvn.dat", ContainerBytes(issue));
    // Pictures 5, 1 and 3, the longest first.
    QueueKeys(Join(Join(Repeat(KeyDown, 4), {KeyEnter}),
                   Join(Join(Repeat(KeyUp, 4), {KeyEnter}), {KeyDown, KeyDown, KeyEnter})));
    // One Esc per picture; the viewer takes them from its own queue.
    for (int i = 0; i < 3; ++i) QueueViewerEsc();

    EXPECT_EQ(ScriptRunWith(PicksMenu), ScriptExhausted);

    EXPECT_EQ(ScriptScanEventsWaiting(), 0);
    // Pick 3 was shown last, which is section 13 and element 12.
    EXPECT_EQ(ReadFileBytes("DaANSI"), CopiedBytes(issue[12]));
    EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"DaANSI", "tvn.dat"}));
}

TEST_F(ShellPicksTest, LoadingShowsBeforeTheContainerIsOpened) {
    // No tvn.dat: the program ends at the open, with the message on screen.
    QueueKeys({KeyEnter});

    EXPECT_EQ(ScriptRunWith(PicksMenu), 2);

    EXPECT_EQ(ScreenText(12, 60, 72), "Loading . . .");
    EXPECT_EQ(ScreenAttribute(60, 12), 0x0F);
    // The run fails at opening the container, before the picture file is created.
    EXPECT_FALSE(FileExists("DaANSI"));
}

}  // namespace
