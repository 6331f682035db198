// Key press, repeat and release events for the viewer's key table, from what
// terminals send: real releases with the kitty protocol, made-up ones without.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "keyboard/keystate.h"
#include "platform/terminal/logic/events.h"
#include "platform/terminal/logic/input.h"
#include "platform/terminal/logic/keys.h"

namespace {

// At `atMs`, the terminal sends `bytes`; then every event due is handed over
// (unless `take` is false, as when the program is busy elsewhere) and
// written as hex bytes, one event from the next by " | ". Each step is a
// display frame of its own.
struct Step {
    int atMs;
    std::string bytes;
    std::string events;
    bool take = true;
};

struct Scenario {
    const char* name;
    bool releasesReported;
    std::vector<Step> steps;
};

std::string Describe(const TermKeyEvent& e) {
    std::string s;
    for (int i = 0; i < e.count; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02X", i ? " " : "", e.bytes[i]);
        s += hex;
    }
    return s;
}

// Tokens through their train to the key events, as the host routes them
// while the viewer's handler is installed.
// As the host does: a token's train is timed by when its bytes came, and a
// doubtful arrival is not settled before bytes that came earlier are parsed.
void FeedEvents(KeyTrain& train, KeyEventSource& src, const TermToken& t) {
    TrainedKey keys[2];
    const int n = KeyTrainFromToken(train, t, src.releasesReported && !t.plain, t.at, keys);
    for (int i = 0; i < n; ++i) KeyEventsFromKey(src, keys[i]);
}

Instant TrainClock(const TermInput& in, Instant now) {
    const Instant waiting = OldestWaitingArrival(in);
    return waiting >= 0 ? std::min(now, waiting) : now;
}

void AdvanceEvents(const TermInput& in, KeyTrain& train, KeyEventSource& src, Instant now) {
    TrainedKey settled[1];
    if (AdvanceKeyTrain(train, TrainClock(in, now), settled) > 0) KeyEventsFromKey(src, settled[0]);
    AdvanceKeyEvents(src, now);
}

void FeedAll(TermInput& in, KeyTrain& train, KeyEventSource& src, Instant now,
             Instant escapeTimeout = EscapeTimeout) {
    TermToken t;
    while (NextTermToken(in, now, escapeTimeout, &t)) FeedEvents(train, src, t);
    AdvanceEvents(in, train, src, now);
}

TermToken KeyToken(std::uint32_t key) {
    TermToken t{};
    t.key = key;
    return t;
}

class KeyEventScenarios : public ::testing::TestWithParam<Scenario> {};

TEST_P(KeyEventScenarios, HandOverTheseEvents) {
    const Scenario& sc = GetParam();
    TermInput in;
    ResetTermInput(in);
    KeyEventSource src;
    ResetKeyEvents(src, sc.releasesReported);
    KeyTrain train;
    ResetKeyTrain(train);
    std::int64_t frame = 0;
    for (const Step& step : sc.steps) {
        Instant now = Milliseconds(step.atMs);
        ++frame;
        FeedTermInput(in, step.bytes.data(), step.bytes.size(), now);
        FeedAll(in, train, src, now);
        if (!step.take) continue;
        std::string got;
        TermKeyEvent e;
        while (TakeKeyEvent(src, now, frame, &e)) got += (got.empty() ? "" : " | ") + Describe(e);
        EXPECT_EQ(got, step.events) << "at " << step.atMs << " ms";
    }
}

const std::string Down = "\x1b[B";

INSTANTIATE_TEST_SUITE_P(
    Terminal, KeyEventScenarios,
    ::testing::Values(
        // A tap: down for a few frames only.
        Scenario{"LegacyTap", false, {{0, Down, "E0 50"}, {49, "", ""}, {50, "", "E0 D0"}}},
        // Held under the X server's autorepeat (660 ms, then every 40 ms): up
        // after the first press, down again with the repeats, up a little
        // after the last one.
        Scenario{"LegacyHeld",
                 false,
                 {{0, Down, "E0 50"},
                  {50, "", "E0 D0"},
                  {660, Down, "E0 50"},
                  {700, Down, "E0 50"},
                  {740, Down, "E0 50"},
                  {780, Down, "E0 50"},
                  {879, "", ""},
                  {880, "", "E0 D0"}}},
        // GNOME's faster autorepeat (30 ms) gives a shorter tail.
        Scenario{"LegacyHeldFast",
                 false,
                 {{0, Down, "E0 50"},
                  {50, "", "E0 D0"},
                  {500, Down, "E0 50"},
                  {530, Down, "E0 50"},
                  {560, Down, "E0 50"},
                  {639, "", ""},
                  {640, "", "E0 D0"}}},
        // tmux hands three repeats over in one read: one event, and they do
        // not shorten the hold.
        Scenario{"LegacyRepeatsInOneRead",
                 false,
                 {{0, Down, "E0 50"},
                  {50, "", "E0 D0"},
                  {500, Down + Down + Down, "E0 50"},
                  {649, "", ""},
                  {650, "", "E0 D0"}}},
        // Taps of one key in quick succession are presses each. The second
        // comes as soon as a first repeat could (250 ms on the Linux
        // console), so it is held as long as a train's start needs.
        Scenario{"LegacyTapsInSuccession",
                 false,
                 {{0, Down, "E0 50"},
                  {50, "", "E0 D0"},
                  {200, Down, "E0 50"},
                  {349, "", ""},
                  {350, "", "E0 D0"},
                  {600, Down, "E0 50"},
                  {650, "", "E0 D0"}}},
        // Repeats that come while the program is busy (a page of steps) wait
        // as one press; the key is up soon after it is let go.
        Scenario{"LegacyRepeatsWhileBusy",
                 false,
                 {{0, Down, "E0 50"},
                  {50, "", "E0 D0"},
                  {500, Down, "", false},
                  {540, Down, "", false},
                  {580, Down, "", false},
                  {857, "", "E0 50"},
                  {956, "", ""},
                  {957, "", "E0 D0"}}},
        Scenario{"KittyRepeatsWhileBusy",
                 true,
                 {{0, "\x1b[6~", "E0 51"},
                  {500, "\x1b[6;1:2~\x1b[6;1:2~\x1b[6;1:2~", "", false},
                  {600, "\x1b[6;1:3~", "", false},
                  {857, "", "E0 51"},
                  {871, "", "E0 D1"}}},
        // Between presses of another key, repeats still count: the key
        // pressed last is the one the table names.
        Scenario{"KittyInterleavedKeys",
                 true,
                 {{0, "\x1b[B\x1b[A\x1b[1;1:2B", "E0 50 | E0 48 | E0 50"}}},
        // The program was busy when the key came: it still sees it held for
        // the whole tap once it looks.
        Scenario{"LegacyTapSeenLate",
                 false,
                 {{0, Down, "", false}, {200, "", "E0 50"}, {249, "", ""}, {250, "", "E0 D0"}}},
        // Esc and Enter act on release: it follows at once.
        Scenario{
            "LegacyEscape", false, {{0, "\x1b", ""}, {49, "", ""}, {50, "", "01"}, {64, "", "81"}}},
        Scenario{"LegacyEnter", false, {{0, "\r", "1C"}, {14, "", "9C"}}},
        // F3 and F4 wait for every key to be up: theirs is up at once, so a
        // Down typed right after still counts.
        Scenario{"LegacyF3ThenDown",
                 false,
                 {{0, "\x1bOR", "3D"}, {10, "\x1bOS" + Down, "BD | 3E"}, {24, "", "BE | E0 50"}}},
        Scenario{"LegacyTwoKeys",
                 false,
                 {{0, Down + "\x1b[A", "E0 50 | E0 48"}, {50, "", "E0 D0 | E0 C8"}}},
        // Press and release in one read: the press goes first, alone; the
        // release once the press has had a frame.
        Scenario{"KittyTapInOneRead", true, {{0, "\x1b[B\x1b[1;1:3B", "E0 50"}, {14, "", "E0 D0"}}},
        Scenario{"KittyHeld",
                 true,
                 {{0, "\x1b[B", "E0 50"},
                  {500, "\x1b[1;1:2B", "E0 50"},
                  {540, "\x1b[1;1:2B", "E0 50"},
                  {1500, "", ""},
                  {1600, "\x1b[1;1:3B", "E0 D0"}}},
        // A release that never comes does not leave the key down for ever.
        Scenario{"KittyLostRelease",
                 true,
                 {{0, "\x1b[A", "E0 48"}, {1499, "", ""}, {1500, "", "E0 C8"}}},
        Scenario{"KittyEscape", true, {{0, "\x1b[27u", "01"}, {300, "\x1b[27;1:3u", "81"}}},
        Scenario{"KittyPageKeysAndFunctionKeys",
                 true,
                 {{0, "\x1b[5~\x1b[6~\x1b[13~\x1bOS\x1b[H\x1b[F",
                   "E0 49 | E0 51 | 3D | 3E | E0 47 | E0 4F"},
                  {100, "\x1b[5;1:3~\x1b[6;1:3~\x1b[13;1:3~\x1b[1;1:3S\x1b[1;1:3H\x1b[1;1:3F",
                   "E0 C9 | E0 D1 | BD | BE | E0 C7 | E0 CF"}}},
        // A key that went down before anyone listened: its release is passed on.
        Scenario{"KittyReleaseOfKeyNotDown", true, {{0, "\x1b[13;1:3u", "9C"}}},
        // Ctrl-C is keys like any others here.
        Scenario{"KittyCtrlC",
                 true,
                 {{0, "\x1b[57442;5u\x1b[99;5u\x1b[99;5:3u\x1b[57442;1:3u", "1D | 2E"},
                  {14, "", "AE | 9D"}}},
        Scenario{"LegacyCtrlC", false, {{0, "\x03", "2E"}, {14, "", "AE"}}},
        Scenario{"KeysWithoutScanCode", false, {{0, "\xc3\xa9\x1b[?0u\x1b[?62c", ""}}}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

TEST(TerminalKeyEvents, ReleaseWaitsUntilThePressHasBeenSeen) {
    // The press and the release of a quick tap arrive together; the press is
    // handed over alone, and the release not before the program has had the
    // key down for a frame (or, where no frames are shown, for a moment), so
    // the key is seen held before it is seen up however eagerly it asks.
    KeyEventSource src;
    ResetKeyEvents(src, true);
    TermInput in;
    ResetTermInput(in);
    KeyTrain train;
    ResetKeyTrain(train);
    std::string bytes = "\x1b[6~\x1b[6;1:3~\x1b[B\x1b[1;1:3B";
    FeedTermInput(in, bytes.data(), bytes.size(), 0);
    FeedAll(in, train, src, 0);
    TermKeyEvent e;
    ASSERT_TRUE(TakeKeyEvent(src, 0, 1, &e));
    EXPECT_EQ(Describe(e), "E0 51");
    EXPECT_FALSE(TakeKeyEvent(src, Milliseconds(5), 1, &e));
    EXPECT_EQ(KeyEventsDeadline(src), PressSeenFor);
    ASSERT_TRUE(TakeKeyEvent(src, Milliseconds(14), 2, &e));  // the next frame
    EXPECT_EQ(Describe(e), "E0 D1");
    ASSERT_TRUE(TakeKeyEvent(src, Milliseconds(14), 2, &e));
    EXPECT_EQ(Describe(e), "E0 50");
    EXPECT_FALSE(TakeKeyEvent(src, Milliseconds(43), 2, &e));
    ASSERT_TRUE(TakeKeyEvent(src, Milliseconds(44), 2, &e));  // no frame, but time enough
    EXPECT_EQ(Describe(e), "E0 D0");
    EXPECT_FALSE(TakeKeyEvent(src, Milliseconds(60), 3, &e));
}

TEST(TerminalKeyEvents, FocusLossReleasesEveryKeyDown) {
    KeyEventSource src;
    ResetKeyEvents(src, true);
    KeyEventsFromKey(src, TrainedKey{KeyToken(KeyDown), 0, false, true});
    KeyEventsFromKey(src, TrainedKey{KeyToken(KeyLeftShift), 0, false, true});
    TermKeyEvent e;
    while (TakeKeyEvent(src, 0, 1, &e)) {
    }
    ReleaseAllKeyEvents(src);
    std::vector<std::string> got;
    while (TakeKeyEvent(src, 0, 2, &e)) got.push_back(Describe(e));
    EXPECT_EQ(got, (std::vector<std::string>{"E0 D0", "AA"}));
    EXPECT_EQ(KeyEventsDeadline(src), -1);
}

TEST(TerminalKeyEvents, DeadlineIsTheNextMadeUpRelease) {
    KeyEventSource src;
    ResetKeyEvents(src, false);
    KeyEventsFromKey(src, TrainedKey{KeyToken(KeyDown), Milliseconds(100), false, false});
    // Not handed over yet: nothing can fall due.
    EXPECT_EQ(KeyEventsDeadline(src), -1);
    TermKeyEvent e;
    ASSERT_TRUE(TakeKeyEvent(src, Milliseconds(120), 1, &e));
    EXPECT_EQ(KeyEventsDeadline(src), Milliseconds(120) + TapHold);
}

TEST(TerminalKeyEvents, FloodNeverLeavesAKeyDown) {
    // Far more events than the queue holds: what gets through stays paired,
    // so the key table cannot be left with the key held.
    KeyEventSource src;
    ResetKeyEvents(src, true);
    TermInput in;
    ResetTermInput(in);
    std::string bytes;
    for (int i = 0; i < 200; ++i) bytes += "\x1b[97u\x1b[97;1:3u";
    FeedTermInput(in, bytes.data(), bytes.size(), 0);
    KeyTrain train;
    ResetKeyTrain(train);
    FeedAll(in, train, src, 0);
    int down = 0;
    int events = 0;
    TermKeyEvent e;
    while (TakeKeyEvent(src, 0, events, &e)) {
        ++events;
        down += e.release ? -1 : 1;
        ASSERT_GE(down, 0);
        ASSERT_LE(down, 1);
    }
    EXPECT_GT(events, 0);
    EXPECT_EQ(down, 0);
}

}  // namespace

// ---- Recorded autorepeat trains ------------------------------------------------------

// A key held for holdMs under an autorepeat of delayMs then rateMs, sent in
// its legacy form; the link hands perRead arrivals over in one read (tmux,
// SSH) and may shift each by up to jitterMs.
struct TrainCase {
    std::string name;
    std::string bytes;
    std::uint8_t make;  // the key's set-1 make code (after any E0h)
    int delayMs, rateMs, holdMs;
    int perRead = 1;
    int jitterMs = 0;
    int presses = 1;  // what the key events must show
};

std::vector<int> Arrivals(const TrainCase& c) {
    std::vector<int> at = {0};
    for (int t = c.delayMs; t <= c.holdMs; t += c.rateMs) at.push_back(t);
    // Jitter that never reorders arrivals, the same on every run.
    for (std::size_t i = 1; i < at.size() && c.jitterMs > 0; ++i)
        at[i] = std::max(at[i - 1], at[i] + static_cast<int>((i * 7) % (c.jitterMs + 1)));
    // Arrivals that share a read come when the last of them does.
    std::vector<int> read(at.size());
    for (std::size_t i = 0; i < at.size(); ++i) {
        const std::size_t last = std::min(at.size() - 1, (i / c.perRead + 1) * c.perRead - 1);
        read[i] = i == 0 ? 0 : at[last];
    }
    return read;
}

// Runs arrivals (ms) of `bytes` through the reader, the train and the key
// events, taking events every millisecond; counts the key's presses and
// releases as the key table sees them (a repeat while down is no press).
void RunTrain(const std::string& bytes, std::uint8_t make, const std::vector<int>& arrivals,
              int* presses, int* releases, Instant escapeTimeout = EscapeTimeout,
              bool multiplexer = false) {
    TermInput in;
    ResetTermInput(in);
    KeyTrain train;
    ResetKeyTrain(train);
    train.lastRepeatHeldBack = multiplexer ? LateLastRepeatWithin : 0;
    KeyEventSource src;
    ResetKeyEvents(src, false);
    *presses = *releases = 0;
    bool down = false;
    std::size_t next = 0;
    const int end = arrivals.back() + 3000;
    for (int ms = 0; ms <= end; ++ms) {
        while (next < arrivals.size() && arrivals[next] == ms) {
            FeedTermInput(in, bytes.data(), bytes.size(), Milliseconds(ms));
            ++next;
        }
        FeedAll(in, train, src, Milliseconds(ms), escapeTimeout);
        TermKeyEvent e;
        while (TakeKeyEvent(src, Milliseconds(ms), ms / 14, &e)) {
            const std::uint8_t code = e.bytes[e.count - 1];
            if ((code & 0x7F) != make || e.release != down) continue;
            ++(e.release ? *releases : *presses);
            down = !down;
        }
    }
}

class AutorepeatTrains : public ::testing::TestWithParam<TrainCase> {};

TEST_P(AutorepeatTrains, BridgedIntoOnePressAndOneRelease) {
    const TrainCase& c = GetParam();
    int presses = 0;
    int releases = 0;
    RunTrain(c.bytes, c.make, Arrivals(c), &presses, &releases);
    EXPECT_EQ(presses, c.presses);
    EXPECT_EQ(releases, presses);
}

std::vector<TrainCase> TrainCases() {
    const std::string esc = "\x1b", enter = "\r", f3 = "\x1bOR", f4 = "\x1bOS", down = "\x1b[B";
    const std::string up = "\x1b[A", pageUp = "\x1b[5~", pageDown = "\x1b[6~", home = "\x1b[H",
                      end = "\x1b[F";
    std::vector<TrainCase> cases;
    struct Rate {
        const char* name;
        int delay, rate, perRead, jitter;
    };
    // X server, GNOME, Linux console; tmux handing over three repeats in a
    // read; SSH with bursts of two and jitter.
    const Rate rates[] = {{"X660_40", 660, 40, 1, 0},
                          {"Gnome500_30", 500, 30, 1, 0},
                          {"Console250_33", 250, 33, 1, 0},
                          {"TmuxBursts", 660, 40, 3, 0},
                          {"SshJitter", 500, 30, 2, 25}};
    struct Held {
        const char* name;
        std::string bytes;
        std::uint8_t make;
        int presses;
    };
    // The viewer's moves act while held: the press moves at once as a tap,
    // and the train that follows the typematic delay is one more press, held
    // until the repeats stop (never one per repeat), so a held PgDn goes on
    // paging as a held Down goes on scrolling.
    const Held keys[] = {{"Esc", esc, 0x01, 1},     {"Enter", enter, 0x1C, 1},
                         {"F3", f3, 0x3D, 1},       {"F4", f4, 0x3E, 1},
                         {"Down", down, 0x50, 2},   {"Up", up, 0x48, 2},
                         {"PgUp", pageUp, 0x49, 2}, {"PgDn", pageDown, 0x51, 2},
                         {"Home", home, 0x47, 2},   {"End", end, 0x4F, 2}};
    for (const Held& k : keys) {
        for (const Rate& r : rates) {
            cases.push_back({std::string(k.name) + "_" + r.name, k.bytes, k.make, r.delay, r.rate,
                             1500, r.perRead, r.jitter, k.presses});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Legacy, AutorepeatTrains, ::testing::ValuesIn(TrainCases()),
                         [](const auto& info) { return info.param.name; });

// Two taps, however quick, are two presses; a tap right after a hold too.
TEST(AutorepeatTrains, SeparateTapsCountEach) {
    struct TapCase {
        std::string bytes;
        std::uint8_t make;
        std::vector<int> arrivals;
        int presses;
    };
    const std::vector<TapCase> cases = {
        {"\x1b", 0x01, {0, 200}, 2},
        {"\x1b", 0x01, {0, 400}, 2},
        {"\r", 0x1C, {0, 120}, 2},
        {"\x1bOS", 0x3E, {0, 300, 700}, 3},
        {"\x1bOS", 0x3E, {0, 660, 700, 740, 780, 1500}, 2},  // held, then tapped
        {"\x1b[B", 0x50, {0, 300}, 2},
        {"\x1b", 0x01, {0, 660, 700, 740, 940, 980}, 1},  // repeats held back a while
        // Taps at a person's pace, each acting.
        {"\x1bOS", 0x3E, {0, 120, 240}, 3},
        {"\x1bOS", 0x3E, {0, 200, 400}, 3},
        {"\x1b", 0x01, {0, 150, 300}, 3},
        {"\x1b", 0x01, {0, 100, 200, 300}, 4},
        // Uneven taps: the third no sooner than half the gap before it.
        {"\r", 0x1C, {0, 300, 460}, 3},
        // Without a multiplexer nothing holds the last repeat back: a press
        // 400 ms after a hold is a fresh one.
        {"\x1b", 0x01, {0, 500, 530, 560, 590, 990}, 2},
    };
    for (const TapCase& c : cases) {
        int presses = 0;
        int releases = 0;
        RunTrain(c.bytes, c.make, c.arrivals, &presses, &releases);
        EXPECT_EQ(presses, c.presses) << c.bytes.size() << " bytes, " << c.arrivals.size();
        EXPECT_EQ(releases, presses);
    }
}

// Esc held and tapped under the multiplexers with their default settings,
// as recorded from a program on the inside (ms; a time twice is a pair of
// ESCs in one read): tmux hands repeats over in pairs and holds a lone ESC
// 500 ms, GNU screen passes each on with the next and holds the last 300 ms.
// Each is parsed with the local and with the longest lone-ESC time-out.
// (The magazine knows a multiplexer by TMUX, STY or a TERM of screen or tmux.)
TEST(AutorepeatTrains, MultiplexersRecordedWithTheirDefaults) {
    struct Recorded {
        const char* name;
        std::vector<int> arrivals;
        int presses;
    };
    const std::vector<Recorded> cases = {
        {"tmux held",
         {0, 197, 197, 278, 278, 358, 358, 439, 439, 519, 519, 600, 600, 681, 681, 1222},
         1},
        {"tmux three taps 150 ms apart", {0, 0, 651}, 3},
        {"screen held",
         {0, 400, 441, 481, 521, 562, 602, 643, 683, 723, 763, 804, 844, 885, 925, 1225},
         1},
        {"screen three taps 150 ms apart", {0, 153, 453}, 3},
        // The last repeat held back 400 ms: still the one hold; a tap well
        // after the hold's end is a press.
        {"last held back 400 ms", {0, 500, 530, 560, 590, 990}, 1},
        {"tap 900 ms after a hold", {0, 500, 530, 560, 590, 1490}, 2},
    };
    for (const Recorded& c : cases) {
        for (Instant timeout : {EscapeTimeout, LongestEscapeWait}) {
            int presses = 0;
            int releases = 0;
            RunTrain("\x1b", 0x01, c.arrivals, &presses, &releases, timeout, true);
            EXPECT_EQ(presses, c.presses) << c.name << ", time-out " << timeout / 1'000'000;
            EXPECT_EQ(releases, presses) << c.name;
        }
    }
}

// The console side of a train: what ReadKeyCode's host gets, with the
// repeat flag that keeps a held Esc or Enter from acting again.
TEST(AutorepeatTrains, ConsoleKeysCarryTheRepeatFlag) {
    struct ConsoleTrain {
        std::string bytes;
        std::vector<int> arrivals;
        int fresh, repeats;
        Instant escapeTimeout = EscapeTimeout;
    };
    const std::vector<ConsoleTrain> cases = {
        {"\x1b", {0, 660, 700, 740, 780, 820}, 1, 5},
        {"\x1b", {0, 250, 283, 316}, 1, 3},
        {"\r", {0, 500, 530, 560}, 1, 3},
        {"\x1b", {0, 200}, 2, 0},              // a quick second tap
        {"\x1b[B", {0, 660, 700, 740}, 1, 3},  // Down's repeats go on to the reader
        // A terminal busy drawing holds repeats back for 200 ms: still held.
        {"\x1b", {0, 660, 700, 740, 940, 980, 1020}, 1, 6},
        {"\r\r\r", {0}, 1, 2},  // three in one read: held
        // A lone ESC is parsed only once its time-out has passed, as long as
        // 400 ms over a link that split sequences: its train still counts from
        // when it came, so the last repeat is no fresh press.
        {"\x1b", {0, 660, 700, 740, 780}, 1, 4, LongestEscapeWait},
        {"\x1b", {0, 250, 283, 316, 349}, 1, 4, LongestEscapeWait},
        // Taps at a person's pace are presses, however long the time-out.
        {"\x1b", {0, 150, 300}, 3, 0, LongestEscapeWait},
        {"\x1b", {0, 120, 240}, 3, 0},
    };
    for (const ConsoleTrain& c : cases) {
        TermInput in;
        ResetTermInput(in);
        KeyTrain train;
        ResetKeyTrain(train);
        int fresh = 0;
        int repeats = 0;
        auto take = [&](const TrainedKey& k) {
            HostKey key{};
            if (ConsoleKeyFor(k.token, &key)) ++(k.repeat ? repeats : fresh);
        };
        std::size_t next = 0;
        for (int ms = 0; ms <= c.arrivals.back() + 1000; ++ms) {
            while (next < c.arrivals.size() && c.arrivals[next] == ms) {
                FeedTermInput(in, c.bytes.data(), c.bytes.size(), Milliseconds(ms));
                ++next;
            }
            TermToken t;
            TrainedKey keys[2];
            while (NextTermToken(in, Milliseconds(ms), c.escapeTimeout, &t)) {
                const int n = KeyTrainFromToken(train, t, false, t.at, keys);
                for (int i = 0; i < n; ++i) take(keys[i]);
            }
            if (AdvanceKeyTrain(train, TrainClock(in, Milliseconds(ms)), keys) > 0) take(keys[0]);
        }
        EXPECT_EQ(fresh, c.fresh) << c.bytes.size() << " bytes, " << c.arrivals.size();
        EXPECT_EQ(repeats, c.repeats) << c.bytes.size() << " bytes, " << c.arrivals.size();
    }
}

// ---- Floods and pastes ---------------------------------------------------------------

// Input as the viewer's key table sees it, through the real table.
void RunIntoKeyTable(const std::string& bytes, bool protocol, int untilMs) {
    ResetKeyboard();
    TermInput in;
    ResetTermInput(in);
    KeyTrain train;
    ResetKeyTrain(train);
    KeyEventSource src;
    ResetKeyEvents(src, protocol);
    FeedTermInput(in, bytes.data(), bytes.size(), 0);
    for (int ms = 0; ms <= untilMs; ++ms) {
        FeedAll(in, train, src, Milliseconds(ms));
        TermKeyEvent e;
        while (TakeKeyEvent(src, Milliseconds(ms), ms / 14, &e))
            for (int i = 0; i < e.count; ++i) KeyEventHandler(e.bytes[i]);
    }
}

TEST(KeyFloods, EveryCountedPressGetsItsRelease) {
    std::string distinct = "abcdefghijklmnopqrstuvwxyz0123456789,./;";  // 40 keys
    ASSERT_EQ(distinct.size(), 40u);
    std::string kittyEach;  // the same keys reported one by one, releases included
    for (char c : distinct)
        kittyEach += "\x1b[" + std::to_string(int(c)) + "u\x1b[" + std::to_string(int(c)) + ";1:3u";
    std::string kittyLost;  // presses whose releases never come
    for (char c : distinct) kittyLost += "\x1b[" + std::to_string(int(c)) + "u";
    const std::string escTap = "\x1b[27u\x1b[27;1:3u";
    struct FloodCase {
        const char* name;
        std::string bytes;
        bool protocol;
        int untilMs;
    };
    const std::vector<FloodCase> cases = {
        // Pasted text comes as plain bytes even with the protocol's flags.
        {"PasteWithProtocol", distinct + escTap, true, 3000},
        {"PasteWithoutProtocol", distinct + "\x1b", false, 3000},
        {"ReportedKeys", kittyEach + escTap, true, 3000},
        // Releases lost: the guard lets them go, and Esc's own is real.
        {"ReleasesLost", kittyLost + escTap, true, 3000},
    };
    for (const FloodCase& c : cases) {
        RunIntoKeyTable(c.bytes, c.protocol, c.untilMs);
        EXPECT_EQ(KeysHeld, 0) << c.name;
        EXPECT_EQ(LastKeyDown, 0x01) << c.name;
        int down = 0;
        for (std::uint8_t entry : KeyStateTable) down += entry;
        EXPECT_EQ(down, 0) << c.name;
    }
    ResetKeyboard();
}
