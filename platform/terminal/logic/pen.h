// The pen and the cursor in the fewest bytes: the SGR that changes only the
// half of the pen a cell shows, and the shortest sequence that moves the
// cursor from where it is. Both keep the shadow up to date.
//
// Private to the drawing of frames (render.cpp and its neighbours); the
// host sees render.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/terminal/logic/render.h"

namespace drawing {

// The foreground of a cell whose glyph shows none: any pen will do.
inline constexpr std::uint32_t AnyColour = 0xFFFFFFFE;

void AppendNumber(std::string& out, unsigned n);
// How many digits AppendNumber writes for n.
int NumberLength(unsigned n);

// The SGR parameters that set one half of the pen to a colour, as told at
// `depth` (0xRRGGBB, a palette entry or a VGA colour number).
void AppendColour(std::string& out, ColourDepth depth, bool background, std::uint32_t code);
// The pen change from (penFg, penBg) to a cell's colours, in bytes.
int PenCost(ColourDepth depth, std::uint32_t penFg, std::uint32_t penBg, std::uint32_t fg,
            std::uint32_t bg);
// Sets the pen to a cell's colours (fg AnyColour: the foreground as it is).
void AppendPen(std::string& out, TermShadow& shadow, std::uint32_t fg, std::uint32_t bg);

// Moves the cursor to (row, column) of the whole terminal, the cheapest way.
void AppendMove(std::string& out, TermShadow& shadow, int row, int column);
// What AppendMove would write, in bytes.
int MoveCost(const TermShadow& shadow, int row, int column);
// Writing a glyph at a terminal column; the last column leaves the cursor
// there (or waiting to wrap), so its column is not to be relied on.
void AdvanceCursor(TermShadow& shadow, int column);

}  // namespace drawing
