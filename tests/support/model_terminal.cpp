/*
 * Plays a program's output bytes onto a grid of cells, so that the screen they leave can be
 * compared with the one expected. Play splits the bytes into escape sequences, line controls and
 * UTF-8 characters; Csi and Sgr turn the sequences into cursor moves, erasures, scrolls and
 * current colours, and Put stores a character with those colours. Cursor, scroll region and
 * colours carry over from one sequence to the next, so a cell depends on everything played before
 * it. A sequence the model does not handle, or one its capability flags switch off, leaves an
 * entry in faults and playing goes on.
 */
#include "tests/support/model_terminal.h"

#include <algorithm>

namespace {

// The 16 text colours as the DAC holds them at power-on, 6 bits a component:
// capitals of r g b R G B worth 42, small letters 21, and colour 6 drawn from
// entry 20 (42,21,0) rather than 6.
constexpr std::uint8_t VgaSixBits[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                            {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                            {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                            {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

// Scales 6 bits to 8, adding 31 before the division so that it rounds to nearest: 21, 42 and 63
// become 85, 170 and 255, and colour 6 becomes 0xAA5500.
std::uint32_t VgaRgb(int colour) {
    std::uint32_t rgb = 0;
    for (std::uint8_t six : VgaSixBits[colour]) rgb = (rgb << 8) | ((six * 255u + 31u) / 63u);
    return rgb;
}

// The root is left out because only the order of distances matters, and whole numbers keep ties
// exact.
int SquaredDistance(std::uint32_t a, std::uint32_t b) {
    int sum = 0;
    for (int shift : {16, 8, 0}) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        sum += d * d;
    }
    return sum;
}

}  // namespace

// The first 16 entries hold red in bit 0 and blue in bit 2, the VGA numbers the reverse, so those
// bits are swapped: entry 1 is VGA colour 4, red.
std::uint32_t ModelPaletteRgb(int entry) {
    if (entry < 16)
        return VgaRgb(((entry & 1) << 2) | (entry & 2) | ((entry & 4) >> 2) | (entry & 8));
    if (entry >= 232) return 0x010101u * static_cast<std::uint32_t>(8 + 10 * (entry - 232));
    static const std::uint32_t Level[6] = {0, 95, 135, 175, 215, 255};
    // The 6x6x6 cube, with red changing slowest: entry 208 gives i = 192, levels 5, 2 and 0, so
    // 0xFF8700.
    int i = entry - 16;
    return (Level[i / 36] << 16) | (Level[(i / 6) % 6] << 8) | Level[i % 6];
}

// The search starts at 16, so the first 16 entries are never chosen; on a tie the lowest entry
// wins.
std::uint32_t ModelNearestPaletteRgb(std::uint32_t rgb) {
    std::uint32_t best = ModelPaletteRgb(16);
    for (int e = 17; e < 256; ++e)
        if (SquaredDistance(rgb, ModelPaletteRgb(e)) < SquaredDistance(rgb, best))
            best = ModelPaletteRgb(e);
    return best;
}

std::uint32_t ModelNearestVgaRgb(std::uint32_t rgb) {
    std::uint32_t best = VgaRgb(0);
    for (int c = 1; c < 16; ++c)
        if (SquaredDistance(rgb, VgaRgb(c)) < SquaredDistance(rgb, best)) best = VgaRgb(c);
    return best;
}

void ModelTerminal::Blank(int r) {
    for (int c = 1; c <= columns; ++c) At(r, c) = Erased();
}

// Moves only the rows from top to bottom and leaves the cursor alone. The counter goes up once a
// call, however many lines n is.
void ModelTerminal::ScrollUp(int n) {
    for (int k = 0; k < n; ++k) {
        for (int r = top; r < bottom; ++r)
            for (int c = 1; c <= columns; ++c) At(r, c) = At(r + 1, c);
        Blank(bottom);
    }
    ++scrolls;
}

void ModelTerminal::ScrollDown(int n) {
    for (int k = 0; k < n; ++k) {
        // Copies from the bottom upwards; the other way round would spread the top row over the
        // whole region.
        for (int r = bottom; r > top; --r)
            for (int c = 1; c <= columns; ++c) At(r, c) = At(r - 1, c);
        Blank(top);
    }
    ++scrolls;
}

// Inserting or deleting lines is a scroll of the region's part from the cursor down, so top is
// moved for the call. With region 1 to 25 and the cursor on row 10, deleting 2 brings row 12 to
// row 10 and blanks 24 and 25.
void ModelTerminal::EditLines(int n, bool remove) {
    if (row < top || row > bottom) {
        faults.push_back("line edit outside the region");
        return;
    }
    const int savedTop = top;
    top = row;
    remove ? ScrollUp(n) : ScrollDown(n);
    top = savedTop;
    column = 1;
}

// The flag tells which way the text moves, so up takes the cursor down. Outside the region the
// cursor stops at the screen's edge without scrolling.
void ModelTerminal::Index(bool up) {
    if (up) {
        if (row == bottom)
            ScrollUp(1);
        else if (row < rows)
            ++row;
    } else {
        if (row == top)
            ScrollDown(1);
        else if (row > 1)
            --row;
    }
}

void ModelTerminal::Sgr(const std::vector<int>& p) {
    if (p.empty()) {
        fg = DefaultFg;
        bg = DefaultBg;
        bold = false;
        return;
    }
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == 0) {
            fg = DefaultFg;
            bg = DefaultBg;
            bold = false;
        } else if (p[i] == 1 || p[i] == 22) {
            bold = p[i] == 1;
        } else if (p[i] == 39) {
            fg = DefaultFg;
        } else if (p[i] == 49) {
            bg = DefaultBg;
        } else if ((p[i] == 38 || p[i] == 48) && i + 4 < p.size() && p[i + 1] == 2) {
            std::uint32_t rgb = (p[i + 2] << 16) | (p[i + 3] << 8) | p[i + 4];
            (p[i] == 38 ? fg : bg) = rgb;
            // Steps over the arguments just used; otherwise the last 0 of 38;2;170;85;0 would be
            // taken as a reset.
            i += 4;
            ++trueColours;
        } else if ((p[i] == 38 || p[i] == 48) && i + 2 < p.size() && p[i + 1] == 5) {
            (p[i] == 38 ? fg : bg) = ModelPaletteRgb(p[i + 2]);
            // The colour is set all the same; codes 30 to 37 and 90 to 97 reach these entries
            // without a fault.
            if (p[i + 2] < 16) faults.push_back("palette entry below 16");
            i += 2;
            ++paletteColours;
        } else if (p[i] >= 30 && p[i] <= 37) {
            fg = ModelPaletteRgb(p[i] - 30);
            ++ansiColours;
        } else if (p[i] >= 90 && p[i] <= 97) {
            fg = ModelPaletteRgb(p[i] - 90 + 8);
            ++ansiColours;
        } else if (p[i] >= 40 && p[i] <= 47) {
            bg = ModelPaletteRgb(p[i] - 40);
            ++ansiColours;
        } else if (p[i] >= 100 && p[i] <= 107) {
            bg = ModelPaletteRgb(p[i] - 100 + 8);
            ++ansiColours;
        } else {
            faults.push_back("SGR " + std::to_string(p[i]));
        }
    }
}

void ModelTerminal::Csi(char marker, const std::vector<int>& p, char final) {
    // A missing, omitted (-1) or zero argument takes the default, so a bare H goes to row 1,
    // column 1.
    auto arg = [&p](std::size_t i, int otherwise) {
        return i < p.size() && p[i] > 0 ? p[i] : otherwise;
    };
    if (marker == '?') {
        if (final != 'h' && final != 'l') {
            faults.push_back(std::string("private ") + final);
            return;
        }
        // Modes 2026 and 7 are accepted but change nothing here.
        for (int mode : p) {
            if (mode == 25)
                cursorVisible = final == 'h';
            else if (mode != 2026 && mode != 7)
                faults.push_back("mode " + std::to_string(mode));
        }
        return;
    }
    // A case that did its work returns; one that breaks ends at the fault below the switch.
    switch (final) {
        case 'H':
            row = std::min(arg(0, 1), rows);
            column = std::min(arg(1, 1), columns);
            return;
        case 'C':
            column = std::min(column + arg(0, 1), columns);
            return;
        case 'G':
            if (!columnAddress) break;
            column = std::min(arg(0, 1), columns);
            return;
        case 'L':
        case 'M':
            if (!lineEdit) break;
            EditLines(arg(0, 1), final == 'M');
            return;
        case 'm':
            Sgr(p);
            return;
        case 'r':
            top = arg(0, 1);
            bottom = arg(1, rows);
            row = column = 1;
            return;
        case 'S':
            if (!countedScroll) break;
            ScrollUp(arg(0, 1));
            return;
        case 'T':
            if (!countedScroll) break;
            ScrollDown(arg(0, 1));
            return;
        case 'J':
            if (arg(0, 0) == 2) {
                for (int r = 1; r <= rows; ++r) Blank(r);
                return;
            }
            break;
        case 'K':
            if (arg(0, 0) == 0) {
                for (int c = column; c <= columns; ++c) At(row, c) = Erased();
                return;
            }
            break;
        case 'X':
            if (!eraseCharacters) break;
            for (int c = column; c < column + arg(0, 1) && c <= columns; ++c) At(row, c) = Erased();
            return;
        default:
            break;
    }
    faults.push_back(std::string("CSI ") + final);
}

void ModelTerminal::Put(char32_t ch) {
    At(row, column) = Cell{ch, fg, bg, bold};
    ++glyphs;
    // There is no wrapping: at the last column the cursor stays, and the next character replaces
    // this one.
    if (column < columns) ++column;
}

// No half-read sequence is kept between calls, so each must arrive whole in one string.
void ModelTerminal::Play(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b == 0x1B && i + 1 < bytes.size() && (bytes[i + 1] == 'D' || bytes[i + 1] == 'M')) {
            Index(bytes[i + 1] == 'D');
            i += 2;
            continue;
        }
        if (b == 0x1B) {
            if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
                // Only the ESC is dropped; the byte after it is played as ordinary output.
                faults.push_back("bare ESC");
                ++i;
                continue;
            }
            i += 2;
            char marker = 0;
            if (i < bytes.size() && bytes[i] == '?') marker = bytes[i++];
            std::vector<int> p;
            int value = -1;
            while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
                if (bytes[i] == ';') {
                    p.push_back(value);
                    value = -1;
                } else {
                    value = (value < 0 ? 0 : value * 10) + (bytes[i] - '0');
                }
                ++i;
            }
            // An omitted number stays -1 to keep its place: ";5" gives -1 and 5, and no digits or
            // semicolons give an empty list.
            if (value >= 0 || !p.empty()) p.push_back(value);
            if (i >= bytes.size()) {
                faults.push_back("cut sequence");
                return;
            }
            Csi(marker, p, bytes[i++]);
            continue;
        }
        if (b == '\r') {
            column = 1;
            ++i;
            continue;
        }
        // The column is kept, so starting a new line takes a carriage return too.
        if (b == '\n') {
            if (row == bottom)
                ScrollUp(1);
            else if (row < rows)
                ++row;
            ++i;
            continue;
        }
        if (b < 0x20 || b == 0x7F) {
            faults.push_back("control byte " + std::to_string(b));
            ++i;
            continue;
        }
        // UTF-8
        char32_t c = b;
        // The lead byte tells how many bytes follow, each adding six bits: E2 94 80 becomes
        // U+2500.
        int extra = 0;
        if (b >= 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else if (b >= 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if (b >= 0xC0) {
            c = b & 0x1F;
            extra = 1;
        }
        ++i;
        for (int k = 0; k < extra && i < bytes.size(); ++k, ++i)
            c = (c << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
        Put(c);
    }
}
