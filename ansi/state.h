// Every module-level variable of the ANSI engine, in one place.
//
// The row store and pen belong to the interpreter and the loader, the palette
// tables to the display effects, the rest to the viewer. All of it starts
// zeroed with the program; ResetAnsiEngine puts it back there for tests
// (releasing any rows the store still owns).
#pragma once

#include <array>
#include <cstdint>

inline constexpr int MaxRows = 1500;
inline constexpr int StoreRowBytes = 160;

// ---- Row store and pen ----------------------------------------------------

// Entry n (1..MaxRows) is null or holds the 160 bytes of store row n; entry 0
// is never used so that row numbers index it directly. The rows' bytes come
// from the heap a screenful at a time: RowBlocks[b] is null or holds rows
// RowsPerBlock * b + 1 to RowsPerBlock * (b + 1), whether they exist yet
// or not, so a picture still takes memory in proportion to its height.
// A block has RowSlackBytes more after its last row, so that the
// interpreter may read and write back 32 bytes from any cell of any row (it
// draws a run by blending 16 cells at a time) without running off the block.
inline constexpr int RowsPerBlock = 25;
inline constexpr int RowSlackBytes = 32;
inline constexpr int RowBlockCount = MaxRows / RowsPerBlock;
extern std::uint8_t* RowTable[MaxRows + 1];
extern std::uint8_t* RowBlocks[RowBlockCount];
extern std::int16_t RowCount;

// A screen clear is recorded rather than carried out at once, so that it
// costs the same on a tall picture as on a short one: rows 1..ClearedRows
// hold spaces on ClearAttribute, except that a row whose RowStamp is not
// ClearGeneration has not been given them yet. The row store hands out no
// row before it has. RowsMade: rows 1..RowsMade all exist. HighestRowMade:
// no row above it exists, so releasing the rows stops there.
extern std::int16_t ClearedRows;
extern std::uint8_t ClearAttribute;
extern std::uint32_t ClearGeneration;
extern std::uint32_t RowStamp[MaxRows + 1];
extern std::int16_t RowsMade;
extern std::int16_t HighestRowMade;

extern std::int16_t CursorRow;
extern std::int16_t CursorColumn;
extern std::uint8_t ScreenRow;

extern std::int16_t SavedRow;
extern std::int16_t SavedColumn;
extern std::uint16_t SavedScreenRow;

struct PenState {
    std::uint8_t ForeIndex;
    std::uint8_t BackIndex;
    std::uint8_t ForeColour;
    std::uint8_t BackColour;
    std::uint8_t Bold;
    std::uint8_t Blink;
    std::uint8_t Attribute;
};
extern PenState Pen;

// Light grey on black, neither bold nor blinking: where every picture starts
// and what the colour reset returns to.
inline constexpr PenState StartPen{7, 0, 7, 0, 0, 0, 7};

// ---- Interpreter ------------------------------------------------------------

// Escape sequences the interpreter has read before, keyed by their bytes, so
// that the same bytes met again are looked up rather than read again. Art
// uses few forms (a colour change, a move past a gap, save and restore) over
// and over. What a slot says follows from its bytes alone, never from the
// picture, so slots stay good from one picture to the next; a sequence whose
// bytes land on a taken slot takes it over.
struct KnownSequence {
    // Up to 8 bytes after the introducer, the final last, first byte lowest;
    // the bytes beyond the final are 0. EmptySequenceKey: an empty slot,
    // which no sequence's bytes give, since only their last byte can be
    // other than a digit, ':' or ';'.
    std::uint64_t key;
    // A colour change, on the pen packed in a byte: the bits it keeps, then
    // the bits it sets.
    std::uint8_t keep;
    std::uint8_t set;
    // A move: how far, negative up and back; along the row in the row's
    // bytes, two a cell.
    std::int16_t count;
};
// Many more slots than forms in use, so that two forms seldom share one;
// only the slots in use take room in the processor's cache.
inline constexpr int KnownSequenceSlots = 4096;
inline constexpr std::uint64_t EmptySequenceKey = ~0ull;
extern std::array<KnownSequence, KnownSequenceSlots> KnownSequences;

// ---- Palette and display effects -------------------------------------------

struct PaletteEntry {
    std::uint8_t red, green, blue;
};
extern PaletteEntry SavedPalette[64];
extern PaletteEntry GreyPalette[64];

// ---- Viewer ---------------------------------------------------------------

inline constexpr std::uint8_t ModeColour = 1;
inline constexpr std::uint8_t ModeGrey = 2;
inline constexpr std::uint8_t ModePlain = 3;

extern std::int16_t BottomRow;
extern std::uint8_t ViewMode;
extern bool BrightBackgrounds;
// Set by whoever opens the viewer on a file drawn for bright backgrounds;
// the viewer then starts with bit 7 as bright backgrounds.
extern bool ViewerOpensBright;
extern std::uint8_t ViewerKeptAttribute;

void ResetAnsiEngine();
