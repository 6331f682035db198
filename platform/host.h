// The seam between the magazine and the machine it runs on.
//
// Everything above this header is the same code in every edition; a host
// (platform/terminal, platform/scripted, platform/window, platform/web)
// provides these procedures and is chosen when linking. The host never owns
// the cells: the console's CellMemory is the one picture of the screen, handed
// to the host to show. The host calls nothing above this header: what it
// needs of the program (the cells, the clean-up on a sudden end) is handed to
// it here. Nothing here may be called from a signal handler except where said.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// ---- What the program hands the host --------------------------------------

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;
inline constexpr int RowBytes = ScreenColumns * 2;         // one row: 160 bytes
inline constexpr int ScreenBytes = RowBytes * ScreenRows;  // 4000 bytes

using HostCleanup = void (*)();

// Kept here rather than by each host, so that every host reads the two the
// same way; only the procedures below touch them.
namespace host_handed {
inline constexpr std::uint8_t NoCells[ScreenBytes] = {};
inline const std::uint8_t* Cells = NoCells;
inline std::atomic<HostCleanup> Cleanup{nullptr};
static_assert(std::atomic<HostCleanup>::is_always_lock_free, "read from signal handlers");
}  // namespace host_handed

// The cells the host shows: ScreenBytes bytes, character byte then attribute
// byte, row-major, 25 rows of 80 (the console's CellMemory). Handed by the
// console before it opens the host and kept for the program's life; until
// then the host sees a screen of zero bytes. The host reads them whenever it
// presents, blinks or waits for a retrace, and never writes them.
inline void HostShowCells(const std::uint8_t* cells) {
    host_handed::Cells = cells != nullptr ? cells : host_handed::NoCells;
}
inline const std::uint8_t* HostCells() {
    return host_handed::Cells;
}

// What must be undone on every way out, however sudden, before the process
// ends: the file service's removal of its half-written files, handed at the
// service's start. The hook is async-signal-safe, and so is
// HostRunCleanup: a host calls it from its signal handlers and before it ends
// the process on its own (a window closed, the terminal gone).
inline void HostSetCleanup(HostCleanup cleanup) {
    host_handed::Cleanup.store(cleanup);
}
inline void HostRunCleanup() {
    if (const HostCleanup cleanup = host_handed::Cleanup.load()) cleanup();
}

// ---- Lifetime -------------------------------------------------------------

// Takes over the display and keyboard (raw mode, alternate screen, ...).
// Called once by the console's start-up; a second call does nothing.
void HostOpen();

// Puts the display and keyboard back exactly as they were found. Safe to call
// more than once, and before HostOpen. Used on every way out of the program.
void HostClose();

// Ends the process with the exit code. The host closes itself first.
[[noreturn]] void HostExit(int code);

// Writes bytes to the program's standard output (the run-time error message).
// The host has already been closed when this is used.
void HostWriteStandardOutput(const char* text, int length);

// Writes bytes to the program's standard error (the run-time error's plain
// explanation). The host has already been closed when this is used.
void HostWriteStandardError(const char* text, int length);

// Writes bytes to the user's terminal after HostClose (the "^C" of Ctrl-Break).
void HostWriteUserTerminal(const char* text, int length);

// The title of the terminal's window or tab, or of the program's window, in
// UTF-8: "Tessavine #2" while the magazine runs, a picture file's own title
// while the viewer shows it. The text may come from outside (a file's SAUCE
// record, a file name): the host shows only what cannot act (no control
// reaches a terminal). A host that could not put the user's title back
// afterwards leaves the title alone.
void HostSetTitle(const char* utf8);

// ---- The screen -----------------------------------------------------------

// Brings what the user sees up to date with the cells (and the cursor).
// The console calls it whenever the program is about to wait (for a key or a
// retrace); between calls the host may show nothing new.
void HostPresent();

// A hint that rows top..bottom (1-based screen rows) of CellMemory have just
// been scrolled as a whole across all 80 columns: up (a line deletion, the
// bottom row blanked) or down (a line insertion, the top row blanked). A host
// that can move rows cheaply (a terminal's scroll region) uses it; the cells
// themselves are already in the cells handed over.
enum class ScrollDirection : std::uint8_t { Up, Down };
void HostNoteScroll(int top, int bottom, ScrollDirection direction);

