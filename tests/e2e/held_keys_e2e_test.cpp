// Keys held down, pasted, split by a slow link or typed behind the size
// notice, and signals while the viewer has pushed the keyboard flags: in a
// real terminal, with and without the keyboard protocol.
//
// A held key is played as a terminal sends it: the press, then after the
// typematic delay a repeat at the autorepeat's pace, and (with the protocol's
// flags pushed) a release at the end. Which form each event takes follows
// the flags the program has pushed at that moment, as a terminal's would.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace {

// A key's legacy bytes (sent for presses and repeats alike) and its
// protocol forms.
struct HeldKey {
    std::string legacy, press, repeat, release;
};

const HeldKey Esc{"\x1b", "\x1b[27u", "\x1b[27;1:2u", "\x1b[27;1:3u"};
const HeldKey Enter{"\r", "\x1b[13u", "\x1b[13;1:2u", "\x1b[13;1:3u"};
const HeldKey F4{"\x1bOS", "\x1b[S", "\x1b[1;1:2S", "\x1b[1;1:3S"};
const HeldKey PageDown{"\x1b[6~", "\x1b[6~", "\x1b[6;1:2~", "\x1b[6;1:3~"};
const HeldKey CtrlC{"\x03", "\x1b[99;5u", "\x1b[99;5:2u", "\x1b[99;5:3u"};

const char* const MenuDown = "\x1b[B";

long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class HeldKeyTest : public TerminalTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        TerminalTest::SetUp();
        ASSERT_TRUE(WriteContainer(dir, SmallIssue(sizes)));
    }
    void TearDown() override {
        if (slave >= 0) close(slave);
        TerminalTest::TearDown();
    }

    // Starts the program and keeps the terminal's other end open, so that
    // what is typed but never read stays there to be counted.
    bool StartKept() {
        if (slave >= 0) close(slave);
        slave = -1;
        if (!Start(Kitty())) return false;
        slave = open(ptsname(term.master), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        return slave >= 0;
    }

    bool Kitty() const { return GetParam(); }

    // Whether the terminal reports key events right now.
    bool Reporting() const {
        return term.kittyKeyboard && !term.kittyFlagStack.empty() &&
               (term.kittyFlagStack.back() & 2) != 0;
    }

    // Holds the key for holdMs under an autorepeat of 500 ms, then every 30
    // ms (GNOME's), watching the screen meanwhile; `watch` runs after every
    // event. Returns once the key is let go.
    void Hold(
        const HeldKey& k, int holdMs, const std::function<void()>& watch = [] {}) {
        const long start = NowMs();
        SendBytes(term, Reporting() ? k.press : k.legacy);
        long next = start + 500;
        while (next <= start + holdMs) {
            while (NowMs() < next) {
                Pump(term, static_cast<int>(next - NowMs()));
                watch();
            }
            SendBytes(term, Reporting() ? k.repeat : k.legacy);
            next += 30;
        }
        if (Reporting()) SendBytes(term, k.release);
        watch();
    }

    // Nothing changes for a while, and the program runs on.
    void StaysRunning(int milliseconds = 800) {
        Pump(term, milliseconds);
        EXPECT_FALSE(term.exited) << "the program ended with " << term.exitStatus;
    }

    bool ViewerShown() { return ShownBottomRow(term, ContributorsTag) != -1; }

    void OpenViewer() {
        ASSERT_TRUE(MainMenuShown(1));
        SendBytes(term, MenuDown);
        ASSERT_TRUE(MainMenuShown(2));
        SendBytes(term, "\r");
        ASSERT_TRUE(WaitUntil(term, [&] { return ViewerShown(); }));
        if (Kitty()) {
            ASSERT_TRUE(WaitUntil(term, [&] { return term.kittyFlagStack.size() == 1; }));
            SendBytes(term, Enter.release);  // of the Enter that opened it
        }
    }

    // Every push of the keyboard flags was popped, the terminal is as found.
    void ExpectTerminalAsFound() {
        EXPECT_TRUE(term.kittyFlagStack.empty());
        EXPECT_EQ(Count(term.terminalBytes, "\x1b[>"), Count(term.terminalBytes, "\x1b[<u"));
        EXPECT_FALSE(term.altScreen);
        EXPECT_TRUE(term.cursorVisible);
        EXPECT_TRUE(ModesRestored());
        // The wheel's mode is set, not stacked: it must end reset.
        const std::string& bytes = term.terminalBytes;
        EXPECT_NE(bytes.rfind("\x1b[?1007h"), std::string::npos);
        EXPECT_GT(bytes.rfind("\x1b[?1007l") + 1, bytes.rfind("\x1b[?1007h") + 1);
    }

    int LeftForTheShell() { return BytesLeftForTheShell(slave); }

    void QuitCleanly() {
        Pump(term, 200);
        SendBytes(term, "\x1b");
        EXPECT_EQ(WaitForExit(term), 0);
        ExpectTerminalAsFound();
    }

    FixtureSizes sizes;
    int slave = -1;
};

