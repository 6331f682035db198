// The row store: rows made on demand in the display's layout, what an empty
// entry reads as, the start of a picture, release, and an exhausted heap.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ansi/interpreter.h"
#include "ansi/rowstore.h"
#include "ansi/state.h"
#include "services/files.h"
#include "services/heap.h"
#include "tests/support/scripted_machine.h"

namespace {

// A copy rather than a pointer into the store, so a value taken before a later call can still be
// compared with what the row holds after it.
std::vector<std::uint8_t> Row(int n) {
    const std::uint8_t* row = ReadRow(n);
    return std::vector<std::uint8_t>(row, row + StoreRowBytes);
}

const std::vector<std::uint8_t> ZeroRow(StoreRowBytes, 0);

// Counting starts at entry 0, which is no drawable row, so a row made there by an index that is
// one too low changes the result.
int ExistingRows() {
    int count = 0;
    for (int n = 0; n <= MaxRows; ++n) count += RowTable[n] != nullptr;
    return count;
}

class RowStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ScriptReset();
        ResetAnsiEngine();
    }
    // The heap limit outlives the test that set it, so it is put back to -1 here even when an
    // assertion has left the test body early.
    void TearDown() override {
        ResetAnsiEngine();
        HeapSetLimit(-1);
    }
};

TEST_F(RowStoreTest, UnwrittenCellsReadAsZeroOnZero) {
    EnsureRow(3);
    ASSERT_NE(RowTable[3], nullptr);
    EXPECT_EQ(Row(3), ZeroRow);
    // Column 2 lands in bytes 2 and 3: the offset is 2 * (column - 1), the character first and its
    // attribute after it.
    PutCell(3, 2, 'x', 0x1E);
    std::vector<std::uint8_t> expected = ZeroRow;
    expected[2] = 'x';
    expected[3] = 0x1E;
    EXPECT_EQ(Row(3), expected);
    // Entries without a row, and numbers outside the table, read as a black row.
    for (int n : {0, 1, 4, MaxRows, MaxRows + 1, -7}) EXPECT_EQ(Row(n), ZeroRow) << "row " << n;
    // The reads above must not have made rows as a side effect; row 3 is still the only one.
    EXPECT_EQ(ExistingRows(), 1);
}

TEST_F(RowStoreTest, CellsHaveTheDisplayLayout) {
    EnsureRow(MaxRows);
    PutCell(MaxRows, 1, 'a', 0x17);
    PutCell(MaxRows, 41, 'm', 0x8C);
    PutCell(MaxRows, 80, 'z', 0x4F);
    const std::uint8_t* row = ReadRow(MaxRows);
    EXPECT_EQ(row[0], 'a');
    EXPECT_EQ(row[1], 0x17);
    EXPECT_EQ(row[80], 'm');
    EXPECT_EQ(row[81], 0x8C);
    EXPECT_EQ(row[158], 'z');
    EXPECT_EQ(row[159], 0x4F);
}

TEST_F(RowStoreTest, EnsureRowKeepsContent) {
    EnsureRow(9);
    PutCell(9, 5, 'k', 0x21);
    const std::vector<std::uint8_t> before = Row(9);
    // The pointer is compared as well as the bytes, because a second allocation that copied the
    // old content would pass a comparison of content alone.
    const std::uint8_t* block = RowTable[9];
    EnsureRow(9);
    EXPECT_EQ(RowTable[9], block);
    EXPECT_EQ(Row(9), before);
}

TEST_F(RowStoreTest, BlankToRowEndStopsAtTheLastColumn) {
    EnsureRow(2);
    for (int c = 1; c <= 80; ++c) PutCell(2, c, 'q', 0x07);
    BlankToRowEnd(2, 78, 0x30);
    // Column 81 lies past the row's end, so nothing may change: cells 78 to 80 must still show
    // 0x30 from the call before, not 0x44.
    BlankToRowEnd(2, 81, 0x44);
    const std::uint8_t* row = ReadRow(2);
    EXPECT_EQ(row[2 * 76], 'q');
    EXPECT_EQ(row[2 * 76 + 1], 0x07);
    for (int c = 78; c <= 80; ++c) {
        EXPECT_EQ(row[2 * (c - 1)], ' ') << "column " << c;
        EXPECT_EQ(row[2 * (c - 1) + 1], 0x30) << "column " << c;
    }
}

