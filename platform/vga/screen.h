// The VGA colour text screen (mode 03h) as pixels: what every host that draws
// pixels shows (the window edition, the web edition, the review renders and
// the README's screenshots), so all of them show the same picture.
//
// A host keeps the display's state (CellMemory is the console's, the DAC,
// the blink switch and the cursor are the host's), describes it in a
// VgaScreen and asks for a frame. Nothing here keeps state, reads a clock or
// touches a window: time enters as a frame number of the emulated display.
//
// The frame is 720x400 pixels, 80x25 cells of 9x16 dots, like the VGA's:
//   - glyphs are the CP437 8x16 font (VgaFont, embedded at build time);
//   - the 9th dot column is background, except for characters C0h-DFh, the
//     line-drawing range, which repeat their 8th column there so that
//     horizontal lines join up;
//   - the 16 text colours come from DAC entries 0,1,2,3,4,5,20,7,56-63 (the
//     attribute controller's palette registers in mode 03h), 6-bit values
//     made 8-bit by rounding, so every DAC write recolours exactly the cells
//     that use the entry (a grey palette greys the screen as the VGA does);
//   - attribute bit 7 either blinks the foreground (blinking on: background
//     colours 0-7 only) or selects a bright background (blinking off: 8-15);
//   - the cursor covers the scan lines the BIOS's set-cursor-shape was given
//     (see VgaCursorLines), in the cell's foreground colour, all 9 columns.
//
// Pixels are 4 bytes each in memory order R, G, B, A (A always 255), rows top
// to bottom with no padding: the layout of an HTML canvas's ImageData and of
// SDL_PIXELFORMAT_RGBA32.
#pragma once

#include <cstdint>
#include "platform/dac.h"

inline constexpr int VgaCellWidth = 9;
inline constexpr int VgaCellHeight = 16;
inline constexpr int VgaColumns = 80;
inline constexpr int VgaRows = 25;
inline constexpr int VgaFrameWidth = VgaColumns * VgaCellWidth;  // 720
inline constexpr int VgaFrameHeight = VgaRows * VgaCellHeight;   // 400
inline constexpr int VgaFrameStride = VgaFrameWidth * 4;         // bytes per pixel row
inline constexpr int VgaFrameBytes = VgaFrameStride * VgaFrameHeight;

// The font: 256 glyphs in code page 437 order, 16 rows each, one byte a row,
// the most significant bit the leftmost dot. Generated at build time from the
// console font named by the build (see platform/vga/CMakeLists.txt).
extern const std::uint8_t VgaFont[256][16];

// ---- The emulated display's clock -----------------------------------------

// 28.322 MHz dot clock over 900 dots by 449 lines: 70.0866 frames a second,
// a frame every 14.27 ms. Hosts count frames from the moment they opened.
inline constexpr double VgaFramesPerSecond = 28322000.0 / (900.0 * 449.0);
inline constexpr double VgaFramePeriodNs = 900.0 * 449.0 * 1e9 / 28322000.0;

// Blinking characters and the cursor change every 16 frames each way
// (about 228 ms on, 228 ms off).
inline constexpr std::int64_t VgaBlinkFrames = 16;

// Whether frame number `frame` falls in the off half of the blink.
inline constexpr bool VgaBlinkOffAt(std::int64_t frame) {
    return frame >= 0 && ((frame / VgaBlinkFrames) & 1) != 0;
}

// The first frame after `frame` at which the blink changes.
inline constexpr std::int64_t VgaNextBlinkChange(std::int64_t frame) {
    return (frame < 0 ? 0 : frame / VgaBlinkFrames + 1) * VgaBlinkFrames;
}

// ---- The screen's state ------------------------------------------------------

// 64 DAC entries of 6-bit red, green, blue (0-63; higher bits are ignored).
using VgaDac = std::uint8_t[64][3];

// The colours follow the one colour model of every host (platform/dac.h:
// SetPowerOnDac, DacTextColourRgb): the power-on DAC, the text colours'
// entries, 6 bits to 8 by rounding.

struct VgaScreen {
    const std::uint8_t* cells = nullptr;     // 4000 bytes laid out as CellMemory
    const std::uint8_t (*dac)[3] = nullptr;  // 64 entries (a VgaDac)
    bool blinking = true;                    // attribute bit 7 blinks; false: bright backgrounds
    bool blinkOff = false;                   // the off half of the blink (VgaBlinkOffAt)
    // The cursor: BIOS scan lines as given to set-cursor-shape (bit 5 of
    // first hides it) and its 1-based screen cell.
    std::uint8_t cursorFirst = 0x20;
    std::uint8_t cursorLast = 0;
    int cursorColumn = 1;
    int cursorRow = 1;
};

// The pixel rows (0-15) of a cell that the cursor covers, or false when the
// shape shows no cursor (bit 5 of first set, or first below last after the
// mapping). The BIOS speaks of an 8-line cell when both values are 0-7, as
// the underline (6,7) does: lines 0-3 keep their place from the top, lines
// 4-7 keep theirs from the bottom (7 is the 16-line cell's line 14, the
// underline's place), so (6,7) gives 13-14 and (0,7) gives 0-14. Larger
// values are lines of the 16-line cell, up to 15.
bool VgaCursorLines(std::uint8_t first, std::uint8_t last, int* top, int* bottom);

// Draws the whole frame into `rgba` (VgaFrameBytes bytes).
void RenderVgaFrame(const VgaScreen& screen, std::uint8_t* rgba);

// Draws the cells of rows top..bottom (1-based, inclusive) only: the pixel
// rows (top-1)*16 .. bottom*16-1 of the frame. The cursor is drawn when it
// lies in those rows.
void RenderVgaRows(const VgaScreen& screen, int top, int bottom, std::uint8_t* rgba);

// Whether anything on screen changes with the blink's half: a blinking
// cell whose foreground shows, or a visible cursor. A host that finds
// nothing needs no timer for the blink.
bool VgaScreenBlinks(const VgaScreen& screen);