std::string ModeName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Kitty" : "Legacy";
}

TEST_P(HeldKeyTest, EscHeldInTheViewerClosesItOnceAndTheMenuStays) {
    ASSERT_TRUE(Start(Kitty()));
    OpenViewer();
    bool closed = false;
    Hold(Esc, 1500, [&] { closed = closed || !ViewerShown(); });
    ASSERT_TRUE(MainMenuShown(2));
    StaysRunning();
    EXPECT_TRUE(MainMenuShown(2, 0));
    QuitCleanly();
}

TEST_P(HeldKeyTest, EnterHeldInTheViewerClosesThePictureWithoutOpeningItAgain) {
    ASSERT_TRUE(Start(Kitty()));
    OpenViewer();
    bool closed = false;
    bool reopened = false;
    Hold(Enter, 1500, [&] {
        const bool shown = ViewerShown();
        reopened = reopened || (closed && shown);
        closed = closed || !shown;
    });
    ASSERT_TRUE(MainMenuShown(2));
    StaysRunning();
    EXPECT_TRUE(MainMenuShown(2, 0));
    EXPECT_FALSE(reopened);
    QuitCleanly();
}

// The Enter that opens the picture, held on: the viewer stays open (it
// counts only keys pressed while it shows).
TEST_P(HeldKeyTest, EnterHeldOnTheMenuOpensThePictureAndLeavesItOpen) {
    ASSERT_TRUE(Start(Kitty()));
    ASSERT_TRUE(MainMenuShown(1));
    SendBytes(term, MenuDown);
    ASSERT_TRUE(MainMenuShown(2));
    Hold(Enter, 1500);
    StaysRunning();
    EXPECT_TRUE(ViewerShown());
    SendBytes(term, Reporting() ? Esc.press + Esc.release : Esc.legacy);
    ASSERT_TRUE(MainMenuShown(2));
    QuitCleanly();
}

TEST_P(HeldKeyTest, F4HeldMovesOneMode) {
    ASSERT_TRUE(Start(Kitty()));
    OpenViewer();
    Hold(F4, 1000);
    Pump(term, 400);
    // Grey: the light red of column 1 shows as its grey.
    EXPECT_TRUE(WaitUntil(term, [&] { return ScreenForeground(term, 1, 1) == 0x8E8E8Eu; }));
    Pump(term, 400);
    EXPECT_EQ(ScreenForeground(term, 1, 1), 0x8E8E8Eu);
    SendBytes(term, Reporting() ? Esc.press + Esc.release : Esc.legacy);
    ASSERT_TRUE(MainMenuShown(2));
    QuitCleanly();
}

// A tap of PgDn moves the picture a page (rows 26-50 show); held, it goes on
// paging for as long as it is down, as a held Down goes on scrolling.
TEST_P(HeldKeyTest, PageDownHeldInTheViewerPagesOnWhileHeld) {
    sizes.contributorsRows = 400;
    ASSERT_TRUE(WriteContainer(dir, SmallIssue(sizes)));
    ASSERT_TRUE(Start(Kitty()));
    OpenViewer();
    ASSERT_EQ(ShownBottomRow(term, ContributorsTag), 25);
    Hold(PageDown, 1500);
    // The page under way when the key came up is finished: wait for it.
    int bottom = ShownBottomRow(term, ContributorsTag);
    for (int tries = 0; tries < 20; ++tries) {
        Pump(term, 300);
        const int now = ShownBottomRow(term, ContributorsTag);
        if (now == bottom) break;
        bottom = now;
    }
    EXPECT_GT(bottom, 50) << "a held PgDn paged only once";
    EXPECT_LE(bottom, 400);
    EXPECT_EQ((bottom - 25) % 25, 0) << "whole pages: " << bottom;
    SendBytes(term, Reporting() ? Esc.press + Esc.release : Esc.legacy);
    ASSERT_TRUE(MainMenuShown(2));
    QuitCleanly();
}

