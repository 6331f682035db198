// The emulated display's state, clock and retrace, and what is shown.
#include "platform/vga/display.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/dac.h"

std::int64_t VgaFrameAt(VgaInstant sinceOpen) {
    // Times up to the opening count as frame 0, so no negative frame number comes out and -1 stays
    // free to mean no retrace yet.
    if (sinceOpen <= 0) return 0;
    auto k =
        static_cast<std::int64_t>(std::floor(static_cast<double>(sinceOpen) / VgaFramePeriodNs));
    while (VgaFrameStart(k + 1) <= sinceOpen) ++k;
    while (k > 0 && VgaFrameStart(k) > sinceOpen) --k;
    return k;
}

VgaInstant VgaFrameStart(std::int64_t frame) {
    return static_cast<VgaInstant>(std::llround(static_cast<double>(frame) * VgaFramePeriodNs));
}

// ---- What the program sets -------------------------------------------------

void ResetVgaDisplay(VgaDisplay& d) {
    d = VgaDisplay{};
    SetPowerOnDac(d.dac);
    d.blinking = true;
    d.cursorFirst = 6;
    d.cursorLast = 7;
    d.cursorColumn = 1;
    d.cursorRow = 1;
    // No frame has this number, so VgaRetraceUnderWay says no until NoteVgaRetrace has run once.
    d.retraceFrame = -1;
    d.changedSinceRetrace = true;
}

// Only the clock and the retrace marks start afresh; the colours, blink switch and cursor set
// before the opening stay as they are.
void OpenVgaDisplay(VgaDisplay& d, VgaInstant now) {
    d.openedAt = now;
    d.retraceFrame = -1;
    d.changedSinceRetrace = true;
}

void ReadVgaDac(const VgaDisplay& d, int index, std::uint8_t rgb[3]) {
    ReadDacEntry(d.dac, index, rgb);
}

void WriteVgaDac(VgaDisplay& d, int index, const std::uint8_t rgb[3]) {
    // A write that WriteDacEntry answers with false leaves the retrace under way as it was.
    if (WriteDacEntry(d.dac, index, rgb)) d.changedSinceRetrace = true;
}

void SetVgaBlinking(VgaDisplay& d, bool blinking) {
    d.blinking = blinking;
    d.changedSinceRetrace = true;
}

void SetVgaCursorShape(VgaDisplay& d, std::uint8_t first, std::uint8_t last) {
    d.cursorFirst = first;
    d.cursorLast = last;
    d.changedSinceRetrace = true;
}

void SetVgaCursorPosition(VgaDisplay& d, int column, int row) {
    d.cursorColumn = column;
    d.cursorRow = row;
    d.changedSinceRetrace = true;
}

void NoteVgaDrawn(VgaDisplay& d) {
    d.changedSinceRetrace = true;
}

std::int64_t VgaDisplayFrameAt(const VgaDisplay& d, VgaInstant now) {
    return VgaFrameAt(now - d.openedAt);
}

VgaInstant VgaDisplayFrameStart(const VgaDisplay& d, std::int64_t frame) {
    return d.openedAt + VgaFrameStart(frame);
}

VgaScreen VgaScreenAt(const VgaDisplay& d, const std::uint8_t* cells, VgaInstant now) {
    VgaScreen s;
    // Only the pointer is taken, so the caller's cells must outlive the returned screen; the DAC
    // is copied.
    s.cells = cells;
    s.dac = d.dac;
    s.blinking = d.blinking;
    s.cursorFirst = d.cursorFirst;
    s.cursorLast = d.cursorLast;
    s.cursorColumn = d.cursorColumn;
    s.cursorRow = d.cursorRow;
    // VgaScreenBlinks judges s itself, so the cells, blink switch and cursor have to be filled in
    // before this.
    s.blinkOff = VgaScreenBlinks(s) && VgaBlinkOffAt(VgaDisplayFrameAt(d, now));
    return s;
}

VgaInstant NextVgaBlinkChange(const VgaDisplay& d, const std::uint8_t* cells, VgaInstant now) {
    if (!VgaScreenBlinks(VgaScreenAt(d, cells, now))) return -1;
    return VgaDisplayFrameStart(d, VgaNextBlinkChange(VgaDisplayFrameAt(d, now)));
}

// ---- The retrace ---------------------------------------------------------------

bool VgaRetraceUnderWay(const VgaDisplay& d, const std::uint8_t* cells, VgaInstant now) {
    const std::int64_t k = VgaDisplayFrameAt(d, now);
    // The length runs from the later of the frame's start and its presentation: a frame due at 10
    // ms but presented at 13 ms counts until 14 ms, if the next frame has not begun by then. The
    // cells are compared as well because a program may write them without setting
    // changedSinceRetrace.
    return d.retraceFrame == k && !d.changedSinceRetrace &&
           now < std::max(VgaDisplayFrameStart(d, k), d.retraceAt) + VgaRetraceLength &&
           std::memcmp(cells, d.retraceCells, sizeof d.retraceCells) == 0;
}

