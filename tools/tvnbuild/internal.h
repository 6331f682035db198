// What the builder's files share among themselves, grouped by the file that
// holds it. Private to tools/tvnbuild/; tvnbuild.h is the builder's interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/art/art.h"
#include "tools/tvnbuild/tvnbuild.h"

namespace tvnbuild {

// ---- cells.cpp: cells and how they look --------------------------------------

bool IsBlankGlyph(std::uint8_t ch);
std::uint8_t LookMask(std::uint8_t ch);
bool LooksUndrawn(std::uint8_t ch, std::uint8_t attr);
bool Unstorable(std::uint8_t ch);
std::string Hex2(unsigned value);
std::string DescribeCell(std::uint8_t ch, std::uint8_t attr);
const std::uint8_t* GridCell(const ArtGrid& grid, int row, int column);
const std::uint8_t* RenderedCell(const Rendering& r, int row, int column);
ArtGrid GridOf(const Rendering& r);

// ---- encode.cpp: a grid as lines of ANSI text ----------------------------------

// ANSI colour numbers and the display's colour numbers differ in the order
// of red/blue and yellow/cyan; the mapping is its own inverse, so the one
// table turns either into the other.
constexpr int SwapColourOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct PenModel {
    int fi = 7, bi = 0, bold = 0, blink = 0;
    std::uint8_t Attr() const {
        return static_cast<std::uint8_t>((SwapColourOrder[fi] + 8 * bold) | (blink ? 0x80 : 0) |
                                         (SwapColourOrder[bi] << 4));
    }
};

struct SeparatorPlan {
    std::string line;  // the picture's last line; empty with needed false
    bool needed = false;
    int row = 0;
    SeparatorCover cover = SeparatorCover::ExtraRow;
};

SeparatorPlan PlanSeparator(const ArtGrid& look, int height, int cursorRow, int screenRow,
                            PenModel pen);
PenModel PenOf(const Rendering& r);

// ---- parse.cpp: reading sources ---------------------------------------------------

std::vector<std::string> SplitLines(const std::string& text);
bool EndsWith(const std::string& text, const std::string& tail);

}  // namespace tvnbuild