TEST_P(HeldKeyTest, EscHeldInTheReaderGoesBackOneScreen) {
    ASSERT_TRUE(Start(Kitty()));
    ASSERT_TRUE(MainMenuShown(1));
    SendBytes(term, "\r");
    ASSERT_TRUE(
        WaitUntil(term, [&] { return !MenuScreenMismatch(term, MainMenuLook(1)).empty(); }));
    Pump(term, 300);
    Hold(Esc, 1500);
    ASSERT_TRUE(MainMenuShown(1));
    StaysRunning();
    EXPECT_TRUE(MainMenuShown(1, 0));
    QuitCleanly();
}

TEST_P(HeldKeyTest, EscHeldInThePicksMenuGoesBackOneScreen) {
    ASSERT_TRUE(Start(Kitty()));
    ASSERT_TRUE(MainMenuShown(1));
    std::string downs;
    for (int i = 0; i < 8; ++i) downs += MenuDown;
    SendBytes(term, downs);
    ASSERT_TRUE(MainMenuShown(9));
    SendBytes(term, "\r");
    ASSERT_TRUE(PicksMenuShown(1));
    Pump(term, 300);
    Hold(Esc, 1500);
    ASSERT_TRUE(MainMenuShown(9));
    StaysRunning();
    EXPECT_TRUE(MainMenuShown(9, 0));
    QuitCleanly();
}

// A paste is text, not key reports: no release follows its characters, and
// the viewer must still close on the next Esc.
TEST_P(HeldKeyTest, PasteOfFortyDistinctCharactersInTheViewerThenEscCloses) {
    ASSERT_TRUE(Start(Kitty()));
    OpenViewer();
    SendBytes(term, "abcdefghijklmnopqrstuvwxyz0123456789,./;");
    Pump(term, 300);
    ASSERT_TRUE(ViewerShown());
    const long sent = NowMs();
    SendBytes(term, Reporting() ? Esc.press + Esc.release : Esc.legacy);
    ASSERT_TRUE(MainMenuShown(2, 1000));
    EXPECT_LT(NowMs() - sent, 1000);
    QuitCleanly();
}

// However a key ends the program normally, the rest of its autorepeat is
// taken in before the terminal goes back: none of it is left for the shell.
// Ctrl-C's repeats become signals once the line modes are back. A run-time
// error ends the program at once instead, without waiting the key out.
struct WayOut {
    const char* name;
    const HeldKey* key;
    int entry;     // highlighted when the key goes down
    bool missing;  // no "tvn.dat": Enter ends with a run-time error
    int code;
    bool waitsForTheKey;
};

class HeldKeyWayOutTest : public HeldKeyTest {};

