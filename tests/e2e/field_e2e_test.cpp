// The terminal edition where readers really run it: over links that hold
// bytes back, behind multiplexers that hold back the last ESC of a train,
// on terminals that answer late or have no alternate screen, and tapped at a
// person's pace. Keys come in their legacy forms, as multiplexers pass them.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace {

const char* const MenuDown = "\x1b[B";
const char* const F4 = "\x1bOS";

long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

class FieldTest : public TerminalTest {
  protected:
    void SetUp() override {
        TerminalTest::SetUp();
        ASSERT_TRUE(WriteContainer(dir, SmallIssue()));
    }
    void TearDown() override {
        if (slave >= 0) close(slave);
        TerminalTest::TearDown();
    }

    // Starts afresh and keeps the terminal's other end open, so that what
    // reaches the pty after the program has ended stays there to be counted.
    bool StartKept(const std::function<void(PtyTerminal&)>& setUp = [](PtyTerminal&) {}) {
        if (slave >= 0) close(slave);
        slave = -1;
        StopTerminal(term);
        term = PtyTerminal{};
        setUp(term);
        if (!Start()) return false;
        slave = open(ptsname(term.master), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        return slave >= 0;
    }

    int LeftForTheShell() { return BytesLeftForTheShell(slave); }

    // Holds `bytes` for holdMs under an autorepeat of 500 ms, then every
    // 30 ms; the last repeat comes lastHeldBackMs after the one before it,
    // as a multiplexer holds back the last lone ESC of a train.
    void Hold(
        const std::string& bytes, int holdMs, int lastHeldBackMs = 0,
        const std::function<void()>& watch = [] {}) {
        const long start = NowMs();
        SendBytes(term, bytes);
        long next = start + 500;
        while (next <= start + holdMs) {
            const bool last = next + 30 > start + holdMs;
            if (last) next += lastHeldBackMs;
            while (NowMs() < next) {
                Pump(term, static_cast<int>(next - NowMs()));
                watch();
            }
            SendBytes(term, bytes);
            next += 30;
        }
        watch();
    }

    // The program's exit code (-1: still running). The other end kept open,
    // the terminal never hangs up: this waits for the process itself.
    int ExitCode(int milliseconds = 5000) {
        if (!WaitUntil(
                term, [&] { return term.exited; }, milliseconds))
            return -1;
        return term.exitStatus;
    }

    bool ViewerShown() { return ShownBottomRow(term, ContributorsTag) != -1; }

    void OpenReader() {
        ASSERT_TRUE(MainMenuShown(1));
        SendBytes(term, "\r");
        ASSERT_TRUE(
            WaitUntil(term, [&] { return !MenuScreenMismatch(term, MainMenuLook(1)).empty(); }));
    }

    void OpenViewer() {
        ASSERT_TRUE(MainMenuShown(1));
        SendBytes(term, MenuDown);
        ASSERT_TRUE(MainMenuShown(2));
        SendBytes(term, "\r");
        ASSERT_TRUE(WaitUntil(term, [&] { return ViewerShown(); }));
    }

    int slave = -1;
};

// A held Esc closes one screen, also where the terminal answers the
// start-up questions late (the lone ESC's time-out is long until the
// answers are in), and where the train's last ESC is held back 400 ms.
TEST_F(FieldTest, HeldEscClosesOneScreenWithLateAnswersAndALateLastRepeat) {
    struct Case {
        const char* name;
        int answerDelayMs;
        int lastHeldBackMs;
    } cases[] = {
        {"answers 80 ms late", 80, 0},
        {"answers 150 ms late", 150, 0},
        {"last repeat held back 400 ms", 0, 400},
        {"both", 150, 400},
    };
    // Only a multiplexer holds the last ESC back: the program is told it runs
    // in one as tmux tells it.
    for (const Case& c : cases) {
        for (bool viewer : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (viewer ? ", viewer" : ", reader"));
            ASSERT_TRUE(StartKept([&](PtyTerminal& t) {
                t.answerDelayMs = c.answerDelayMs;
                if (c.lastHeldBackMs > 0) t.environment = {"TMUX=/tmp/tmux-0/default,1,0"};
            }));
            if (viewer)
                OpenViewer();
            else
                OpenReader();
            // Held at once: the answers may still be on their way.
            Hold("\x1b", 1500, c.lastHeldBackMs);
            const int entry = viewer ? 2 : 1;
            ASSERT_TRUE(MainMenuShown(entry));
            Pump(term, 1000);
            ASSERT_FALSE(term.exited) << "a second screen closed";
            EXPECT_TRUE(MainMenuShown(entry, 0));
            SendBytes(term, "\x1b");
            EXPECT_EQ(ExitCode(), 0);
            Pump(term, 200);
            EXPECT_EQ(LeftForTheShell(), 0);
        }
    }
}

