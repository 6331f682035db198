// The work behind opening a picture or an article, without a terminal: the
// ANSI interpreter on a picture as tall as the store allows, the loader on
// its file, and the container scans that find the last sections of a 2 MB
// issue. The program's procedures run under the scripted host.
//
// After the benchmarks proper, a table of figures measured on realistic
// content: the issue's own pictures and articles, a busy 1500-row picture and
// containers of 2, 12 and 24 MB, each set against its target. The interpreter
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
#include "bench/figures.h"
#include "platform/files.h"
#include "platform/scripted/scripted.h"
#include "shell/container.h"
#include "shell/state.h"
#include "tests/e2e/fixture.h"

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

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The issue's sections as the build wrote them into issue/tvn.dat; empty when
// the file is missing.
std::vector<FixtureSection> IssueSections() {
    const std::string bytes = ReadWholeFile(TESSAVINE_SOURCE_DIR "/issue/tvn.dat");
    std::vector<FixtureSection> sections(1);
    std::size_t p = 0;
    while (p < bytes.size() && sections.size() <= 15) {
        std::size_t end = bytes.find("\r\n", p);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(p, end - p);
        p = end + 2;
        if (line == "\xF8") {
            sections.emplace_back();
        } else {
            sections.back().push_back(line);
        }
    }
    sections.pop_back();  // whatever follows the last separator
    return sections;
}

constexpr int IssuePictureSections[] = {4, 11, 12, 13, 14, 15};

// A picture as busy as ANSI art gets: every row filled to column 80 with
// short runs of shaded blocks and letters, nearly every run in colours of its
// own, now and then a gap passed with a cursor move. A row takes several
// container lines of at most 80 characters; each line after the first goes
// back up and along to where the one before stopped.
FixtureSection BusyPicture(int rows) {
    static const char Glyphs[] = "\xB0\xB1\xB2\xDB\xDC\xDD\xDE\xDF\xFEoO.:#";
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    FixtureSection lines;
    for (int row = 1; row <= rows; ++row) {
        std::string line;
        int column = 1;  // where the next character lands
        while (column <= 80) {
            std::string piece;
            switch (next(6)) {
                case 0:
                    piece = "\x1b[0;" + std::to_string(30 + next(8)) + ";" +
                            std::to_string(40 + next(8)) + "m";
                    break;
                case 1:
                    piece = "\x1b[1;" + std::to_string(30 + next(8)) + "m";
                    break;
                case 2:
                    piece = "\x1b[" + std::to_string(40 + next(8)) + "m";
                    break;
                case 3:
                    piece = "\x1b[" + std::to_string(30 + next(8)) + "m";
                    break;
                default:
                    break;
            }
            int run = 1 + static_cast<int>(next(6));
            if (run > 81 - column) run = 81 - column;
            if (next(12) == 0 && column + run <= 80) {
                piece += "\x1b[" + std::to_string(run) + "C";
            } else {
                for (int i = 0; i < run; ++i) piece += Glyphs[next(sizeof Glyphs - 1)];
            }
            if (line.size() + piece.size() > 80) {
                lines.push_back(line);
                line = "\x1b[A";
                if (column > 1) line += "\x1b[" + std::to_string(column - 1) + "C";
            }
            line += piece;
            column += run;
        }
        lines.push_back(line);
        // The last run wrapped to the next row, and the line end moves down
        // once more: the next row's first line starts one row up.
        if (row < rows) lines.push_back("\x1b[A");
    }
    return lines;
}

std::string JoinLines(const FixtureSection& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes;
}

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
// rounds that take turns at going first.
void CompareWithLibvterm(const std::string& name, const std::vector<FixtureSection>& pictures) {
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
    ResetProgram();
    std::vector<double> oursRate, keptRate, theirsRate, ratio, keptRatio;
    for (int round = 0; round < 21; ++round) {
        double a, k, b;
        if (round % 2 == 0) {
            a = SecondsPerPass(ours);
            k = SecondsPerPass(oursKeepingRows);
            b = SecondsPerPass(theirs);
        } else {
            b = SecondsPerPass(theirs);
            k = SecondsPerPass(oursKeepingRows);
            a = SecondsPerPass(ours);
        }
        oursRate.push_back(static_cast<double>(total) / a / 1e6);
        keptRate.push_back(static_cast<double>(total) / k / 1e6);
        theirsRate.push_back(static_cast<double>(total) / b / 1e6);
        ratio.push_back(b / a);
        keptRatio.push_back(b / k);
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

// A container of about `total` bytes: sections 1-14 of the issue's own text
// and pictures over and over, then `last` as section 15.
std::vector<FixtureSection> RealisticContainer(const std::vector<FixtureSection>& issue,
                                               std::size_t total, const FixtureSection& last) {
    std::vector<std::string> pool;
    for (const FixtureSection& section : issue)
        for (const std::string& line : section) pool.push_back(line);
    std::vector<FixtureSection> sections(15);
    const std::size_t lastBytes = JoinLines(last).size();
    std::size_t each = total > lastBytes ? (total - lastBytes) / 14 : 0, k = 0;
    for (int n = 0; n < 14; ++n) {
        std::size_t made = 0;
        while (made < each) {
            const std::string& line = pool[k++ % pool.size()];
            sections[static_cast<std::size_t>(n)].push_back(line);
            made += line.size() + 2;
        }
    }
    sections[14] = last;
    sections.push_back({"beyond the last section"});
    return sections;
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
    for (int megabytes : {2, 12, 24}) {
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
        std::vector<double> skip, open;
        for (int round = 0; round < 7; ++round) {
            skip.push_back(MedianRunMs(SkipWholeContainer, 1));
            open.push_back(MedianRunMs(CopyAndLoadLastPicture, 1));
        }
        ResetProgram();
        const std::string mb = std::to_string(megabytes) + "MB";
        double skipMs = Median(skip);
        double rate = static_cast<double>(skipped) / (skipMs / 1000) / 1e9;
        AddFigure("container_" + mb + "_bytes", static_cast<double>(ContainerText(sections).size()),
                  "bytes");
        AddTarget("skip_through_" + mb + "_GB_per_s", rate, "GB/s", ">= 1", rate >= 1);
        AddFigure("copy_and_load_busy_1500_rows_at_end_of_" + mb + "_ms", Median(open), "ms");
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
        CompareWithLibvterm("issue_pictures", pictures);
    } else {
        std::printf("issue/tvn.dat not found: the issue's own figures are left out\n");
    }
    FixtureSection busy = BusyPicture(1500);
    busy.push_back("\xF8");
    CompareWithLibvterm("busy_1500_rows", {busy});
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