TEST_P(HeldKeyWayOutTest, NothingOfTheHeldKeyReachesTheShell) {
    const WayOut ways[] = {
        {"esc", &Esc, 1, false, 0, true},
        {"exit_entry", &Enter, 10, false, 0, true},
        {"ctrl_c", &CtrlC, 1, false, 255, false},
        {"run_time_error", &Enter, 1, true, 2, false},
    };
    for (const WayOut& w : ways) {
        SCOPED_TRACE(w.name);
        StopTerminal(term);
        term = PtyTerminal{};
        std::remove((dir + "/tvn.dat").c_str());
        if (!w.missing) {
            ASSERT_TRUE(WriteContainer(dir, SmallIssue(sizes)));
        }
        ASSERT_TRUE(StartKept());
        ASSERT_TRUE(MainMenuShown(1));
        std::string downs;
        for (int e = 1; e < w.entry; ++e) downs += MenuDown;
        SendBytes(term, downs);
        ASSERT_TRUE(MainMenuShown(w.entry));
        Pump(term, 200);
        if (!w.waitsForTheKey) {
            // It ends on the press, before the key's first repeat would come
            // (500 ms into the hold); the rest of the hold follows it.
            SendBytes(term, Reporting() ? w.key->press : w.key->legacy);
            EXPECT_TRUE(WaitUntil(
                term, [&] { return term.exited; }, 400));
        }
        Hold(*w.key, 1500);
        // (The other end kept open, the terminal never hangs up: wait for
        // the process itself.)
        ASSERT_TRUE(WaitUntil(
            term, [&] { return term.exited; }, 8000));
        EXPECT_EQ(term.exitStatus, w.code);
        EXPECT_TRUE(ModesRestored());
        EXPECT_FALSE(term.altScreen);
        if (w.waitsForTheKey || w.code == 255) {
            EXPECT_EQ(LeftForTheShell(), 0);
        }
    }
}

// A signal while the normal end waits for the Esc that is still held: the
// terminal was given back before the wait, and is not given back again. A
// second pop of the title stack would take the caller's own title with it.
TEST_P(HeldKeyWayOutTest, SignalDuringTheWaitGivesTheTerminalBackOnlyOnce) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(strsignal(sig));
        StopTerminal(term);
        term = PtyTerminal{};
        term.titleStack = {"the caller's own"};
        ASSERT_TRUE(StartKept());
        ASSERT_TRUE(MainMenuShown(1));
        Pump(term, 200);
        bool sent = false;
        Hold(Esc, 1500, [&] {
            if (!sent && !term.altScreen && !term.exited) {
                kill(term.pid, sig);
                sent = true;
            }
        });
        ASSERT_TRUE(sent) << "the program never gave the terminal back";
        ASSERT_TRUE(WaitUntil(
            term, [&] { return term.exited; }, 8000));
        EXPECT_EQ(term.exitStatus, 128 + sig);
        EXPECT_EQ(term.title, "shell");
        EXPECT_EQ(term.titleStack, std::vector<std::string>{"the caller's own"});
        EXPECT_EQ(Count(term.terminalBytes, "\x1b[23;"), 1);  // CSI 23;0t or 23;0;0t
        EXPECT_EQ(Count(term.terminalBytes, "\x1b[?1049l"), 1);
        EXPECT_TRUE(ModesRestored());
        EXPECT_TRUE(term.cursorVisible);
    }
}

INSTANTIATE_TEST_SUITE_P(Keyboards, HeldKeyTest, ::testing::Bool(), ModeName);
INSTANTIATE_TEST_SUITE_P(Keyboards, HeldKeyWayOutTest, ::testing::Bool(), ModeName);

// ---- Sequences split by a slow link --------------------------------------------------

TEST_F(TerminalTest, SplitArrowKeyIsAnArrow) {
    ASSERT_TRUE(WriteContainer(dir, SmallIssue()));
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MainMenuShown(1));
    // The rest soon after its ESC, and the rest of ESC [ a good while later.
    SendBytes(term, "\x1b");
    Pump(term, 20);
    SendBytes(term, "[B");
    ASSERT_TRUE(MainMenuShown(2));
    SendBytes(term, "\x1b[");
    Pump(term, 250);
    SendBytes(term, "B");
    ASSERT_TRUE(MainMenuShown(3));
    SendBytes(term, "\x1bO");
    Pump(term, 250);
    SendBytes(term, "A");
    ASSERT_TRUE(MainMenuShown(2));
    Pump(term, 300);
    EXPECT_FALSE(term.exited);
    SendBytes(term, "\x1b");
    EXPECT_EQ(WaitForExit(term), 0);
}

// ---- The size notice -----------------------------------------------------------------

class SizeNoticeTest : public HeldKeyTest {
  protected:
    bool NoticeShown() {
        for (int row = 1; row <= term.rows; ++row)
            if (ScreenRowUtf8(term, row).find("Ctrl-C ends it") != std::string::npos) return true;
        return false;
    }
};

