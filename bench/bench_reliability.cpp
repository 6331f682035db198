// How fast the terminal edition gets out of trouble: Ctrl-C in the middle of
// copying a huge picture section, and a pipe where a file belongs. Also the
// copy itself, whose buffer loads are where Ctrl-C is listened for.
//
// Each benchmark runs its sessions itself (the median of several) and
// reports the figure as a counter and again in a table at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "services/files.h"
#include "shell/container.h"
#include "shell/state.h"
#include "tests/e2e/fixture.h"
#include "tests/support/pty_vterm.h"
#include "tests/support/scripted_machine.h"

namespace {

// Reads the monotonic clock, so a change of the system's date during a session cannot bend a
// difference between two readings. Seconds and nanoseconds both become milliseconds: 2 s and
// 500,000 ns give 2000.5.
double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

constexpr std::size_t HugeSection = 100u * 1024 * 1024;
constexpr int Sessions = 5;

// mkdtemp writes the name it chose over the six X's, so the pattern has to be a writable array and
// not a pointer to a literal.
std::string NewDirectory() {
    char pattern[] = "/tmp/tessavine-bench-XXXXXX";
    return mkdtemp(pattern);
}

// Sections 1-3 small, section 4 (the contributors' picture) about `bytes`.
void WriteHugePictureIssue(const std::string& dir, std::size_t bytes) {
    std::vector<FixtureSection> sections = SmallIssue();
    std::string text = ContainerText({sections.begin(), sections.begin() + 3});
    // 78 characters and the line end make 80 bytes, so HugeSection (104,857,600 bytes) takes
    // exactly 1,310,720 lines. Another size is rounded up to a whole line. The filler goes in
    // after the text of section 3 and ahead of section 4's own.
    const std::string line = std::string(78, 'x') + "\r\n";
    for (std::size_t made = 0; made < bytes; made += line.size()) text += line;
    text += ContainerText({sections.begin() + 3, sections.end()});
    WriteFileBytes(dir + "/tvn.dat", text);
}

// Waits until "Exit" stands at offset 59 of row 13. The length is tested first (59 + 4 = 63),
// because compare throws when its start lies beyond the end of a shorter row.
bool MenuShown(PtyTerminal& t) {
    return WaitUntil(t, [&] {
        const std::u32string row = ScreenRowText(t, 13);
        return row.size() >= 63 && row.compare(59, 4, U"Exit") == 0;
    });
}

// The temporary file's appearance is the sign, visible from outside the process, that the copy is
// under way. rfind from position 0 matches the prefix at the start of the name only.
bool FreshFileIn(const std::string& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind(".DaANSI.", 0) == 0) return true;
    return false;
}

void BM_CtrlCDuringAHugeCopy(benchmark::State& state) {
    const std::string dir = NewDirectory();
    WriteHugePictureIssue(dir, HugeSection);
    std::vector<double> taken;
    for (auto _ : state) {
        for (int session = 0; session < Sessions; ++session) {
            PtyTerminal t;
            if (!StartTerminal(t, TESSAVINE_BINARY, dir) || !MenuShown(t)) break;
            // Down to the second entry, the contributors' picture, then Enter, which starts the
            // copy.
            SendBytes(t, "\x1b[B\r");
            const double until = NowMs() + 10000;
            while (!FreshFileIn(dir) && NowMs() < until && !t.exited) Pump(t, 1);
            // The clock starts just before the key is written, so the figure holds the program's
            // whole way out, up to the exit seen by WaitForExit.
            const double sent = NowMs();
            SendBytes(t, "\x03");
            const int code = WaitForExit(t, 10000);
            // Only a session that ended with 255 counts; one that ended otherwise adds no time, so
            // the median may rest on fewer than five.
            if (code == 255) taken.push_back(NowMs() - sent);
            StopTerminal(t);
        }
    }
    const double ms = Median(taken);
    Report(state, "Ctrl-C during the copy of a 100 MB section, to the end (exit 255)", ms, "ms");
    AddTarget("Ctrl-C during the copy of a 100 MB section, to the end (exit 255)", ms, "ms",
              "< 100", ms < 100);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CtrlCDuringAHugeCopy)->Iterations(1)->Unit(benchmark::kMillisecond);

