// Display effects for the picture viewer: retrace pacing, the blink switch,
// and the colour, grey and plain looks of the screen.
#pragma once

#include <cstdint>

// Returns once the display is in its vertical retrace; at once if it
// already is.
void WaitRetrace();
// 1: attribute bit 7 blinks; 0: bit 7 gives a bright background. The cells
// themselves are not touched.
void SetBlinking(std::uint8_t blinking);
// Reads DAC entries 0-63 into SavedPalette and derives GreyPalette from them.
void SavePalette();
// 1 loads SavedPalette, 2 loads GreyPalette, 3 makes every attribute byte on
// screen light grey on black (palette untouched); anything else does nothing.
void ApplyViewMode(std::uint8_t mode);
