// Choosing the colour a terminal is told: the nearest it has to what the
// emulated DAC makes, and never one that hides text on its background.
#include "platform/terminal/logic/colours.h"

#include "platform/dac.h"

namespace {

// The 16 colours at the DAC's defaults: what a 16-colour terminal is taken
// to show for the ANSI colour that names the same bits.
constexpr std::uint32_t VgaRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                      0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                      0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

int Distance(std::uint32_t a, std::uint32_t b) {
    int dr = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
    int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
    int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
    return dr * dr + dg * dg + db * db;
}

std::uint32_t ColourCode(ColourDepth depth, std::uint32_t rgb) {
    switch (depth) {
        case ColourDepth::TrueColour:
            return rgb;
        case ColourDepth::Palette256:
            return static_cast<std::uint32_t>(NearestPaletteEntry(rgb));
        case ColourDepth::Ansi16:
            return static_cast<std::uint32_t>(NearestVgaColour(rgb));
    }
    return rgb;
}

// The code nearest to `rgb` other than `taken`: for a foreground whose
// colour differs from its background's but would be told as the same code
// (two greys of grey mode at 16 colours), so the glyph stays visible.
std::uint32_t ColourCodeOtherThan(ColourDepth depth, std::uint32_t rgb, std::uint32_t taken) {
    int first = 0, last = 15;
    if (depth == ColourDepth::Palette256) {
        first = 16;
        last = 255;
    } else if (depth != ColourDepth::Ansi16) {
        return rgb;
    }
    // A grey stays a grey: the nearest colour to a mid grey may be brown.
    auto isGrey = [](std::uint32_t c) {
        return ((c >> 16) & 0xFF) == ((c >> 8) & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF);
    };
    const bool grey = isGrey(rgb);
    int best = -1;
    int bestDistance = 0;
    for (int code = first; code <= last; ++code) {
        if (static_cast<std::uint32_t>(code) == taken) continue;
        const std::uint32_t shown =
            depth == ColourDepth::Palette256 ? PaletteEntryRgb(code) : VgaRgb[code];
        if (grey && !isGrey(shown)) continue;
        const int d = Distance(rgb, shown);
        if (best < 0 || d < bestDistance) {
            best = code;
            bestDistance = d;
        }
    }
    return static_cast<std::uint32_t>(best);
}

// The foreground code for text colour `fg` on background colour `bg`.
std::uint32_t ForegroundCode(ColourDepth depth, const std::uint32_t* code, const std::uint32_t* rgb,
                             int fg, int bg) {
    if (code[fg] == code[bg] && rgb[fg] != rgb[bg])
        return ColourCodeOtherThan(depth, rgb[fg], code[bg]);
    // White on light grey (the reader's author line) is unreadable in
    // xterm's and VTE's palettes, whose light grey is nearly white: the
    // text goes black there, still on the label's grey.
    if (depth == ColourDepth::Ansi16 &&
        ((code[fg] == 15 && code[bg] == 7) || (code[fg] == 7 && code[bg] == 15)))
        return 0;
    return code[fg];
}

}  // namespace

std::uint32_t PaletteEntryRgb(int entry) {
    if (entry < 16 || entry > 255) return VgaRgb[entry & 0x0F];
    if (entry >= 232) {
        std::uint32_t v = static_cast<std::uint32_t>(8 + 10 * (entry - 232));
        return (v << 16) | (v << 8) | v;
    }
    static constexpr std::uint32_t Level[6] = {0, 95, 135, 175, 215, 255};
    int i = entry - 16;
    return (Level[i / 36] << 16) | (Level[(i / 6) % 6] << 8) | Level[i % 6];
}

int NearestPaletteEntry(std::uint32_t rgb) {
    int best = 16;
    int bestDistance = Distance(rgb, PaletteEntryRgb(16));
    for (int e = 17; e < 256; ++e) {
        int d = Distance(rgb, PaletteEntryRgb(e));
        if (d < bestDistance) {
            best = e;
            bestDistance = d;
        }
    }
    return best;
}

int NearestVgaColour(std::uint32_t rgb) {
    int best = 0;
    int bestDistance = Distance(rgb, VgaRgb[0]);
    for (int c = 1; c < 16; ++c) {
        int d = Distance(rgb, VgaRgb[c]);
        if (d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

void TextColourCodesFor(const DacTable& dac, ColourDepth depth, TextColourCodes* codes) {
    std::uint32_t rgb[16];
    for (int c = 0; c < 16; ++c) {
        rgb[c] = DacTextColourRgb(dac.rgb, c);
        codes->solid[c] = ColourCode(depth, rgb[c]);
    }
    for (int fg = 0; fg < 16; ++fg)
        for (int bg = 0; bg < 16; ++bg)
            codes->foreground[fg][bg] = ForegroundCode(depth, codes->solid, rgb, fg, bg);
}
