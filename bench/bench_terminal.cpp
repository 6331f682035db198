// The terminal edition measured from the outside: the program runs on a
// pseudo-terminal, its output goes through a real terminal emulator, and the
// figures are what a user's terminal would see and what the process costs.
//
// Each benchmark is one session of the program, so each runs once; the
// figures are reported as counters and again as a table at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/fixture.h"
#include "tests/support/pty_vterm.h"

namespace {

struct Figure {
    std::string name;
    double value;
    std::string unit;
};

std::vector<Figure>& Figures() {
    static std::vector<Figure> figures;
    return figures;
}

void Report(benchmark::State& state, const std::string& name, double value,
            const std::string& unit) {
    state.counters[name] = value;
    Figures().push_back({name, value, unit});
}

double NowSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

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

// Containers of 2, 12 and 24 MB: the time grows with what is skipped.
void BM_PictureOpenAtEnd(benchmark::State& state) {
    const std::string mb = std::to_string(state.range(0)) + "MB";
    std::vector<FixtureSection> sections =
        TallPictureIssue(static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        Session s(sections);
        Report(state, "picture_container_" + mb + "_bytes", static_cast<double>(s.ContainerBytes()),
               "bytes");
        if (!s.Start(true) || !s.MoveHighlight(1, 2)) {
            state.SkipWithError("the menu did not come up");
            break;
        }
        Settle(s.term, 200);
        std::vector<double> times;
        for (int run = 0; run < 7; ++run) {
            double ms = OpenTallPicture(s);
            if (ms < 0) {
                state.SkipWithError("the picture did not open");
                break;
            }
            times.push_back(ms);
            SendBytes(s.term, KittyEsc);
            if (!s.MenuShows(2)) {
                state.SkipWithError("the menu did not come back");
                break;
            }
            Settle(s.term, 100);
        }
        Report(state, "picture_open_1500_rows_at_end_of_" + mb + "_ms", Median(times), "ms");
    }
}
BENCHMARK(BM_PictureOpenAtEnd)
    ->Arg(2)
    ->Arg(12)
    ->Arg(24)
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

void PrintTable() {
    if (Figures().empty()) return;
    std::size_t width = 4;
    for (const Figure& f : Figures()) width = std::max(width, f.name.size());
    std::printf("\n%-*s %14s  %s\n", static_cast<int>(width), "name", "value", "unit");
    for (const Figure& f : Figures())
        std::printf("%-*s %14.3f  %s\n", static_cast<int>(width), f.name.c_str(), f.value,
                    f.unit.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable();
    return 0;
}
