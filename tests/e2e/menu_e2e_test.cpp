// The main menu as a user sees it in a real terminal.
#include <signal.h>

#include <fstream>

#include "shell/backdrops.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/scripted_screen.h"

namespace {

// Runs the program in a pseudo-terminal, sends it keys, signals or a new window size, and judges
// it by the emulated screen, the exit code and the restored terminal modes. The table of labels
// gives the text and row of each menu entry, with column 60 as their common start; both the exact
// screen comparison and the search for the lit entry rely on it. Each test waits for the menu
// before it acts, since input sent earlier would not be tied to a known state.
struct Label {
    const char* text;
    int row;
};
const Label MainLabels[10] = {
    {"Tessavine #2", 1},       {"Contributors", 2},
    {"Interview : Quabbe", 4}, {"Oxal Illustrated", 6},
    {"Yeb Advertisements", 7}, {"Torv Combustion", 8},
    {"Urek Acquisition", 9},   {"Nqr Conspiracy", 10},
    {"Bellowan's Picks", 12},  {"Exit", 13},
};

const char* const Down = "\x1b[B";
const char* const Up = "\x1b[A";

class MenuTest : public TerminalTest {
  protected:
    // Exit is the last label in the table; settling afterwards lets the rest of the drawing arrive
    // before a test looks at other cells.
    bool WaitForMenu() {
        bool shown = WaitUntil(term, [&] { return ShowsAt(60, 13, "Exit"); });
        Settle(term);
        return shown;
    }
    // The entry whose label is drawn in white.
    int HighlightedEntry() {
        // Judged by the first letter of each label. The result is 0 when none is white and -1 when
        // several are, so a half-finished redraw with two white labels never passes for a valid
        // entry, which counts from 1.
        int found = 0;
        for (int e = 0; e < 10; ++e) {
            if (ScreenForeground(term, 60, MainLabels[e].row) == 0xFFFFFF) {
                if (found != 0) return -1;
                found = e + 1;
            }
        }
        return found;
    }
    bool WaitForHighlight(int entry) {
        return WaitUntil(
            term, [&] { return HighlightedEntry() == entry; }, 3000);
    }
};

TEST_F(MenuTest, BackdropAndLabelsShowExactGlyphsAndColours) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitForMenu());
    ASSERT_TRUE(WaitForHighlight(1));
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            int cell = ((row - 1) * 80 + (column - 1)) * 2;
            std::uint8_t ch = MenuBackdropImage[cell];
            std::uint8_t attr = MenuBackdropImage[cell + 1];
            int fore = attr & 0x0F;
            for (int e = 0; e < 10; ++e) {
                const Label& label = MainLabels[e];
                int length = static_cast<int>(std::string(label.text).size());
                // A label replaces the backdrop only under its own letters: "Exit" covers columns
                // 60 to 63 of row 13, and column 64 must show the backdrop again.
                if (row == label.row && column >= 60 && column < 60 + length) {
                    ch = static_cast<std::uint8_t>(label.text[column - 60]);
                    fore = e == 0 ? 15 : 7;
                    // The attribute is the foreground alone, so labels are expected on a black
                    // background whatever the backdrop has there.
                    attr = static_cast<std::uint8_t>(fore);
                }
            }
            // Bit 7 blinks while the menu is shown, so the background is bits
            // 4-6, and a blinking cell may be caught in its dark half; a cell
            // of one colour may come as a space on it.
            EXPECT_EQ(CellMismatch(term, column, row, LookOf(ch, attr)), "");
        }
    }
}

TEST_F(MenuTest, HighlightMovesWithArrowsAndUpperCaseLettersOnly) {
    struct Step {
        const char* keys;
        int expected;
    };
    // Each expected entry builds on the step before, so the order matters. The first Up and the
    // last Down test that the highlight stops at the ends instead of wrapping, and twelve P from
    // entry 3 must stop at 10.
    const Step steps[] = {
        {Up, 1},       {Down, 2},
        {Down, 3},     {"P", 4},
        {"M", 5},      {"p", 5},
        {"m", 5},      {"\x1b[C", 6},
        {"H", 5},      {"K", 4},
        {"\x1b[D", 3}, {"h", 3},
        {"k", 3},      {"PPPPPPPPPPPP", 10},
        {Down, 10},    {Up, 9},
    };
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitForMenu());
    ASSERT_TRUE(WaitForHighlight(1));
    for (const Step& step : steps) {
        SendBytes(term, step.keys);
        // Let the lone-letter keys pass before judging that nothing moved.
        Pump(term, 120);
        // This wait succeeds at once if the highlight is already right, so without the pause
        // above, a wrong move by a lower-case letter could arrive unnoticed.
        EXPECT_TRUE(WaitForHighlight(step.expected)) << "after " << step.keys;
    }
}

