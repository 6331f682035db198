// The row store. A row comes into being the first time something lands on
// it; its bytes come from a block of a screenful of rows, taken from the
// heap when the first of them is needed, so a short picture costs little
// memory while the table itself stays a fixed array of pointers, and a tall
// one costs a heap block per 25 rows rather than one per row.
//
// A screen clear only records which rows it blanked and with what attribute
// (ClearRows); each of those rows gets its spaces the next time anything
// touches it. So a file that clears the screen over and over costs in
// proportion to the rows it draws on, not to the height of the store.
#include "ansi/rowstore.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ansi/state.h"
#include "services/files.h"
#include "services/heap.h"

namespace {

constexpr int ColumnsPerRow = StoreRowBytes / 2;

// What an entry without a row reads as.
const std::uint8_t BlankRow[StoreRowBytes] = {};

bool InStore(int n) {
    return n >= 1 && n <= MaxRows;
}

void FillWithSpaces(std::uint8_t* cell, int cells, std::uint8_t attr) {
    for (int i = 0; i < cells; ++i) {
        cell[2 * i] = 0x20;
        cell[2 * i + 1] = attr;
    }
}

// Gives existing row n the spaces of the last clear if it is owed them.
void Settle(int n) {
    if (n <= ClearedRows && RowStamp[n] != ClearGeneration) {
        FillWithSpaces(RowTable[n], ColumnsPerRow, ClearAttribute);
        RowStamp[n] = ClearGeneration;
    }
}

void MakeRow(int n) {
    std::uint8_t*& block = RowBlocks[(n - 1) / RowsPerBlock];
    if (block == nullptr)
        block =
            static_cast<std::uint8_t*>(HeapAllocate(RowsPerBlock * StoreRowBytes + RowSlackBytes));
    std::uint8_t* row = block + (n - 1) % RowsPerBlock * StoreRowBytes;
    // A copy rather than a memset: GCC makes a memset of this size a
    // `rep stos`, whose start-up costs more than the row's ten stores, and a
    // tall picture makes a row a line.
    std::memcpy(row, BlankRow, StoreRowBytes);
    RowTable[n] = row;
    if (HighestRowMade < n) HighestRowMade = static_cast<std::int16_t>(n);
}

}  // namespace

void BeginPicture() {
    CursorRow = 1;
    CursorColumn = 1;
    ScreenRow = 1;
    SavedRow = 1;
    SavedColumn = 1;
    SavedScreenRow = 1;
    Pen = StartPen;
    RowCount = 1;
}

void EnsureRow(int n) {
    PrepareRowForWriting(n);
}

std::uint8_t* PrepareRowForWriting(int n) {
    // Rows outside the table are never created: callers drop what lands there.
    if (!InStore(n)) return nullptr;
    if (RowTable[n] == nullptr) MakeRow(n);
    Settle(n);
    return RowTable[n];
}

void PutCell(int n, int c, std::uint8_t ch, std::uint8_t attr) {
    if (!InStore(n) || RowTable[n] == nullptr || c < 1 || c > ColumnsPerRow) return;
    Settle(n);
    std::uint8_t* cell = RowTable[n] + 2 * (c - 1);
    cell[0] = ch;
    cell[1] = attr;
}

void BlankToRowEnd(int n, int c, std::uint8_t attr) {
    if (!InStore(n) || RowTable[n] == nullptr) return;
    if (c < 1) c = 1;
    if (c > ColumnsPerRow) return;
    Settle(n);
    FillWithSpaces(RowTable[n] + 2 * (c - 1), ColumnsPerRow - c + 1, attr);
}

void ClearRows(int count, std::uint8_t attr) {
    if (count > MaxRows) count = MaxRows;
    if (count < 1) return;
    // Once in about four thousand million clears the stamps start again;
    // every row owed the last clear gets it first, so no stamp can lie.
    if (ClearGeneration == UINT32_MAX) {
        for (int n = 1; n <= ClearedRows; ++n) Settle(n);
        std::memset(RowStamp, 0, sizeof RowStamp);
        ClearGeneration = 0;
    }
    for (int n = RowsMade + 1; n <= count; ++n) {
        if (RowTable[n] == nullptr) MakeRow(n);
    }
    if (RowsMade < count) RowsMade = static_cast<std::int16_t>(count);
    // Rows beyond count keep what they hold: an earlier clear covered no more
    // rows than this one, since the rows in use never shrink while a picture
    // is drawn, so nothing of an earlier clear is still owed there.
    if (ClearedRows > count) {
        for (int n = count + 1; n <= ClearedRows; ++n) Settle(n);
    }
    ++ClearGeneration;
    ClearedRows = static_cast<std::int16_t>(count);
    ClearAttribute = attr;
}

const std::uint8_t* ReadRow(int n) {
    if (!InStore(n) || RowTable[n] == nullptr) return BlankRow;
    Settle(n);
    return RowTable[n];
}

void FreeRows() {
    std::fill(RowTable + 1, RowTable + HighestRowMade + 1, nullptr);
    for (std::uint8_t*& block : RowBlocks) {
        if (block != nullptr) {
            HeapRelease(block);
            block = nullptr;
        }
    }
    ClearedRows = 0;
    RowsMade = 0;
    HighestRowMade = 0;
}
