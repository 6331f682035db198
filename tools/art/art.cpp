/*
 * Turns the three-block text form of a picture into cells and back again. ParseArt first gathers
 * lines into blocks, then passes each row through ParseGlyphLine and two ParseColourLine calls,
 * which write different bits of the same 160-byte row: even bytes hold characters, odd bytes
 * attributes. One code page table serves both directions, indexed by byte when writing and
 * searched through a sorted reverse list when reading. Failures come back as false with a message,
 * and the caller's grid is filled only once the whole text has passed.
 */
#include "tools/art/art.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace {

// Code page 437 in byte order. 0x00 is drawn as a blank; the control range
// uses the glyphs the PC shows for those bytes.
constexpr std::array<char32_t, 256> Cp437Table = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// One step of the reverse lookup. Several code points may lead to the same byte, but each code
// point may appear only once, or the search could return either entry.
struct ReverseEntry {
    char32_t codepoint;
    std::uint8_t byte;
};

// Sorted by code point for lookup. U+0020 belongs to 0x20, not to the
// blank that 0x00 is drawn as; a few glyphs have a second common form.
std::vector<ReverseEntry> BuildReverse() {
    std::vector<ReverseEntry> entries;
    // Starting at 1 keeps the blank of byte 0x00 out of the list. Otherwise U+0020 would appear
    // twice, and the unstable sort could let a space parse as 0x00.
    for (int b = 1; b < 256; ++b) {
        entries.push_back({Cp437Table[b], static_cast<std::uint8_t>(b)});
    }
    // These second forms are accepted on reading only. U+25B6 parses to 0x10, which FormatArt
    // writes back as U+25BA, the form in the table.
    entries.push_back({0x25B6, 0x10});
    entries.push_back({0x25C0, 0x11});
    entries.push_back({0x03B2, 0xE1});
    std::sort(entries.begin(), entries.end(), [](const ReverseEntry& a, const ReverseEntry& b) {
        return a.codepoint < b.codepoint;
    });
    return entries;
}

// The list is built on the first call and then shared, so a parse of many characters sorts it only
// once.
const std::vector<ReverseEntry>& Reverse() {
    static const std::vector<ReverseEntry> entries = BuildReverse();
    return entries;
}

std::string LinePrefix(int line) {
    return std::to_string(line) + ": ";
}

// Accepts both letter cases, though FormatArt writes capitals. The -1 lets the caller tell a bad
// character from the digit 0.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A block that was named but holds no lines is still present, so the flag cannot be replaced by a
// test for empty lines.
struct Block {
    int firstLine = 0;                               // line of the block's name
    // The line number travels with the text because rows are parsed after the whole file has been
    // read, when the line counter no longer points at them.
    std::vector<std::pair<int, std::string>> lines;  // (line number, text)
    bool present = false;
};

// Sets only the even bytes of the row and pads short lines with spaces. On failure the row may be
// half written, which does no harm because ParseArt then drops its buffer.
bool ParseGlyphLine(const std::string& text, int line, std::uint8_t* rowCells, std::string& error) {
    std::vector<char32_t> points;
    std::size_t column = 0;
    if (!DecodeUtf8(text, points, column)) {
        // The decoder reports how many characters came before the bad one, so adding 1 gives the
        // column counted from 1.
        error = LinePrefix(line) + "column " + std::to_string(column + 1) + ": invalid UTF-8";
        return false;
    }
    // The limit counts code points, not bytes: 80 box-drawing characters take 240 bytes of UTF-8
    // and still fit.
    if (points.size() > 80) {
        error = LinePrefix(line) + std::to_string(points.size()) +
                " characters, a row holds at most 80";
        return false;
    }
    for (std::size_t i = 0; i < 80; ++i) {
        int byte = 0x20;
        if (i < points.size()) {
            // Control characters such as TAB end up here as errors, since the table maps the low
            // bytes to their picture glyphs and not to U+0000-U+001F.
            byte = Cp437FromUnicode(points[i]);
            if (byte < 0) {
                error = LinePrefix(line) + "column " + std::to_string(i + 1) + ": " +
                        DescribeCodepoint(points[i]) + " has no code page 437 form";
                return false;
            }
        }
        rowCells[2 * i] = static_cast<std::uint8_t>(byte);
    }
    return true;
}

