// The text screen drawn dot by dot, as the VGA's attribute controller and
// DAC would draw it from the same cells.
#include "platform/vga/screen.h"

#include <cstring>

#include "platform/dac.h"

namespace {

// DrawRow and DrawCursor write pixels through this type, so its size of 4 bytes and the order of
// its members are the frame's layout.
struct Rgba {
    std::uint8_t r, g, b, a;
};

Rgba ColourOf(const std::uint8_t (*dac)[3], int colour) {
    // Red is in bits 16-23, green in 8-15 and blue in 0-7; the casts keep the low byte, so AA5500h
    // becomes AAh, 55h, 00h.
    const std::uint32_t rgb = DacTextColourRgb(dac, colour);
    return Rgba{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                static_cast<std::uint8_t>(rgb), 255};
}

bool LineGraphic(std::uint8_t character) {
    return character >= 0xC0 && character <= 0xDF;
}

// The foreground and background a cell shows in this half of the blink.
void CellColours(const VgaScreen& s, std::uint8_t attribute, int* fg, int* bg) {
    *fg = attribute & 0x0F;
    // Attribute 9Eh has foreground 14. With blinking on its background is 1, and in the off half
    // the foreground becomes 1 too, which hides the glyph; with blinking off the background is 9.
    if (s.blinking) {
        *bg = (attribute >> 4) & 0x07;
        if ((attribute & 0x80) != 0 && s.blinkOff) *fg = *bg;
    } else {
        *bg = (attribute >> 4) & 0x0F;
    }
}

// The row is 1-based and not checked here; RenderVgaRows clamps it. The buffer pointer is the
// start of the whole frame, not of the row: row 2 begins 16 * 2880 = 46080 bytes in.
void DrawRow(const VgaScreen& s, const Rgba palette[16], int row, std::uint8_t* rgba) {
    const std::uint8_t* cell = s.cells + (row - 1) * VgaColumns * 2;
    for (int column = 0; column < VgaColumns; ++column, cell += 2) {
        const std::uint8_t character = cell[0];
        int fg = 0;
        int bg = 0;
        CellColours(s, cell[1], &fg, &bg);
        const Rgba ink = palette[fg];
        const Rgba paper = palette[bg];
        const std::uint8_t* glyph = VgaFont[character];
        const bool ninth = LineGraphic(character);
        std::uint8_t* origin =
            rgba + (row - 1) * VgaCellHeight * VgaFrameStride + column * VgaCellWidth * 4;
        for (int line = 0; line < VgaCellHeight; ++line) {
            // Nine dots: the glyph's eight, then its eighth again or background.
            const unsigned bits =
                (static_cast<unsigned>(glyph[line]) << 1) | (ninth ? (glyph[line] & 1u) : 0u);
            auto* p = reinterpret_cast<Rgba*>(origin + line * VgaFrameStride);
            // The mask starts at bit 8, the leftmost dot. A glyph line of FFh gives 1FEh, whose
            // ninth dot is paper, or 1FFh for a line-drawing character, whose ninth is ink.
            for (int dot = 0; dot < VgaCellWidth; ++dot) {
                p[dot] = (bits & (0x100u >> dot)) != 0 ? ink : paper;
            }
        }
    }
}

// Paints solid ink over dots already drawn, so it has to run after the rows. The caller's clamped
// top and bottom also keep the cursor's row inside the cells and the buffer.
void DrawCursor(const VgaScreen& s, const Rgba palette[16], int top, int bottom,
                std::uint8_t* rgba) {
    if (s.blinkOff) return;
    if (s.cursorColumn < 1 || s.cursorColumn > VgaColumns) return;
    if (s.cursorRow < top || s.cursorRow > bottom) return;
    int first = 0;
    int last = 0;
    if (!VgaCursorLines(s.cursorFirst, s.cursorLast, &first, &last)) return;
    // Row 2, column 3 is cell 82, so its attribute is byte 165. The foreground is taken straight
    // from it, without the blink rule of CellColours.
    const std::uint8_t attribute =
        s.cells[((s.cursorRow - 1) * VgaColumns + s.cursorColumn - 1) * 2 + 1];
    const Rgba ink = palette[attribute & 0x0F];
    std::uint8_t* origin = rgba + (s.cursorRow - 1) * VgaCellHeight * VgaFrameStride +
                           (s.cursorColumn - 1) * VgaCellWidth * 4;
    for (int line = first; line <= last; ++line) {
        auto* p = reinterpret_cast<Rgba*>(origin + line * VgaFrameStride);
        for (int dot = 0; dot < VgaCellWidth; ++dot) p[dot] = ink;
    }
}

void Palette(const VgaScreen& s, Rgba palette[16]) {
    for (int c = 0; c < 16; ++c) palette[c] = ColourOf(s.dac, c);
}

}  // namespace

bool VgaCursorLines(std::uint8_t first, std::uint8_t last, int* top, int* bottom) {
    if ((first & 0x20) != 0) return false;
    int a = first & 0x1F;
    int b = last & 0x1F;
    // Both values must be 0-7 for the mapping: (2,5) becomes 2-12, while (6,13) is taken as it
    // stands.
    if (a <= 7 && b <= 7) {
        auto place = [](int line) { return line < 4 ? line : line + 7; };
        a = place(a);
        b = place(b);
    }
    if (a > 15) a = 15;
    if (b > 15) b = 15;
    if (a > b) return false;
    *top = a;
    *bottom = b;
    return true;
}

void RenderVgaRows(const VgaScreen& s, int top, int bottom, std::uint8_t* rgba) {
    if (top < 1) top = 1;
    if (bottom > VgaRows) bottom = VgaRows;
    if (top > bottom) return;
    Rgba palette[16];
    // Built afresh on each call, so a DAC write shows in the next drawing, and only once for all
    // the rows.
    Palette(s, palette);
    for (int row = top; row <= bottom; ++row) DrawRow(s, palette, row, rgba);
    DrawCursor(s, palette, top, bottom, rgba);
}

void RenderVgaFrame(const VgaScreen& s, std::uint8_t* rgba) {
    RenderVgaRows(s, 1, VgaRows, rgba);
}

// The answer does not depend on blinkOff, so it is the same in both halves of the blink.
bool VgaScreenBlinks(const VgaScreen& s) {
    int first = 0;
    int last = 0;
    if (s.cursorColumn >= 1 && s.cursorColumn <= VgaColumns && s.cursorRow >= 1 &&
        s.cursorRow <= VgaRows && VgaCursorLines(s.cursorFirst, s.cursorLast, &first, &last)) {
        return true;
    }
    if (!s.blinking) return false;
    Rgba palette[16];
    Palette(s, palette);
    for (int i = 0; i < VgaColumns * VgaRows; ++i) {
        const std::uint8_t character = s.cells[i * 2];
        const std::uint8_t attribute = s.cells[i * 2 + 1];
        if ((attribute & 0x80) == 0) continue;
        const Rgba fg = palette[attribute & 0x0F];
        const Rgba bg = palette[(attribute >> 4) & 0x07];
        // Compares the colours and not their numbers, since two DAC entries may hold the same
        // colour and the blink would then show nothing.
        if (fg.r == bg.r && fg.g == bg.g && fg.b == bg.b) continue;
        static constexpr std::uint8_t Empty[16] = {};
        // A blank glyph looks the same in both halves. Its ninth column can only repeat the
        // eighth, so these 16 bytes settle it.
        if (std::memcmp(VgaFont[character], Empty, sizeof Empty) != 0) return true;
    }
    return false;
}
