// What must hold of the ANSI engine's state after any input whatever.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "ansi/interpreter.h"
#include "ansi/state.h"

// Aborts rather than returning a failure, so the fuzzer records the input as a crash; unlike
// assert, it still checks under NDEBUG.
inline void FuzzRequire(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

inline void CheckEngineState() {
    FuzzRequire(ScreenRow >= 1 && ScreenRow <= 25, "screen row within 1..25");
    FuzzRequire(CursorColumn >= 1 && CursorColumn <= 80, "cursor column within 1..80");
    FuzzRequire(CursorRow >= ScreenRow, "cursor row at least the screen row");
    FuzzRequire(SavedScreenRow >= 1 && SavedScreenRow <= 25, "saved screen row within 1..25");
    FuzzRequire(SavedRow >= static_cast<int>(SavedScreenRow), "saved row at least its screen row");
    FuzzRequire(RowCount >= 1 && RowCount <= MaxRows, "RowCount within the store");
    FuzzRequire(RowTable[0] == nullptr, "entry 0 unused");
    // These two bounds come before the colour checks because the fields index ColourMap there: the
    // highest entry is 7 + 8 * 1 = 15.
    FuzzRequire(Pen.ForeIndex <= 7 && Pen.BackIndex <= 7, "pen indexes are ANSI colours");
    FuzzRequire(Pen.Bold <= 1 && Pen.Blink <= 1, "pen flags are 0 or 1");
    FuzzRequire(Pen.ForeColour == ColourMap[Pen.ForeIndex + 8 * Pen.Bold] + 0x80 * Pen.Blink,
                "foreground follows index, bold and blink");
    FuzzRequire(Pen.BackColour == ColourMap[Pen.BackIndex], "background follows its index");
    // Blink is already in ForeColour as 80h, so the sum carries it along: ForeColour 8Ch with
    // BackColour 1 gives 9Ch.
    FuzzRequire(Pen.Attribute == Pen.ForeColour + 16 * Pen.BackColour,
                "attribute combines the colours");
}