// Taps at a person's pace each act: three F4 taps 120 ms apart go from
// colour to grey to plain and back to colour; two Esc taps 150 ms apart
// from the reader close it and then end the magazine.
TEST_F(FieldTest, QuickTapsAreEachAPress) {
    ASSERT_TRUE(StartKept());
    OpenViewer();
    const std::uint32_t lightRed = VgaColour[12];
    ASSERT_TRUE(WaitUntil(term, [&] { return ScreenForeground(term, 1, 1) == lightRed; }));
    bool leftColour = false;
    for (int tap = 0; tap < 3; ++tap) {
        SendBytes(term, F4);
        const long next = NowMs() + 120;
        while (NowMs() < next) {
            Pump(term, static_cast<int>(next - NowMs()));
            leftColour = leftColour || ScreenForeground(term, 1, 1) != lightRed;
        }
    }
    Pump(term, 1200);
    EXPECT_TRUE(leftColour);
    EXPECT_EQ(ScreenForeground(term, 1, 1), lightRed) << "not three mode changes";
    SendBytes(term, "\x1b");
    ASSERT_TRUE(MainMenuShown(2));

    ASSERT_TRUE(StartKept());
    OpenReader();
    Pump(term, 300);
    SendBytes(term, "\x1b");
    Pump(term, 150);
    SendBytes(term, "\x1b");
    EXPECT_EQ(ExitCode(3000), 0) << "the second tap did not end the magazine";
}

// GNU screen by default has no alternate screen: the way out clears what
// the magazine drew, and the shell's prompt comes on an empty screen.
TEST_F(FieldTest, WithoutAnAlternateScreenTheWayOutLeavesItCleared) {
    ASSERT_TRUE(StartKept([](PtyTerminal& t) {
        t.alternateScreen = false;
        t.environment = {"TERM=screen", "COLORTERM"};
    }));
    ASSERT_TRUE(WaitUntil(term, [&] { return ShowsAt(60, 13, "Exit"); }));
    SendBytes(term, "\x1b");
    EXPECT_EQ(ExitCode(), 0);
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(ScreenRowUtf8(term, row), std::string(80, ' ')) << "row " << row;
}

// Ctrl-C 50 ms after the start over a link of 150 ms each way: the answers
// to the start-up questions are still on their way when the magazine ends,
// and none of them may reach the shell.
TEST_F(FieldTest, CtrlCSoonAfterTheStartOverASlowLinkLeavesNothingAtThePrompt) {
    ASSERT_TRUE(StartKept([](PtyTerminal& t) { t.linkDelayMs = 150; }));
    const long started = NowMs();
    Pump(term, 50);
    SendBytes(term, "\x03");
    EXPECT_EQ(ExitCode(), 255);
    // Everything the link carried has arrived by now.
    Pump(term, 800);
    EXPECT_TRUE(ModesRestored());
    EXPECT_EQ(LeftForTheShell(), 0);
    // The wait is bounded: the answers take the round trip, not seconds.
    EXPECT_LT(NowMs() - started, 3000);
}

// Ctrl-Z stops the magazine as the shell's stop would, giving the terminal
// back; fg brings it back where it was, keys working.
TEST_F(FieldTest, CtrlZStopsAndFgBringsItBack) {
    ASSERT_TRUE(StartKept([](PtyTerminal& t) { t.jobControl = true; }));
    ASSERT_TRUE(MainMenuShown(1));
    SendBytes(term, "\x1a");
    ASSERT_TRUE(WaitUntil(term, [&] { return !term.altScreen; }));
    EXPECT_TRUE(term.cursorVisible);
    Pump(term, 300);
    EXPECT_FALSE(term.exited);
    kill(term.pid, SIGUSR1);  // fg
    ASSERT_TRUE(MainMenuShown(1));
    EXPECT_TRUE(term.altScreen);
    SendBytes(term, MenuDown);
    ASSERT_TRUE(MainMenuShown(2));
    SendBytes(term, "\x1b");
    EXPECT_EQ(ExitCode(), 0);
    EXPECT_FALSE(term.altScreen);
}

// Leaving is quick and honest: after a tapped Esc the prompt is the shell's
// once the key could no longer be repeating, and letters typed right after
// the Esc still reach it (the first of them tells that the Esc is up, and
// is taken); a held Esc, however long, leaves nothing for the shell.
TEST_F(FieldTest, LeavingWaitsOnlyWhileTheKeyMayRepeat) {
    ASSERT_TRUE(StartKept());
    ASSERT_TRUE(MainMenuShown(1));
    Pump(term, 300);
    const long pressed = NowMs();
    SendBytes(term, "\x1b");
    ASSERT_TRUE(WaitUntil(
        term, [&] { return term.exited; }, 2000));
    EXPECT_LT(NowMs() - pressed, 1000);

    ASSERT_TRUE(StartKept());
    ASSERT_TRUE(MainMenuShown(1));
    Pump(term, 300);
    SendBytes(term, "\x1b");
    for (const char* letter : {"a", "b", "c", "d", "e"}) {
        Pump(term, 180);
        SendBytes(term, letter);
    }
    ASSERT_TRUE(WaitUntil(
        term, [&] { return term.exited; }, 2000));
    Pump(term, 200);
    EXPECT_GE(LeftForTheShell(), 4);

    ASSERT_TRUE(StartKept());
    ASSERT_TRUE(MainMenuShown(1));
    Pump(term, 300);
    Hold("\x1b", 4000);
    ASSERT_TRUE(WaitUntil(
        term, [&] { return term.exited; }, 2000));
    Pump(term, 200);
    EXPECT_EQ(LeftForTheShell(), 0);
}

}  // namespace