TEST_F(RowStoreTest, BeginPictureResetsCursorPenAndCountButNotRows) {
    EnsureRow(4);
    PutCell(4, 1, 'r', 0x99);
    // None of these values equals what BeginPicture sets (1 for positions and the count, 7 or 0 in
    // the pen), so a variable it leaves alone shows up below.
    RowCount = 700;
    CursorRow = 650;
    CursorColumn = 33;
    ScreenRow = 12;
    SavedRow = 640;
    SavedColumn = 2;
    SavedScreenRow = 20;
    Pen = PenState{1, 4, 0x84, 1, 1, 1, 0x94};
    BeginPicture();
    EXPECT_EQ(RowCount, 1);
    EXPECT_EQ(CursorRow, 1);
    EXPECT_EQ(CursorColumn, 1);
    EXPECT_EQ(ScreenRow, 1);
    EXPECT_EQ(SavedRow, 1);
    EXPECT_EQ(SavedColumn, 1);
    EXPECT_EQ(SavedScreenRow, 1);
    EXPECT_EQ(Pen.ForeIndex, 7);
    EXPECT_EQ(Pen.BackIndex, 0);
    EXPECT_EQ(Pen.ForeColour, 7);
    EXPECT_EQ(Pen.BackColour, 0);
    EXPECT_EQ(Pen.Bold, 0);
    EXPECT_EQ(Pen.Blink, 0);
    EXPECT_EQ(Pen.Attribute, 7);
    EXPECT_EQ(ReadRow(4)[0], 'r');
}

TEST_F(RowStoreTest, FreeRowsReleasesRowsBeyondRowCount) {
    BeginPicture();
    // Row 1 drawn, row 8 made by an erasure below RowCount, the table's last
    // row touched directly.
    InterpretAnsiLine("ab\x1b[7B\x1b[K");
    // RowCount is still 1 here while rows 8 and MaxRows exist, so a release that stopped at
    // RowCount would leave both behind.
    EnsureRow(MaxRows);
    ASSERT_EQ(RowCount, 1);
    ASSERT_NE(RowTable[8], nullptr);
    const int row = CursorRow, column = CursorColumn, screen = ScreenRow;
    const std::uint8_t attribute = Pen.Attribute;

    FreeRows();
    EXPECT_EQ(ExistingRows(), 0);
    EXPECT_EQ(RowCount, 1);
    EXPECT_EQ(CursorRow, row);
    EXPECT_EQ(CursorColumn, column);
    EXPECT_EQ(ScreenRow, screen);
    EXPECT_EQ(Pen.Attribute, attribute);

    // The next picture starts on an empty table: its rows are fresh zeros.
    BeginPicture();
    // Column 80 is bytes 158 and 159. Jumping to row 8 must not make rows 1 to 7, hence a single
    // existing row.
    InterpretAnsiLine("\x1b[8;80Hz");
    EXPECT_EQ(ExistingRows(), 1);
    std::vector<std::uint8_t> expected = ZeroRow;
    expected[158] = 'z';
    expected[159] = 0x07;
    EXPECT_EQ(Row(8), expected);
}

// ---- An exhausted heap ends the program ------------------------------------

struct ExhaustionCase {
    const char* name;
    long blocks;  // heap blocks (of 25 rows) that can still be taken
    void (*procedure)();
    // Entries in the table at the moment the heap gave out. Rows made before the failing request
    // stay.
    int rowsMade;
};

// Rows take their bytes from the heap a screenful (25 rows) at a time.
void EnsureRowsOfThreeScreens() {
    // A block serves a range of row numbers, not the next 25 requests: 1 and 2 share the block of
    // rows 1 to 25, 26 takes a second, and 51 needs a third. With two blocks allowed, three rows
    // exist at the end.
    for (int n : {1, 2, 26, 51}) EnsureRow(n);
}

void DrawFourScreens() {
    BeginPicture();
    for (int n = 1; n <= 100; ++n) InterpretAnsiLine("x");
}

void EraseTwoScreens() {
    BeginPicture();
    // Erasing makes the row it works on, so with one block the rows 1 to 25 appear and the erasure
    // in row 26 ends the run.
    for (int n = 1; n <= 50; ++n) InterpretAnsiLine("\x1b[K");
}

// The clear comes after the rows were released, so it must take their
// block again.
void ClearTwoScreens() {
    BeginPicture();
    // Thirty rows use up both blocks that the case allows. Releasing them does not raise the
    // allowance again, so the clear fails before it has made any row.
    for (int n = 1; n <= 30; ++n) InterpretAnsiLine("x");
    FreeRows();
    InterpretAnsiLine("\x1b[2J");
}

TEST_F(RowStoreTest, ExhaustedHeapIsRunTimeError203) {
    const ExhaustionCase cases[] = {
        {"EnsureRow", 2, EnsureRowsOfThreeScreens, 3},
        {"drawing", 3, DrawFourScreens, 75},
        {"erasing", 1, EraseTwoScreens, 25},
        {"clearing", 2, ClearTwoScreens, 0},
    };
    for (const ExhaustionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before ended in the middle of its work and left rows and script output behind,
        // so both are reset on each pass.
        ScriptReset();
        ResetAnsiEngine();
        HeapSetLimit(c.blocks);
        EXPECT_EQ(ScriptRun(c.procedure), ErrorHeapOverflow);
        // Searching backwards from position 0 can match at position 0 alone, which makes this a
        // test for the prefix; the address after it is left open.
        EXPECT_EQ(ScriptStandardOutput().rfind("Runtime error 203 at ", 0), 0u)
            << ScriptStandardOutput();
        EXPECT_EQ(ExistingRows(), c.rowsMade);
        HeapSetLimit(-1);
    }
}

