// The pixel hosts' key router, once for the window and the web page: where a
// key goes, what the viewer's key table is handed and when.
#include <gtest/gtest.h>

#include <vector>

#include "platform/vga/router.h"

namespace {

std::vector<int> Delivered;

void Record(std::uint8_t byte) {
    Delivered.push_back(byte);
}

// The bytes of the next event the handler gets while `frame` is shown, or
// nothing when none may go.
std::vector<int> Pump(KeyRouter& k, std::int64_t frame = 0) {
    Delivered.clear();
    if (!PumpScanEvent(k, frame)) return {};
    return Delivered;
}

// Every event that goes while `frame` is shown, one list of bytes each.
std::vector<std::vector<int>> PumpAll(KeyRouter& k, std::int64_t frame = 0) {
    std::vector<std::vector<int>> events;
    for (std::vector<int> e = Pump(k, frame); !e.empty(); e = Pump(k, frame)) events.push_back(e);
    return events;
}

const std::vector<int> DownPress{0xE0, 0x50}, DownRelease{0xE0, 0xD0};
const std::vector<int> UpPress{0xE0, 0x48}, UpRelease{0xE0, 0xC8};

TEST(KeyRouterTest, ConsoleKeysAndBreak) {
    KeyRouter k;
    ResetKeyRouter(k);
    HostKey key{};
    RouteKeyDown(k, PcKeyDown, false);
    ASSERT_TRUE(TakeConsoleKey(k, &key));
    EXPECT_EQ(key.character, 0);
    EXPECT_EQ(key.scan, 0x50);
    EXPECT_FALSE(key.repeat);
    RouteKeyDown(k, PcKeyDown, true);
    ASSERT_TRUE(TakeConsoleKey(k, &key));
    EXPECT_TRUE(key.repeat) << "the system's autorepeat is marked";
    RouteKeyUp(k, PcKeyDown);
    EXPECT_FALSE(TakeConsoleKey(k, &key)) << "releases give no console key";

    // A repeat of a key whose press went to another window is a press here.
    RouteKeyDown(k, PcKeyEscape, true);
    ASSERT_TRUE(TakeConsoleKey(k, &key));
    EXPECT_EQ(key.character, 0x1B);
    EXPECT_FALSE(key.repeat);
    RouteKeyUp(k, PcKeyEscape);

    // Ctrl-C is Ctrl-Break and no key.
    RouteKeyDown(k, PcKeyRightCtrl, false);
    RouteKeyDown(k, PcKeyC, false);
    EXPECT_TRUE(k.breakPending);
    EXPECT_FALSE(TakeConsoleKey(k, &key));
    RouteKeyUp(k, PcKeyRightCtrl);
    // Caps Lock as the system has it.
    RouteLocks(k, true, false);
    RouteKeyDown(k, 0x1E, false);
    ASSERT_TRUE(TakeConsoleKey(k, &key));
    EXPECT_EQ(key.character, 'A');
}

TEST(KeyRouterTest, TheConsoleRingHoldsSixtyFourKeysAndDropsTheRest) {
    KeyRouter k;
    ResetKeyRouter(k);
    for (int i = 0; i < 70; ++i) {
        HostKey point{};
        point.scan = HostPointScan;
        point.column = static_cast<std::uint8_t>(i + 1);
        QueueConsoleKey(k, point);
    }
    HostKey key{};
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(TakeConsoleKey(k, &key));
        EXPECT_EQ(key.column, i + 1) << "in the order they came";
    }
    EXPECT_FALSE(TakeConsoleKey(k, &key)) << "the six beyond a full ring are gone";
    RouteKeyDown(k, PcKeyEnter, false);
    DiscardConsoleKeys(k);
    EXPECT_FALSE(TakeConsoleKey(k, &key));
}