// Fills one nibble of every attribute of the row: the low one for the
// foreground, the high one (background and bit 7) for the background.
bool ParseColourLine(const std::string& text, int line, bool background, std::uint8_t* rowCells,
                     std::string& error) {
    // Counting bytes is enough here: valid colour characters are all ASCII, and any other byte is
    // refused below.
    if (text.size() > 80) {
        error = LinePrefix(line) + std::to_string(text.size()) +
                " colour digits, a row holds at most 80";
        return false;
    }
    const int padding = background ? 0 : 7;
    // Starting from the padding value gives a leading '.' its 7 or 0.
    int previous = padding;
    for (std::size_t i = 0; i < 80; ++i) {
        // Cells past the end of the text take the padding, not the last colour: a foreground line
        // "4.." gives three cells of 4 and then 77 of 7.
        int value = padding;
        if (i < text.size()) {
            char c = text[i];
            if (c == '.') {
                value = previous;
            } else {
                value = HexValue(c);
                if (value < 0) {
                    error = LinePrefix(line) + "column " + std::to_string(i + 1) + ": '" +
                            std::string(1, c) + "' is not a colour (0-9, A-F or '.')";
                    return false;
                }
            }
        }
        previous = value;
        std::uint8_t& attribute = rowCells[2 * i + 1];
        if (background) {
            // The foreground nibble is kept, so the two colour passes could run in either order.
            // Background 9 becomes 0x10 from its low three bits plus 0x80 from its top bit; over
            // foreground 7 the attribute is 0x97.
            attribute = static_cast<std::uint8_t>((attribute & 0x0F) | ((value & 7) << 4) |
                                                  ((value & 8) ? 0x80 : 0));
        } else {
            attribute = static_cast<std::uint8_t>((attribute & 0xF0) | value);
        }
    }
    return true;
}

}  // namespace

// The lead byte decides the sequence length, the first payload bits and the smallest value that
// length may carry. On failure, points keeps the characters decoded so far.
bool DecodeUtf8(const std::string& text, std::vector<char32_t>& points, std::size_t& errorIndex) {
    points.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and
        // pass as ASCII.
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t cp = 0;
        std::size_t length = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            cp = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            length = 2;
            // Guards against overlong forms: the bytes C0 80 decode to 0, which is below 0x80 and
            // so is refused.
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            length = 3;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07;
            length = 4;
            minimum = 0x10000;
        } else {
            // Reached by a continuation byte with no lead before it, or by a lead of 0xF8 and
            // above.
            errorIndex = points.size();
            return false;
        }
        // Must come before the loop below, which reads the following bytes without checking the
        // end of the text.
        if (i + length > text.size()) {
            errorIndex = points.size();
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                errorIndex = points.size();
                return false;
            }
            // Each continuation byte adds six bits. E2 96 88 goes from 0x2 to 0x96 to 0x2588, the
            // full block.
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are not text.
        if (cp < minimum || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            errorIndex = points.size();
            return false;
        }
        points.push_back(cp);
        i += length;
    }
    return true;
}

std::string DescribeCodepoint(char32_t codepoint) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(codepoint));
    std::string text = buffer;
    // TAB and CR are tested before the general control range, which would otherwise swallow them.
    if (codepoint == 0x09) {
        text += " (TAB)";
    } else if (codepoint == 0x0D) {
        text += " (CR)";
    } else if (codepoint < 0x20 || codepoint == 0x7F) {
        text += " (a control character)";
    } else if (codepoint < 0x7F) {
        text += " '" + std::string(1, static_cast<char>(codepoint)) + "'";
    } else {
        text += " '" + EncodeUtf8(codepoint) + "'";
    }
    return text;
}

// The inverse of DecodeUtf8, without its checks: surrogates and values above U+10FFFF are not
// refused. U+00B0 becomes C2 B0.
std::string EncodeUtf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

int Cp437FromUnicode(char32_t codepoint) {
    const auto& entries = Reverse();
    auto it =
        std::lower_bound(entries.begin(), entries.end(), codepoint,
                         [](const ReverseEntry& e, char32_t value) { return e.codepoint < value; });
    // lower_bound stops at the first entry not below the code point, which may be a higher one, so
    // equality has to be checked.
    if (it == entries.end() || it->codepoint != codepoint) return -1;
    return it->byte;
}

char32_t UnicodeFromCp437(std::uint8_t byte) {
    return Cp437Table[byte];
}

