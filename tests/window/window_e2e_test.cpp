// The window edition for real: tessavine-vga on a private X server, driven
// by key presses and releases, its window read back pixel by pixel and
// compared exactly with what the pixel screen draws for the cells the
// magazine must show.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/sauce_fixture.h"
#include "tests/window/expected_screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time can't stretch or cut a wait.
// Callers multiply by 1000 where their limit is in milliseconds.
double SecondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void Sleep(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Each test gets its own directory, X server and running program, since gtest builds a new fixture
// for every TEST_F. A test sends keys through Keys and then polls the window with Shows or
// ShownBottomRow, because a key that has been sent has not yet been drawn.
class WindowTest : public ::testing::Test {
  protected:
    // The order counts: the container must be in the directory before the program starts there,
    // and the program needs the server's display. A failed ASSERT here skips the test's body, but
    // TearDown still runs.
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X's, so this has to be a writable array.
        char pattern[] = "/tmp/tessavine-vga-e2e-XXXXXX";
        dir = mkdtemp(pattern);
        // The tests repeat these numbers, 30 in Reader and 400 in View, so change them together.
        sizes.articleLines[3] = 30;
        sizes.contributorsRows = 400;
        ASSERT_TRUE(WriteContainer(dir, SmallIssue(sizes)));
        std::string why;
        ASSERT_TRUE(StartXServer(server, &why)) << why;
        ASSERT_TRUE(StartXProgram(server, program, TESSAVINE_VGA_BINARY, dir, &why)) << why;
    }
    void TearDown() override {
        // Must come before the clean-up below: XProgramEnded stores the exit status printed here,
        // and the standard error file goes away with the directory.
        if (HasFailure()) {
            // What the program said, and how it ended, for the failure's report.
            const bool ended = XProgramEnded(program, 0);
            std::ifstream err(program.stderrPath);
            std::string said((std::istreambuf_iterator<char>(err)),
                             std::istreambuf_iterator<char>());
            std::printf("program %s (status %d); its standard error: %s\n",
                        ended ? "had ended" : "still ran", program.exitStatus, said.c_str());
        }
        StopXProgram(program);
        StopXServer(server);
        // With an error code to fill, remove_all reports trouble there instead of throwing out of
        // TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // A failed capture is recorded as a test failure, but the test goes on with a capture that was
    // not filled. Loops that may meet a missing window call CaptureXWindow themselves, as Shows
    // does.
    XCapture Capture() {
        XCapture cap;
        EXPECT_TRUE(CaptureXWindow(server, program, &cap));
        return cap;
    }

    ::testing::AssertionResult Shows(const Expected& e, const char* what,
                                     int milliseconds = 15000) {
        const auto start = Clock::now();
        // The last mismatch is kept for the failure's report; this text remains only when no
        // capture ever succeeded.
        std::string why = "no capture";
        do {
            XCapture cap;
            if (CaptureXWindow(server, program, &cap)) {
                why = FrameMismatch(cap, e);
                // One matching capture is enough, so success means the screen was reached, not
                // that it stays. To check that nothing changes, tests sleep first and then call
                // Shows with a limit of 100 ms.
                if (why.empty()) return ::testing::AssertionSuccess();
            }
            Sleep(20);
        } while (SecondsSince(start) * 1000 < milliseconds);
        return ::testing::AssertionFailure() << what << " not shown: " << why;
    }

    // The store row on line 25 of the contributors' picture, read off the
    // label of that line ("C0123"); -1 when it shows none.
    int ShownBottomRow() { return BottomRowShown(Capture(), 'C'); }

    // Waits until the bottom row stops changing for `quiet` ms; returns it.
    int SettledBottomRow(int quiet = 400) {
        int last = ShownBottomRow();
        auto since = Clock::now();
        const auto start = Clock::now();
        // The 10 seconds bound a picture that never comes to rest; the last row read is then
        // returned all the same.
        while (SecondsSince(start) < 10) {
            Sleep(30);
            const int now = ShownBottomRow();
            if (now != last) {
                last = now;
                // Every change starts the quiet time afresh, so a pause shorter than `quiet`
                // between two steps does not count as settled.
                since = Clock::now();
            } else if (SecondsSince(since) * 1000 >= quiet) {
                break;
            }
        }
        return last;
    }

    // Returns when xdotool has ended, which says nothing about whether the program has handled the
    // keys. One string can chain commands, as in "keydown Down sleep 0.5 keyup Down", which keeps
    // the hold's length free of the cost of starting a second xdotool.
    void Keys(const std::string& arguments) {
        ASSERT_TRUE(XDoTool(server, arguments)) << arguments;
    }

    // Waits for each screen before the next key. It leaves the picture at its top with row 25 at
    // the bottom, the starting point for the row sums in the scrolling tests.
    void OpenContributors() {
        ASSERT_TRUE(Shows(MainMenu(1), "main menu"));
        Keys("key Down");
        ASSERT_TRUE(Shows(MainMenu(2), "main menu on Contributors"));
        Keys("key Return");
        ASSERT_TRUE(Shows(View('C', 400, 25), "the picture's top"));
    }

    std::string dir;
    FixtureSizes sizes;
    XServer server;
    XProgram program;
};

TEST_F(WindowTest, MenuAndHighlightFillTheWindowAtFourToThreeAndLetterboxWhenResized) {
    XCapture cap = Capture();
    EXPECT_EQ(cap.width, WindowDefaultWidth);
    EXPECT_EQ(cap.height, WindowDefaultHeight);
    ASSERT_TRUE(Shows(MainMenu(1), "main menu"));
    Keys("key Down");
    ASSERT_TRUE(Shows(MainMenu(2), "highlight on entry 2"));
    Keys("key Down");
    ASSERT_TRUE(Shows(MainMenu(3), "highlight on entry 3"));
    Keys("key Up");
    ASSERT_TRUE(Shows(MainMenu(2), "highlight back on entry 2"));

    // Wider than 4:3: black on both sides; taller: black above and below.
    for (auto [w, h] : {std::pair{1000, 540}, std::pair{600, 700}}) {
        // 1000x540 leaves a 720x540 box with 140 black columns on each side; 600x700 leaves
        // 600x450 with 125 black rows above and below.
        ResizeXWindow(server, program, w, h);
        // The resize reaches the program later, so wait for the new width first. Running out of
        // time is no failure here; the comparison after it decides.
        const auto start = Clock::now();
        while (Capture().width != w && SecondsSince(start) < 5) Sleep(20);
        ASSERT_TRUE(Shows(MainMenu(2), "menu in a resized window")) << w << "x" << h;
    }
}

// The test's X server runs no window manager, so full screen is the window
// made as large as the screen (1280x1024): the frame in its 4:3 box, black
// above and below.
TEST_F(WindowTest, AltEnterAndF11SwitchFullScreenAndBack) {
    ASSERT_TRUE(Shows(MainMenu(1), "main menu"));
    // The menu shows the same cells in both modes, so only the window's size tells that the switch
    // has happened.
    auto sizeBecomes = [&](int w, int h) {
        const auto start = Clock::now();
        while (SecondsSince(start) < 5) {
            XCapture cap = Capture();
            if (cap.width == w && cap.height == h) return true;
            Sleep(20);
        }
        return false;
    };
    for (const char* key : {"key alt+Return", "key F11"}) {
        Keys(key);
        ASSERT_TRUE(sizeBecomes(1280, 1024)) << key;
        // At 1280 columns the 4:3 box is 960 rows high, which leaves 32 black rows above and 32
        // below.
        ASSERT_TRUE(Shows(MainMenu(1), "main menu in full screen")) << key;
        Keys(key);
        ASSERT_TRUE(sizeBecomes(WindowDefaultWidth, WindowDefaultHeight)) << key;
        ASSERT_TRUE(Shows(MainMenu(1), "main menu in the window again")) << key;
    }
    // Neither key reached the menu: Enter would have opened the editorial.
    Keys("key Down");
    ASSERT_TRUE(Shows(MainMenu(2), "the menu, still taking keys"));
}

TEST_F(WindowTest, ArticleScrollsLineByLine) {
    ASSERT_TRUE(Shows(MainMenu(1), "main menu"));
    Keys("key Return");
    ASSERT_TRUE(Shows(Reader("Editorial", "Ferrowind", 30, 18), "the editorial's first page"));
    // Sent without waiting for the screen in between: each tap must count, taking the reader from
    // 18 to 21.
    Keys("key Down");
    Keys("key Down");
    Keys("key Down");
    ASSERT_TRUE(Shows(Reader("Editorial", "Ferrowind", 30, 21), "the editorial three lines on"));
    Keys("key Escape");
    ASSERT_TRUE(Shows(MainMenu(1), "the menu again"));
}

TEST_F(WindowTest, HeldDownScrollsAtTheRetraceRateAndStopsAtKeyUp) {
    OpenContributors();
    Keys("keydown Down");
    // Timed from the first step seen, so the start-up of the key is not counted.
    const auto start = Clock::now();
    int first = -1;
    Clock::time_point firstAt;
    // No sleep in this loop, so the time noted lies as close as a capture allows to the first step
    // seen.
    while (SecondsSince(start) < 5) {
        const int b = ShownBottomRow();
        // The top of the picture has row 25 at the bottom, so a larger number proves a step; the
        // -1 of an unreadable label fails the test too.
        if (b > 25) {
            first = b;
            firstAt = Clock::now();
            break;
        }
    }
    ASSERT_GT(first, 25) << "holding Down did not scroll";
    int last = first;
    Clock::time_point lastAt = firstAt;
    while (SecondsSince(firstAt) < 1.5) {
        const int b = ShownBottomRow();
        // Captures without a readable label are skipped. Row and time are stored together, so the
        // rate spans exactly the two readings it is computed from: 105 lines in 1.5 s would be 70
        // a second.
        if (b > 0) {
            last = b;
            lastAt = Clock::now();
        }
    }
    Keys("keyup Down");
    const double seconds = std::chrono::duration<double>(lastAt - firstAt).count();
    const double rate = (last - first) / seconds;
    std::printf("held Down: %d lines in %.3f s, %.1f lines a second\n", last - first, seconds,
                rate);
    // One line a frame at 70.0866 Hz; a loaded machine may lose frames.
    EXPECT_GT(rate, 35.0) << last - first << " lines in " << seconds << " s";
    EXPECT_LT(rate, 75.0) << last - first << " lines in " << seconds << " s";

    const int settled = SettledBottomRow();
    EXPECT_GE(settled, last);
    // Scrolling goes on while xdotool starts up and sends the release; 15 lines are about 0.2 s at
    // one line a frame.
    EXPECT_LE(settled, last + 15) << "it went on after the key came up";
    // A second look half a second later catches scrolling that only paused.
    Sleep(500);
    EXPECT_EQ(ShownBottomRow(), settled);
    ASSERT_TRUE(Shows(View('C', 400, settled), "the picture where it stopped"));
}

TEST_F(WindowTest, SingleTapMovesOneLineAndATimedHoldMovesWithItsLength) {
    OpenContributors();
    Keys("key Down");
    ASSERT_TRUE(Shows(View('C', 400, 26), "one line down"));
    // Time for an unwanted second step to show itself before the picture is compared again.
    Sleep(400);
    ASSERT_TRUE(Shows(View('C', 400, 26), "still one line down", 100));
    Keys("key Down");
    ASSERT_TRUE(Shows(View('C', 400, 27), "two lines down"));

    // Held for half a second: about 35 lines, one a frame.
    Keys("keydown Down sleep 0.5 keyup Down");
    const int after = SettledBottomRow();
    // Half a second at 70 frames a second is 35 lines; 15 to 45 are accepted, so from row 27 the
    // picture may stop at rows 42 to 72.
    EXPECT_GE(after, 27 + 15);
    EXPECT_LE(after, 27 + 45);
}

TEST_F(WindowTest, PageDownHeldAndLetGoStopsWhereItsPageEnds) {
    OpenContributors();
    // Past the autorepeat's delay, so repeats come in while pages are
    // scrolling, and up during one of them.
    Keys("keydown Next sleep 1.0");
    // Read while the key is still down, as the base for the limit below.
    const int atUp = ShownBottomRow();
    Keys("keyup Next");
    ASSERT_GT(atUp, 25) << "holding Page Down did not scroll";
    const int settled = SettledBottomRow();
    EXPECT_EQ((settled - 25) % 25, 0) << settled << ": a page is 25 line steps";
    // The page under way may finish, but no further one may follow. Up at row 60: (60 - 25) / 25
    // is 1, so the limit is 25 + 25 * 2 = 75, the end of that page. At exactly 50 the limit is
    // also 75, which allows a page begun just before the release.
    EXPECT_LE(settled, 25 + 25 * ((atUp - 25) / 25 + 1))
        << "up at " << atUp << ", yet a page more came";
    ASSERT_TRUE(Shows(View('C', 400, settled), "the picture where it stopped"));
}

TEST_F(WindowTest, EscHeldDoesNotCloseUntilItComesUp) {
    OpenContributors();
    Keys("keydown Escape");
    // Long enough for a close on key down, or on a repeat, to have shown by now.
    Sleep(700);
    ASSERT_TRUE(Shows(View('C', 400, 25), "the picture while Esc is held", 100));
    Keys("keyup Escape");
    ASSERT_TRUE(Shows(MainMenu(2), "the menu after Esc came up"));
}

TEST_F(WindowTest, EnterHeldOnTheMenuOpensThePictureAndLeavesItOpen) {
    ASSERT_TRUE(Shows(MainMenu(1), "main menu"));
    Keys("key Down");
    ASSERT_TRUE(Shows(MainMenu(2), "main menu on Contributors"));
    // Held past the autorepeat's delay, so repeats come while the viewer runs.
    Keys("keydown Return sleep 1.2 keyup Return");
    // If the release or a leftover repeat closed the picture, the menu would be back by the time
    // of this comparison.
    Sleep(500);
    ASSERT_TRUE(Shows(View('C', 400, 25), "the picture after Enter came up", 100));
    Keys("key Escape");
    ASSERT_TRUE(Shows(MainMenu(2), "the menu after Esc"));
}

TEST_F(WindowTest, F3SwitchesBrightBackgroundsAndF4CyclesGreyPlainColour) {
    OpenContributors();
    Keys("key F3");
    Expected bright = View('C', 400, 25);
    // The cells stay the same; only the meaning of the attribute's top bit changes, from blinking
    // to a bright background.
    bright.blinking = false;
    ASSERT_TRUE(Shows(bright, "bright backgrounds"));
    Keys("key F3");
    ASSERT_TRUE(Shows(View('C', 400, 25), "blinking again"));
    Keys("key F4");
    Expected grey = View('C', 400, 25);
    grey.Grey();
    ASSERT_TRUE(Shows(grey, "grey"));
    Keys("key F4");
    // Plain is a different set of cells, chosen by View's last argument, and is still shown in
    // grey; the third F4 brings back both cells and colour.
    Expected plain = View('C', 400, 25, true);
    plain.Grey();
    ASSERT_TRUE(Shows(plain, "plain"));
    Keys("key F4");
    ASSERT_TRUE(Shows(View('C', 400, 25), "colour again"));
    Keys("key Return");
    ASSERT_TRUE(Shows(MainMenu(2), "the menu"));
}

TEST_F(WindowTest, FocusLossReleasesTheHeldKey) {
    OpenContributors();
    Keys("keydown Down");
    const auto start = Clock::now();
    // Going past row 30, five steps below the start, shows that the hold is really scrolling
    // before the focus is taken.
    while (ShownBottomRow() <= 30 && SecondsSince(start) < 5) {
    }
    TakeXFocusAway(server);
    const int stopped = SettledBottomRow();
    EXPECT_GT(stopped, 30);
    Sleep(300);
    EXPECT_EQ(ShownBottomRow(), stopped) << "scrolling on without the keyboard";
    // The release goes out while another window has the focus, so the key is already up when the
    // program gets the keyboard back. Scrolling must not start again then.
    Keys("keyup Down");
    GiveXFocusBack(server, program);
    Sleep(300);
    EXPECT_EQ(ShownBottomRow(), stopped);
}

TEST_F(WindowTest, ClosingTheWindowEndsTheMagazineAsEscOnTheMenuDoes) {
    ASSERT_TRUE(Shows(MainMenu(1), "main menu"));
    CloseXWindow(server, program);
    ASSERT_TRUE(XProgramEnded(program, 10000));
    // WEXITSTATUS means something only after a normal exit, so a death by signal has to be ruled
    // out first.
    ASSERT_TRUE(WIFEXITED(program.exitStatus));
    EXPECT_EQ(WEXITSTATUS(program.exitStatus), 0);
}

TEST_F(WindowTest, ClosingTheWindowInTheViewerLeavesOnlyTheFinishedTempFile) {
    OpenContributors();
    CloseXWindow(server, program);
    ASSERT_TRUE(XProgramEnded(program, 10000));
    ASSERT_TRUE(WIFEXITED(program.exitStatus));
    EXPECT_EQ(WEXITSTATUS(program.exitStatus), 0);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order. Sorted by bytes, the dot comes before capitals and
    // capitals before small letters, as in the expected list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".stderr", "DaANSI", "tvn.dat"}));
}

TEST_F(WindowTest, CtrlCIsCtrlBreak) {
    ASSERT_TRUE(Shows(MainMenu(1), "main menu"));
    Keys("key ctrl+c");
    ASSERT_TRUE(XProgramEnded(program, 10000));
    ASSERT_TRUE(WIFEXITED(program.exitStatus));
    // Closing the window ends with status 0, so 255 tells this way out from that one.
    EXPECT_EQ(WEXITSTATUS(program.exitStatus), 255);
}

}  // namespace

