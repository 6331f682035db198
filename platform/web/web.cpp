// The web edition's host: the magazine in a browser page.
//
// The program runs on the page's own thread. Whenever it waits (for a key, a
// key event or a retrace) it sleeps through Asyncify, so the page stays
// responsive and nothing runs while nothing moves. Keys reach it from the
// page's keydown and keyup handlers (web.js), which call the exported
// procedures at the end of this file; each call wakes a sleeping program.
// Frames are rendered into one RGBA buffer that the page puts on its canvas
// at the next animation frame, and only when something on screen changed.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/host.h"
#include "platform/printable.h"
#include "platform/vga/pixelhost.h"
#include "platform/web/logic.h"

// ---- The page's side (platform/web/library.js) -------------------------------

extern "C" {
// Sleeps until the page's clock reaches `until` (milliseconds of
// performance.now(); negative: no deadline) or, when wakeOnInput is set, a key
// arrives first. Returns at once when a key arrived since the last sleep.
void tv_web_sleep(double until, int wakeOnInput);
double tv_web_now();
// The frame is VgaFrameWidth x VgaFrameHeight RGBA; only its pixel rows
// firstRow..endRow - 1 changed since the last call.
void tv_web_show_frame(const std::uint8_t* rgba, int firstRow, int endRow);
void tv_web_standard_output(const char* text, int length);
void tv_web_standard_error(const char* text, int length);
void tv_web_ended(int code);
void tv_web_title(const char* utf8, int length);
void tv_web_handed_file_done(const char* utf8, int length);
}

namespace {

// What the web edition keeps beside the pixel hosts' display and keys.
struct WebHostState {
    bool ended = false;
    std::int64_t scrollsNoted = 0;
    // What the canvas shows (or will at the next animation frame).
    ShownFrame shown{};
};

WebHostState WebHost;

std::uint8_t Frame[VgaFrameBytes];

}  // namespace

// ---- What the shared part of the seam asks of us -----------------------------------

VgaInstant PixelHostNow() {
    return WebInstant(tv_web_now());
}

// Keys come in through the page's calls below, as they happen.
void PixelHostTakeInput() {}

void PixelHostPresent() {
    if (!PixelHost.open || WebHost.ended) return;
    const VgaScreen screen = VgaScreenAt(PixelHost.display, HostCells(), PixelHostNow());
    int top = 1;
    int bottom = 0;
    if (!WebRowsToSend(WebHost.shown, screen, &top, &bottom) || top > bottom) return;
    RenderVgaRows(screen, top, bottom, Frame);
    tv_web_show_frame(Frame, (top - 1) * VgaCellHeight, bottom * VgaCellHeight);
}

void PixelHostSleep(VgaInstant until, bool wakeOnInput) {
    tv_web_sleep(until < 0 ? -1.0 : WebMilliseconds(until), wakeOnInput ? 1 : 0);
}

// ---- Lifetime -------------------------------------------------------------------

void HostOpen() {
    if (PixelHost.open) return;
    PixelHost.open = true;
    OpenVgaDisplay(PixelHost.display, PixelHostNow());
    WebHost.shown.valid = false;
}

void HostClose() {
    if (!PixelHost.open) return;
    PixelHostPresent();  // the last screen stays on the page
    PixelHost.open = false;
    RouteKeysTo(PixelHost.keys, nullptr);
}

void HostExit(int code) {
    HostClose();
    WebHost.ended = true;
    tv_web_ended(code);
    emscripten_force_exit(code);
    __builtin_unreachable();
}

void HostWriteStandardOutput(const char* text, int length) {
    if (text != nullptr && length > 0) tv_web_standard_output(text, length);
}

void HostWriteStandardError(const char* text, int length) {
    if (text != nullptr && length > 0) tv_web_standard_error(text, length);
}

// The "^C" of Ctrl-Break goes where a terminal would show it: below the
// screen, with standard output.
void HostWriteUserTerminal(const char* text, int length) {
    HostWriteStandardOutput(text, length);
}