VgaInstant NextVgaRetrace(const VgaDisplay& d, VgaInstant now) {
    // The answer lies after `now` even when `now` is exactly a frame's start, so a wait cannot end
    // at once on the same frame.
    return VgaDisplayFrameStart(d, VgaDisplayFrameAt(d, now) + 1);
}

void NoteVgaRetrace(VgaDisplay& d, const std::uint8_t* cells, VgaInstant now) {
    d.retraceFrame = VgaDisplayFrameAt(d, now);
    d.retraceAt = now;
    ++d.retracesShown;
    d.changedSinceRetrace = false;
    std::memcpy(d.retraceCells, cells, sizeof d.retraceCells);
}

// ---- What is shown -------------------------------------------------------------

bool FrameDiffers(const ShownFrame& shown, const VgaScreen& s) {
    if (!shown.valid) return true;
    if (std::memcmp(shown.cells, s.cells, sizeof shown.cells) != 0) return true;
    if (std::memcmp(shown.dac, s.dac, sizeof shown.dac) != 0) return true;
    if (shown.blinking != s.blinking || shown.cursorFirst != s.cursorFirst ||
        shown.cursorLast != s.cursorLast || shown.cursorColumn != s.cursorColumn ||
        shown.cursorRow != s.cursorRow) {
        return true;
    }
    // The same cells, colours and cursor: only the blink's half can differ.
    return shown.blinks && shown.blinkOff != s.blinkOff;
}

void RecordShownFrame(ShownFrame& shown, const VgaScreen& s) {
    shown.valid = true;
    std::memcpy(shown.cells, s.cells, sizeof shown.cells);
    std::memcpy(shown.dac, s.dac, sizeof shown.dac);
    shown.blinking = s.blinking;
    shown.blinkOff = s.blinkOff;
    shown.blinks = VgaScreenBlinks(s);
    shown.cursorFirst = s.cursorFirst;
    shown.cursorLast = s.cursorLast;
    shown.cursorColumn = s.cursorColumn;
    shown.cursorRow = s.cursorRow;
}

namespace {

constexpr int RowBytes = VgaColumns * 2;

bool RowHasBlink(const std::uint8_t* cells, int row) {
    // Each cell is a character byte followed by its attribute, so the odd offsets are the
    // attributes, and bit 7 there is the blink.
    for (int offset = 1; offset < RowBytes; offset += 2) {
        if (cells[(row - 1) * RowBytes + offset] & 0x80) return true;
    }
    return false;
}

}  // namespace

void ChangedScreenRows(const ShownFrame& shown, const VgaScreen& s, int* top, int* bottom) {
    *top = 1;
    *bottom = VgaRows;
    // A change of colours or of the blink switch can alter cells whose bytes are the same, so the
    // full range set above stands.
    if (!shown.valid || std::memcmp(shown.dac, s.dac, sizeof shown.dac) != 0 ||
        shown.blinking != s.blinking) {
        return;
    }
    // Indexed by the 1-based row; entry 0 is unused.
    bool changed[VgaRows + 1] = {};
    const bool halfChanged = shown.blinkOff != s.blinkOff;
    for (int row = 1; row <= VgaRows; ++row) {
        const int at = (row - 1) * RowBytes;
        changed[row] = std::memcmp(shown.cells + at, s.cells + at, RowBytes) != 0;
        // The bytes are the same in both halves of the blink, so the comparison above cannot see a
        // flip. With blinking switched off, bit 7 hides nothing and the row is left alone.
        if (halfChanged && s.blinking &&
            (RowHasBlink(shown.cells, row) || RowHasBlink(s.cells, row))) {
            changed[row] = true;
        }
    }
    const bool cursorMoved =
        shown.cursorFirst != s.cursorFirst || shown.cursorLast != s.cursorLast ||
        shown.cursorColumn != s.cursorColumn || shown.cursorRow != s.cursorRow || halfChanged;
    if (cursorMoved) {
        // The old row has to lose the cursor and the new one to gain it. SetVgaCursorPosition
        // takes any row, so one off the screen is skipped here rather than used as an index. If
        // only rows 3 and 10 end up marked, the result is 3 to 10, the unchanged rows between them
        // included.
        for (int row : {shown.cursorRow, s.cursorRow}) {
            if (row >= 1 && row <= VgaRows) changed[row] = true;
        }
    }
    while (*top <= VgaRows && !changed[*top]) ++*top;
    while (*bottom >= *top && !changed[*bottom]) --*bottom;
}
