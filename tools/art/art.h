// Text-grid art: the editable form of the backdrops and of the issue's
// pictures. A grid is rows of 80 cells, each a code page 437 character and an
// attribute byte, written as three blocks of text that a person can edit and
// review in a diff:
//
//   # comment lines start with '#', anywhere outside the blocks' lines
//   glyphs
//   <H lines of exactly 80 characters, UTF-8, each the Unicode form of a
//    code page 437 byte; a line may be shorter, and is padded with spaces>
//   end
//   fore
//   <H lines of 80 hexadecimal digits 0-F: the foreground colour>
//   end
//   back
//   <H lines of 80 hexadecimal digits 0-F: the background colour; 8-F set
//    attribute bit 7 (blink, or a bright background when blinking is off)>
//   end
//
// All three blocks have the same number of lines. Short fore/back lines are
// padded with '7' and '0' respectively; '.' in fore or back means "as the
// previous cell on the line" (the first cell of a line then takes 7 or 0).
//
// Blank lines between blocks are ignored, and so is a CR before a line's LF.
// Inside a block every line is taken as it is, '#' included, up to the first
// line that is exactly "end". A space glyph is the byte 0x20; the byte 0x00
// (which also shows as a blank) has no glyph of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ArtGrid {
    int rows = 0;
    // rows * 160 bytes: character byte then attribute byte, row-major, the
    // display's own layout.
    std::vector<std::uint8_t> cells;
    // The text line (1-based) that holds each row's glyphs, for messages.
    std::vector<int> glyphLines;
};

// Parses the text of an art file. On failure returns false and sets error to
// "LINE: what is wrong" (1-based line of the text).
bool ParseArt(const std::string& text, ArtGrid& grid, std::string& error);

// The code page 437 byte of a Unicode code point, or -1 if it has none.
int Cp437FromUnicode(char32_t codepoint);
// The Unicode form of a code page 437 byte (0x00 shows as U+0020).
char32_t UnicodeFromCp437(std::uint8_t byte);

// Writes a grid back in the format above, every line at full width.
std::string FormatArt(const ArtGrid& grid);

// Decodes UTF-8 into code points. On failure returns false and sets
// errorIndex to the number of code points decoded before the bad byte.
bool DecodeUtf8(const std::string& text, std::vector<char32_t>& points, std::size_t& errorIndex);
std::string EncodeUtf8(char32_t codepoint);
// "U+00B0 '°'", "U+0009 (TAB)": a code point as messages name it.
std::string DescribeCodepoint(char32_t codepoint);
