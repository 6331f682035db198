// The terminal edition on terminals of other kinds and sizes: colour depth
// from what the terminal tells, placement in a larger terminal, the window
// title, and a first frame that waits for nothing.
#include <signal.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace {

class TerminalKindsTest : public TerminalTest {
  protected:
    bool StartAs(std::vector<std::string> environment, bool answers, int rows = 25,
                 int columns = 80) {
        term.environment = std::move(environment);
        term.answerQueries = answers;
        return Start(false, rows, columns);
    }
    bool Sent(const std::string& bytes) const {
        return term.terminalBytes.find(bytes) != std::string::npos;
    }
    bool ExitLabelShown(int column = 60, int row = 13) {
        return WaitUntil(term, [&] { return ShowsAt(column, row, "Exit"); });
    }
};

struct DepthCase {
    const char* name;
    std::vector<std::string> environment;
    bool answers;
    // The palette entries the white label and the light grey ones come as
    // (-1: 24-bit colour).
    int white, grey;
};

class Depth : public TerminalKindsTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(Depth, FollowsWhatTheTerminalTells) {
    const DepthCase& c = GetParam();
    ASSERT_TRUE(StartAs(c.environment, c.answers));
    ASSERT_TRUE(ExitLabelShown());
    // The first label is lit, the others light grey, in the depth's colours.
    EXPECT_TRUE(WaitUntil(term,
                          [&] {
                              return ScreenColourEntry(term, 60, 1, false) == c.white &&
                                     ScreenColourEntry(term, 60, 13, false) == c.grey;
                          }))
        << ScreenColourEntry(term, 60, 1, false) << " " << ScreenColourEntry(term, 60, 13, false);
    Settle(term);
    if (c.white >= 0) {
        // Only the question itself carries 24 bits.
        std::string bytes = term.terminalBytes;
        const std::string question = "\x1b[48;2;1;2;3m";
        for (std::size_t at; (at = bytes.find(question)) != std::string::npos;)
            bytes.erase(at, question.size());
        EXPECT_EQ(bytes.find("38;2"), std::string::npos);
        EXPECT_EQ(bytes.find("48;2"), std::string::npos);
    } else {
        // A terminal that confirms 24 bits gets the VGA colours exactly.
        EXPECT_TRUE(MainMenuShown(1));
    }
    if (c.white >= 0 && c.white < 16) {
        EXPECT_FALSE(Sent("38;5;"));
    }
    SendBytes(term, "\x1b");
    EXPECT_EQ(WaitForExit(term), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, Depth,
    ::testing::Values(
        // libvterm answers the question with the 24-bit colour it was given.
        DepthCase{"ConfirmedWhenAsked", {"COLORTERM"}, true, -1, -1},
        DepthCase{"TrueColourVariable", {"COLORTERM=truecolor"}, false, -1, -1},
        DepthCase{"Palette256", {"COLORTERM"}, false, 231, 248},
        DepthCase{"Ansi16", {"COLORTERM", "TERM=screen"}, false, 15, 7}),
    [](const ::testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.name); });

TEST_F(TerminalKindsTest, LargerTerminalShowsTheScreenCentredInBlackAndKeepsItOnResize) {
    ASSERT_TRUE(StartAs({}, true, 30, 100));
    ASSERT_TRUE(ExitLabelShown(70, 15));
    Settle(term);
    auto borderBlack = [&](int rows, int columns, int top, int left) {
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= columns; ++c) {
                bool inside = r > top && r <= top + 25 && c > left && c <= left + 80;
                if (!inside && ScreenBackground(term, c, r) != 0) return false;
            }
        return true;
    };
    EXPECT_TRUE(borderBlack(30, 100, 2, 10));
    // The menu itself, shifted by the border.
    EXPECT_EQ(CellMismatch(term, 11, 3, LookOf(MenuBackdropImage[0], MenuBackdropImage[1])), "");

    ResizeTerminal(term, 26, 81);
    ASSERT_TRUE(ExitLabelShown(60, 13));
    Settle(term);
    EXPECT_TRUE(borderBlack(26, 81, 0, 0));
    EXPECT_TRUE(MainMenuShown(1));

    ResizeTerminal(term, 30, 100);
    EXPECT_TRUE(ExitLabelShown(70, 15));
    Settle(term);
    EXPECT_TRUE(borderBlack(30, 100, 2, 10));
    SendBytes(term, "\x1b");
    EXPECT_EQ(WaitForExit(term), 0);
}