TEST_P(SizeNoticeTest, KeysBehindTheNoticeDoNothing) {
    ASSERT_TRUE(Start(Kitty()));
    ASSERT_TRUE(MainMenuShown(1));
    ResizeTerminal(term, 20, 60);
    ASSERT_TRUE(WaitUntil(term, [&] { return NoticeShown(); }));
    // Enter would open the article, Esc would end the program.
    SendBytes(term, std::string(MenuDown) + "\r");
    Pump(term, 300);
    SendBytes(term, "\x1b");
    Pump(term, 300);
    ASSERT_FALSE(term.exited);
    ResizeTerminal(term, 25, 80);
    ASSERT_TRUE(MainMenuShown(1));
    StaysRunning(300);

    // In the viewer too; and Ctrl-C ends the program from behind it.
    OpenViewer();
    ResizeTerminal(term, 24, 80);
    ASSERT_TRUE(WaitUntil(term, [&] { return NoticeShown(); }));
    SendBytes(term, Reporting() ? Esc.press + Esc.release : Esc.legacy);
    Pump(term, 400);
    ResizeTerminal(term, 25, 80);
    ASSERT_TRUE(WaitUntil(term, [&] { return ViewerShown(); }));
    ResizeTerminal(term, 25, 79);
    ASSERT_TRUE(WaitUntil(term, [&] { return NoticeShown(); }));
    SendBytes(term, Reporting() ? CtrlC.press + CtrlC.release : CtrlC.legacy);
    EXPECT_EQ(WaitForExit(term), 255);
    ExpectTerminalAsFound();
}

INSTANTIATE_TEST_SUITE_P(Keyboards, SizeNoticeTest, ::testing::Bool(), ModeName);

// ---- Signals while the viewer has the keyboard flags pushed --------------------------

class ViewerSignalTest : public HeldKeyTest {
  protected:
    // The process state letter from /proc (T: stopped).
    char State() {
        std::ifstream in("/proc/" + std::to_string(term.pid) + "/stat");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::size_t close = all.rfind(')');
        return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
    }
    bool Stopped() {
        return WaitUntil(term, [&] { return State() == 'T'; });
    }
    bool Running() {
        return WaitUntil(term, [&] { return State() != 'T'; });
    }
};

TEST_P(ViewerSignalTest, FlagsArePushedAndPoppedInPairsWhateverSignalsCome) {
    ASSERT_TRUE(Start(true));
    OpenViewer();
    // SIGCONT that no stop came before.
    kill(term.pid, SIGCONT);
    kill(term.pid, SIGCONT);
    Pump(term, 200);
    EXPECT_EQ(term.kittyFlagStack.size(), 1u);
    // A stop the program cannot see, then CONT.
    kill(term.pid, SIGSTOP);
    ASSERT_TRUE(Stopped());
    kill(term.pid, SIGCONT);
    ASSERT_TRUE(Running());
    Pump(term, 200);
    EXPECT_EQ(term.kittyFlagStack.size(), 1u);
    // Its own stop, twice over before it is continued.
    kill(term.pid, SIGTSTP);
    ASSERT_TRUE(Stopped());
    EXPECT_TRUE(WaitUntil(term, [&] { return term.kittyFlagStack.empty(); }));
    kill(term.pid, SIGTSTP);
    kill(term.pid, SIGCONT);
    Pump(term, 200);
    if (State() == 'T') kill(term.pid, SIGCONT);
    ASSERT_TRUE(Running());
    // A storm of resizes.
    for (int i = 0; i < 100; ++i) ResizeTerminal(term, i % 2 ? 30 : 25, i % 2 ? 100 : 80);
    ResizeTerminal(term, 25, 80);
    Pump(term, 300);
    ASSERT_TRUE(WaitUntil(term, [&] { return ViewerShown(); }));
    EXPECT_EQ(term.kittyFlagStack.size(), 1u);
    SendBytes(term, Esc.press + Esc.release);
    ASSERT_TRUE(MainMenuShown(2));
    EXPECT_TRUE(term.kittyFlagStack.empty());
    QuitCleanly();
}

INSTANTIATE_TEST_SUITE_P(Kitty, ViewerSignalTest, ::testing::Values(true), ModeName);

}  // namespace
