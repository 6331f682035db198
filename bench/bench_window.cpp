// The window edition's figures: the pixel screen's cost per frame, and the
// processor time the program takes on a private X server while nothing
// moves (the menu) and while a picture blinks, and the system calls it
// makes in ten seconds at the menu.
//
// The sessions run once each; the figures are reported as counters and
// again as a table at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "tests/window/expected_screen.h"

namespace {

// Nanoseconds the process has run on a processor so far.
double CpuMilliseconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = 0;
    in >> ns;
    return ns / 1e6;
}

void BM_RenderFrame(benchmark::State& state) {
    VgaDac dac;
    SetPowerOnDac(dac);
    VgaScreen s;
    s.cells = MenuBackdropImage;
    s.dac = dac;
    std::vector<std::uint8_t> frame(VgaFrameBytes);
    for (auto _ : state) {
        RenderVgaFrame(s, frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
    const auto start = std::chrono::steady_clock::now();
    const int n = 200;
    for (int i = 0; i < n; ++i) RenderVgaFrame(s, frame.data());
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    Report(state, "render_720x400_frame_ms", ms / n, "ms");
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMicrosecond);

void BM_ScaleFrame(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    std::vector<std::uint8_t> frame(VgaFrameBytes, 0x55);
    std::vector<std::uint32_t> window(static_cast<std::size_t>(w) * h);
    const WindowBox box = FitFrameBox(w, h);
    for (auto _ : state) {
        ScaleFrameIntoWindow(frame.data(), box, w, h, window.data(), w);
        benchmark::DoNotOptimize(window.data());
    }
    const auto start = std::chrono::steady_clock::now();
    const int n = 100;
    for (int i = 0; i < n; ++i) ScaleFrameIntoWindow(frame.data(), box, w, h, window.data(), w);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    Report(state, "scale_into_" + std::to_string(w) + "x" + std::to_string(h) + "_window_ms",
           ms / n, "ms");
}
BENCHMARK(BM_ScaleFrame)->Args({720, 540})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

// The program on its own X server in a scratch directory with `sections`.
struct Session {
    std::string dir;
    XServer server;
    XProgram program;
    bool ok = false;
    explicit Session(const std::vector<FixtureSection>& sections, benchmark::State& state) {
        char pattern[] = "/tmp/tessavine-vga-bench-XXXXXX";
        dir = mkdtemp(pattern);
        std::string why;
        if (!WriteContainer(dir, sections) || !StartXServer(server, &why) ||
            !StartXProgram(server, program, TESSAVINE_VGA_BINARY, dir, &why)) {
            state.SkipWithError(("no session: " + why).c_str());
            return;
        }
        ok = true;
    }
    ~Session() {
        StopXProgram(program);
        StopXServer(server);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

void Idle(benchmark::State& state, const char* name, bool openPicture) {
    for (auto _ : state) {
        Session s(SmallIssue(), state);
        if (!s.ok) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        if (openPicture) {
            XDoTool(s.server, "key Down");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            XDoTool(s.server, "key Return");
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        }
        const double before = CpuMilliseconds(s.program.pid);
        std::this_thread::sleep_for(std::chrono::seconds(5));
        Report(state, name, CpuMilliseconds(s.program.pid) - before, "ms");
    }
}

void BM_MenuIdle(benchmark::State& state) {
    Idle(state, "menu_idle_cpu_ms_in_5s", false);
}
BENCHMARK(BM_MenuIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

// System calls the process makes in `seconds`, counted by strace attached
// to it; -1 when strace is missing or may not attach.
double SystemCallsIn(pid_t pid, int seconds) {
    char pattern[] = "/tmp/tessavine-strace-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) return -1;
    close(fd);
    const std::string command = "timeout -s INT " + std::to_string(seconds) + " strace -c -f -p " +
                                std::to_string(pid) + " -o " + pattern + " 2>/dev/null";
    // timeout says 124 when it ended strace as asked, which was then attached.
    const int status = std::system(command.c_str());
    std::ifstream in(pattern);
    double calls = 0;
    bool attached = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 124;
    for (std::string line; std::getline(in, line);) {
        // "100.00    0.018464          20       920       880 total"
        if (line.size() > 6 && line.compare(line.size() - 6, 6, " total") == 0) {
            std::istringstream fields(line);
            double percent = 0, secondsSpent = 0, perCall = 0;
            fields >> percent >> secondsSpent >> perCall >> calls;
        }
    }
    std::remove(pattern);
    return attached ? calls : -1;
}

// Ten seconds at the main menu with nothing to do: the process should sleep
// through them, with no timer waking it.
void BM_MenuIdleSystemCalls(benchmark::State& state) {
    for (auto _ : state) {
        Session s(SmallIssue(), state);
        if (!s.ok) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const double calls = SystemCallsIn(s.program.pid, 10);
        if (calls < 0) {
            state.SkipWithError("strace could not attach to the program");
            break;
        }
        Report(state, "menu_idle_system_calls_in_10s", calls, "calls");
    }
}
BENCHMARK(BM_MenuIdleSystemCalls)->Iterations(1)->Unit(benchmark::kMillisecond);

// The fixture's contributors picture has blinking cells on every row.
void BM_BlinkingPictureIdle(benchmark::State& state) {
    Idle(state, "blinking_picture_cpu_ms_in_5s", true);
}
BENCHMARK(BM_BlinkingPictureIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

// Down held for 2 s in a 400-row picture: the lines scrolled a second
// (one a retrace is 70.09) and the processor time the program took.
void BM_HeldDown(benchmark::State& state) {
    FixtureSizes sizes;
    sizes.contributorsRows = 400;
    for (auto _ : state) {
        Session s(SmallIssue(sizes), state);
        if (!s.ok) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        XDoTool(s.server, "key Down");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        XDoTool(s.server, "key Return");
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        auto bottom = [&s] {
            XCapture cap;
            return CaptureXWindow(s.server, s.program, &cap) ? BottomRowShown(cap, 'C') : -1;
        };
        if (bottom() != 25) {
            state.SkipWithError("the picture did not open");
            break;
        }
        const double cpu = CpuMilliseconds(s.program.pid);
        XDoTool(s.server, "keydown Down");
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        XDoTool(s.server, "keyup Down");
        const double held =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Report(state, "held_down_lines_per_second", (bottom() - 25) / held, "lines/s");
        Report(state, "held_down_cpu_ms_in_2s", CpuMilliseconds(s.program.pid) - cpu, "ms");
    }
}
BENCHMARK(BM_HeldDown)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksAndPrintFigures(argc, argv);
}
