// The emulated display's colours as a terminal can show them: every text
// colour is made 24-bit by the emulated DAC, then told at the terminal's
// depth, as itself, the nearest palette entry or the nearest VGA colour.
//
// Like every file of platform/terminal/logic/, this needs no terminal: plain
// functions over plain structs that the caller owns.
#pragma once

#include <cstdint>

// 64 DAC entries of 6-bit red, green, blue.
struct DacTable {
    std::uint8_t rgb[64][3];
};

// (SetPowerOnDac(dac.rgb) and DacTextColourRgb(dac.rgb, c) of
// platform/dac.h, the one colour model of every host.)

// How many colours the terminal can show. Every depth starts from the same
// 24-bit colour that the DAC makes of a text colour; only the last step, the
// colour the terminal is told, differs.
enum class ColourDepth : std::uint8_t {
    TrueColour,  // SGR 38;2 / 48;2
    Palette256,  // the nearest of palette entries 16-255 (SGR 38;5 / 48;5)
    Ansi16,      // the nearest of the 16 VGA colours, as SGR 30-37/90-97, 40-47/100-107
};

// The palette entry 16-255 nearest to a colour. Entries 0-15 are left out:
// each terminal (and each user) sets them differently.
int NearestPaletteEntry(std::uint32_t rgb);
// 0xRRGGBB of a palette entry 16-255 as terminals define it.
std::uint32_t PaletteEntryRgb(int entry);
// The VGA colour 0-15 (at the DAC's defaults) nearest to a colour.
int NearestVgaColour(std::uint32_t rgb);

// What the terminal is told for the 16 text colours of one DAC at one depth:
// 0xRRGGBB, a palette entry or a VGA colour number. `solid` is a colour shown
// as an area (a background, the border, a full block); `foreground[fg][bg]`
// is text of colour fg on colour bg, which differs from solid[fg] where that
// would hide the text.
struct TextColourCodes {
    std::uint32_t solid[16];
    std::uint32_t foreground[16][16];
};

void TextColourCodesFor(const DacTable& dac, ColourDepth depth, TextColourCodes* codes);