// `tessavine-vga FILE...`: a scene file in the viewer, its SAUCE title on the
// window, iCE colours at once; Esc on the last file ends the program.
TEST(WindowFileTest, SceneFileOpensWithItsTitleAndBrightBackgrounds) {
    char pattern[] = "/tmp/tessavine-vga-file-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    SauceFields f;
    f.title = "Sunpop";
    f.author = "Oxal";
    f.flags = 1;  // iCE colours
    ASSERT_TRUE(
        WriteFileBytes(dir + "/sunpop.ans", "\x1b[5;41m bright \x1b[0m after\r\n" + SauceTail(f)));
    XServer server;
    XProgram program;
    std::string why;
    ASSERT_TRUE(StartXServer(server, &why)) << why;
    ASSERT_TRUE(StartXProgram(server, program, TESSAVINE_VGA_BINARY, dir, &why, {"sunpop.ans"}))
        << why;
    Expected shown;
    const std::string text = " bright  after";
    // The blinking red part covers eight characters, both its spaces included. Its attribute 0xC7
    // is the top bit, background 4 (red) and foreground 7; from the ninth character on it is the
    // default 0x07.
    for (int c = 0; c < static_cast<int>(text.size()); ++c)
        shown.Put(1 + c, 1, static_cast<std::uint8_t>(text[c]), c < 8 ? 0xC7 : 0x07);
    shown.blinking = false;
    // Polls as the fixture's Shows does, leaving the last mismatch in `why` for the message of the
    // check that called it.
    auto showsIt = [&](const Expected& e) {
        const auto start = Clock::now();
        do {
            XCapture cap;
            if (CaptureXWindow(server, program, &cap) && (why = FrameMismatch(cap, e)).empty())
                return true;
            Sleep(20);
        } while (SecondsSince(start) < 5);
        return false;
    };
    EXPECT_TRUE(showsIt(shown)) << why;
    // The ending " - Tessavine" is also what StartXProgram finds this window by, as its name is
    // not the magazine's.
    EXPECT_EQ(XWindowName(server, program), "Sunpop by Oxal - Tessavine");
    ASSERT_TRUE(XDoTool(server, "key F3"));
    // F3 leaves the cells alone, so the same expected screen serves again with only this flag
    // turned.
    shown.blinking = true;
    EXPECT_TRUE(showsIt(shown)) << why;
    ASSERT_TRUE(XDoTool(server, "key Escape"));
    EXPECT_TRUE(XProgramEnded(program, 5000));
    EXPECT_TRUE(WIFEXITED(program.exitStatus) && WEXITSTATUS(program.exitStatus) == 0)
        << program.exitStatus;
    // Does nothing when Esc has ended the program, since XProgramEnded then cleared the pid;
    // otherwise it kills what still runs.
    StopXProgram(program);
    StopXServer(server);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