bool ParseArt(const std::string& text, ArtGrid& grid, std::string& error) {
    // Clearing the grid first means a failed parse leaves it empty and not holding an earlier
    // picture.
    grid = ArtGrid{};
    Block glyphs, fore, back;
    Block* open = nullptr;
    std::size_t position = 0;
    int line = 0;
    while (position < text.size()) {
        std::size_t end = text.find('\n', position);
        // The last line needs no newline; position then moves past the end and stops the loop.
        if (end == std::string::npos) end = text.size();
        std::string current = text.substr(position, end - position);
        position = end + 1;
        ++line;
        // Files saved with CR LF read the same as with LF.
        if (!current.empty() && current.back() == '\r') current.pop_back();

        // This test comes before the one for blank and '#' lines, because inside a block those are
        // picture rows.
        if (open) {
            if (current == "end") {
                open = nullptr;
            } else {
                open->lines.emplace_back(line, current);
            }
            continue;
        }
        if (current.empty() || current[0] == '#') continue;
        Block* named = nullptr;
        if (current == "glyphs") named = &glyphs;
        if (current == "fore") named = &fore;
        if (current == "back") named = &back;
        if (!named) {
            error = LinePrefix(line) + "expected 'glyphs', 'fore' or 'back', found '" +
                    current.substr(0, 20) + "'";
            return false;
        }
        if (named->present) {
            error = LinePrefix(line) + "a second '" + current + "' block";
            return false;
        }
        named->present = true;
        named->firstLine = line;
        open = named;
    }
    if (open) {
        // The text has run out by now, so the message points at the line that opened the block.
        error = LinePrefix(open->firstLine) + "block has no 'end' line";
        return false;
    }
    const std::pair<const Block*, const char*> blocks[] = {
        {&glyphs, "glyphs"}, {&fore, "fore"}, {&back, "back"}};
    for (const auto& [block, name] : blocks) {
        if (!block->present) {
            error = LinePrefix(line) + "no '" + name + "' block";
            return false;
        }
    }
    const int rows = static_cast<int>(glyphs.lines.size());
    if (rows == 0) {
        error = LinePrefix(glyphs.firstLine) + "the grid has no rows";
        return false;
    }
    // Equal counts are what allow one row index to be used on all three blocks below.
    for (const Block* block : {&fore, &back}) {
        if (static_cast<int>(block->lines.size()) != rows) {
            error = LinePrefix(block->firstLine) + std::to_string(block->lines.size()) +
                    " lines, but 'glyphs' has " + std::to_string(rows);
            return false;
        }
    }
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(rows) * 160, 0);
    for (int r = 0; r < rows; ++r) {
        std::uint8_t* rowCells = cells.data() + static_cast<std::size_t>(r) * 160;
        const auto& [gl, gt] = glyphs.lines[r];
        // The three calls touch separate bits, so their order only decides which error of a row is
        // reported first.
        if (!ParseGlyphLine(gt, gl, rowCells, error)) return false;
        const auto& [fl, ft] = fore.lines[r];
        if (!ParseColourLine(ft, fl, false, rowCells, error)) return false;
        const auto& [bl, bt] = back.lines[r];
        if (!ParseColourLine(bt, bl, true, rowCells, error)) return false;
    }
    grid.rows = rows;
    grid.cells = std::move(cells);
    for (const auto& entry : glyphs.lines) grid.glyphLines.push_back(entry.first);
    return true;
}

// Needs at least rows * 160 bytes in cells. Parsing the result gives the same cells back, except
// that 0x00 returns as 0x20. Full-width lines also mean that no row can be mistaken for the
// closing "end".
std::string FormatArt(const ArtGrid& grid) {
    static const char Hex[] = "0123456789ABCDEF";
    std::string glyphs = "glyphs\n", fore = "fore\n", back = "back\n";
    for (int r = 0; r < grid.rows; ++r) {
        const std::uint8_t* row = grid.cells.data() + static_cast<std::size_t>(r) * 160;
        for (int c = 0; c < 80; ++c) {
            glyphs += EncodeUtf8(UnicodeFromCp437(row[2 * c]));
            const std::uint8_t attribute = row[2 * c + 1];
            // Attribute 0x97 is written as '7' in fore and '9' in back.
            fore += Hex[attribute & 0x0F];
            back += Hex[attribute >> 4];
        }
        glyphs += '\n';
        fore += '\n';
        back += '\n';
    }
    return glyphs + "end\n" + fore + "end\n" + back + "end\n";
}