TEST_F(MenuTest, EscEndsWithCodeZeroAndTheTerminalRestored) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitForMenu());
    // Confirms that the alternate screen was on, so that finding it off after the exit proves it
    // was left.
    ASSERT_TRUE(term.altScreen);
    SendBytes(term, "\x1b");
    EXPECT_EQ(WaitForExit(term), 0);
    EXPECT_FALSE(term.altScreen);
    EXPECT_TRUE(term.cursorVisible);
    EXPECT_TRUE(ModesRestored());
    EXPECT_EQ(term.standardOutput, "");
}

TEST_F(MenuTest, ExitEntryEndsWithCodeZeroAfterOpeningTheContainer) {
    // An empty file is enough here, as Exit needs the container to open but shows no article from
    // it. The temporary stream closes at the end of this statement, before the program starts.
    std::ofstream(dir + "/tvn.dat", std::ios::binary) << "";
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitForMenu());
    SendBytes(term, "\x1b[F");  // End does nothing in the menu
    // Nine steps from entry 1 reach entry 10, and Enter then picks it.
    SendBytes(term, std::string("PPPPPPPPP") + "\r");
    EXPECT_EQ(WaitForExit(term), 0);
    EXPECT_FALSE(term.altScreen);
    EXPECT_TRUE(ModesRestored());
}

TEST_F(MenuTest, CtrlCEndsWithCode255AndCaretC) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitForMenu());
    SendBytes(term, "\x03");
    EXPECT_EQ(WaitForExit(term), 255);
    EXPECT_FALSE(term.altScreen);
    EXPECT_TRUE(term.cursorVisible);
    EXPECT_TRUE(ModesRestored());
    // The restored line discipline may turn the line end into CR CR LF.
    EXPECT_NE(term.terminalBytes.find("^C\r"), std::string::npos);
}

TEST_F(MenuTest, SigintActsAsCtrlBreak) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitForMenu());
    // The signal goes straight to the process, unlike the Ctrl-C byte, which arrives as terminal
    // input; both must end with 255.
    kill(term.pid, SIGINT);
    EXPECT_EQ(WaitForExit(term), 255);
    EXPECT_FALSE(term.altScreen);
    EXPECT_TRUE(ModesRestored());
}

TEST_F(MenuTest, TerminatingSignalsRestoreTheTerminal) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sig);
        StopTerminal(term);
        // A fresh terminal for each signal, so that screen state and output from the previous run
        // cannot satisfy the checks.
        term = PtyTerminal{};
        ASSERT_TRUE(Start());
        ASSERT_TRUE(WaitForMenu());
        kill(term.pid, sig);
        // The shell's convention for death by signal: SIGTERM is 15, so 143 is expected.
        EXPECT_EQ(WaitForExit(term), 128 + sig);
        EXPECT_FALSE(term.altScreen);
        EXPECT_TRUE(term.cursorVisible);
        EXPECT_TRUE(ModesRestored());
    }
}

TEST_F(MenuTest, MissingContainerIsRuntimeErrorTwoOnEnterButEscStillEndsCleanly) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitForMenu());
    // The test folder holds no tvn.dat. The menu appears all the same, and the error comes only
    // when Enter needs the container.
    SendBytes(term, "\r");
    EXPECT_EQ(WaitForExit(term), 2);
    EXPECT_TRUE(IsRunErrorMessage(term.standardOutput, 2)) << term.standardOutput;
    EXPECT_FALSE(term.altScreen);
    EXPECT_TRUE(term.cursorVisible);
    EXPECT_TRUE(ModesRestored());

    StopTerminal(term);
    term = PtyTerminal{};
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitForMenu());
    SendBytes(term, "\x1b");
    EXPECT_EQ(WaitForExit(term), 0);
}

TEST_F(MenuTest, SmallTerminalGetsANoticeUntilItIsLargeEnough) {
    ASSERT_TRUE(Start(false, 20, 70));
    // The window has 20 rows and 70 columns, too few for the 80 by 25 screen; any row that
    // mentions 80 counts as the notice.
    ASSERT_TRUE(WaitUntil(term, [&] {
        for (int r = 1; r <= 20; ++r)
            if (ScreenRowUtf8(term, r).find("80") != std::string::npos) return true;
        return false;
    }));
    ResizeTerminal(term, 30, 100);
    // Centred: 10 columns and 2 rows of border before it.
    EXPECT_TRUE(WaitUntil(term, [&] { return ShowsAt(70, 15, "Exit"); }));
    SendBytes(term, "\x1b");
    EXPECT_EQ(WaitForExit(term), 0);
}

}  // namespace
