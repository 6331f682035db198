/*
 * Checks how a runtime error ends the program: the exit code, one line on standard output naming
 * the call site, and a screen left as it was. ScriptRunWith runs each failing call and hands back
 * the exit code, so the test can go on to read the output. A spent heap limit ends the same way
 * from inside HeapAllocate. Both tests build the expected line with LocationOf, whose format is
 * tested first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "services/console.h"
#include "services/files.h"
#include "services/heap.h"
#include "tests/support/scripted_machine.h"
#include "tests/support/scripted_screen.h"

namespace {

using RuntimeTest = ScriptedTest;

TEST(LocationOf, IsTwoUpperCaseHexNumbersWithTheLineSecond) {
    const Where here = Where::current();
    const std::string text = LocationOf(here);
    EXPECT_TRUE(IsLocationText(text)) << text;
    char line[8];
    std::snprintf(line, sizeof line, "%04X", static_cast<unsigned>(here.line()));
    EXPECT_EQ(text.substr(5), line);
}

TEST(LocationOf, EachCallSiteHasItsOwnStableLocation) {
    std::vector<std::string> seen;
    for (int round = 0; round < 2; ++round) {
        // Keep these calls on separate lines: two on one line would share a location, and the set
        // below would hold fewer entries than the list.
        std::vector<std::string> sites = {
            LocationOf(Where::current()),
            LocationOf(Where::current()),
            LocationOf(Where::current()),
        };
        if (round == 1) {
            EXPECT_EQ(sites, seen);
        }
        seen = sites;
    }
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());
    // The file part depends only on the source file.
    EXPECT_EQ(seen[0].substr(0, 4), seen[2].substr(0, 4));
}

struct ErrorCase {
    int code;
    const char* shown;
};

TEST_F(RuntimeTest, RunErrorWritesTheMessageToStandardOutputAndExitsWithTheCode) {
    const std::vector<ErrorCase> cases = {
        {2, "002"}, {5, "005"}, {101, "101"}, {150, "150"}, {202, "202"}, {203, "203"},
    };
    for (const ErrorCase& c : cases) {
        ScriptReset();
        StartConsole();
        ClearWindow();
        std::uint8_t before[ScreenBytes];
        std::memcpy(before, CellMemory, sizeof before);
        Where where = Where::current();
        // The assignment inside the argument keeps the very location RunError receives, so the
        // expected text follows this line when it moves.
        const int code = ScriptRunWith([&] { RunError(c.code, where = Where::current()); });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(ScriptStandardOutput(),
                  "Runtime error " + std::string(c.shown) + " at " + LocationOf(where) + ".\r\n");
        EXPECT_EQ(ScriptUserTerminal(), "");
        EXPECT_FALSE(ScriptHostOpen());
        EXPECT_EQ(std::memcmp(before, CellMemory, sizeof before), 0) << "the screen was written";
    }
}

struct HeapCase {
    long limit;
    int allocations;
    int succeeded;  // allocations made before the run ended
    int code;
};

TEST_F(RuntimeTest, HeapLimitEndsTheProgramWithTwoHundredThree) {
    const std::vector<HeapCase> cases = {
        {-1, 50, 50, 0},
        {0, 1, 0, 203},
        {3, 10, 3, 203},
        {3, 3, 3, 0},
    };
    for (const HeapCase& c : cases) {
        ScriptReset();
        HeapSetLimit(c.limit);
        // Lives outside the run so that blocks handed out before it ended can still be checked and
        // released. With limit 3 and ten tries, the fourth HeapAllocate does not return, push_back
        // is not reached, and three pointers remain.
        std::vector<void*> blocks;
        Where where = Where::current();
        const int code = ScriptRunWith([&] {
            for (int i = 0; i < c.allocations; ++i)
                blocks.push_back(HeapAllocate(160, where = Where::current()));
        });
        EXPECT_EQ(code, c.code) << "limit " << c.limit;
        EXPECT_EQ(static_cast<int>(blocks.size()), c.succeeded) << "limit " << c.limit;
        for (void* block : blocks) {
            ASSERT_NE(block, nullptr);
            std::memset(block, 0xAB, 160);  // the sanitizer checks each block is whole
            HeapRelease(block);
        }
        const std::string expected =
            c.code == 0 ? "" : "Runtime error 203 at " + LocationOf(where) + ".\r\n";
        EXPECT_EQ(ScriptStandardOutput(), expected);
    }
}

TEST_F(RuntimeTest, ResetLiftsTheHeapLimit) {
    HeapSetLimit(0);
    ScriptReset();
    void* block = nullptr;
    // Were the limit of 0 still in force, this first allocation would end the run with 203.
    EXPECT_EQ(ScriptRunWith([&] { block = HeapAllocate(10); }), 0);
    HeapRelease(block);
}

}  // namespace
