// Key press, repeat and release events for the viewer's key table, from what
// terminals send: real releases with the kitty protocol, made-up ones without.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/terminal/pure.h"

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

std::string Describe(const ScanEvent& e) {
    std::string s;
    for (int i = 0; i < e.count; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02X", i ? " " : "", e.bytes[i]);
        s += hex;
    }
    return s;
}

class KeyEventScenarios : public ::testing::TestWithParam<Scenario> {};

TEST_P(KeyEventScenarios, HandOverTheseEvents) {
    const Scenario& sc = GetParam();
    TermInput in;
    ResetTermInput(in);
    KeyEventSource src;
    ResetKeyEvents(src, sc.releasesReported);
    std::int64_t frame = 0;
    for (const Step& step : sc.steps) {
        Instant now = Milliseconds(step.atMs);
        ++frame;
        FeedTermInput(in, step.bytes.data(), step.bytes.size(), now);
        TermToken t;
        while (NextTermToken(in, now, EscapeTimeout, &t)) KeyEventsFromToken(src, t, now);
        if (!step.take) continue;
        std::string got;
        ScanEvent e;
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
        // Taps of one key in quick succession are taps each, not a held key.
        Scenario{"LegacyTapsInSuccession",
                 false,
                 {{0, Down, "E0 50"},
                  {50, "", "E0 D0"},
                  {200, Down, "E0 50"},
                  {249, "", ""},
                  {250, "", "E0 D0"},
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
    std::string bytes = "\x1b[6~\x1b[6;1:3~\x1b[B\x1b[1;1:3B";
    FeedTermInput(in, bytes.data(), bytes.size(), 0);
    TermToken t;
    while (NextTermToken(in, 0, EscapeTimeout, &t)) KeyEventsFromToken(src, t, 0);
    ScanEvent e;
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
    TermToken down{};
    down.key = KeyDown;
    TermToken shift{};
    shift.key = KeyLeftShift;
    KeyEventsFromToken(src, down, 0);
    KeyEventsFromToken(src, shift, 0);
    ScanEvent e;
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
    TermToken down{};
    down.key = KeyDown;
    KeyEventsFromToken(src, down, Milliseconds(100));
    // Not handed over yet: nothing can fall due.
    EXPECT_EQ(KeyEventsDeadline(src), -1);
    ScanEvent e;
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
    TermToken t;
    while (NextTermToken(in, 0, EscapeTimeout, &t)) KeyEventsFromToken(src, t, 0);
    int down = 0;
    int events = 0;
    ScanEvent e;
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
