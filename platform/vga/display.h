// The display every pixel host emulates, apart from its cells (CellMemory is
// the console's): the DAC, the blink switch and the cursor as the program
// sets them, the emulated display's clock, the retrace, and what is shown,
// to tell when a new frame would look different.
//
// A host keeps one VgaDisplay, answers the seam's display calls with the
// procedures here and asks them what to draw and when; it adds only how
// pixels reach its screen and how it sleeps. Time is an argument throughout
// (nanoseconds on the host's monotonic clock), so the tests need no clock.
#pragma once

#include <cstdint>

#include "platform/vga/screen.h"

using VgaInstant = std::int64_t;  // nanoseconds

// How long a retrace counts as under way once its frame has been presented.
inline constexpr VgaInstant VgaRetraceLength = 1'000'000;

// ---- The emulated display's clock ---------------------------------------------

// Frame k of the emulated display starts at k * VgaFramePeriodNs after the
// host opened.
std::int64_t VgaFrameAt(VgaInstant sinceOpen);
VgaInstant VgaFrameStart(std::int64_t frame);

// ---- What the program sets -------------------------------------------------

struct VgaDisplay {
    VgaDac dac;
    bool blinking;
    std::uint8_t cursorFirst, cursorLast;
    int cursorColumn, cursorRow;

    VgaInstant openedAt;
    // The retrace: the frame presented last, when, how many were, whether
    // anything was drawn since, and the cells it showed.
    std::int64_t retraceFrame;
    VgaInstant retraceAt;
    std::int64_t retracesShown;
    bool changedSinceRetrace;
    std::uint8_t retraceCells[VgaColumns * VgaRows * 2];
};

// As a PC starts: the power-on DAC, blinking on, the underline cursor in the
// top left cell.
void ResetVgaDisplay(VgaDisplay& display);
// The display opens at `now`: its frames count from there.
void OpenVgaDisplay(VgaDisplay& display, VgaInstant now);

void ReadVgaDac(const VgaDisplay& display, int index, std::uint8_t rgb[3]);
void WriteVgaDac(VgaDisplay& display, int index, const std::uint8_t rgb[3]);
void SetVgaBlinking(VgaDisplay& display, bool blinking);
void SetVgaCursorShape(VgaDisplay& display, std::uint8_t first, std::uint8_t last);
void SetVgaCursorPosition(VgaDisplay& display, int column, int row);
// Something was drawn that the cells do not show by themselves (a scroll).
void NoteVgaDrawn(VgaDisplay& display);

// The frame of the emulated display at `now`, and when frame k starts.
std::int64_t VgaDisplayFrameAt(const VgaDisplay& display, VgaInstant now);
VgaInstant VgaDisplayFrameStart(const VgaDisplay& display, std::int64_t frame);

// The screen as it looks at `now` with these cells. Its blink half is the
// off half only where something blinks: a half that shows nowhere is no
// change.
VgaScreen VgaScreenAt(const VgaDisplay& display, const std::uint8_t* cells, VgaInstant now);

// When the screen next changes by itself (the blink) after `now`, or -1 for
// never.
VgaInstant NextVgaBlinkChange(const VgaDisplay& display, const std::uint8_t* cells, VgaInstant now);

// ---- The retrace ---------------------------------------------------------------

// Whether a retrace is under way at `now` with nothing drawn since it began
// (these cells included), so a wait for it returns at once.
bool VgaRetraceUnderWay(const VgaDisplay& display, const std::uint8_t* cells, VgaInstant now);
// When the retrace a wait at `now` waits for begins.
VgaInstant NextVgaRetrace(const VgaDisplay& display, VgaInstant now);
// The host presented the frame of a retrace at `now`, showing these cells.
void NoteVgaRetrace(VgaDisplay& display, const std::uint8_t* cells, VgaInstant now);

// ---- What is shown -------------------------------------------------------------

// What a host shows now, to tell whether a new frame would differ.
struct ShownFrame {
    bool valid;
    std::uint8_t cells[VgaColumns * VgaRows * 2];
    VgaDac dac;
    bool blinking;
    bool blinkOff;  // as drawn; only matters while something blinks
    bool blinks;
    std::uint8_t cursorFirst, cursorLast;
    int cursorColumn, cursorRow;
};

// Whether the screen (with its blink half) would look different from what
// is shown.
bool FrameDiffers(const ShownFrame& shown, const VgaScreen& screen);
void RecordShownFrame(ShownFrame& shown, const VgaScreen& screen);

// The screen rows (1-based, inclusive) that would look different from what
// is shown: all of them when nothing is or the colours changed; top > bottom
// when none would.
void ChangedScreenRows(const ShownFrame& shown, const VgaScreen& screen, int* top, int* bottom);
