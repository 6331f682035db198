// The web host's logic without a browser: the page's keys, taps and clock,
// and the rows of a frame the page is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/web/logic.h"

namespace {

std::vector<int> Delivered;

void Record(std::uint8_t byte) {
    Delivered.push_back(byte);
}

TEST(WebLogicTest, ThePagesClockInMilliseconds) {
    EXPECT_EQ(WebInstant(0.0), 0);
    EXPECT_EQ(WebInstant(14.268), 14'268'000);
    EXPECT_EQ(WebInstant(1234.5678901), 1'234'567'890);
    EXPECT_DOUBLE_EQ(WebMilliseconds(2'500'000), 2.5);
}

TEST(WebLogicTest, KeysThePageNamesReachTheRouterAndNothingElseDoes) {
    KeyRouter k;
    ResetKeyRouter(k);
    for (int notAKey : {0, -1, 0x80, 0xE000, 0xE180, 0x10048, 0x7FFFFFFF})
        WebKey(k, notAKey, true, false);
    EXPECT_EQ(WebKeysWaiting(k), 0);
    EXPECT_EQ(k.keyboard.heldCount, 0);
    WebKey(k, 0x1E, true, false);  // A
    WebKey(k, 0x1E, true, true);
    WebKey(k, 0x1E, false, false);
    EXPECT_EQ(WebKeysWaiting(k), 2);
    HostKey key{};
    ASSERT_TRUE(TakeConsoleKey(k, &key));
    EXPECT_EQ(key.character, 'a');
    EXPECT_FALSE(key.repeat);
    ASSERT_TRUE(TakeConsoleKey(k, &key));
    EXPECT_TRUE(key.repeat);
    EXPECT_EQ(k.keyboard.heldCount, 0) << "its release came";

    // With the viewer's table listening the count is of its events.
    RouteKeysTo(k, Record);
    WebKey(k, 0xE050, true, false);
    WebKey(k, 0xE050, false, false);
    EXPECT_EQ(WebKeysWaiting(k), 2);
    Delivered.clear();
    ASSERT_TRUE(PumpScanEvent(k, 0));
    EXPECT_EQ(Delivered, (std::vector<int>{0xE0, 0x50}));
}

TEST(WebLogicTest, ATapIsAKeyForTheMenusOnly) {
    KeyRouter k;
    ResetKeyRouter(k);
    struct Case {
        int column, row;
        bool reaches;
    };
    const Case cases[] = {{1, 1, true},   {80, 25, true}, {0, 5, false},
                          {81, 5, false}, {5, 0, false},  {5, 26, false}};
    for (const Case& c : cases) {
        WebPoint(k, c.column, c.row);
        HostKey key{};
        ASSERT_EQ(TakeConsoleKey(k, &key), c.reaches) << c.column << "," << c.row;
        if (!c.reaches) continue;
        EXPECT_EQ(key.character, 0);
        EXPECT_EQ(key.scan, HostPointScan);
        EXPECT_EQ(key.column, c.column);
        EXPECT_EQ(key.row, c.row);
    }
    RouteKeysTo(k, Record);
    WebPoint(k, 10, 10);
    RouteKeysTo(k, nullptr);
    HostKey key{};
    EXPECT_FALSE(TakeConsoleKey(k, &key)) << "a tap while the viewer runs means nothing";
}

TEST(WebLogicTest, OnlyWhatChangedIsSentAndThenNothing) {
    std::uint8_t cells[4000];
    for (int i = 0; i < 2000; ++i) {
        cells[i * 2] = ' ';
        cells[i * 2 + 1] = 0x07;
    }
    VgaDisplay d;
    ResetVgaDisplay(d);
    SetVgaCursorShape(d, 0x20, 0);  // hidden
    ShownFrame shown{};
    int top = 0, bottom = 0;
    ASSERT_TRUE(WebRowsToSend(shown, VgaScreenAt(d, cells, 0), &top, &bottom));
    EXPECT_EQ(top, 1);
    EXPECT_EQ(bottom, 25);
    EXPECT_FALSE(WebRowsToSend(shown, VgaScreenAt(d, cells, 0), &top, &bottom)) << "shown";
    cells[160 * 6 + 10] = 'Q';   // row 7
    cells[160 * 8 + 11] = 0x1E;  // row 9
    ASSERT_TRUE(WebRowsToSend(shown, VgaScreenAt(d, cells, 0), &top, &bottom));
    EXPECT_EQ(top, 7);
    EXPECT_EQ(bottom, 9);
    EXPECT_FALSE(WebRowsToSend(shown, VgaScreenAt(d, cells, 0), &top, &bottom));
    // Nothing blinks: the blink's half is no change.
    EXPECT_FALSE(WebRowsToSend(shown, VgaScreenAt(d, cells, VgaFrameStart(20)), &top, &bottom));
}

// ---- Files the page hands over ------------------------------------------------

TEST(WebLogicTest, OnlyThePagesOwnNamesForFilesAreTaken) {
    const struct {
        const char* path;
        bool taken;
    } cases[] = {
        {"/handed/1", true},
        {"/handed/17", true},
        {"/handed/", false},
        {"/handed/../tvn.dat", false},
        {"/handed/a/b", false},
        {"/handed/1.ans", false},
        {"/tvn.dat", false},
        {"handed/1", false},
        {"/handedx/1", false},
        {"DaANSI", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsHandedPath(c.path), c.taken) << c.path;
    EXPECT_FALSE(IsHandedPath(nullptr));
}

TEST(WebLogicTest, HandedFilesWaitInTurnEachWithAKeyThatSaysSo) {
    KeyRouter k;
    ResetKeyRouter(k);
    HandedFileQueue q;
    EXPECT_EQ(HandFileOver(q, k, "/handed/1", "lake.ans"), 1);
    EXPECT_EQ(HandFileOver(q, k, "/tvn.dat", "x.ans"), -1);
    EXPECT_EQ(HandFileOver(q, k, "/handed/2", nullptr), -1);
    // With the viewer's table listening the file comes after that picture.
    RouteKeysTo(k, Record);
    EXPECT_EQ(HandFileOver(q, k, "/handed/2", "notes.nfo"), 0);
    RouteKeysTo(k, nullptr);
    for (int i = 3; i <= MaxHandedFiles; ++i) {
        const std::string path = "/handed/" + std::to_string(i);
        EXPECT_EQ(HandFileOver(q, k, path.c_str(), "more.ans"), 1) << i;
    }
    EXPECT_EQ(HandFileOver(q, k, "/handed/99", "one.too.many"), -1);

    // Each taken, in the order handed over; the console has a key for each
    // that it still had room for when it came.
    HostKey key{};
    ASSERT_TRUE(TakeConsoleKey(k, &key));
    EXPECT_EQ(key.character, 0);
    EXPECT_EQ(key.scan, HostFileScan);
    std::string path, shown;
    ASSERT_TRUE(TakeHandedFile(q, &path, &shown));
    EXPECT_EQ(path, "/handed/1");
    EXPECT_EQ(shown, "lake.ans");
    ASSERT_TRUE(TakeHandedFile(q, &path, &shown));
    EXPECT_EQ(path, "/handed/2");
    EXPECT_EQ(shown, "notes.nfo");
    // Done with it: the one taken last is the host's to remove, once.
    EXPECT_EQ(ForgetTakenFile(q), "/handed/2");
    EXPECT_EQ(ForgetTakenFile(q), "");
    // Room again for one more, which comes last.
    EXPECT_EQ(HandFileOver(q, k, "/handed/99", "last.ans"), 1);
    int left = 0;
    while (TakeHandedFile(q, &path, &shown)) ++left;
    EXPECT_EQ(left, MaxHandedFiles - 1);
    EXPECT_EQ(path, "/handed/99");
}

}  // namespace
