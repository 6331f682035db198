// The work behind opening a picture or an article, without a terminal: the
// ANSI interpreter on a picture as tall as the store allows, the loader on
// its file, and the container scans that find the last sections of a 2 MB
// issue. The program's procedures run under the scripted host.
//
// After the benchmarks proper, a table of figures measured on realistic
// content: the issue's own pictures and articles, a busy 1500-row picture and
// containers of 2, 12 and 25 MB (beside the least a scan of them can cost),
// each set against its target. The interpreter
// is measured beside libvterm's screen layer on the same bytes, in rounds that
// take turns, and the process keeps to the one processor it started on.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "ansi/interpreter.h"
#include "ansi/loader.h"
#include "ansi/rowstore.h"
#include "ansi/state.h"
#if defined(TV_HAVE_BASELINE)
#include "bench/baseline.h"
#endif
#include "bench/figures.h"
#include "bench/realistic.h"
#include "services/files.h"
#include "shell/container.h"
#include "shell/state.h"
#include "tests/e2e/fixture.h"
#include "tests/support/scripted_machine.h"

namespace {

constexpr int TallPictureRows = 1499;  // and the separator's row: 1500 store rows
constexpr std::size_t TwoMegabytes = 2 * 1024 * 1024;

// Runs in a scratch directory, the current one while it lives.
class ScratchDirectory {
  public:
    ScratchDirectory() {
        char pattern[] = "/tmp/tessavine-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        path_ = pattern;
        char* previous = getcwd(nullptr, 0);
        if (previous != nullptr) {
            previous_ = previous;
            free(previous);
        }
        ok_ = chdir(path_.c_str()) == 0;
    }
    ~ScratchDirectory() {
        if (!previous_.empty()) {
            int back = chdir(previous_.c_str());
            (void)back;  // nothing left to do about it at this point
        }
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    bool ok() const { return ok_; }

  private:
    std::string path_;
    std::string previous_;
    bool ok_ = false;
};

void ResetProgram() {
    ScriptReset();
    ResetFiles();
    ResetShell();
    ResetAnsiEngine();
}

// The picture's lines as the loader hands them over, separator last.
std::vector<std::string> TallPictureLines() {
    std::vector<std::string> lines = NumberedPicture(ContributorsTag, TallPictureRows);
    lines.push_back("\xF8");
    return lines;
}

void BM_InterpretTallPicture(benchmark::State& state) {
    const std::vector<std::string> lines = TallPictureLines();
    std::size_t bytes = 0;
    for (const std::string& line : lines) bytes += line.size();
    ResetProgram();
    for (auto _ : state) {
        BeginPicture();
        for (const std::string& line : lines) InterpretAnsiLine(line);
        benchmark::DoNotOptimize(RowCount);
        FreeRows();
    }
    state.counters["rows"] = RowCount;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    ResetProgram();
}
BENCHMARK(BM_InterpretTallPicture)->Unit(benchmark::kMicrosecond);

void LoadPictureFile() {
    LoadAnsiFile("picture");
    FreeRows();
}

void BM_LoadTallPictureFile(benchmark::State& state) {
    ScratchDirectory scratch;
    const std::string text = ContainerText({NumberedPicture(ContributorsTag, TallPictureRows)});
    if (!scratch.ok() || !WriteFileBytes("picture", text)) {
        state.SkipWithError("no scratch directory");
        return;
    }
    ResetProgram();
    for (auto _ : state) {
        if (ScriptRun(LoadPictureFile) != 0) {
            state.SkipWithError("the picture did not load");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    ResetProgram();
}
BENCHMARK(BM_LoadTallPictureFile)->Unit(benchmark::kMicrosecond);

// What the picks menu does for its fifth picture, up to the viewer: find
// section 15, copy it into "DaANSI", load that.
void CopyAndLoadLastPicture() {
    SectionCounter = 1;
    OpenContainer();
    CurrentLine.assign(1, ' ');
    CreateTempAnsiFile();
    SkipToSection(15);
    CopySectionToTempFile();
    CloseFile(ContainerFile);
    CloseFile(TempAnsiFile);
    LoadAnsiFile(TempAnsiName);
    FreeRows();
}

// What an article entry does before the reader: find section 10 and read it.
void ReadLastArticle() {
    OpenContainer();
    SectionCounter = 1;
    SkipToSection(10);
    benchmark::DoNotOptimize(ReadSection());
    CloseFile(ContainerFile);
    ClearArticleLines();
    CurrentLine.assign(1, ' ');
}

// Sections before `last` share about 2 MB between them.
std::vector<FixtureSection> IssueWithBulkBefore(int last) {
    FixtureSizes sizes;
    sizes.pickRows[5] = TallPictureRows;
    std::vector<FixtureSection> sections = SmallIssue(sizes);
    for (int n = 1; n < last; ++n)
        sections[static_cast<std::size_t>(n - 1)] = FillerSection(n, TwoMegabytes / (last - 1));
    return sections;
}

void RunContainerBenchmark(benchmark::State& state, int last, void (*procedure)()) {
    ScratchDirectory scratch;
    const std::vector<FixtureSection> sections = IssueWithBulkBefore(last);
    const std::size_t size = ContainerText(sections).size();
    if (!scratch.ok() || !WriteContainer(".", sections)) {
        state.SkipWithError("no scratch directory");
        return;
    }
    ResetProgram();
    for (auto _ : state) {
        if (ScriptRun(procedure) != 0) {
            state.SkipWithError(ScriptStandardOutput().c_str());
            break;
        }
    }
    state.counters["container_bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    ResetProgram();
}

void BM_CopyAndLoadLastPictureOf2MB(benchmark::State& state) {
    RunContainerBenchmark(state, 15, CopyAndLoadLastPicture);
}
BENCHMARK(BM_CopyAndLoadLastPictureOf2MB)->Unit(benchmark::kMillisecond);

void BM_ReadLastArticleOf2MB(benchmark::State& state) {
    RunContainerBenchmark(state, 10, ReadLastArticle);
}
BENCHMARK(BM_ReadLastArticleOf2MB)->Unit(benchmark::kMillisecond);

// ---- Figures on realistic content --------------------------------------------

// One picture's bytes through the interpreter, cut into lines at CR LF as the
// loader's reads cut them, from a fresh picture to its rows released (or,
// with keepRows, to its rows left for the next pass, which then finds every
// row it draws on already taken from the heap).
void InterpretBytes(std::string_view bytes, bool keepRows = false) {
    BeginPicture();
    std::size_t p = 0;
    while (p < bytes.size()) {
        const void* cr = std::memchr(bytes.data() + p, '\r', bytes.size() - p);
        std::size_t end =
            cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - bytes.data())
                          : bytes.size();
        InterpretAnsiLine(bytes.substr(p, end - p));
        p = end + 1;
        if (p < bytes.size() && bytes[p] == '\n') ++p;
    }
    benchmark::DoNotOptimize(RowCount);
    if (!keepRows) FreeRows();
}

// A libvterm terminal tall enough that no picture scrolls it.
struct VtermScreen {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
};

VtermScreen NewVterm(int rows) {
    VtermScreen v;
    v.vt = vterm_new(rows, 80);
    vterm_set_utf8(v.vt, 0);  // the pictures are code page 437 bytes
    v.screen = vterm_obtain_screen(v.vt);
    vterm_screen_reset(v.screen, 1);
    return v;
}

// Seconds for one call of pass, timed over enough calls to fill 4 ms.
double SecondsPerPass(const std::function<void()>& pass) {
    int calls = 0;
    double start = NowSeconds(), elapsed = 0;
    do {
        pass();
        ++calls;
        elapsed = NowSeconds() - start;
    } while (elapsed < 0.004);
    return elapsed / calls;
}

// The interpreter and libvterm's screen layer on the same pictures, in 21
// rounds that take turns at going first; where the clone has it, the
// interpreter from before its speed work takes its turn in the same rounds.
// `twiceTarget`: the figure against that earlier interpreter is a target.
void CompareWithLibvterm(const std::string& name, const std::vector<FixtureSection>& pictures,
                         bool twiceTarget = false) {
    std::vector<std::string> bytes;
    std::vector<VtermScreen> terminals;
    std::size_t total = 0;
    for (const FixtureSection& picture : pictures) {
        bytes.push_back(JoinLines(picture));
        total += bytes.back().size();
        terminals.push_back(NewVterm(static_cast<int>(picture.size()) + 2));
    }
    auto ours = [&] {
        for (const std::string& b : bytes) InterpretBytes(b);
    };
    auto theirs = [&] {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            vterm_screen_reset(terminals[i].screen, 1);
            vterm_input_write(terminals[i].vt, bytes[i].data(), bytes[i].size());
        }
    };
    // libvterm keeps its screen from one pass to the next; so does this.
    auto oursKeepingRows = [&] {
        for (const std::string& b : bytes) InterpretBytes(b, true);
    };
#if defined(TV_HAVE_BASELINE)
    auto earlier = [&] {
        for (const std::string& b : bytes) Baseline::InterpretBytes(b);
    };
#endif
    ResetProgram();
    std::vector<double> oursRate, keptRate, theirsRate, ratio, keptRatio, earlierRate, overEarlier;
    for (int round = 0; round < 21; ++round) {
        double a, k, b, e = 0;
        if (round % 2 == 0) {
            a = SecondsPerPass(ours);
            k = SecondsPerPass(oursKeepingRows);
            b = SecondsPerPass(theirs);
#if defined(TV_HAVE_BASELINE)
            e = SecondsPerPass(earlier);
#endif
        } else {
#if defined(TV_HAVE_BASELINE)
            e = SecondsPerPass(earlier);
#endif
            b = SecondsPerPass(theirs);
            k = SecondsPerPass(oursKeepingRows);
            a = SecondsPerPass(ours);
        }
        oursRate.push_back(static_cast<double>(total) / a / 1e6);
        keptRate.push_back(static_cast<double>(total) / k / 1e6);
        theirsRate.push_back(static_cast<double>(total) / b / 1e6);
        ratio.push_back(b / a);
        keptRatio.push_back(b / k);
        if (e > 0) {
            earlierRate.push_back(static_cast<double>(total) / e / 1e6);
            overEarlier.push_back(e / a);
        }
    }
    for (VtermScreen& t : terminals) vterm_free(t.vt);
    ResetProgram();
    AddFigure("interpreter_" + name + "_bytes", static_cast<double>(total), "bytes");
    AddFigure("interpreter_" + name + "_MB_per_s", Median(oursRate), "MB/s");
    AddFigure("interpreter_rows_kept_" + name + "_MB_per_s", Median(keptRate), "MB/s");
    AddFigure("libvterm_screen_" + name + "_MB_per_s", Median(theirsRate), "MB/s");
    double r = Median(ratio);
    AddTarget("interpreter_over_libvterm_" + name, r, "times", ">= 10", r >= 10);
    double kept = Median(keptRatio);
    AddTarget("interpreter_rows_kept_over_libvterm_" + name, kept, "times", ">= 10", kept >= 10);
    if (!earlierRate.empty()) {
        AddFigure("interpreter_before_speed_work_" + name + "_MB_per_s", Median(earlierRate),
                  "MB/s");
        const double times = Median(overEarlier);
        const std::string figure = "interpreter_over_before_speed_work_" + name;
        if (twiceTarget) {
            AddTarget(figure, times, "times", ">= 2", times >= 2);
        } else {
            AddFigure(figure, times, "times");
        }
    }
}

void MeasureClears() {
    const std::vector<std::string> lines = TallPictureLines();
    constexpr int Clears = 100000;
    ResetProgram();
    std::vector<double> times;
    for (int round = 0; round < 5; ++round) {
        BeginPicture();
        for (const std::string& line : lines) InterpretAnsiLine(line);
        double start = NowSeconds();
        for (int i = 0; i < Clears; ++i) InterpretAnsiLine("\x1b[2J");
        times.push_back((NowSeconds() - start) * 1000);
        benchmark::DoNotOptimize(RowCount);
        FreeRows();
        if (times.back() > 1000) break;  // one slow round tells enough
    }
    ResetProgram();
    double ms = Median(times);
    AddTarget("clears_100000_after_1500_rows_ms", ms, "ms", "< 50", ms < 50);
}

void SkipWholeContainer() {
    OpenContainer();
    SectionCounter = 1;
    CurrentLine.assign(1, ' ');
    SkipToSection(15);
    CloseFile(ContainerFile);
}

// Median milliseconds of procedure over `rounds` runs under the scripted host.
double MedianRunMs(void (*procedure)(), int rounds) {
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        double start = NowSeconds();
        if (ScriptRun(procedure) != 0) return -1;
        times.push_back((NowSeconds() - start) * 1000);
    }
    return Median(times);
}

void MeasureContainers(const std::vector<FixtureSection>& issue) {
    const FixtureSection busy = BusyPicture(1500);
    for (int megabytes : {2, 12, 25}) {
        ScratchDirectory scratch;
        const std::vector<FixtureSection> sections =
            RealisticContainer(issue, static_cast<std::size_t>(megabytes) << 20, busy);
        if (!scratch.ok() || !WriteContainer(".", sections)) return;
        std::size_t skipped = 0;
        for (int n = 0; n < 14; ++n)
            skipped += JoinLines(sections[static_cast<std::size_t>(n)]).size() + 3;
        ResetProgram();
        // Warm the page cache, then take turns.
        ScriptRun(SkipWholeContainer);
        std::vector<double> skipTimes, openTimes, floorTimes;
        for (int round = 0; round < 7; ++round) {
            floorTimes.push_back(ScanFloorMs("tvn.dat"));
            skipTimes.push_back(MedianRunMs(SkipWholeContainer, 1));
            openTimes.push_back(MedianRunMs(CopyAndLoadLastPicture, 1));
        }
        ResetProgram();
        const std::string mb = std::to_string(megabytes) + "MB";
        double skipMs = Median(skipTimes), floorMs = Median(floorTimes);
        double rate = static_cast<double>(skipped) / (skipMs / 1000) / 1e9;
        AddFigure("container_" + mb + "_bytes", static_cast<double>(ContainerText(sections).size()),
                  "bytes");
        AddFigure("scan_floor_" + mb + "_ms", floorMs, "ms");
        AddFigure("skip_to_section_15_of_" + mb + "_ms", skipMs, "ms");
        AddTarget("skip_through_" + mb + "_GB_per_s", rate, "GB/s", ">= 1", rate >= 1);
        AddFigure("skip_to_section_15_of_" + mb + "_over_scan_floor", skipMs / floorMs, "times");
        AddFigure("copy_and_load_busy_1500_rows_at_end_of_" + mb + "_ms", Median(openTimes), "ms");
    }
}

// The busy picture alone, for profiles: the figures above time it too.
void BM_InterpretBusyPicture(benchmark::State& state) {
    FixtureSection busy = BusyPicture(1500);
    busy.push_back("\xF8");
    const std::string bytes = JoinLines(busy);
    ResetProgram();
    for (auto _ : state) InterpretBytes(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    ResetProgram();
}
BENCHMARK(BM_InterpretBusyPicture)->Unit(benchmark::kMicrosecond);

// Copying and loading the busy picture at the end of a realistic 2 MB
// container, for profiles: the figures above time it too.
void BM_CopyAndLoadBusyPictureAtEndOf2MB(benchmark::State& state) {
    const std::vector<FixtureSection> issue = IssueSections();
    ScratchDirectory scratch;
    if (issue.size() != 15 || !scratch.ok() ||
        !WriteContainer(".", RealisticContainer(issue, TwoMegabytes, BusyPicture(1500)))) {
        state.SkipWithError("issue/tvn.dat not found, or no scratch directory");
        return;
    }
    ResetProgram();
    for (auto _ : state) {
        if (ScriptRun(CopyAndLoadLastPicture) != 0) {
            state.SkipWithError(ScriptStandardOutput().c_str());
            break;
        }
    }
    ResetProgram();
}
BENCHMARK(BM_CopyAndLoadBusyPictureAtEndOf2MB)->Unit(benchmark::kMillisecond);

// The issue's own six pictures, each from a fresh picture to its rows
// released.
void BM_InterpretIssuePictures(benchmark::State& state) {
    const std::vector<FixtureSection> issue = IssueSections();
    if (issue.size() != 15) {
        state.SkipWithError("issue/tvn.dat not found");
        return;
    }
    std::vector<std::string> pictures;
    std::size_t total = 0;
    for (int n : IssuePictureSections) {
        pictures.push_back(JoinLines(issue[static_cast<std::size_t>(n - 1)]) + "\xF8\r\n");
        total += pictures.back().size();
    }
    ResetProgram();
    for (auto _ : state)
        for (const std::string& bytes : pictures) InterpretBytes(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
    ResetProgram();
}
BENCHMARK(BM_InterpretIssuePictures)->Unit(benchmark::kMicrosecond);

void MeasureFigures() {
    const std::vector<FixtureSection> issue = IssueSections();
    if (issue.size() == 15) {
        std::vector<FixtureSection> pictures;
        for (int n : IssuePictureSections) {
            FixtureSection picture = issue[static_cast<std::size_t>(n - 1)];
            picture.push_back("\xF8");  // as the copy leaves it in "DaANSI"
            pictures.push_back(picture);
        }
        CompareWithLibvterm("issue_pictures", pictures, true);
    } else {
        std::printf("issue/tvn.dat not found: the issue's own figures are left out\n");
    }
    FixtureSection busy = BusyPicture(1500);
    busy.push_back("\xF8");
    CompareWithLibvterm("busy_1500_rows", {busy}, true);
    if (issue.size() == 15) {
        // Plain text: the issue's seven articles, each as a picture of its own.
        std::vector<FixtureSection> articles;
        for (int n : IssueArticleSections) {
            FixtureSection article = issue[static_cast<std::size_t>(n - 1)];
            article.push_back("\xF8");
            articles.push_back(article);
        }
        CompareWithLibvterm("plain_text", articles);
    }
    CompareWithLibvterm("numbered_1500_rows", {TallPictureLines()});
    MeasureClears();
    if (issue.size() == 15) MeasureContainers(issue);
}

// Figures taken on one processor move less with the machine's other work.
void StayOnThisProcessor() {
    int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

}  // namespace

int main(int argc, char** argv) {
    StayOnThisProcessor();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (std::getenv("TV_BENCH_NO_FIGURES") == nullptr) MeasureFigures();
    PrintFigures();
    return 0;
}
