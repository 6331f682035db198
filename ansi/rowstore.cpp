// The row store. Rows are taken from the heap one at a time, the first time
// something lands on them, so a short picture costs little memory while the
// table itself stays a fixed array of pointers.
#include "ansi/rowstore.h"

#include <cstring>

#include "ansi/state.h"
#include "platform/files.h"

namespace {

constexpr int ColumnsPerRow = StoreRowBytes / 2;

// What an entry without a row reads as.
const std::uint8_t BlankRow[StoreRowBytes] = {};

bool InStore(int n) {
    return n >= 1 && n <= MaxRows;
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
    // Rows outside the table are never created: callers drop what lands there.
    if (!InStore(n) || RowTable[n] != nullptr) return;
    auto* row = static_cast<std::uint8_t*>(HeapAllocate(StoreRowBytes));
    std::memset(row, 0, StoreRowBytes);
    RowTable[n] = row;
}

void PutCell(int n, int c, std::uint8_t ch, std::uint8_t attr) {
    if (!InStore(n) || RowTable[n] == nullptr || c < 1 || c > ColumnsPerRow) return;
    std::uint8_t* cell = RowTable[n] + 2 * (c - 1);
    cell[0] = ch;
    cell[1] = attr;
}

void BlankToRowEnd(int n, int c, std::uint8_t attr) {
    if (!InStore(n) || RowTable[n] == nullptr) return;
    if (c < 1) c = 1;
    for (int col = c; col <= ColumnsPerRow; ++col) {
        std::uint8_t* cell = RowTable[n] + 2 * (col - 1);
        cell[0] = 0x20;
        cell[1] = attr;
    }
}

const std::uint8_t* ReadRow(int n) {
    if (!InStore(n) || RowTable[n] == nullptr) return BlankRow;
    return RowTable[n];
}

void FreeRows() {
    for (int n = 1; n <= MaxRows; ++n) {
        if (RowTable[n] != nullptr) {
            HeapRelease(RowTable[n]);
            RowTable[n] = nullptr;
        }
    }
}
