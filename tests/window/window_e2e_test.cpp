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

#include "platform/vga/screen.h"
#include "platform/window/logic.h"
#include "shell/backdrops.h"
#include "tests/e2e/fixture.h"
#include "tests/window/x11_display.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void Sleep(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// What the window must show: cells, palette and the blink switch. The
// cursor is hidden everywhere the magazine runs.
struct Expected {
    std::uint8_t cells[4000] = {};
    VgaDac dac;
    bool blinking = true;
    Expected() { VgaSetDefaultDac(dac); }
    void Put(int column, int row, std::uint8_t ch, std::uint8_t attr) {
        cells[((row - 1) * 80 + column - 1) * 2] = ch;
        cells[((row - 1) * 80 + column - 1) * 2 + 1] = attr;
    }
    void Grey() {
        for (auto& e : dac) {
            const std::uint8_t g = static_cast<std::uint8_t>((e[0] + e[1] + e[2]) / 3);
            e[0] = e[1] = e[2] = g;
        }
    }
};

VgaScreen ScreenOf(const Expected& e, bool blinkOff) {
    VgaScreen s;
    s.cells = e.cells;
    s.dac = e.dac;
    s.blinking = e.blinking;
    s.blinkOff = blinkOff;
    s.cursorFirst = 0x20;
    return s;
}

constexpr const char* MainLabels[10] = {"Tessavine #2",       "Contributors",
                                        "Interview : Quabbe", "Oxal Illustrated",
                                        "Yeb Advertisements", "Torv Combustion",
                                        "Urek Acquisition",   "Nqr Conspiracy",
                                        "Bellowan's Picks",   "Exit"};
constexpr int MainRows[10] = {1, 2, 4, 6, 7, 8, 9, 10, 12, 13};

Expected MainMenu(int highlighted) {
    Expected e;
    std::memcpy(e.cells, MenuBackdropImage, sizeof e.cells);
    for (int i = 0; i < 10; ++i) {
        const std::string text = MainLabels[i];
        for (std::size_t c = 0; c < text.size(); ++c)
            e.Put(60 + static_cast<int>(c), MainRows[i], static_cast<std::uint8_t>(text[c]),
                  i + 1 == highlighted ? 0x0F : 0x07);
    }
    return e;
}

// The reader on an article of `lines` lines with line `bottom` on window row 18.
Expected Reader(const char* name, const char* author, int lines, int bottom) {
    Expected e;
    std::memcpy(e.cells, ReaderBackdropImage, sizeof e.cells);
    for (int row = 2; row <= 20; ++row) {
        const int n = bottom - 18 + row - 1;
        std::string text;
        if (row - 1 <= 18) {
            if (n >= 1 && n <= lines) text = ArticleLineText(name, n);
            if (n == lines + 1) text = "\xF8";
        }
        for (int column = 1; column <= 80; ++column) {
            const std::uint8_t ch = column <= static_cast<int>(text.size())
                                        ? static_cast<std::uint8_t>(text[column - 1])
                                        : ' ';
            e.Put(column, row, ch, 0x07);
        }
    }
    const std::string a = author;
    for (std::size_t c = 0; c < a.size(); ++c)
        e.Put(13 + static_cast<int>(c), 23, static_cast<std::uint8_t>(a[c]), 0x7F);
    return e;
}

// A fixture picture of `rows` rows with store row `bottom` on line 25.
Expected View(char tag, int rows, int bottom, bool plain = false) {
    Expected e;
    for (int line = 1; line <= 25; ++line) {
        const int row = bottom - 25 + line;
        std::string text;
        if (row <= rows) text = PictureRowCharacters(tag, row);
        if (row == rows + 1) text = "\xF8";
        for (int column = 1; column <= static_cast<int>(text.size()); ++column) {
            std::uint8_t attr =
                row <= rows ? static_cast<std::uint8_t>(PictureAttribute(column)) : 0x07;
            if (plain) attr = 0x07;
            e.Put(column, line, static_cast<std::uint8_t>(text[column - 1]), attr);
        }
    }
    return e;
}

std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(v));
    return text;
}