// ---- The screen -----------------------------------------------------------------

void HostPresent() {
    PixelHostPresent();
}

// Presenting compares the cells row by row, so scrolls need no help.
void HostNoteScroll(int, int, ScrollDirection) {
    NoteVgaDrawn(PixelHost.display);
    ++WebHost.scrollsNoted;
}

void HostSetTitle(const char* utf8) {
    if (utf8 == nullptr) return;
    const std::string text = PrintableText(utf8);
    tv_web_title(text.data(), static_cast<int>(text.size()));
}

// ---- Console keys -----------------------------------------------------------------

bool HostBreakPending() {
    return PixelHost.keys.breakPending;
}

// ---- What the page calls ----------------------------------------------------------------

extern "C" {

// One key going down (repeat set for the browser's autorepeat) or up. key
// is the physical key as a PcKey: its set-1 make code, E000h added for the
// keys sent after an E0h prefix.
EMSCRIPTEN_KEEPALIVE void TvWebKey(int key, int down, int repeat) {
    if (!PixelHost.open || WebHost.ended) return;
    WebKey(PixelHost.keys, key, down != 0, repeat != 0);
}

// A tap or click on the screen's cell (1-based). The menus take it as a key
// of its own; while the viewer has the key events it means nothing.
EMSCRIPTEN_KEEPALIVE void TvWebPoint(int column, int row) {
    if (!PixelHost.open || WebHost.ended) return;
    WebPoint(PixelHost.keys, column, row);
}

// Keys and key events handed over and not yet taken by the program: the
// page paces the line steps of a finger or a wheel by it, so that a fast
// flick cannot fill the queues far ahead of the screen.
EMSCRIPTEN_KEEPALIVE int TvWebKeysWaiting() {
    return WebKeysWaiting(PixelHost.keys);
}

// The page learns the lock keys' states from every key event.
EMSCRIPTEN_KEEPALIVE void TvWebLocks(int capsLock, int numLock) {
    RouteLocks(PixelHost.keys, capsLock != 0, numLock != 0);
}

// The page lost the keyboard (another window, another tab): every key still
// down is let go, since its release will never come.
EMSCRIPTEN_KEEPALIVE void TvWebReleaseAll() {
    RouteFocusLost(PixelHost.keys);
}

// Figures for the page's tests and measurements: retrace frames presented,
// and whole-screen line scrolls (one for each line step of the viewer).
EMSCRIPTEN_KEEPALIVE double TvWebRetraces() {
    return static_cast<double>(PixelHost.display.retracesShown);
}

EMSCRIPTEN_KEEPALIVE double TvWebScrolls() {
    return static_cast<double>(WebHost.scrollsNoted);
}
}

// ---- Files handed over ----------------------------------------------------------------------

namespace {

HandedFileQueue Handed;

}  // namespace

bool HostTakeHandedFile(std::string* path, std::string* shownName) {
    return TakeHandedFile(Handed, path, shownName);
}

void HostHandedFileDone(const char* problem) {
    const std::string taken = ForgetTakenFile(Handed);
    if (!taken.empty()) std::remove(taken.c_str());
    const std::string text = PrintableText(problem != nullptr ? problem : "");
    tv_web_handed_file_done(text.data(), static_cast<int>(text.size()));
}

extern "C" {

// A file the page has written at path (in WebHandedFolder), named shownName
// by the reader (UTF-8, for the title and a refusal only). Returns 1 when
// the program will show it at once, 0 when a picture is on the screen and
// it comes after that one closes, -1 when it is not taken (the program has
// ended, too many are waiting, or the path is not the page's).
EMSCRIPTEN_KEEPALIVE int TvWebOpenFile(const char* path, const char* shownName) {
    if (!PixelHost.open || WebHost.ended) return -1;
    return HandFileOver(Handed, PixelHost.keys, path, shownName);
}
}
