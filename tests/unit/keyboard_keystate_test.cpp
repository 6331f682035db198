// The key state table: counting only real transitions, the latest press, the
// prefix bytes, and what survives installation and removal.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "keyboard/keystate.h"
#include "tests/support/scripted_machine.h"

namespace {

// A byte sequence for KeyEventHandler; Install stands for InstallKeyHandler
// at that point of the sequence.
constexpr int Install = -1;

// Each case feeds steps in order to a freshly reset table and states the whole outcome. In
// BReleased, 30h sets entry 30h and B0h, the same code with the top bit set, clears it again: one
// key stays held, and lastKeyDown is still 30h because a release does not change it.
struct KeyCase {
    std::string name;
    std::vector<int> steps;
    int keysHeld;
    // Zero is also the value after a reset, so in ByteZeroIsAKey this field proves nothing, and
    // keysHeld and held carry the check.
    int lastKeyDown;
    std::vector<int> held;  // entries expected at 1, every other one 0
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyStateTest : public ::testing::TestWithParam<KeyCase> {
  protected:
    // The key table, its count and the scripted host are shared by the whole test program, so each
    // test resets them before feeding any bytes.
    void SetUp() override {
        ScriptReset();
        ResetKeyboard();
    }
    void TearDown() override { ResetKeyboard(); }
};

// Serves EveryKeyDown twice, as the bytes to send and as the entries expected to be held, because
// a press byte is itself the table index. It stops at 127, since bytes from 128 up are releases or
// prefixes.
std::vector<int> AllKeys() {
    std::vector<int> keys;
    for (int k = 0; k < 128; ++k) keys.push_back(k);
    return keys;
}

// Adds the entries up instead of counting the nonzero ones, so an entry that wrongly reached 2
// would also disagree with KeysHeld.
int CountHeldEntries() {
    int count = 0;
    for (std::uint8_t entry : KeyStateTable) count += entry;
    return count;
}

TEST_P(KeyStateTest, TableCountAndLastKey) {
    const KeyCase& c = GetParam();
    for (int step : c.steps) {
        // Steps are ints so that the marker -1 stays distinct from byte FFh, which is a real input
        // in ByteFFClearsEntry7F. The marker must be caught before the cast below, which would
        // turn it into FFh.
        if (step == Install) {
            InstallKeyHandler();
        } else {
            KeyEventHandler(static_cast<std::uint8_t>(step));
        }
    }
    EXPECT_EQ(KeysHeld, c.keysHeld);
    EXPECT_EQ(LastKeyDown, c.lastKeyDown);
    // KeysHeld is kept up to date event by event, so a repeated press or a second release could
    // make it drift from the table; recounting the table exposes that.
    EXPECT_EQ(CountHeldEntries(), KeysHeld) << "count and table disagree";
    std::vector<int> held;
    for (int k = 0; k < 128; ++k) {
        ASSERT_LE(KeyStateTable[k], 1) << "entry " << k;
        // Indices are collected in ascending order, so the held list of a case must be written in
        // ascending order too, whatever order its keys were pressed in.
        if (KeyStateTable[k] == 1) held.push_back(k);
    }
    EXPECT_EQ(held, c.held);
}

// A = 1Eh, B = 30h, Up = 48h.
INSTANTIATE_TEST_SUITE_P(
    Events, KeyStateTest,
    ::testing::Values(
        KeyCase{"AThenBHeld", {0x1E, 0x30}, 2, 0x30, {0x1E, 0x30}},
        KeyCase{"BReleased", {0x1E, 0x30, 0xB0}, 1, 0x30, {0x1E}},
        KeyCase{"BothReleased", {0x1E, 0x30, 0xB0, 0x9E}, 0, 0x30, {}},
        KeyCase{"RepeatOfAAfterB", {0x1E, 0x30, 0xB0, 0x1E}, 1, 0x1E, {0x1E}},
        KeyCase{"RepeatsCountOnce", {0x1E, 0x1E, 0x1E, 0x9E}, 0, 0x1E, {}},
        KeyCase{"ReleaseOfKeyNeverPressed", {0x9C}, 0, 0, {}},
        KeyCase{"DoubleRelease", {0x1E, 0x30, 0x9E, 0x9E}, 1, 0x30, {0x30}},
        KeyCase{"HeldAtInstallation", {0x1C, Install, 0x9C}, 0, 0x1C, {}},
        KeyCase{"HeldAtInstallationThenPressedAgain", {0x1C, Install, 0x9C, 0x1C}, 1, 0x1C, {0x1C}},
        KeyCase{"OtherKeyAcrossInstallation", {0x1C, Install, 0x50, 0x9C}, 1, 0x50, {0x50}},
        KeyCase{"SeparateUpPressed", {0xE0, 0x48}, 1, 0x48, {0x48}},
        KeyCase{"SeparateUpReleased", {0xE0, 0x48, 0xE0, 0xC8}, 0, 0x48, {}},
        KeyCase{"PrefixClearsEntry60", {0x60, 0xE0}, 0, 0x60, {}},
        KeyCase{"PrefixE1ClearsEntry61", {0x61, 0x60, 0xE1}, 1, 0x60, {0x60}},
        KeyCase{"ByteZeroIsAKey", {0x00}, 1, 0x00, {0x00}},
        KeyCase{"ByteFFClearsEntry7F", {0x7F, 0x10, 0xFF}, 1, 0x10, {0x10}},
        KeyCase{"EveryKeyDown", AllKeys(), 128, 127, AllKeys()}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

class KeyHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ScriptReset();
        ResetKeyboard();
    }
    void TearDown() override { ResetKeyboard(); }
};

TEST_F(KeyHandlerTest, InstallationClearsTableButKeepsLastKey) {
    KeyEventHandler(0x1E);
    KeyEventHandler(0x30);
    // Two keys are down at this point, so the zeros expected below can only come from the
    // installation.
    InstallKeyHandler();
    EXPECT_TRUE(ScriptScanHandlerInstalled());
    EXPECT_EQ(KeysHeld, 0);
    EXPECT_EQ(KeyStateTable[0x1E], 0);
    EXPECT_EQ(KeyStateTable[0x30], 0);
    EXPECT_EQ(LastKeyDown, 0x30);
}

// Clearing wipes the count and the entries but not the latest press; only ResetKeyboard is
// expected to take LastKeyDown back to 0.
TEST_F(KeyHandlerTest, ClearKeepsLastKey) {
    KeyEventHandler(0x4B);
    ClearKeyStates();
    EXPECT_EQ(KeysHeld, 0);
    EXPECT_EQ(KeyStateTable[0x4B], 0);
    EXPECT_EQ(LastKeyDown, 0x4B);
}

TEST_F(KeyHandlerTest, HostEventsReachTheTableOneAtATime) {
    InstallKeyHandler();
    // All three have arrived before the first look.
    ScriptQueueScanEventAfter(0, {0xE0, 0x50});
    ScriptQueueScanEventAfter(0, {0x1E});
    ScriptQueueScanEventAfter(0, {0xE0, 0xD0});

    // One call consumes one queued event with all its bytes, which is why E0h 50h arrives as a
    // single step and the count is 1 and not yet 2.
    ASSERT_TRUE(ServiceKeyEvents(false));
    EXPECT_EQ(KeysHeld, 1);
    EXPECT_EQ(LastKeyDown, 0x50);
    ASSERT_TRUE(ServiceKeyEvents(false));
    EXPECT_EQ(KeysHeld, 2);
    EXPECT_EQ(LastKeyDown, 0x1E);
    ASSERT_TRUE(ServiceKeyEvents(false));
    EXPECT_EQ(KeysHeld, 1);
    EXPECT_EQ(KeyStateTable[0x50], 0);
    // The prefix E0h has its top bit set, so it acts as a release of entry 60h. That entry was
    // already 0, so only D0h lowers the count, from 2 to 1.
    EXPECT_EQ(KeyStateTable[0x60], 0);
    EXPECT_EQ(LastKeyDown, 0x1E);
    EXPECT_FALSE(ServiceKeyEvents(false));
}

TEST_F(KeyHandlerTest, RemovalKeepsStateAndStopsEvents) {
    InstallKeyHandler();
    ScriptQueueScanEventAfter(0, {0x1E});
    ScriptQueueScanEventAfter(0, {0x30});
    ScriptQueueScanEventAfter(0, {0xB0});
    // Only two of the three events are serviced, so the release B0h is still queued when the
    // handler is removed.
    ASSERT_TRUE(ServiceKeyEvents(false));
    ASSERT_TRUE(ServiceKeyEvents(false));
    RemoveKeyHandler();
    EXPECT_FALSE(ScriptScanHandlerInstalled());
    EXPECT_EQ(KeysHeld, 2);
    EXPECT_EQ(KeyStateTable[0x1E], 1);
    EXPECT_EQ(KeyStateTable[0x30], 1);
    EXPECT_EQ(LastKeyDown, 0x30);

    // The release still waiting at the host is not for this table any more.
    EXPECT_FALSE(ServiceKeyEvents(false));
    EXPECT_EQ(KeysHeld, 2);
    EXPECT_EQ(KeyStateTable[0x30], 1);
}

// Unlike installation or clearing, a reset also sets LastKeyDown back to 0 and takes the handler
// off the host.
TEST_F(KeyHandlerTest, ResetRemovesHandlerAndForgetsEverything) {
    InstallKeyHandler();
    KeyEventHandler(0x01);
    ResetKeyboard();
    EXPECT_FALSE(ScriptScanHandlerInstalled());
    EXPECT_EQ(KeysHeld, 0);
    EXPECT_EQ(KeyStateTable[0x01], 0);
    EXPECT_EQ(LastKeyDown, 0);
}

}  // namespace
