// Palette and display effects over the host's emulated VGA display.
#include "ansi/palette.h"

#include "ansi/state.h"
#include "platform/host.h"
#include "services/console.h"

void WaitRetrace() {
    HostWaitRetrace();
}

void SetBlinking(std::uint8_t blinking) {
    HostSetBlinking(blinking != 0);
}

void SavePalette() {
    for (int i = 0; i < 64; ++i) {
        std::uint8_t rgb[3];
        HostReadDac(i, rgb);
        SavedPalette[i] = PaletteEntry{rgb[0], rgb[1], rgb[2]};
        // Summed in int so that a DAC with 8-bit values still gives the
        // right mean instead of wrapping.
        const int sum = int{rgb[0]} + int{rgb[1]} + int{rgb[2]};
        const auto grey = static_cast<std::uint8_t>(sum / 3);
        GreyPalette[i] = PaletteEntry{grey, grey, grey};
    }
}

static void LoadPalette(const PaletteEntry (&table)[64]) {
    for (int i = 0; i < 64; ++i) {
        const std::uint8_t rgb[3] = {table[i].red, table[i].green, table[i].blue};
        HostWriteDac(i, rgb);
    }
}

void ApplyViewMode(std::uint8_t mode) {
    switch (mode) {
        case ModeColour:
            LoadPalette(SavedPalette);
            break;
        case ModeGrey:
            LoadPalette(GreyPalette);
            break;
        case ModePlain:
            // Only the attribute bytes: the characters stay, and so does
            // whatever palette is loaded.
            for (int offset = 1; offset < ScreenBytes; offset += 2) CellMemory[offset] = 7;
            break;
        default:
            break;
    }
}
