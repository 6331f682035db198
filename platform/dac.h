// The VGA's colour model, one for every host and every colour depth: the
// DAC's power-on contents, the DAC entries the 16 text colours are drawn
// from, and the DAC's 6 bits made into the 8 bits of today's displays.
#pragma once

#include <cstdint>

// Text colour c is drawn from this DAC entry: the attribute controller's
// palette registers in the standard text mode (brown is entry 20, not 6).
inline constexpr int TextColourDacEntry[16] = {0,  1,  2,  3,  4,  5,  20, 7,
                                               56, 57, 58, 59, 60, 61, 62, 63};

// 6 bits to 8 by rounding: 21 and 42 give 55h and AAh, 14 gives 39h. Bits
// above the sixth are ignored, as the DAC ignores them.
inline constexpr std::uint32_t DacLevelToEightBits(std::uint8_t six) {
    return ((six & 0x3Fu) * 255 + 31) / 63;
}

// Entry i of the power-on DAC, its bits r g b R G B (5..0), capitals worth
// 42 and small letters 21.
inline constexpr std::uint8_t PowerOnDacLevel(int entry, int component) {
    int high = 2 - component;  // R, G, B
    int low = high + 3;        // r, g, b
    return static_cast<std::uint8_t>(42 * ((entry >> high) & 1) + 21 * ((entry >> low) & 1));
}

// 0xRRGGBB of a DAC entry given as 6-bit red, green, blue.
inline constexpr std::uint32_t DacEntryRgb(const std::uint8_t rgb[3]) {
    return (DacLevelToEightBits(rgb[0]) << 16) | (DacLevelToEightBits(rgb[1]) << 8) |
           DacLevelToEightBits(rgb[2]);
}

// The DAC as every host keeps it: 64 entries of 6-bit red, green, blue.

inline void SetPowerOnDac(std::uint8_t (*dac)[3]) {
    for (int i = 0; i < 64; ++i) {
        for (int c = 0; c < 3; ++c) dac[i][c] = PowerOnDacLevel(i, c);
    }
}

// 0xRRGGBB of text colour 0-15 as the DAC shows it now.
inline std::uint32_t DacTextColourRgb(const std::uint8_t (*dac)[3], int colour) {
    return DacEntryRgb(dac[TextColourDacEntry[colour & 0x0F]]);
}

// A read of an entry that does not exist gives black, and a write to one
// changes nothing; a write keeps the 6 bits the DAC has and returns whether
// anything was written.
inline void ReadDacEntry(const std::uint8_t (*dac)[3], int index, std::uint8_t rgb[3]) {
    for (int c = 0; c < 3; ++c) rgb[c] = index >= 0 && index < 64 ? dac[index][c] : 0;
}

inline bool WriteDacEntry(std::uint8_t (*dac)[3], int index, const std::uint8_t rgb[3]) {
    if (index < 0 || index >= 64) return false;
    for (int c = 0; c < 3; ++c) dac[index][c] = rgb[c] & 0x3F;
    return true;
}