// The peak of the process's resident memory, from /proc (kB).
long PeakResidentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// A terminal that does not erase with the background (GNU screen's TERM),
// set to 30000 x 30000 cells: the frame costs what the screen does, not a
// byte for each of 900 million cells of border. (The emulator stays 80 x 25:
// only the program is told the size.)
TEST_F(TerminalKindsTest, HugeWindowWithoutErasingCostsWhatTheScreenDoes) {
    ASSERT_TRUE(StartAs({"TERM=screen"}, true));
    ASSERT_TRUE(ExitLabelShown());
    Settle(term);
    const std::size_t before = TerminalBytesWritten(term);
    const long peakBefore = PeakResidentKb(term.pid);
    winsize ws{};
    ws.ws_row = 30000;
    ws.ws_col = 30000;
    ioctl(term.master, TIOCSWINSZ, &ws);
    Settle(term, 300, 5000);
    const std::size_t frame = TerminalBytesWritten(term) - before;
    const long peakAfter = PeakResidentKb(term.pid);
    std::printf(
        "[ measured ] frame at 30000 x 30000 without erase: %zu bytes, peak memory %ld -> "
        "%ld kB\n",
        frame, peakBefore, peakAfter);
    EXPECT_GT(frame, 1000u);  // the screen drawn anew, centred
    EXPECT_LT(frame, 64u * 1024);
    EXPECT_LT(peakAfter - peakBefore, 4 * 1024);
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(term.master, TIOCSWINSZ, &ws);
    ASSERT_TRUE(ExitLabelShown());
    SendBytes(term, "\x1b");
    EXPECT_EQ(WaitForExit(term), 0);
}

TEST_F(TerminalKindsTest, TitleIsTheIssueWhileRunningAndTheOldOneAfterEveryWayOut) {
    for (int signal : {0, SIGTERM, SIGHUP}) {
        SCOPED_TRACE("ended by " + std::to_string(signal));
        StopTerminal(term);
        term = PtyTerminal{};
        ASSERT_TRUE(StartAs({}, true));
        ASSERT_TRUE(ExitLabelShown());
        EXPECT_EQ(term.title, "Tessavine #2");
        if (signal == 0)
            SendBytes(term, "\x1b");
        else
            kill(term.pid, signal);
        WaitForExit(term);
        EXPECT_EQ(term.title, "shell");
        EXPECT_TRUE(term.titleStack.empty());
    }
    // A multiplexer keeps no title stack: the title is left alone there.
    StopTerminal(term);
    term = PtyTerminal{};
    ASSERT_TRUE(StartAs({"TERM=tmux-256color", "TMUX=/tmp/tmux-0/default,1,0"}, true));
    ASSERT_TRUE(ExitLabelShown());
    EXPECT_EQ(term.title, "shell");
    EXPECT_FALSE(Sent("\x1b[22;0t"));
    SendBytes(term, "\x1b");
    EXPECT_EQ(WaitForExit(term), 0);
}

// A sanitized build starts several times slower than the program a reader
// runs; its bound still lies far below any wait for an answer.
#if defined(__SANITIZE_ADDRESS__)
constexpr double FirstFrameBound = 0.060;
#else
constexpr double FirstFrameBound = 0.020;
#endif

// A terminal that answers nothing costs no waiting: the whole first frame
// is there within 20 ms of the start. The best of a few starts is taken, so
// that a machine busy with other work does not decide it.
TEST_F(TerminalKindsTest, FirstFrameComesAtOnceWhenNothingAnswers) {
    double best = 1e9;
    for (int attempt = 0; attempt < 5 && best >= FirstFrameBound; ++attempt) {
        StopTerminal(term);
        term = PtyTerminal{};
        ASSERT_TRUE(StartAs({}, false));
        ASSERT_TRUE(MainMenuShown(1));
        best = std::min(best, MonotonicSeconds() - term.startedAt);
        SendBytes(term, "\x1b");
        EXPECT_EQ(WaitForExit(term), 0);
    }
    EXPECT_LT(best, FirstFrameBound) << best * 1000 << " ms";
}

}  // namespace
