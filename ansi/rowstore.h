// The picture's row store: up to MaxRows rows of 80 cells in the display's
// own layout (character byte, attribute byte), each taken from the heap the
// first time something lands on it.
#pragma once

#include <cstdint>

#include "ansi/state.h"

// Puts cursor, saved cursor, pen and RowCount back to the start of a fresh
// picture. The rows are left alone: the table is expected to be empty
// already (program start, or FreeRows after the previous picture).
void BeginPicture();
// Makes store row n (1..MaxRows) exist; its content is kept if it already does.
void EnsureRow(int n);
// Makes store row n exist and hands out its 160 bytes for writing; null
// outside 1..MaxRows. The check for a row that is ready is inline, since the
// interpreter asks for each row it draws on, at every line.
std::uint8_t* PrepareRowForWriting(int n);
inline std::uint8_t* RowForWriting(int n) {
    if (n >= 1 && n <= MaxRows && RowTable[n] != nullptr &&
        (n > ClearedRows || RowStamp[n] == ClearGeneration))
        return RowTable[n];
    return PrepareRowForWriting(n);
}
// Writes one cell; row n (1..MaxRows), column c (1..80).
void PutCell(int n, int c, std::uint8_t ch, std::uint8_t attr);
// Blanks columns c..80 of row n with spaces on attribute attr.
void BlankToRowEnd(int n, int c, std::uint8_t attr);
// Makes rows 1..count exist and blanks each with spaces on attribute attr.
void ClearRows(int count, std::uint8_t attr);
// The 160 bytes of row n; a row that does not exist reads as 160 zero bytes.
const std::uint8_t* ReadRow(int n);
// Releases every row the store owns.
void FreeRows();
