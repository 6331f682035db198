// The ANSI interpreter: renders picture lines into the row store as an
// 80-column, 25-row terminal whose output scrolls down into the store.
#pragma once

#include <cstdint>
#include <string_view>

// Renders one line (without its line end) and then performs the line end.
void InterpretAnsiLine(std::string_view line);
// Applies one select-graphic-rendition code to the pen.
void ApplySgr(std::int16_t code);
// The number a parameter text spells (decimal, or '$' and hexadecimal, with
// leading spaces and a sign), cut to its low 16 bits; 0 when it spells none.
std::int16_t ParamValue(std::string_view text);

// ANSI colour number (8..15: bright) to display colour.
extern const std::uint8_t ColourMap[16];
