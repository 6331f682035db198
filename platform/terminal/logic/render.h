// The drawing of a frame: the bytes that bring a terminal from what it shows
// to what CellMemory holds. The colours are chosen in colours.h, what the
// terminal can do is read in traits.h, and the notice for a terminal too
// small for the screen is notice.h.
//
// Like every file of platform/terminal/logic/, this needs no terminal: plain
// functions over plain structs that the caller owns, with time passed in as
// an argument and never read, so tests can drive it with recorded bytes and
// made-up instants.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"
#include "platform/terminal/logic/colours.h"
#include "platform/terminal/logic/traits.h"

inline constexpr std::uint32_t UnknownColour = 0xFFFFFFFF;

// A cell as the terminal shows it. Colours are what the terminal was told at
// the shadow's depth: 0xRRGGBB, a palette entry or a VGA colour number.
struct ShownCell {
    std::uint8_t glyph;
    bool known;
    std::uint32_t fg;
    std::uint32_t bg;
};

// What the terminal shows, and the state its cursor, pen and margins were
// left in. Rows and columns of the cursor and the region count on the whole
// terminal; the cells are the 80x25 of the emulated screen, wherever it sits.
struct TermShadow {
    ShownCell cells[ScreenRows][ScreenColumns];
    bool clearFirst;  // the screen's content is unknown: clear it before drawing
    std::uint32_t penFg;
    std::uint32_t penBg;
    int cursorRow;  // 0: unknown
    int cursorColumn;
    int cursorShown;  // 1 shown, 0 hidden, -1 unknown
    // What the cells above were drawn for; a frame for anything else starts afresh.
    ColourDepth depth;
    bool bce;
    TermScrolling scrolling;
    bool columnAddress;
    bool eraseCharacters;
    int terminalRows;  // 0: nothing drawn yet
    int terminalColumns;
    int regionTop;  // the scroll region; 0: unknown
    int regionBottom;
    bool marginsDirty[ScreenRows];  // the border beside this screen row needs painting
    bool outerDirty;                // the border rows above and below need painting
};

struct TermScroll {
    int top;
    int bottom;
    bool up;
    int lines;
};

inline constexpr int MaxTermScrolls = 32;

struct TermFrame {
    const std::uint8_t* cells;  // 4000 bytes as CellMemory
    const DacTable* dac;
    bool blinking;     // bit 7 blinks (else: bright backgrounds)
    bool blinkHidden;  // the blink's off half: blinking cells show no foreground
    const TermScroll* scrolls;
    int scrollCount;
    bool cursorVisible;
    int cursorColumn;  // 1-based
    int cursorRow;
    bool synchronized;  // the terminal understands synchronized output
    int terminalColumns;
    int terminalRows;  // 0 counts as 25
    ColourDepth depth;
    bool bce;
    TermScrolling scrolling;
    bool columnAddress;
    bool eraseCharacters;
};

// Where the emulated screen's top-left cell sits on a terminal of this size,
// 0-based: centred, with the odd cell of a difference below and right.
int ScreenRowOffset(int terminalRows);
int ScreenColumnOffset(int terminalColumns);

void InvalidateTermShadow(TermShadow& shadow);
// Appends what brings the terminal from `shadow` to `frame` (nothing when it
// shows the frame already) and updates `shadow`.
void RenderTermFrame(TermShadow& shadow, const TermFrame& frame, std::string& out);
// Whether cells that blink are on screen, so that the blink needs a timer.
bool FrameHasVisibleBlink(const std::uint8_t* cells, bool blinking);