// Cursor: the console tells the host where it is and how it looks.
// first/last are the BIOS scan lines; bit 5 of first hides the cursor.
void HostSetCursorShape(std::uint8_t first, std::uint8_t last);
void HostSetCursorPosition(int column, int row);  // 1-based screen position

// ---- Console keys ---------------------------------------------------------

// A key as the PC BIOS reports it: character code (0 for keys without one)
// and scan code.
//
// repeat: what a host must set. True when the key is the keyboard's
// autorepeat of a key that has stayed down since an earlier HostKey or since
// it went down while key events were being delivered (a key that closed the
// viewer). Hosts with real key events take it from their repeat flag (SDL's
// key repeat, the browser's KeyboardEvent.repeat); a host that only sees
// characters tells it from the autorepeat's timing; one that cannot tell
// leaves it false. The console drops the repeats of Esc and Enter, so a key
// that closed a screen never acts again on the screen beneath while it is
// still held, while a held Down still moves.
//
// column, row: a host with a pointer (a mouse, a touch screen) hands a tap or
// click on the screen to the console as a key of its own: character 0, scan
// code HostPointScan, and the cell it fell on (1-based screen position). No
// PC key sends that scan code, so a screen that does not look for it passes
// it by like any key it has no use for. Every other key leaves both 0.
struct HostKey {
    std::uint8_t character;
    std::uint8_t scan;
    bool repeat = false;
    std::uint8_t column = 0;
    std::uint8_t row = 0;
};
inline constexpr std::uint8_t HostPointScan = 0xFF;

// Waits (sleeping, presenting first) for the next key. Returns false without a
// key when Ctrl-Break is pending instead.
bool HostReadKey(HostKey* key);

// Drops every key that is waiting.
void HostDiscardKeys();

// Ctrl-Break (Ctrl-C, SIGINT): set by the host, asynchronously; cleared by
// the console when it acts on it. While key events are being delivered
// (below) the host does not set it.
bool HostBreakPending();
void HostClearBreak();

// ---- Key events (the viewer's key state table) ----------------------------

// While installed, every key press, repeat and release reaches the handler as
// scan-code bytes of set 1 (prefix bytes E0h/E1h included) and no key reaches
// HostReadKey. One physical event may be several bytes; they are delivered
// together, but events are delivered one at a time (see HostPumpKeyEvents).
using HostScanHandler = void (*)(std::uint8_t byte);
void HostInstallScanHandler(HostScanHandler handler);
void HostRemoveScanHandler();

// Hands at most one pending key event to the installed handler. With wait set
// and nothing pending, sleeps (presenting, blinking) until an event arrives.
// Returns true when an event was delivered.
bool HostPumpKeyEvents(bool wait);

// ---- Display effects ------------------------------------------------------

// The emulated VGA DAC: 64 entries of 6-bit red, green, blue, starting at the
// VGA defaults. Text colour c is drawn from entry {0,1,2,3,4,5,20,7,56..63}[c].
void HostReadDac(int index, std::uint8_t rgb[3]);
void HostWriteDac(int index, const std::uint8_t rgb[3]);

// Attribute bit 7: true blinks the foreground, false gives bright backgrounds.
void HostSetBlinking(bool blinking);

// Returns once the display is in its vertical retrace (70 Hz); if a retrace is
// already under way and nothing has been drawn since it began, returns at
// once. A frame is presented at each retrace.
void HostWaitRetrace();

// ---- Files handed over ------------------------------------------------------

// A reader may hand a host a file to look at while the magazine runs (the web
// page's "Open an ANSI file" control, a file dropped on the page). The host
// puts its bytes into its own file system under a name of its own making,
// never one from outside, and wakes the console with a key of its own:
// character 0, scan code HostFileScan. No PC key sends that scan code, so
// every screen passes it by; the screens that can show a picture over
// themselves (the menus, the reader) look for handed files before each key.
// A host that cannot be handed files never sends it.
inline constexpr std::uint8_t HostFileScan = 0xFE;

// The file handed over longest ago and not taken yet: false when none waits.
// path is where the host put it; shownName the reader's own name for it,
// from outside, for the title and for the line that says why it cannot be
// shown, never for a path.
bool HostTakeHandedFile(std::string* path, std::string* shownName);

// The file taken last has been dealt with: problem is "" when it was shown,
// otherwise one plain line saying why not ("NAME: what is wrong"), for the
// host to show the reader. The host may forget the file now.
void HostHandedFileDone(const char* problem);
