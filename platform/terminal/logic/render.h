// The emulated display's colours, and the drawing of a frame as the bytes
// that bring a terminal from what it shows to what CellMemory holds.
//
// Like every file of platform/terminal/logic/, this needs no terminal: plain
// functions over plain structs that the caller owns, with time passed in as
// an argument and never read, so tests can drive it with recorded bytes and
// made-up instants.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/dac.h"

// ---- The emulated display's colours -------------------------------------------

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

// How lines scrolled by the console are scrolled on the terminal, within
// the scroll region (CSI t;b r) around the lines that move.
enum class TermScrolling : std::uint8_t {
    ByCount,          // CSI n S and CSI n T (indn, rin)
    InsertDelete,     // CSI n M and CSI n L at the region's top line (dl, il)
    InsertDeleteOne,  // CSI M and CSI L once a line (dl1, il1)
    LineFeed,  // a line feed on the region's bottom line, a reverse index on its top (ind, ri)
    Rewrite,   // none of these: the lines are written anew
};

// What the terminfo entry for TERM says of the abilities the drawing uses:
// its strings as the entry has them (padding included), empty where it has
// none. `found` is false where the system has no entry for TERM.
struct TermEntry {
    bool found = false;
    int colours = -1;
    bool bce = false;
    bool rgb = false;  // the extended RGB or Tc flag: 24-bit colours
    std::string indn, rin, il, dl, il1, dl1, ind, ri, csr, hpa, ech, smcup, rmcup;
};

// What a terminal is taken to do, from what it and its environment tell.
struct TermTraits {
    ColourDepth depth = ColourDepth::Ansi16;
    bool bce = false;         // erased and scrolled-in cells take the current background
    bool titleStack = false;  // the alternate screen's switch saves and restores the title
    TermScrolling scrolling = TermScrolling::Rewrite;
    bool columnAddress = false;    // CSI n G
    bool eraseCharacters = false;  // CSI n X
    // What switches to the alternate screen and back; empty where there is none.
    std::string enterScreen;
    std::string leaveScreen;
};

// From the terminfo entry for TERM (the forms the drawing sends are taken
// only where the entry's string is exactly that form), with COLORTERM and
// TMUX as the environment has them (null: unset) on top: COLORTERM
// `truecolor` or `24bit` means 24-bit colours, and inside tmux nothing keeps
// a title stack. No entry: the plainest drawing every terminal shows right.
TermTraits TraitsFromEntry(const TermEntry& entry, const char* colorterm, const char* tmux);

// Whether the body of a DECRQSS reply ("1$r...m") reports a 24-bit colour
// set just before the question.
bool StatusReportsTrueColour(std::string_view body);

// ---- Drawing frames -------------------------------------------------------------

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
// Appends the notice shown while the terminal is too small; leaves the shadow
// unknown, so the next frame is drawn whole.
void RenderSizeNotice(TermShadow& shadow, int columns, int rows, std::string& out);