// Empty when every pixel of the window is the frame's (in either half of
// the blink) or, outside the frame's box, black.
std::string FrameMismatch(const XCapture& cap, const Expected& e) {
    std::vector<std::uint8_t> on(VgaFrameBytes), off(VgaFrameBytes);
    RenderVgaFrame(ScreenOf(e, false), on.data());
    RenderVgaFrame(ScreenOf(e, true), off.data());
    const WindowBox box = FitFrameBox(cap.width, cap.height);
    auto rgb = [](const std::vector<std::uint8_t>& f, int x, int y) {
        const std::uint8_t* p = &f[static_cast<std::size_t>(y) * VgaFrameStride + x * 4];
        return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    };
    for (int y = 0; y < cap.height; ++y) {
        for (int x = 0; x < cap.width; ++x) {
            const std::uint32_t got = cap.At(x, y);
            const int bx = x - box.x;
            const int by = y - box.y;
            if (bx < 0 || by < 0 || bx >= box.width || by >= box.height) {
                if (got != 0)
                    return "pixel " + std::to_string(x) + "," + std::to_string(y) +
                           " outside the frame is " + Hex(got);
                continue;
            }
            const int fx = FrameColumnAt(bx, box);
            const int fy = FrameRowAt(by, box);
            if (got == rgb(on, fx, fy) || got == rgb(off, fx, fy)) continue;
            return "cell " + std::to_string(fx / 9 + 1) + "," + std::to_string(fy / 16 + 1) +
                   " dot " + std::to_string(fx % 9) + "," + std::to_string(fy % 16) + ": " +
                   Hex(got) + " instead of " + Hex(rgb(on, fx, fy));
        }
    }
    return "";
}

// Whether cell (column, row) of the window shows the character on the
// attribute, in the default colours.
bool CellShows(const XCapture& cap, int column, int row, std::uint8_t ch, std::uint8_t attr,
               std::vector<std::uint8_t>& frame) {
    Expected e;
    e.Put(column, row, ch, attr);
    RenderVgaRows(ScreenOf(e, false), row, row, frame.data());
    const WindowBox box = FitFrameBox(cap.width, cap.height);
    for (int by = 0; by < box.height; ++by) {
        const int fy = FrameRowAt(by, box);
        if (fy / 16 + 1 != row) continue;
        for (int bx = 0; bx < box.width; ++bx) {
            const int fx = FrameColumnAt(bx, box);
            if (fx / 9 + 1 != column) continue;
            const std::uint8_t* p = &frame[static_cast<std::size_t>(fy) * VgaFrameStride + fx * 4];
            const std::uint32_t want =
                (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
            if (cap.At(box.x + bx, box.y + by) != want) return false;
        }
    }
    return true;
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tessavine-vga-e2e-XXXXXX";
        dir = mkdtemp(pattern);
        sizes.articleLines[3] = 30;
        sizes.contributorsRows = 400;
        ASSERT_TRUE(WriteContainer(dir, SmallIssue(sizes)));
        std::string why;
        ASSERT_TRUE(StartXServer(server, &why)) << why;
        ASSERT_TRUE(StartXProgram(server, program, TESSAVINE_VGA_BINARY, dir, &why)) << why;
    }
    void TearDown() override {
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
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    XCapture Capture() {
        XCapture cap;
        EXPECT_TRUE(CaptureXWindow(server, program, &cap));
        return cap;
    }

    ::testing::AssertionResult Shows(const Expected& e, const char* what, int milliseconds = 5000) {
        const auto start = Clock::now();
        std::string why = "no capture";
        do {
            XCapture cap;
            if (CaptureXWindow(server, program, &cap)) {
                why = FrameMismatch(cap, e);
                if (why.empty()) return ::testing::AssertionSuccess();
            }
            Sleep(20);
        } while (SecondsSince(start) * 1000 < milliseconds);
        return ::testing::AssertionFailure() << what << " not shown: " << why;
    }

    // The store row on line 25 of the contributors' picture, read off the
    // label of that line ("C0123"); -1 when it shows none.
    int ShownBottomRow() {
        XCapture cap = Capture();
        if (cap.width == 0) return -1;
        std::vector<std::uint8_t> frame(VgaFrameBytes);
        if (!CellShows(cap, 1, 25, 'C', 0x0C, frame)) return -1;
        int n = 0;
        for (int column = 2; column <= 5; ++column) {
            int digit = -1;
            for (int d = 0; d <= 9 && digit < 0; ++d) {
                if (CellShows(cap, column, 25, static_cast<std::uint8_t>('0' + d), 0x0C, frame))
                    digit = d;
            }
            if (digit < 0) return -1;
            n = n * 10 + digit;
        }
        return n;
    }

    // Waits until the bottom row stops changing for `quiet` ms; returns it.
    int SettledBottomRow(int quiet = 400) {
        int last = ShownBottomRow();
        auto since = Clock::now();
        const auto start = Clock::now();
        while (SecondsSince(start) < 10) {
            Sleep(30);
            const int now = ShownBottomRow();
            if (now != last) {
                last = now;
                since = Clock::now();
            } else if (SecondsSince(since) * 1000 >= quiet) {
                break;
            }
        }
        return last;
    }

    void Keys(const std::string& arguments) {
        ASSERT_TRUE(XDoTool(server, arguments)) << arguments;
    }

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
        ResizeXWindow(server, program, w, h);
        const auto start = Clock::now();
        while (Capture().width != w && SecondsSince(start) < 5) Sleep(20);
        ASSERT_TRUE(Shows(MainMenu(2), "menu in a resized window")) << w << "x" << h;
    }
}