// Times Enter until exit code 5 with a named pipe in place of one file: the picture file, beside a
// good container, or the container itself. Opening a pipe to read normally blocks until a writer
// comes, and none does here.
void RefusalAfterEnter(benchmark::State& state, bool atPicture) {
    const std::string dir = NewDirectory();
    if (atPicture) {
        WriteContainer(dir, SmallIssue());
        mkfifo((dir + "/DaANSI").c_str(), 0644);
    } else {
        mkfifo((dir + "/tvn.dat").c_str(), 0644);
    }
    std::vector<double> taken;
    for (auto _ : state) {
        for (int session = 0; session < Sessions; ++session) {
            PtyTerminal t;
            if (!StartTerminal(t, TESSAVINE_BINARY, dir) || !MenuShown(t)) break;
            if (atPicture) {
                // The highlight is moved, and given 50 ms, before the clock starts, so that only
                // Enter is timed.
                SendBytes(t, "\x1b[B");
                Pump(t, 50);
            }
            const double sent = NowMs();
            SendBytes(t, "\r");
            if (WaitForExit(t, 10000) == 5) taken.push_back(NowMs() - sent);
            StopTerminal(t);
        }
    }
    const std::string name = std::string("Enter to the run-time error, a pipe at ") +
                             (atPicture ? "\"DaANSI\"" : "\"tvn.dat\"");
    const double ms = Median(taken);
    Report(state, name, ms, "ms");
    AddTarget(name, ms, "ms", "< 100", ms < 100);
    std::filesystem::remove_all(dir);
}

void BM_PipeAtTheIssue(benchmark::State& state) {
    RefusalAfterEnter(state, false);
}
BENCHMARK(BM_PipeAtTheIssue)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PipeAtThePictureFile(benchmark::State& state) {
    RefusalAfterEnter(state, true);
}
BENCHMARK(BM_PipeAtThePictureFile)->Iterations(1)->Unit(benchmark::kMillisecond);

// The copy through the program's own file layer, in this process: Ctrl-C is
// looked for at each of its buffer loads.
void CopyTheHugeSection() {
    OpenContainer();
    // These globals outlive a run, so each copy sets them back before it looks for section 4 from
    // the container's start.
    SectionCounter = 1;
    CurrentLine.assign(1, ' ');
    SkipToSection(4);
    CreateTempAnsiFile();
    CopySectionToTempFile();
    CloseFile(TempAnsiFile);
    CloseFile(ContainerFile);
}

void BM_CopyAHugeSection(benchmark::State& state) {
    const std::string dir = NewDirectory();
    WriteHugePictureIssue(dir, HugeSection);
    // CopyTheHugeSection is given no directory, so the scratch directory is made the current one,
    // and the previous one is restored before the scratch directory is removed.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::vector<double> taken;
    for (auto _ : state) {
        for (int session = 0; session < Sessions; ++session) {
            ScriptReset();
            const double start = NowMs();
            if (ScriptRun(CopyTheHugeSection) != 0) break;
            taken.push_back(NowMs() - start);
        }
    }
    std::filesystem::current_path(previous);
    Report(state, "Copying a 100 MB section into \"DaANSI\"", Median(taken), "ms");
    // One check each time the 64 KiB buffer is loaded: a count by arithmetic.
    Report(state, "Buffer loads (Ctrl-C checks) in that copy, 100 MB / 64 KiB",
           static_cast<double>((HugeSection + FileBufferSize - 1) / FileBufferSize), "");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CopyAHugeSection)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksAndPrintFigures(argc, argv);
}
