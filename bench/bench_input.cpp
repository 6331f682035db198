// What the terminal edition does with a burst of input: a megabyte pasted or
// flooded in at once, read into keys and handed on as the host does (through
// the autorepeat trains to the console's keys, or to the viewer's key
// events), and the same megabyte pasted into the running program on a
// pseudo-terminal.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "platform/terminal/logic/events.h"
#include "platform/terminal/logic/input.h"
#include "platform/terminal/logic/keys.h"
#include "tests/e2e/fixture.h"
#include "tests/support/pty_vterm.h"

namespace {

constexpr std::size_t Megabyte = 1 << 20;

// A megabyte as a terminal may deliver it: pasted prose (with line ends and
// capitals), typed keys in legacy and in the keyboard protocol's forms,
// repeats, and a UTF-8 character now and then.
std::string MixedBurst() {
    const std::string pieces[] = {
        "It was the third issue we put together in the cellar, ",
        "\x1b[B",
        "\x1b[1;1:2B",
        "\x1b[1;1:3B",
        "\r\n",
        "the printer humming along like an old friend. ",
        "\x1bOA",
        "\x1b[27u",
        "\x1b[27;1:3u",
        "\xc3\xa9t\xc3\xa9 ",
        "\x1b[6~",
        "\x1b[97;;97u",
        "\x1b[97;1:3u",
        "\x1b",
    };
    std::string burst;
    for (std::size_t i = 0; burst.size() < Megabyte; ++i) burst += pieces[i % std::size(pieces)];
    burst.resize(Megabyte);
    return burst;
}

// The host's reading of one burst that is all there at once (the host reads
// everything waiting, in 4 KB reads, before it makes keys of it): every token
// through its train and on to the console's keys or the viewer's key events,
// which the viewer takes every few hundred keys.
double ReadBurst(const std::string& burst, bool viewer, std::size_t* keysOut) {
    TermInput input;
    ResetTermInput(input);
    KeyTrain train;
    ResetKeyTrain(train);
    KeyEventSource events;
    ResetKeyEvents(events, true);
    std::size_t keys = 0;
    const double start = NowSeconds();
    const Instant now = Milliseconds(1000);
    for (std::size_t at = 0; at < burst.size(); at += 4096)
        FeedTermInput(input, burst.data() + at, std::min<std::size_t>(4096, burst.size() - at),
                      now);
    TermToken t;
    TrainedKey decided[2];
    std::int64_t tokens = 0;
    while (NextTermToken(input, now, EscapeTimeout, &t)) {
        const int count = KeyTrainFromToken(train, t, viewer && !t.plain, now, decided);
        for (int i = 0; i < count; ++i) {
            if (viewer) {
                KeyEventsFromKey(events, decided[i]);
            } else {
                HostKey key{};
                if (ConsoleKeyFor(decided[i].token, &key)) ++keys;
            }
        }
        if (viewer && ++tokens % 256 == 0) {
            TermKeyEvent e;
            while (TakeKeyEvent(events, now, tokens, &e)) ++keys;
        }
    }
    *keysOut = keys;
    return NowSeconds() - start;
}

void BM_BurstIntoKeys(benchmark::State& state) {
    const std::string burst = MixedBurst();
    std::vector<double> console;
    std::vector<double> viewer;
    std::size_t consoleKeys = 0;
    std::size_t viewerEvents = 0;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            console.push_back(ReadBurst(burst, false, &consoleKeys));
            viewer.push_back(ReadBurst(burst, true, &viewerEvents));
        }
    }
    std::sort(console.begin(), console.end());
    std::sort(viewer.begin(), viewer.end());
    Report(state, "burst_1MB_console_ms", console[console.size() / 2] * 1e3, "ms (aim: < 50)");
    Report(state, "burst_1MB_console_keys", static_cast<double>(consoleKeys), "keys");
    Report(state, "burst_1MB_viewer_ms", viewer[viewer.size() / 2] * 1e3, "ms (aim: < 50)");
    Report(state, "burst_1MB_viewer_events", static_cast<double>(viewerEvents), "events");
}
BENCHMARK(BM_BurstIntoKeys)->Iterations(1)->Unit(benchmark::kMillisecond);

// A megabyte of lower-case prose (which the menu ignores) pasted at the main
// menu of the running program: from the first byte written until the last
// has been taken by the program (a pseudo-terminal holds only a few
// kilobytes, so the writes finish as the program reads) and a Down typed
// after it has moved the highlight. A full key buffer drops keys as a PC's
// does, so the Down is typed again every 20 ms until one lands.
void BM_PasteIntoTheProgram(benchmark::State& state) {
    char pattern[] = "/tmp/tessavine-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no scratch directory");
        return;
    }
    const std::string dir = pattern;
    std::string prose;
    const std::string line = "the printer hummed along in the cellar, one page at a time. ";
    while (prose.size() < Megabyte) prose += line;
    prose.resize(Megabyte);
    double written = -1;
    double moved = -1;
    for (auto _ : state) {
        PtyTerminal term;
        if (!WriteContainer(dir, SmallIssue()) ||
            !StartTerminal(term, TESSAVINE_BINARY, dir, 25, 80, false)) {
            state.SkipWithError("the program did not start");
            break;
        }
        auto lit = [&](int row) { return ScreenForeground(term, 60, row) == 0xFFFFFF; };
        if (!WaitUntil(
                term, [&] { return lit(1); }, 20000)) {
            state.SkipWithError("no menu");
            StopTerminal(term);
            break;
        }
        const double start = NowSeconds();
        SendBytes(term, prose);
        written = NowSeconds() - start;
        for (int tries = 0; tries < 500 && !lit(2); ++tries) {
            SendBytes(term, "\x1b[B");
            WaitUntil(
                term, [&] { return lit(2); }, 20);
        }
        if (lit(2)) moved = NowSeconds() - start;
        StopTerminal(term);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    Report(state, "paste_1MB_menu_taken_in_ms", written * 1e3, "ms");
    Report(state, "paste_1MB_menu_then_down_ms", moved * 1e3, "ms");
}
BENCHMARK(BM_PasteIntoTheProgram)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksAndPrintFigures(argc, argv);
}