TEST_F(WindowTest, ArticleScrollsLineByLine) {
    ASSERT_TRUE(Shows(MainMenu(1), "main menu"));
    Keys("key Return");
    ASSERT_TRUE(Shows(Reader("Editorial", "Ferrowind", 30, 18), "the editorial's first page"));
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
    while (SecondsSince(start) < 5) {
        const int b = ShownBottomRow();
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
    EXPECT_LE(settled, last + 15) << "it went on after the key came up";
    Sleep(500);
    EXPECT_EQ(ShownBottomRow(), settled);
    ASSERT_TRUE(Shows(View('C', 400, settled), "the picture where it stopped"));
}

TEST_F(WindowTest, SingleTapMovesOneLineAndATimedHoldMovesWithItsLength) {
    OpenContributors();
    Keys("key Down");
    ASSERT_TRUE(Shows(View('C', 400, 26), "one line down"));
    Sleep(400);
    ASSERT_TRUE(Shows(View('C', 400, 26), "still one line down", 100));
    Keys("key Down");
    ASSERT_TRUE(Shows(View('C', 400, 27), "two lines down"));

    // Held for half a second: about 35 lines, one a frame.
    Keys("keydown Down sleep 0.5 keyup Down");
    const int after = SettledBottomRow();
    EXPECT_GE(after, 27 + 15);
    EXPECT_LE(after, 27 + 45);
}

TEST_F(WindowTest, EscHeldDoesNotCloseUntilItComesUp) {
    OpenContributors();
    Keys("keydown Escape");
    Sleep(700);
    ASSERT_TRUE(Shows(View('C', 400, 25), "the picture while Esc is held", 100));
    Keys("keyup Escape");
    ASSERT_TRUE(Shows(MainMenu(2), "the menu after Esc came up"));
}

TEST_F(WindowTest, F3SwitchesBrightBackgroundsAndF4CyclesGreyPlainColour) {
    OpenContributors();
    Keys("key F3");
    Expected bright = View('C', 400, 25);
    bright.blinking = false;
    ASSERT_TRUE(Shows(bright, "bright backgrounds"));
    Keys("key F3");
    ASSERT_TRUE(Shows(View('C', 400, 25), "blinking again"));
    Keys("key F4");
    Expected grey = View('C', 400, 25);
    grey.Grey();
    ASSERT_TRUE(Shows(grey, "grey"));
    Keys("key F4");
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
    while (ShownBottomRow() <= 30 && SecondsSince(start) < 5) {
    }
    TakeXFocusAway(server);
    const int stopped = SettledBottomRow();
    EXPECT_GT(stopped, 30);
    Sleep(300);
    EXPECT_EQ(ShownBottomRow(), stopped) << "scrolling on without the keyboard";
    Keys("keyup Down");
    GiveXFocusBack(server, program);
    Sleep(300);
    EXPECT_EQ(ShownBottomRow(), stopped);
}

TEST_F(WindowTest, ClosingTheWindowEndsTheMagazineAsEscOnTheMenuDoes) {
    ASSERT_TRUE(Shows(MainMenu(1), "main menu"));
    CloseXWindow(server, program);
    ASSERT_TRUE(XProgramEnded(program, 10000));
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
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".stderr", "DaANSI", "tvn.dat"}));
}

TEST_F(WindowTest, CtrlCIsCtrlBreak) {
    ASSERT_TRUE(Shows(MainMenu(1), "main menu"));
    Keys("key ctrl+c");
    ASSERT_TRUE(XProgramEnded(program, 10000));
    ASSERT_TRUE(WIFEXITED(program.exitStatus));
    EXPECT_EQ(WEXITSTATUS(program.exitStatus), 255);
}

}  // namespace
