// Definitions of the ANSI engine's module-level state and its reset.
#include "ansi/state.h"

#include "ansi/rowstore.h"

#include <array>
#include <cstring>

// Gives the interpreter, row store, display effects and viewer the storage they share, zero at
// program start except for the sequence table; ResetAnsiEngine releases the rows, then writes
// starting values back.
std::uint8_t* RowTable[MaxRows + 1] = {};
std::uint8_t* RowBlocks[RowBlockCount] = {};
std::int16_t RowCount = 0;

std::int16_t ClearedRows = 0;
std::uint8_t ClearAttribute = 0;
std::uint32_t ClearGeneration = 0;
std::uint32_t RowStamp[MaxRows + 1] = {};
std::int16_t RowsMade = 0;
std::int16_t HighestRowMade = 0;

std::int16_t CursorRow = 0;
std::int16_t CursorColumn = 0;
std::uint8_t ScreenRow = 0;

std::int16_t SavedRow = 0;
std::int16_t SavedColumn = 0;
std::uint16_t SavedScreenRow = 0;

PenState Pen = {};

// Filled at compile time, so lookups work before any start-up code runs. Zeroed slots would not
// read as empty, since EmptySequenceKey is all ones.
constinit std::array<KnownSequence, KnownSequenceSlots> KnownSequences = [] {
    std::array<KnownSequence, KnownSequenceSlots> slots{};
    for (KnownSequence& slot : slots) slot.key = EmptySequenceKey;
    return slots;
}();

PaletteEntry SavedPalette[64] = {};
PaletteEntry GreyPalette[64] = {};

std::int16_t BottomRow = 0;
std::uint8_t ViewMode = 0;
bool BrightBackgrounds = false;
bool ViewerOpensBright = false;
std::uint8_t ViewerKeptAttribute = 0;

void ResetAnsiEngine() {
    // Comes first, while the row store's bookkeeping still describes the blocks it owns.
    FreeRows();
    RowCount = 0;
    ClearAttribute = 0;
    ClearGeneration = 0;
    // Zeroed along with ClearGeneration: 0 matches 0, so no row owes a clear.
    std::memset(RowStamp, 0, sizeof RowStamp);
    CursorRow = 0;
    CursorColumn = 0;
    ScreenRow = 0;
    SavedRow = 0;
    SavedColumn = 0;
    SavedScreenRow = 0;
    // All zeros, unlike StartPen: Attribute becomes 0, not 7.
    Pen = PenState{};
    for (KnownSequence& slot : KnownSequences) slot = {EmptySequenceKey, 0, 0, 0};
    std::memset(SavedPalette, 0, sizeof SavedPalette);
    std::memset(GreyPalette, 0, sizeof GreyPalette);
    BottomRow = 0;
    ViewMode = 0;
    BrightBackgrounds = false;
    ViewerOpensBright = false;
    ViewerKeptAttribute = 0;
}
