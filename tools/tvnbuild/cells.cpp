// Cells of the picture and how they look, and how a cell is named in a
// refusal.
#include <cstdio>

#include "tools/tvnbuild/internal.h"
#include "tools/tvnbuild/tvnbuild.h"

namespace tvnbuild {

bool IsBlankGlyph(std::uint8_t ch) {
    return ch == 0x00 || ch == 0x20 || ch == 0xFF;
}

// Which attribute bits decide how a glyph looks: a blank shows only its
// background (and bit 7), a full block only its foreground (and bit 7).
std::uint8_t LookMask(std::uint8_t ch) {
    if (IsBlankGlyph(ch)) return 0xF0;
    if (ch == 0xDB) return 0x8F;
    return 0xFF;
}

// A cell that looks like a cell nothing has drawn on: it needs no drawing.
bool LooksUndrawn(std::uint8_t ch, std::uint8_t attr) {
    return IsBlankGlyph(ch) && (attr & 0xF0) == 0;
}

// Bytes that a picture line cannot carry: line ends, the end of the file,
// and the escape that would start a sequence instead of drawing.
bool Unstorable(std::uint8_t ch) {
    return ch == 0x0A || ch == 0x0D || ch == 0x1A || ch == 0x1B;
}

std::string Hex2(unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02Xh", value & 0xFF);
    return buffer;
}

std::string DescribeCell(std::uint8_t ch, std::uint8_t attr) {
    return "'" + EncodeUtf8(UnicodeFromCp437(ch)) + "' (" + Hex2(ch) + ") in " + Hex2(attr);
}

const std::uint8_t* GridCell(const ArtGrid& grid, int row, int column) {
    static const std::uint8_t Empty[2] = {0, 0};
    if (row < 1 || row > grid.rows) return Empty;
    return grid.cells.data() + static_cast<std::size_t>(row - 1) * 160 + (column - 1) * 2;
}

const std::uint8_t* RenderedCell(const Rendering& r, int row, int column) {
    static const std::uint8_t Empty[2] = {0, 0};
    if (row < 1 || row > r.rowCount) return Empty;
    return r.cells.data() + static_cast<std::size_t>(row - 1) * 160 + (column - 1) * 2;
}

ArtGrid GridOf(const Rendering& r) {
    ArtGrid grid;
    grid.rows = r.rowCount;
    grid.cells = r.cells;
    return grid;
}

}  // namespace tvnbuild