// ---- Screen clears ---------------------------------------------------------------

std::vector<std::uint8_t> Spaces(std::uint8_t attr) {
    std::vector<std::uint8_t> row(StoreRowBytes);
    for (int i = 0; i < StoreRowBytes; i += 2) {
        row[i] = 0x20;
        row[i + 1] = attr;
    }
    return row;
}

TEST_F(RowStoreTest, ClearBlanksItsRowsWhateverTouchesThemNext) {
    EnsureRow(12);
    PutCell(12, 1, 'k', 0x0C);  // beyond the clear: kept
    ClearRows(10, 0x17);
    // Ten rows made by the clear plus row 12. Row 11 lies between them and must stay without a
    // row.
    EXPECT_EQ(ExistingRows(), 11);
    // Each way a row can be touched next sees the clear's spaces first.
    PutCell(2, 5, 'p', 0x4E);
    BlankToRowEnd(3, 79, 0x70);
    EnsureRow(4);
    std::vector<std::uint8_t> put = Spaces(0x17), blanked = Spaces(0x17);
    put[8] = 'p';
    put[9] = 0x4E;
    // Bytes 157 and 159 are the attributes of columns 79 and 80. Their characters are spaces
    // already, so the expected row changes nowhere else.
    blanked[157] = blanked[159] = 0x70;
    EXPECT_EQ(Row(1), Spaces(0x17));
    EXPECT_EQ(Row(2), put);
    EXPECT_EQ(Row(3), blanked);
    EXPECT_EQ(Row(4), Spaces(0x17));
    EXPECT_EQ(Row(10), Spaces(0x17));
    EXPECT_EQ(Row(11), ZeroRow);
    EXPECT_EQ(Row(12)[0], 'k');
    // The caller writes through this pointer directly, so the clear's spaces must be in the bytes
    // before it is handed out.
    std::uint8_t* row5 = RowForWriting(5);
    ASSERT_EQ(row5, RowTable[5]);
    EXPECT_EQ(std::vector<std::uint8_t>(row5, row5 + StoreRowBytes), Spaces(0x17));
}

TEST_F(RowStoreTest, LaterClearOverAnEarlierOne) {
    struct Case {
        const char* name;
        int first, second;
    };
    for (const Case& c : {Case{"wider", 5, 9}, Case{"narrower", 9, 5}, Case{"same", 7, 7}}) {
        SCOPED_TRACE(c.name);
        ResetAnsiEngine();
        ClearRows(c.first, 0x1E);
        // Row 1 is touched between the clears, so it no longer just awaits the first one, and the
        // second must still cover it. For "narrower" (9, then 5), rows 1 to 5 end in 0x4F, 6 to 9
        // keep 0x1E and 10 stays zero.
        PutCell(1, 1, 'a', 0x07);
        ClearRows(c.second, 0x4F);
        for (int n = 1; n <= 10; ++n) {
            std::vector<std::uint8_t> want = n <= c.second  ? Spaces(0x4F)
                                             : n <= c.first ? Spaces(0x1E)
                                                            : ZeroRow;
            EXPECT_EQ(Row(n), want) << "row " << n;
        }
    }
}

TEST_F(RowStoreTest, ClearsAcrossTheWrapOfTheirCount) {
    // Row 1 is cleared and written before the count is moved, so it carries a state from long
    // before the wrap into the clears after it. Row 3 is last cleared just before the wrap and
    // must keep 0x33.
    ClearRows(3, 0x11);
    PutCell(1, 1, 'x', 0x22);
    ClearGeneration = UINT32_MAX - 1;  // as after very many clears
    ClearRows(3, 0x33);
    PutCell(2, 1, 'y', 0x44);
    ClearRows(2, 0x55);  // the count starts again here
    ClearRows(2, 0x66);
    PutCell(1, 2, 'z', 0x77);
    std::vector<std::uint8_t> first = Spaces(0x66);
    first[2] = 'z';
    first[3] = 0x77;
    EXPECT_EQ(Row(1), first);
    EXPECT_EQ(Row(2), Spaces(0x66));
    EXPECT_EQ(Row(3), Spaces(0x33));
}

TEST_F(RowStoreTest, FreedRowsOweNothingToAnEarlierClear) {
    ClearRows(30, 0x17);
    FreeRows();
    EXPECT_EQ(ExistingRows(), 0);
    // A row made again after the release starts as zeros, not as the spaces of the old clear; row
    // 20, which has no entry, must read the same way.
    EnsureRow(3);
    EXPECT_EQ(Row(3), ZeroRow);
    EXPECT_EQ(Row(20), ZeroRow);
}

}  // namespace