TEST(KeyRouterTest, TheHandlerTakesEveryKeyAndFocusLossReleasesThem) {
    KeyRouter k;
    ResetKeyRouter(k);
    RouteKeyDown(k, PcKeyEnter, false);  // the Enter that opens the viewer
    HostKey enter{};
    ASSERT_TRUE(TakeConsoleKey(k, &enter));
    RouteKeysTo(k, Record);
    RouteKeyUp(k, PcKeyEnter);
    RouteKeyDown(k, PcKeyDown, false);
    RouteKeyDown(k, PcKeyLeftCtrl, false);
    RouteKeyDown(k, PcKeyDown, true);
    RouteKeyDown(k, PcKeyC, false);
    RouteBreak(k);
    EXPECT_FALSE(k.breakPending) << "Ctrl-C and SIGINT are nothing while the viewer runs";
    RouteFocusLost(k);
    const std::vector<std::vector<int>> want = {
        {0x9C}, DownPress, {0x1D}, DownPress, {0x2E}, DownRelease, {0x9D},
    };
    EXPECT_EQ(PumpAll(k, 1), want);
    // C went down last, in the same frame: its release waits for the next.
    EXPECT_EQ(PumpAll(k, 2), (std::vector<std::vector<int>>{{0xAE}}));
    HostKey key{};
    EXPECT_FALSE(TakeConsoleKey(k, &key));
    RouteKeyUp(k, PcKeyDown);
    EXPECT_TRUE(PumpAll(k, 1).empty()) << "the late key up was already given";

    RouteKeyDown(k, PcKeyUp, false);
    RouteKeysTo(k, nullptr);
    EXPECT_FALSE(PumpScanEvent(k, 1)) << "the viewer's events end with it";
    EXPECT_EQ(ScanEventsWaiting(k), 0);
}

TEST(KeyRouterTest, AFloodOfPressesLeavesRoomForTheReleases) {
    KeyRouter k;
    ResetKeyRouter(k);
    RouteKeysTo(k, Record);
    // Two keys taking turns, so no repeat stands behind its own key.
    RouteKeyDown(k, PcKeyDown, false);
    RouteKeyDown(k, PcKeyUp, false);
    for (int i = 0; i < 200; ++i) RouteKeyDown(k, i % 2 == 0 ? PcKeyDown : PcKeyUp, true);
    RouteKeyUp(k, PcKeyDown);
    RouteKeyUp(k, PcKeyUp);
    EXPECT_EQ(ScanEventsWaiting(k), RoutedScanQueueForPresses + 2);
    std::vector<std::vector<int>> events = PumpAll(k, 1);
    for (const std::vector<int>& e : PumpAll(k, 2)) events.push_back(e);  // Up's release
    ASSERT_EQ(events.size(), static_cast<std::size_t>(RoutedScanQueueForPresses + 2));
    EXPECT_EQ(events[events.size() - 2], DownRelease);
    EXPECT_EQ(events.back(), UpRelease);
}

TEST(KeyRouterTest, KeysDownBeforeTheHandlerListensRepeatOnlyWhereTheyActWhileHeld) {
    struct Case {
        PcKey key;
        bool repeatsReach;
    };
    const Case cases[] = {
        {PcKeyEnter, false}, {PcKeyEscape, false}, {PcKeyF4, false},
        {PcKeyDown, true},   {0x48, true},         {PcKeyPageDown, true},
        {PcKeyHome, true},   {PcKeyEnd, true},     {PcKeyKeypadEnter, false},
    };
    for (const Case& c : cases) {
        KeyRouter k;
        ResetKeyRouter(k);
        RouteKeyDown(k, c.key, false);
        RouteKeysTo(k, Record);
        RouteKeyDown(k, c.key, true);
        RouteKeyDown(k, c.key, true);
        // The first repeat is the table's press; the second stands behind it.
        EXPECT_EQ(PumpAll(k).size(), c.repeatsReach ? 1u : 0u) << std::hex << c.key;
        // Up and down again, it is a key like any other.
        RouteKeyUp(k, c.key);
        const std::vector<int> release = Pump(k, 1);
        ASSERT_FALSE(release.empty()) << "its release is passed on";
        EXPECT_EQ(release.back() & 0x80, 0x80);
        RouteKeyDown(k, c.key, false);
        EXPECT_EQ(PumpAll(k, 1).size(), 1u) << std::hex << c.key;
        RouteKeyDown(k, c.key, true);
        EXPECT_EQ(PumpAll(k, 1).size(), 1u) << std::hex << c.key;
    }
}

