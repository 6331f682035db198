// Code page 437 glyphs as Unicode, and their UTF-8 forms.
//
// Like every file of platform/terminal/logic/, this needs no terminal: plain
// functions over plain structs that the caller owns, with time passed in as
// an argument and never read, so tests can drive it with recorded bytes and
// made-up instants.
#pragma once

#include <cstdint>
#include <string>

// The Unicode character that shows the byte (0x00 shows as a space, 0x01-0x1F
// and 0x7F as their graphic forms).
std::uint32_t Cp437ToUnicode(std::uint8_t byte);

// The byte 0x80-0xFF whose glyph the character is, or -1. Printable ASCII is
// itself and is not looked up here; the graphic forms of the control bytes
// are not given back, because a typed smiley is not meant as a Ctrl-A.
int UnicodeToCp437High(std::uint32_t codepoint);

// Appends the UTF-8 form of the byte's glyph; never a control code.
void AppendCp437Glyph(std::string& out, std::uint8_t byte);
