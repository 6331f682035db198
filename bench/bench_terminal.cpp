// The terminal edition measured from the outside: the program runs on a
// pseudo-terminal, its output goes through a real terminal emulator, and the
// figures are what a user's terminal would see and what the process costs.
//
// Each benchmark is one session of the program, so each runs once; the
// figures are reported as counters and again as a table at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "ansi/interpreter.h"
#include "ansi/rowstore.h"
#include "ansi/state.h"
#include "bench/figures.h"
#include "bench/realistic.h"
#include "tests/e2e/fixture.h"
#include "tests/support/pty_vterm.h"

namespace {

const char* const MenuDown = "\x1b[B";
constexpr int MainMenuRow[11] = {0, 1, 2, 4, 6, 7, 8, 9, 10, 12, 13};

// Keys once the viewer has pushed the protocol's flags: press, release.
const char* const KittyDown = "\x1b[B\x1b[1;1:3B";
const char* const KittyUp = "\x1b[A\x1b[1;1:3A";
const char* const KittyHome = "\x1b[H\x1b[1;1:3H";
const char* const KittyEnd = "\x1b[F\x1b[1;1:3F";
const char* const KittyF3 = "\x1b[13~\x1b[13;1:3~";
const char* const KittyEsc = "\x1b[27u\x1b[27;1:3u";

// One run of the program in a scratch directory of its own.
class Session {
  public:
    explicit Session(const std::vector<FixtureSection>& sections) {
        char pattern[] = "/tmp/tessavine-bench-XXXXXX";
        if (mkdtemp(pattern) != nullptr) dir_ = pattern;
        containerBytes_ = ContainerText(sections).size();
        ready_ = !dir_.empty() && WriteContainer(dir_, sections);
    }
    ~Session() {
        StopTerminal(term);
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Start(bool kitty) {
        return ready_ && StartTerminal(term, TESSAVINE_BINARY, dir_, 25, 80, kitty);
    }
    std::size_t ContainerBytes() const { return containerBytes_; }
    const std::string& Dir() const { return dir_; }

    // The main menu with `entry` lit (white), every label drawn.
    bool MenuShows(int entry, int milliseconds = 10000) {
        return WaitUntil(
            term,
            [&] {
                if (ScreenRowText(term, 13).substr(59, 4) != U"Exit") return false;
                for (int e = 1; e <= 10; ++e) {
                    bool white = ScreenForeground(term, 60, MainMenuRow[e]) == 0xFFFFFF;
                    if (white != (e == entry)) return false;
                }
                return true;
            },
            milliseconds);
    }

    bool MoveHighlight(int from, int to) {
        for (int e = from; e < to; ++e) SendBytes(term, MenuDown);
        return MenuShows(to);
    }

    bool PictureAt(char tag, int bottom, int milliseconds = 10000) {
        return WaitUntil(
            term, [&] { return ShownBottomRow(term, tag) == bottom; }, milliseconds);
    }

    // Bytes the program writes for keys that end with the screen in the
    // state `done` tells, once it has stopped writing.
    template <typename Done>
    double BytesFor(const std::string& keys, Done done, int quietMs = 80) {
        std::size_t before = TerminalBytesWritten(term);
        SendBytes(term, keys);
        if (!WaitUntil(term, done, 10000)) return -1;
        Settle(term, quietMs);
        return static_cast<double>(TerminalBytesWritten(term) - before);
    }

    PtyTerminal term;

  private:
    std::string dir_;
    std::size_t containerBytes_ = 0;
    bool ready_ = false;
};

// Sections 1 to `count` of about `total` bytes together, ahead of what is
// read, so that the section read lies at the container's end.
void MakeLeadingSectionsHuge(std::vector<FixtureSection>& sections, int count, std::size_t total) {
    for (int n = 1; n <= count; ++n)
        sections[static_cast<std::size_t>(n - 1)] = FillerSection(n, total / count);
}

constexpr std::size_t TwoMegabytes = 2 * 1024 * 1024;
constexpr int TallPictureRows = 1499;  // and the separator's row: 1500 store rows

// ---- The menu ---------------------------------------------------------------

void BM_MenuFrames(benchmark::State& state) {
    for (auto _ : state) {
        Session s(SmallIssue());
        if (!s.Start(false) || !s.MenuShows(1)) {
            state.SkipWithError("the menu did not come up");
            break;
        }
        Settle(s.term, 300);
        Report(state, "menu_first_frame_bytes", static_cast<double>(TerminalBytesWritten(s.term)),
               "bytes");
        std::vector<double> moves;
        for (int e = 2; e <= 10; ++e) {
            double bytes = s.BytesFor(MenuDown, [&] { return s.MenuShows(e, 0); });
            if (bytes < 0) {
                state.SkipWithError("the highlight did not move");
                break;
            }
            moves.push_back(bytes);
        }
        Report(state, "menu_highlight_move_bytes", Median(moves), "bytes");
    }
}
BENCHMARK(BM_MenuFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MenuIdle(benchmark::State& state) {
    for (auto _ : state) {
        Session s(SmallIssue());
        if (!s.Start(false) || !s.MenuShows(1)) {
            state.SkipWithError("the menu did not come up");
            break;
        }
        Settle(s.term, 300);
        double cpu = ChildCpuSecondsFine(s.term);
        std::size_t bytes = TerminalBytesWritten(s.term);
        Pump(s.term, 5000);
        Report(state, "menu_idle_cpu_ms_in_5s", (ChildCpuSecondsFine(s.term) - cpu) * 1000, "ms");
        Report(state, "menu_idle_bytes_in_5s",
               static_cast<double>(TerminalBytesWritten(s.term) - bytes), "bytes");
    }
}
BENCHMARK(BM_MenuIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

// The peak of the child's resident memory, from /proc (kB).
double PeakResidentKb(const PtyTerminal& t) {
    std::ifstream in("/proc/" + std::to_string(t.pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6));
    return -1;
}

// The menu's frame once the window is huge, in a terminal that does not
// fill erased cells with the background (GNU screen's TERM) and in one that
// does. Only the program is told the size: the emulator stays 80 x 25.
void BM_HugeWindow(benchmark::State& state) {
    for (auto _ : state) {
        for (const char* term : {"screen", "xterm-256color"}) {
            const std::string kind = std::string(term) == "screen" ? "no_erase" : "erase";
            for (unsigned short side : {10000, 30000}) {
                Session s(SmallIssue());
                s.term.environment = {std::string("TERM=") + term, "COLORTERM"};
                if (!s.Start(false) || !s.MenuShows(1)) {
                    state.SkipWithError("the menu did not come up");
                    return;
                }
                Settle(s.term, 300);
                const std::size_t before = TerminalBytesWritten(s.term);
                const double peak = PeakResidentKb(s.term);
                winsize ws{};
                ws.ws_row = side;
                ws.ws_col = side;
                ioctl(s.term.master, TIOCSWINSZ, &ws);
                Settle(s.term, 300, 20000);
                const std::string size = std::to_string(side);
                Report(state, "huge_window_" + kind + "_" + size + "_frame_bytes",
                       static_cast<double>(TerminalBytesWritten(s.term) - before), "bytes");
                Report(state, "huge_window_" + kind + "_" + size + "_peak_memory_growth",
                       PeakResidentKb(s.term) - peak, "kB");
            }
        }
    }
}
BENCHMARK(BM_HugeWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- The reader ---------------------------------------------------------------

void BM_ReaderScrollStep(benchmark::State& state) {
    FixtureSizes sizes;
    sizes.articleLines[5] = 100;
    for (auto _ : state) {
        Session s(SmallIssue(sizes));
        if (!s.Start(false) || !s.MoveHighlight(1, 3)) {
            state.SkipWithError("the menu did not come up");
            break;
        }
        SendBytes(s.term, "\r");
        // Line n of the article on window row 18 (screen row 19).
        auto lineOnRow18 = [&](int n) {
            return [&s, n] {
                return ScreenRowUtf8(s.term, 19)
                           .compare(0, 16, ArticleLineText("Quabbe", n), 0, 16) == 0;
            };
        };
        if (!WaitUntil(s.term, lineOnRow18(18), 10000)) {
            state.SkipWithError("the article did not open");
            break;
        }
        Settle(s.term, 200);
        std::vector<double> down, up;
        for (int n = 19; n <= 38; ++n) down.push_back(s.BytesFor("\x1b[B", lineOnRow18(n)));
        for (int n = 37; n >= 18; --n) up.push_back(s.BytesFor("\x1b[A", lineOnRow18(n)));
        Report(state, "reader_line_down_bytes", Median(down), "bytes");
        Report(state, "reader_line_up_bytes", Median(up), "bytes");
    }
}
BENCHMARK(BM_ReaderScrollStep)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReaderOpenAtEndOf2MB(benchmark::State& state) {
    std::vector<FixtureSection> sections = SmallIssue();
    MakeLeadingSectionsHuge(sections, 9, TwoMegabytes);  // section 10, entry 8, comes last
    for (auto _ : state) {
        Session s(sections);
        Report(state, "reader_container_bytes", static_cast<double>(s.ContainerBytes()), "bytes");
        if (!s.Start(false) || !s.MoveHighlight(1, 8)) {
            state.SkipWithError("the menu did not come up");
            break;
        }
        Settle(s.term, 200);
        std::vector<double> times;
        for (int run = 0; run < 5; ++run) {
            double t0 = NowSeconds();
            SendBytes(s.term, "\r");
            bool shown = WaitUntil(
                s.term,
                [&] {
                    return ScreenRowUtf8(s.term, 19)
                                   .compare(0, 16, ArticleLineText("Nqr", 18), 0, 16) == 0 &&
                           ScreenRowUtf8(s.term, 23).find("Ferrowind and Quistel") !=
                               std::string::npos;
                },
                10000);
            if (!shown) {
                state.SkipWithError("the article did not open");
                break;
            }
            times.push_back((NowSeconds() - t0) * 1000);
            SendBytes(s.term, "\x1b");
            if (!s.MenuShows(8)) {
                state.SkipWithError("the menu did not come back");
                break;
            }
            Settle(s.term, 100);
        }
        Report(state, "reader_open_at_end_of_2MB_ms", Median(times), "ms");
    }
}
BENCHMARK(BM_ReaderOpenAtEndOf2MB)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- The viewer ----------------------------------------------------------------

// The contributors' picture, 1500 store rows tall, after about 2 MB (or
// `bytes`) of other sections.
std::vector<FixtureSection> TallPictureIssue(std::size_t bytes = TwoMegabytes) {
    FixtureSizes sizes;
    sizes.contributorsRows = TallPictureRows;
    std::vector<FixtureSection> sections = SmallIssue(sizes);
    MakeLeadingSectionsHuge(sections, 3, bytes);
    return sections;
}

// Opens the picture from the main menu; the time from Enter until its first
// screen is complete, in milliseconds, or -1.
double OpenTallPicture(Session& s) {
    double t0 = NowSeconds();
    SendBytes(s.term, "\r");
    if (!s.PictureAt(ContributorsTag, 25)) return -1;
    return (NowSeconds() - t0) * 1000;
}

bool StartInTallPicture(benchmark::State& state, Session& s) {
    if (!s.Start(true) || !s.MoveHighlight(1, 2)) {
        state.SkipWithError("the menu did not come up");
        return false;
    }
    if (OpenTallPicture(s) < 0) {
        state.SkipWithError("the picture did not open");
        return false;
    }
    Settle(s.term, 200);
    return true;
}

// The busy 1500-row picture as the fifth pick, at the end of a container of
// the issue's own sections repeated to 2, 12 and 25 MB: Enter in the picks
// menu until the picture's first screen is complete, beside the least that
// reading the container for its last section can cost.
struct ExpectedScreen {
    // Per cell of rows 1-25, the glyph the terminal must show, or 0 where
    // it may show another (an unwritten cell; a block or a cell in one
    // colour, which a terminal may be sent as a space).
    std::vector<char32_t> glyphs;
};

ExpectedScreen FirstScreenOf(const FixtureSection& picture) {
    ResetAnsiEngine();
    BeginPicture();
    for (const std::string& line : picture) InterpretAnsiLine(line);
    InterpretAnsiLine("\xF8");  // the copy's separator line
    ExpectedScreen screen;
    for (int r = 1; r <= 25; ++r) {
        const std::uint8_t* row = ReadRow(r);
        for (int c = 0; c < 80; ++c) {
            const std::uint8_t ch = row[2 * c], attr = row[2 * c + 1];
            const bool oneColour = (attr & 0x0F) == ((attr >> 4) & 0x07);
            const bool letter =
                std::string_view("oO.:#").find(static_cast<char>(ch)) != std::string_view::npos;
            screen.glyphs.push_back(letter && !oneColour ? Cp437Glyph(ch) : 0);
        }
    }
    ResetAnsiEngine();
    return screen;
}

bool ShowsScreen(PtyTerminal& t, const ExpectedScreen& screen) {
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            const char32_t want = screen.glyphs[static_cast<std::size_t>((r - 1) * 80 + c - 1)];
            if (want != 0 && ScreenChar(t, c, r) != want) return false;
        }
    return true;
}

void BM_PictureOpenAtEnd(benchmark::State& state) {
    const int megabytes = static_cast<int>(state.range(0));
    const std::string mb = std::to_string(megabytes) + "MB";
    const std::vector<FixtureSection> issue = IssueSections();
    if (issue.size() != 15) {
        state.SkipWithError("issue/tvn.dat not found");
        return;
    }
    const FixtureSection busy = BusyPicture(1500);
    const ExpectedScreen first = FirstScreenOf(busy);
    const std::vector<FixtureSection> sections =
        RealisticContainer(issue, static_cast<std::size_t>(megabytes) << 20, busy);
    for (auto _ : state) {
        Session s(sections);
        Report(state, "picture_container_" + mb + "_bytes", static_cast<double>(s.ContainerBytes()),
               "bytes");
        if (!s.Start(true) || !s.MoveHighlight(1, 9)) {
            state.SkipWithError("the menu did not come up");
            break;
        }
        SendBytes(s.term, "\r");
        Settle(s.term, 300);
        for (int e = 1; e < 5; ++e) SendBytes(s.term, MenuDown);
        Settle(s.term, 200);
        std::vector<double> times, floors;
        for (int run = 0; run < 7; ++run) {
            floors.push_back(ScanFloorMs((s.Dir() + "/tvn.dat").c_str()));
            double t0 = NowSeconds();
            SendBytes(s.term, "\r");
            if (!WaitUntil(
                    s.term, [&] { return ShowsScreen(s.term, first); }, 10000)) {
                state.SkipWithError("the picture did not open");
                break;
            }
            times.push_back((NowSeconds() - t0) * 1000);
            SendBytes(s.term, KittyEsc);
            if (!WaitUntil(
                    s.term, [&] { return !ShowsScreen(s.term, first); }, 10000)) {
                state.SkipWithError("the picks menu did not come back");
                break;
            }
            Settle(s.term, 150);
        }
        if (times.empty()) break;
        const double ms = Median(times), floor = Median(floors);
        Report(state, "scan_floor_" + mb + "_ms", floor, "ms");
        const std::string name = "enter_to_first_frame_busy_1500_rows_at_end_of_" + mb + "_ms";
        if (megabytes == 2) {
            AddTarget(name, ms, "ms", "<= 3", ms <= 3);
        } else if (megabytes == 25) {
            AddTarget(name, ms, "ms", "<= 8", ms <= 8);
            AddTarget(name + "_over_scan_floor", ms / floor, "times", "<= 2.5", ms / floor <= 2.5);
        } else {
            AddFigure(name, ms, "ms");
        }
    }
}
BENCHMARK(BM_PictureOpenAtEnd)
    ->Arg(2)
    ->Arg(12)
    ->Arg(25)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_PictureStepBytes(benchmark::State& state) {
    std::vector<FixtureSection> sections = TallPictureIssue();
    for (auto _ : state) {
        Session s(sections);
        if (!StartInTallPicture(state, s)) break;
        // Bright backgrounds: nothing blinks, so only the steps write.
        SendBytes(s.term, KittyF3);
        Settle(s.term, 300);
        auto at = [&](int bottom) {
            return [&s, bottom] { return ShownBottomRow(s.term, 'C') == bottom; };
        };
        std::vector<double> down, up;
        for (int b = 26; b <= 45; ++b) down.push_back(s.BytesFor(KittyDown, at(b)));
        for (int b = 44; b >= 25; --b) up.push_back(s.BytesFor(KittyUp, at(b)));
        Report(state, "picture_line_down_bytes", Median(down), "bytes");
        Report(state, "picture_line_up_bytes", Median(up), "bytes");
        Report(state, "picture_end_bytes", s.BytesFor(KittyEnd, at(1500)), "bytes");
        Report(state, "picture_home_bytes", s.BytesFor(KittyHome, at(25)), "bytes");
    }
}
BENCHMARK(BM_PictureStepBytes)->Iterations(1)->Unit(benchmark::kMillisecond);

// Down held for about two seconds, with the press, a repeat every 33 ms
// and the release: one step per retrace is 70.09 a second.
void BM_PictureHeldDown(benchmark::State& state) {
    std::vector<FixtureSection> sections = TallPictureIssue();
    for (auto _ : state) {
        Session s(sections);
        if (!StartInTallPicture(state, s)) break;
        double firstAt = 0, lastAt = 0;
        int first = 25, last = 25;
        auto watch = [&] {
            int b = ShownBottomRow(s.term, 'C');
            if (b <= last) return;
            double now = NowSeconds();
            if (first == 25) {
                first = b;
                firstAt = now;
            }
            last = b;
            lastAt = now;
        };
        SendBytes(s.term, "\x1b[B");
        double start = NowSeconds();
        double nextRepeat = start + 0.5;  // the autorepeat's delay, then its rate
        while (NowSeconds() - start < 2.0) {
            Pump(s.term, 2);
            watch();
            if (NowSeconds() >= nextRepeat) {
                SendBytes(s.term, "\x1b[1;1:2B");
                nextRepeat += 0.033;
            }
        }
        SendBytes(s.term, "\x1b[1;1:3B");
        double released = NowSeconds();
        while (NowSeconds() - released < 0.3) {
            Pump(s.term, 2);
            watch();
        }
        double span = lastAt - firstAt;
        int steps = last - 25;
        double rate = span > 0 ? (last - first) / span : 0;
        double frames = span * 70.0866 + 1;
        Report(state, "held_down_steps", steps, "steps");
        Report(state, "held_down_steps_per_second", rate, "1/s");
        Report(state, "held_down_frames_without_step", std::max(0.0, frames - (last - first + 1)),
               "frames");
    }
}
BENCHMARK(BM_PictureHeldDown)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PictureIdle(benchmark::State& state) {
    std::vector<FixtureSection> sections = TallPictureIssue();
    for (auto _ : state) {
        Session s(sections);
        if (!StartInTallPicture(state, s)) break;
        double cpu = ChildCpuSecondsFine(s.term);
        std::size_t bytes = TerminalBytesWritten(s.term);
        Pump(s.term, 5000);
        Report(state, "picture_idle_cpu_ms_in_5s", (ChildCpuSecondsFine(s.term) - cpu) * 1000,
               "ms");
        Report(state, "picture_idle_blink_bytes_per_second",
               static_cast<double>(TerminalBytesWritten(s.term) - bytes) / 5, "bytes/s");
    }
}
BENCHMARK(BM_PictureIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- Bytes against their lower bound, on real content -------------------------

// What a terminal shows, cell by cell, as far as it can be seen: a cell of
// one colour only (a blank, a full block, a glyph in its own background) is
// that colour, whatever its glyph and foreground.
struct SeenCell {
    char32_t glyph;  // U' ' for a cell of one colour
    std::uint32_t fg;
    std::uint32_t bg;
    bool operator==(const SeenCell& o) const {
        return glyph == o.glyph && bg == o.bg && (glyph == U' ' || fg == o.fg);
    }
};
using Snapshot = std::vector<SeenCell>;  // 25 x 80, row-major

Snapshot TakeSnapshot(PtyTerminal& t) {
    Snapshot snap;
    snap.reserve(25 * 80);
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            char32_t g = ScreenChar(t, c, r);
            std::uint32_t fg = ScreenForeground(t, c, r), bg = ScreenBackground(t, c, r);
            if (g == U'\u2588') {
                g = U' ';
                bg = fg;
            } else if (g == U'\u00A0' || fg == bg) {
                g = U' ';
            }
            snap.push_back({g, fg, bg});
        }
    return snap;
}

int DecimalLength(unsigned n) {
    return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

// Parameters of a 24-bit colour: "38;2;r;g;b".
int RgbParamLength(std::uint32_t rgb) {
    return 5 + DecimalLength((rgb >> 16) & 0xFF) + DecimalLength((rgb >> 8) & 0xFF) +
           DecimalLength(rgb & 0xFF) + 2;
}

int Utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The fewest bytes that bring a terminal from `shown` to `want` without a
// scroll, counted generously: a byte a glyph (its UTF-8), each colour change
// in one SGR, the first cell's colours free (the pen may happen to hold
// them), a jump within a row as the cheaper of rewriting the gap and three
// bytes, one byte to reach another row, and a row's trailing run of one
// colour as an erase (3 bytes) where that is cheaper.
double ChangedCellsBound(const Snapshot& shown, const Snapshot& want) {
    double bytes = 0;
    bool first = true;
    std::uint32_t penFg = 0, penBg = 0;
    int lastRow = -1, lastColumn = -1;
    for (int r = 0; r < 25; ++r) {
        const SeenCell* w = &want[static_cast<std::size_t>(r * 80)];
        const SeenCell* s = &shown[static_cast<std::size_t>(r * 80)];
        int trail = 80;
        while (trail > 0 && w[trail - 1].glyph == U' ' && w[trail - 1].bg == w[79].bg) --trail;
        for (int c = 0; c < 80; ++c) {
            if (s[c] == w[c]) continue;
            if (lastRow != r) {
                if (!first) bytes += 1;
            } else if (c != lastColumn + 1) {
                bytes += std::min(c - lastColumn - 1, 3);
            }
            bool toEnd = c >= trail;
            bool fgChange = !first && w[c].glyph != U' ' && w[c].fg != penFg;
            bool bgChange = !first && w[c].bg != penBg;
            if (fgChange || bgChange)
                bytes += 3 + (fgChange ? RgbParamLength(w[c].fg) : 0) +
                         (bgChange ? RgbParamLength(w[c].bg) : 0) + (fgChange && bgChange ? 1 : 0);
            if (first || w[c].glyph != U' ') penFg = w[c].fg;
            penBg = w[c].bg;
            first = false;
            if (toEnd) {
                int changed = 0;
                for (int k = c; k < 80; ++k) changed += s[k] == w[k] ? 0 : 1;
                bytes += std::min(changed, 3);
                lastRow = r;
                lastColumn = 79;
                break;
            }
            bytes += Utf8Length(w[c].glyph);
            lastRow = r;
            lastColumn = c;
        }
    }
    return bytes;
}

// The lower bound of a step: the cheaper of no scroll and one scroll of the
// region (rows top-bottom) by 1-3 lines either way ("ESC[S", "ESC[2T", ...:
// 3-4 bytes, the margins already set), plus the changed cells.
double StepLowerBound(const Snapshot& before, const Snapshot& after, int top, int bottom) {
    double best = ChangedCellsBound(before, after);
    for (int lines = 1; lines <= 3; ++lines) {
        for (int dir : {1, -1}) {
            Snapshot moved = before;
            for (int r = top; r <= bottom; ++r) {
                int from = r + dir * lines;
                for (int c = 0; c < 80; ++c) {
                    SeenCell cell =
                        from >= top && from <= bottom
                            ? before[static_cast<std::size_t>((from - 1) * 80 + c)]
                            : SeenCell{U' ', 0,
                                       after[static_cast<std::size_t>((r - 1) * 80 + 79)].bg};
                    moved[static_cast<std::size_t>((r - 1) * 80 + c)] = cell;
                }
            }
            best = std::min(best, (lines > 1 ? 4.0 : 3.0) + ChangedCellsBound(moved, after));
        }
    }
    return best;
}

struct StepFigures {
    std::vector<double> bytes;
    std::vector<double> bounds;
};

// Sends `keys` and waits for the screen to settle; false when nothing was
// written (the step had nothing to do: an end was reached).
bool MeasuredStep(PtyTerminal& term, const std::string& keys, int top, int bottom,
                  StepFigures& figures) {
    Snapshot before = TakeSnapshot(term);
    std::size_t start = TerminalBytesWritten(term);
    SendBytes(term, keys);
    if (!WaitUntil(
            term, [&] { return TerminalBytesWritten(term) > start; }, 400))
        return false;
    Settle(term, 60);
    Snapshot after = TakeSnapshot(term);
    if (after == before) return false;
    figures.bytes.push_back(static_cast<double>(TerminalBytesWritten(term) - start));
    figures.bounds.push_back(StepLowerBound(before, after, top, bottom));
    return true;
}

void ReportAgainstBound(benchmark::State& state, const std::string& name,
                        const StepFigures& figures) {
    double bytes = Median(figures.bytes), bound = Median(figures.bounds);
    double totalBytes = 0, totalBound = 0;
    for (double b : figures.bytes) totalBytes += b;
    for (double b : figures.bounds) totalBound += b;
    Report(state, name + "_bytes", bytes, "bytes (median)");
    Report(state, name + "_lower_bound", bound, "bytes (median)");
    Report(state, name + "_ratio", totalBound > 0 ? totalBytes / totalBound : 0,
           "x (all steps' bytes / all bounds)");
    Report(state, name + "_steps", static_cast<double>(figures.bytes.size()), "steps");
}

// A session of the program over a data file made elsewhere.
class FileSession {
  public:
    explicit FileSession(const std::string& container) {
        char pattern[] = "/tmp/tessavine-bench-XXXXXX";
        if (mkdtemp(pattern) != nullptr) dir_ = pattern;
        std::error_code failed;
        if (!dir_.empty()) std::filesystem::copy_file(container, dir_ + "/tvn.dat", failed);
        ready_ = !dir_.empty() && !failed;
    }
    ~FileSession() {
        StopTerminal(term);
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    FileSession(const FileSession&) = delete;
    FileSession& operator=(const FileSession&) = delete;
    bool Start(bool kitty) {
        return ready_ && StartTerminal(term, TESSAVINE_BINARY, dir_, 25, 80, kitty);
    }
    bool MenuReady() {
        bool shown =
            WaitUntil(term, [&] { return ScreenRowText(term, 13).substr(59, 4) == U"Exit"; });
        Settle(term, 200);
        return shown;
    }
    PtyTerminal term;

  private:
    std::string dir_;
    bool ready_ = false;
};

const std::string RealIssue = std::string(TESSAVINE_SOURCE_DIR) + "/issue/tvn.dat";

void BM_RealMenuFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        FileSession s(RealIssue);
        // Counted the moment the frame is complete: the menu's blinking
        // cells are redrawn a quarter of a second later.
        if (!s.Start(false) || !WaitUntil(s.term, [&] {
                return ScreenRowText(s.term, 13).substr(59, 4) == U"Exit";
            })) {
            state.SkipWithError("the menu did not come up");
            break;
        }
        Settle(s.term, 50, 150);  // the rest of the frame's write
        Snapshot black(25 * 80, SeenCell{U' ', 0, 0});
        Report(state, "menu_first_frame_real_bytes",
               static_cast<double>(TerminalBytesWritten(s.term)), "bytes");
        // The clear (ESC[2J) and the changed cells, from a black screen.
        Report(state, "menu_first_frame_real_lower_bound",
               4 + ChangedCellsBound(black, TakeSnapshot(s.term)), "bytes");
    }
}
BENCHMARK(BM_RealMenuFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

// Every article of the issue, a line at a time to its end and back up.
void BM_RealReaderSteps(benchmark::State& state) {
    for (auto _ : state) {
        StepFigures down, up;
        for (int entry : {1, 3, 4, 5, 6, 7, 8}) {
            FileSession s(RealIssue);
            if (!s.Start(false) || !s.MenuReady()) {
                state.SkipWithError("the menu did not come up");
                return;
            }
            for (int e = 1; e < entry; ++e) SendBytes(s.term, MenuDown);
            Settle(s.term, 100);
            SendBytes(s.term, "\r");
            Settle(s.term, 300);
            int steps = 0;
            while (steps < 250 && MeasuredStep(s.term, "\x1b[B", 2, 20, down)) ++steps;
            while (steps-- > 0 && MeasuredStep(s.term, "\x1b[A", 2, 20, up)) {
            }
        }
        ReportAgainstBound(state, "reader_real_line_down", down);
        ReportAgainstBound(state, "reader_real_line_up", up);
    }
}
BENCHMARK(BM_RealReaderSteps)->Iterations(1)->Unit(benchmark::kMillisecond);

// Line steps through a picture already open, down to its end and back up,
// one tap (press and release) at a time, with bright backgrounds so that
// no blink redraw falls into a step.
void PictureSteps(FileSession& s, StepFigures& down, StepFigures& up, int limit) {
    SendBytes(s.term, KittyF3);
    Settle(s.term, 200);
    int steps = 0;
    while (steps < limit && MeasuredStep(s.term, KittyDown, 1, 25, down)) ++steps;
    while (steps-- > 0 && MeasuredStep(s.term, KittyUp, 1, 25, up)) {
    }
}

// The issue's own pictures: the contributors' and the five picks.
void BM_RealViewerSteps(benchmark::State& state) {
    for (auto _ : state) {
        StepFigures down, up;
        for (int picture = 0; picture <= 5; ++picture) {
            FileSession s(RealIssue);
            if (!s.Start(true) || !s.MenuReady()) {
                state.SkipWithError("the menu did not come up");
                return;
            }
            int entry = picture == 0 ? 2 : 9;
            for (int e = 1; e < entry; ++e) SendBytes(s.term, MenuDown);
            Settle(s.term, 100);
            SendBytes(s.term, "\r");
            Settle(s.term, 300);
            if (picture > 0) {
                for (int e = 1; e < picture; ++e) SendBytes(s.term, MenuDown);
                Settle(s.term, 100);
                SendBytes(s.term, "\r");
                Settle(s.term, 300);
            }
            PictureSteps(s, down, up, 200);
        }
        ReportAgainstBound(state, "viewer_real_line_down", down);
        ReportAgainstBound(state, "viewer_real_line_up", up);
    }
}
BENCHMARK(BM_RealViewerSteps)->Iterations(1)->Unit(benchmark::kMillisecond);

// A busy picture of 1500 store rows: every cell a glyph of its own in colours of
// its own, made into a data file by the issue's own builder.
std::string BusyIssue(const std::string& dir) {
    namespace fs = std::filesystem;
    const std::string issue = std::string(TESSAVINE_SOURCE_DIR) + "/issue";
    std::error_code failed;
    fs::create_directory_symlink(issue + "/articles", dir + "/articles", failed);
    fs::create_directory_symlink(issue + "/pictures", dir + "/pictures", failed);
    std::ifstream in(issue + "/sections.txt");
    std::string sections;
    for (std::string line; std::getline(in, line);) {
        if (line.find("pictures/04-") != std::string::npos) line = "4   picture  busy.art";
        sections += line + "\n";
    }
    WriteFileBytes(dir + "/sections.txt", sections);
    // Glyphs that a picture line may carry: letters, shades, blocks, lines.
    const std::u32string glyphs =
        U"abcdefghijklmnopqrstuvwxyz0123456789#%&*+=?@"
        U"\u2591\u2592\u2593\u2584\u2580\u258C\u2590\u2502\u2500\u253C";
    std::string art = "glyphs\n";
    std::string fore = "fore\n", back = "back\n";
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    const char* hex = "0123456789ABCDEF";
    for (int r = 0; r < 1499; ++r) {  // and the separator's row: 1500
        for (int c = 0; c < 80; ++c) {
            char32_t g = glyphs[next() % glyphs.size()];
            art += Utf8(g);
            int f = static_cast<int>(next() % 16), b = static_cast<int>(next() % 8);
            if (f == b) f = (f + 9) % 16;
            fore += hex[f];
            back += hex[b];
        }
        art += "\n";
        fore += "\n";
        back += "\n";
    }
    WriteFileBytes(dir + "/busy.art", art + "end\n" + fore + "end\n" + back + "end\n");
    std::string command = std::string("'") + TVNBUILD_BINARY + "' '" + dir + "/sections.txt' '" +
                          dir + "/tvn.dat' > '" + dir + "/report.txt' 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::ifstream report(dir + "/report.txt");
        std::fprintf(stderr, "%s\n",
                     std::string(std::istreambuf_iterator<char>(report), {}).c_str());
        return "";
    }
    return dir + "/tvn.dat";
}

void BM_BusyPictureSteps(benchmark::State& state) {
    for (auto _ : state) {
        char pattern[] = "/tmp/tessavine-busy-XXXXXX";
        if (mkdtemp(pattern) == nullptr) break;
        std::string dir = pattern;
        std::string container = BusyIssue(dir);
        if (container.empty()) {
            state.SkipWithError("the busy picture could not be built");
            break;
        }
        StepFigures down, up;
        {
            FileSession s(container);
            if (!s.Start(true) || !s.MenuReady()) {
                state.SkipWithError("the menu did not come up");
                break;
            }
            SendBytes(s.term, MenuDown);
            Settle(s.term, 100);
            SendBytes(s.term, "\r");
            Settle(s.term, 500);
            PictureSteps(s, down, up, 40);
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        ReportAgainstBound(state, "viewer_busy_line_down", down);
        ReportAgainstBound(state, "viewer_busy_line_up", up);
    }
}
BENCHMARK(BM_BusyPictureSteps)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksAndPrintFigures(argc, argv);
}