TEST(KeyRouterTest, ATapWhosePressAndReleaseCameTogetherIsSeenForAFrame) {
    KeyRouter k;
    ResetKeyRouter(k);
    RouteKeysTo(k, Record);
    RouteKeyDown(k, PcKeyDown, false);
    RouteKeyUp(k, PcKeyDown);
    EXPECT_EQ(Pump(k, 5), DownPress);
    EXPECT_TRUE(Pump(k, 5).empty()) << "the release waits while the press's frame is shown";
    EXPECT_EQ(ScanEventsWaiting(k), 1);
    EXPECT_EQ(Pump(k, 6), DownRelease) << "and goes with the next one";

    // Taps of two keys in one batch: each is seen for a frame of its own.
    RouteKeyDown(k, PcKeyDown, false);
    RouteKeyUp(k, PcKeyDown);
    RouteKeyDown(k, PcKeyUp, false);
    RouteKeyUp(k, PcKeyUp);
    EXPECT_EQ(PumpAll(k, 7), (std::vector<std::vector<int>>{DownPress}));
    EXPECT_EQ(PumpAll(k, 8), (std::vector<std::vector<int>>{DownRelease, UpPress}));
    EXPECT_EQ(PumpAll(k, 9), (std::vector<std::vector<int>>{UpRelease}));

    // A release behind another key's press is not the tap's: it goes.
    RouteKeyDown(k, PcKeyDown, false);
    RouteKeyDown(k, PcKeyUp, false);
    RouteKeyUp(k, PcKeyDown);
    EXPECT_EQ(PumpAll(k, 10), (std::vector<std::vector<int>>{DownPress, UpPress, DownRelease}));
}

TEST(KeyRouterTest, AKeyHeldForFramesGoesUpAtOnceWhateverItRepeated) {
    // Page Down held through a page of steps: its repeats and its release
    // come in while the steps run. Once they end it is up: no page more.
    KeyRouter k;
    ResetKeyRouter(k);
    RouteKeysTo(k, Record);
    const std::vector<int> pageDown{0xE0, 0x51}, pageDownUp{0xE0, 0xD1};
    RouteKeyDown(k, PcKeyPageDown, false);
    EXPECT_EQ(Pump(k, 1), pageDown);
    for (int i = 0; i < 20; ++i) RouteKeyDown(k, PcKeyPageDown, true);
    RouteKeyUp(k, PcKeyPageDown);
    EXPECT_EQ(ScanEventsWaiting(k), 2) << "the repeats behind one another are one";
    EXPECT_EQ(PumpAll(k, 51), (std::vector<std::vector<int>>{pageDown, pageDownUp}));
}

TEST(KeyRouterTest, ARepeatStandsBehindItsOwnKeyOnlyWhileThatIsUndelivered) {
    KeyRouter k;
    ResetKeyRouter(k);
    RouteKeysTo(k, Record);
    RouteKeyDown(k, PcKeyDown, false);
    RouteKeyDown(k, PcKeyDown, true);
    EXPECT_EQ(ScanEventsWaiting(k), 1);
    EXPECT_EQ(Pump(k, 1), DownPress);
    RouteKeyDown(k, PcKeyDown, true);
    EXPECT_EQ(ScanEventsWaiting(k), 1) << "behind a delivered press a repeat is news";
    RouteKeyDown(k, PcKeyUp, false);
    RouteKeyDown(k, PcKeyDown, true);
    EXPECT_EQ(ScanEventsWaiting(k), 3) << "behind another key's press it counts again";
    EXPECT_EQ(PumpAll(k, 2), (std::vector<std::vector<int>>{DownPress, UpPress, DownPress}));
}

}  // namespace
