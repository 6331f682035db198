// Files handed to the host while the magazine runs (the web page's file
// control, a drop): each opens in the viewer over the screen the magazine is
// on, and that screen is there again, exactly, once the viewer closes.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "services/console.h"
#include "shell/magazine.h"
#include "tests/support/sauce_fixture.h"
#include "tests/support/scripted_machine.h"
#include "tests/unit/shell_test_support.h"

namespace {

using ShellHandedFilesTest = ShellTest;

// Yellow "Hi" at the top left, on blue from the third cell on.
const std::string Art = "\x1B[1;33mHi\x1B[44m!";

void ExpectArtShown() {
    const std::uint8_t* cells = ScriptPresentedCells();
    EXPECT_EQ(cells[0], 'H');
    EXPECT_EQ(cells[1], 0x0E);
    EXPECT_EQ(cells[2], 'i');
    EXPECT_EQ(cells[4], '!');
    EXPECT_EQ(cells[5], 0x1E);
    // Nothing of the magazine's screen shows through the picture: the store's
    // empty cells are character 0, black on black.
    for (int cell = 3; cell < 80 * 25; ++cell) {
        ASSERT_EQ(cells[2 * cell], 0) << "cell " << cell;
        ASSERT_EQ(cells[2 * cell + 1], 0) << "cell " << cell;
    }
}

std::vector<std::uint8_t> Presented() {
    return {ScriptPresentedCells(), ScriptPresentedCells() + ScreenBytes};
}

// Where the magazine is when the file comes, and what is pressed there
// afterwards; the screen the keys lead to must be the one they lead to
// without the file.
struct Place {
    const char* name;
    std::vector<Key> before;
    std::vector<Key> after;
};

std::vector<Key> Then(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Place> Places() {
    return {
        {"MainMenu", {KeyDown, KeyDown}, {KeyDown, KeyUp, KeyUp}},
        {"PicksMenu", Then(Repeat(KeyDown, 8), {KeyEnter, KeyDown}), {KeyDown, KeyUp}},
        // An article scrolled down and back, then scrolled again after the
        // picture: the reader's window, cursor and colours must be as they
        // were.
        {"Reader",
         {KeyDown, KeyDown, KeyEnter, KeyDown, KeyDown, KeyDown, KeyUp},
         {KeyDown, KeyUp, KeyUp, KeyUp}},
    };
}

void PrintTo(const Place& place, std::ostream* os) {
    *os << place.name;
}

class HandedFileAt : public ShellHandedFilesTest, public ::testing::WithParamInterface<Place> {};

TEST_P(HandedFileAt, OpensOverTheScreenAndLeavesItAsItWas) {
    const Place& place = GetParam();
    WriteFileBytes("tvn.dat", ContainerBytes(NumberedIssue(40)));
    WriteFileBytes("handed-1", Art);

    // The magazine alone, as far as the keys go.
    QueueKeys(place.before);
    ASSERT_EQ(ScriptRunWith(RunMagazine), ScriptExhausted);
    const std::vector<std::uint8_t> beforeFile = Presented();
    ScriptReset();
    ResetShell();
    QueueKeys(place.before);
    QueueKeys(place.after);
    ASSERT_EQ(ScriptRunWith(RunMagazine), ScriptExhausted);
    const std::vector<std::uint8_t> without = Presented();

    // The same keys with the file coming in between: shown, waiting in the
    // viewer.
    ScriptReset();
    ResetShell();
    QueueKeys(place.before);
    ScriptQueueHandedFile("handed-1", "my art.ans");
    ASSERT_EQ(ScriptRunWith(RunMagazine), ScriptExhausted);
    ExpectArtShown();
    EXPECT_TRUE(ScriptScanHandlerInstalled());
    ASSERT_FALSE(ScriptTitles().empty());
    EXPECT_EQ(ScriptTitles().back(), "my art.ans - Tessavine");

    // Closed with Esc: the screen beneath as it was, and the keys after it
    // act on it as they would have.
    ScriptReset();
    ResetShell();
    QueueKeys(place.before);
    ScriptQueueHandedFile("handed-1", "my art.ans");
    QueueViewerEsc();
    ASSERT_EQ(ScriptRunWith(RunMagazine), ScriptExhausted);
    EXPECT_EQ(Presented(), beforeFile);
    EXPECT_EQ(ScriptTitles().back(), "Tessavine #2");
    EXPECT_EQ(ScriptHandedFileLines(), std::vector<std::string>{""});
    EXPECT_TRUE(ScriptBlinking());

    ScriptReset();
    ResetShell();
    QueueKeys(place.before);
    ScriptQueueHandedFile("handed-1", "my art.ans");
    QueueViewerEsc();
    QueueKeys(place.after);
    ASSERT_EQ(ScriptRunWith(RunMagazine), ScriptExhausted);
    EXPECT_EQ(Presented(), without);
}

INSTANTIATE_TEST_SUITE_P(Places, HandedFileAt, ::testing::ValuesIn(Places()),
                         [](const auto& info) { return std::string(info.param.name); });

// Files handed over together (a drop of two) are shown one after the other,
// each with its own title; the record's title and iCE colours count as they
// do for a file named on the command line.
TEST_F(ShellHandedFilesTest, SeveralAtOnceEachInTurnWithItsRecord) {
    WriteFileBytes("tvn.dat", ContainerBytes(NumberedIssue()));
    SauceFields sauce;
    sauce.title = "Lake";
    sauce.author = "Quistel";
    sauce.flags = 1;  // iCE colours
    WriteFileBytes("handed-1", Art + SauceTail(sauce));
    WriteFileBytes("handed-2", "plain\r\n");
    const auto run = [](int escapes) {
        ScriptReset();
        ResetShell();
        QueueKeys({KeyDown, KeyDown, KeyEnter});  // an article is open when they come
        ScriptQueueHandedFile("handed-1", "lake.ans");
        ScriptQueueHandedFile("handed-2", "notes.nfo");
        for (int i = 0; i < escapes; ++i) QueueViewerEsc();
        return ScriptRunWith(RunMagazine);
    };

    ASSERT_EQ(run(0), ScriptExhausted);
    ExpectArtShown();
    EXPECT_FALSE(ScriptBlinking());
    EXPECT_EQ(ScriptTitles().back(), "Lake by Quistel - Tessavine");

    ASSERT_EQ(run(1), ScriptExhausted);
    EXPECT_EQ(PresentedRowText(1).substr(0, 6), std::string("plain\0", 6));
    EXPECT_TRUE(ScriptBlinking());
    EXPECT_EQ(ScriptTitles().back(), "notes.nfo - Tessavine");

    ASSERT_EQ(run(2), ScriptExhausted);
    EXPECT_FALSE(ScriptScanHandlerInstalled());
    EXPECT_EQ(PresentedRowText(2).substr(0, 5), "s5 1 ");
    EXPECT_EQ(ScriptTitles(), (std::vector<std::string>{"Lake by Quistel - Tessavine",
                                                        "notes.nfo - Tessavine", "Tessavine #2"}));
    EXPECT_EQ(ScriptHandedFileLines(), (std::vector<std::string>{"", ""}));
}

// What cannot be shown is told to the host under the reader's name for the
// file, and the magazine goes on as if nothing had come.
TEST_F(ShellHandedFilesTest, AFileThatCannotBeShownIsToldAndTheMenuGoesOn) {
    WriteFileBytes("tvn.dat", ContainerBytes(NumberedIssue()));
    WriteFileBytes("handed-2", std::string(16 * 1024 * 1024 + 1, 'x'));
    QueueKeys({KeyDown});
    ASSERT_EQ(ScriptRunWith(RunMagazine), ScriptExhausted);
    const std::vector<std::uint8_t> without = Presented();

    ScriptReset();
    ResetShell();
    ScriptQueueHandedFile("handed-1", "gone.ans");
    ScriptQueueHandedFile("handed-2", "big\x1B]0;x.ans");
    QueueKeys({KeyDown});
    ASSERT_EQ(ScriptRunWith(RunMagazine), ScriptExhausted);
    EXPECT_EQ(
        ScriptHandedFileLines(),
        (std::vector<std::string>{
            "gone.ans: no such file or directory",
            "big?]0;x.ans: larger than 16 MB; no picture the viewer can show is that large"}));
    EXPECT_FALSE(ScriptScanHandlerInstalled());
    EXPECT_EQ(Presented(), without);
    EXPECT_EQ(ScriptTitles(), std::vector<std::string>{"Tessavine #2"});
    // Viewing writes nothing: DaANSI belongs to the magazine's own pictures.
    EXPECT_FALSE(FileExists("DaANSI"));
}

// Ctrl-Break pending beside a waiting file ends the magazine at once, as it
// does at any key read, without showing the file first.
TEST_F(ShellHandedFilesTest, CtrlBreakComesBeforeAWaitingFile) {
    WriteFileBytes("tvn.dat", ContainerBytes(NumberedIssue()));
    WriteFileBytes("handed-1", Art);
    ScriptQueueHandedFile("handed-1", "art.ans");
    ScriptQueueBreak();
    EXPECT_EQ(ScriptRunWith(RunMagazine), 255);
    EXPECT_EQ(ScriptTitles(), std::vector<std::string>{});
    EXPECT_FALSE(ScriptScanHandlerInstalled());
}

}  // namespace
