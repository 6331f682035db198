// The work behind opening a picture or an article, without a terminal: the
// ANSI interpreter on a picture as tall as the store allows, the loader on
// its file, and the container scans that find the last sections of a 2 MB
// issue. The program's procedures run under the scripted host.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ansi/interpreter.h"
#include "ansi/loader.h"
#include "ansi/rowstore.h"
#include "ansi/state.h"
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

}  // namespace

BENCHMARK_MAIN();
