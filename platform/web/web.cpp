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

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/dac.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/vga/keys.h"
#include "platform/vga/screen.h"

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
}

namespace {

constexpr double FramePeriod = VgaFramePeriodNs / 1e6;  // milliseconds
// A retrace counts as under way this long after its frame was presented.
constexpr double RetraceLength = 1.0;

constexpr int KeyBufferSize = 64;
constexpr int MaxScanEvents = 128;
// Presses and repeats may fill only part of the queue, so a release always
// finds room.
constexpr int ScanEventsForPresses = 96;

struct ScanEvent {
    PcKey key;
    bool release;
    PcScanEvent bytes;
};

struct WebState {
    bool open = false;
    bool ended = false;
    bool breakPending = false;

    PcKeyboard keyboard{};
    HostKey keys[KeyBufferSize] = {};
    int keyStart = 0;
    int keyCount = 0;

    HostScanHandler handler = nullptr;
    ScanEvent events[MaxScanEvents] = {};
    int eventStart = 0;
    int eventCount = 0;
    // The key whose press reached the handler last, and in which frame: its
    // release waits for the next frame, so that a tap is seen by at least one
    // look at the table.
    PcKey lastPress = PcKeyNone;
    std::int64_t lastPressFrame = -1;
    // Keys already down when the handler was installed (the Enter that opened
    // a picture): unless the viewer repeats their action while they are held,
    // their autorepeat is not a new press; they count again from their next
    // real one.
    PcKey heldAtInstall[PcMaxHeldKeys] = {};
    int heldAtInstallCount = 0;

    VgaDac dac = {};
    bool blinking = true;
    std::uint8_t cursorFirst = 6;
    std::uint8_t cursorLast = 7;
    int cursorColumn = 1;
    int cursorRow = 1;

    double epoch = 0;
    std::int64_t presentedTick = -1;
    double presentedAt = 0;
    std::int64_t framesShown = 0;
    bool changedSincePresent = true;
    std::int64_t scrollsNoted = 0;

    // What the canvas shows (or will at the next animation frame).
    bool frameValid = false;
    std::uint8_t shownCells[ScreenBytes] = {};
    VgaDac shownDac = {};
    bool shownBlinking = true;
    bool shownBlinkOff = false;
    std::uint8_t shownCursor[2] = {};
    int shownCursorAt[2] = {};
};

WebState W;

std::uint8_t Frame[VgaFrameBytes];

// The display and the keyboard are as a PC starts them, before HostOpen too.
const bool AtPowerOn = (SetPowerOnDac(W.dac), ResetPcKeyboard(W.keyboard), true);

double Now() {
    return tv_web_now();
}

double TickTime(std::int64_t k) {
    return W.epoch + static_cast<double>(k) * FramePeriod;
}

std::int64_t TickIndex(double t) {
    if (t <= W.epoch) return 0;
    return static_cast<std::int64_t>(std::floor((t - W.epoch) / FramePeriod));
}

VgaScreen ScreenNow(double t) {
    VgaScreen screen;
    screen.cells = CellMemory;
    screen.dac = W.dac;
    screen.blinking = W.blinking;
    screen.cursorFirst = W.cursorFirst;
    screen.cursorLast = W.cursorLast;
    screen.cursorColumn = W.cursorColumn;
    screen.cursorRow = W.cursorRow;
    // A blink half that shows nowhere is no change.
    screen.blinkOff = VgaScreenBlinks(screen) && VgaBlinkOffAt(TickIndex(t));
    return screen;
}

bool SameAsShown(const VgaScreen& s) {
    return W.frameValid && std::memcmp(W.shownCells, CellMemory, ScreenBytes) == 0 &&
           std::memcmp(W.shownDac, W.dac, sizeof W.dac) == 0 && W.shownBlinking == s.blinking &&
           W.shownBlinkOff == s.blinkOff && W.shownCursor[0] == s.cursorFirst &&
           W.shownCursor[1] == s.cursorLast && W.shownCursorAt[0] == s.cursorColumn &&
           W.shownCursorAt[1] == s.cursorRow;
}

bool RowHasBlink(const std::uint8_t* cells, int row) {
    for (int offset = 1; offset < RowBytes; offset += 2) {
        if (cells[(row - 1) * RowBytes + offset] & 0x80) return true;
    }
    return false;
}

// The screen rows (1-based, inclusive) that look different from what was
// shown last; top > bottom when none do.
void ChangedRows(const VgaScreen& s, int* top, int* bottom) {
    *top = 1;
    *bottom = ScreenRows;
    if (!W.frameValid || std::memcmp(W.shownDac, W.dac, sizeof W.dac) != 0 ||
        W.shownBlinking != s.blinking) {
        return;
    }
    bool changed[ScreenRows + 1] = {};
    for (int row = 1; row <= ScreenRows; ++row) {
        const int at = (row - 1) * RowBytes;
        changed[row] = std::memcmp(W.shownCells + at, CellMemory + at, RowBytes) != 0;
        if (W.shownBlinkOff != s.blinkOff && s.blinking &&
            (RowHasBlink(W.shownCells, row) || RowHasBlink(CellMemory, row))) {
            changed[row] = true;
        }
    }
    const bool cursorMoved = W.shownCursor[0] != s.cursorFirst ||
                             W.shownCursor[1] != s.cursorLast ||
                             W.shownCursorAt[0] != s.cursorColumn ||
                             W.shownCursorAt[1] != s.cursorRow || W.shownBlinkOff != s.blinkOff;
    if (cursorMoved) {
        for (int row : {W.shownCursorAt[1], s.cursorRow}) {
            if (row >= 1 && row <= ScreenRows) changed[row] = true;
        }
    }
    *top = 1;
    while (*top <= ScreenRows && !changed[*top]) ++*top;
    *bottom = ScreenRows;
    while (*bottom >= *top && !changed[*bottom]) --*bottom;
}

void PresentNow() {
    if (!W.open || W.ended) return;
    const VgaScreen screen = ScreenNow(Now());
    if (SameAsShown(screen)) return;
    int top = 1;
    int bottom = ScreenRows;
    ChangedRows(screen, &top, &bottom);
    if (top <= bottom) RenderVgaRows(screen, top, bottom, Frame);
    std::memcpy(W.shownCells, CellMemory, ScreenBytes);
    std::memcpy(W.shownDac, W.dac, sizeof W.dac);
    W.shownBlinking = screen.blinking;
    W.shownBlinkOff = screen.blinkOff;
    W.shownCursor[0] = screen.cursorFirst;
    W.shownCursor[1] = screen.cursorLast;
    W.shownCursorAt[0] = screen.cursorColumn;
    W.shownCursorAt[1] = screen.cursorRow;
    W.frameValid = true;
    if (top <= bottom) tv_web_show_frame(Frame, (top - 1) * VgaCellHeight, bottom * VgaCellHeight);
}

// When the screen next changes by itself (the blink), or -1 for never.
double NextChangeByItself() {
    const double now = Now();
    if (!VgaScreenBlinks(ScreenNow(now))) return -1.0;
    return TickTime(VgaNextBlinkChange(TickIndex(now)));
}

// Sleeps until a key arrives or the screen has to change by itself.
void SleepForInput() {
    PresentNow();
    tv_web_sleep(NextChangeByItself(), 1);
}

void PushConsoleKey(const HostKey& key) {
    if (W.keyCount >= KeyBufferSize) return;  // a full buffer drops the key, as a PC's does
    W.keys[(W.keyStart + W.keyCount) % KeyBufferSize] = key;
    ++W.keyCount;
}

void QueueScanEvent(PcKey key, bool release, const PcScanEvent& bytes) {
    if (bytes.count == 0) return;
    if (W.eventCount > 0 && !release) {
        // A repeat behind an undelivered press of the same key changes nothing
        // in the table, and a program busy with a page of steps must not find
        // a backlog of them once the key is up again.
        const ScanEvent& last = W.events[(W.eventStart + W.eventCount - 1) % MaxScanEvents];
        if (!last.release && last.key == key) return;
    }
    if (W.eventCount >= (release ? MaxScanEvents : ScanEventsForPresses)) return;
    W.events[(W.eventStart + W.eventCount) % MaxScanEvents] = ScanEvent{key, release, bytes};
    ++W.eventCount;
}

bool HeldBack(const ScanEvent& e) {
    return e.release && e.key == W.lastPress && W.lastPressFrame == W.framesShown;
}

bool TakeScanEvent(ScanEvent* e) {
    if (W.eventCount == 0 || HeldBack(W.events[W.eventStart])) return false;
    *e = W.events[W.eventStart];
    W.eventStart = (W.eventStart + 1) % MaxScanEvents;
    --W.eventCount;
    if (!e->release) {
        W.lastPress = e->key;
        W.lastPressFrame = W.framesShown;
    }
    return true;
}

bool HeldSinceInstall(PcKey key) {
    for (int i = 0; i < W.heldAtInstallCount; ++i) {
        if (W.heldAtInstall[i] == key) return true;
    }
    return false;
}

void ForgetHeldSinceInstall(PcKey key) {
    for (int i = 0; i < W.heldAtInstallCount; ++i) {
        if (W.heldAtInstall[i] != key) continue;
        W.heldAtInstall[i] = W.heldAtInstall[--W.heldAtInstallCount];
        return;
    }
}

void Deliver(const ScanEvent& e) {
    HostScanHandler handler = W.handler;
    for (int i = 0; i < e.bytes.count; ++i) handler(e.bytes.bytes[i]);
}

void ReleaseEveryKey() {
    PcKey held[PcMaxHeldKeys];
    const int count = W.keyboard.heldCount;
    for (int i = 0; i < count; ++i) held[i] = W.keyboard.held[i];
    PcScanEvent releases[PcMaxHeldKeys];
    const int n = PcReleaseAll(W.keyboard, releases, PcMaxHeldKeys);
    if (W.handler == nullptr) return;
    for (int i = 0; i < n && i < count; ++i) QueueScanEvent(held[i], true, releases[i]);
}

}  // namespace

// ---- Lifetime -------------------------------------------------------------------

void HostOpen() {
    if (W.open) return;
    W.open = true;
    W.epoch = Now();
    W.presentedTick = -1;
    W.changedSincePresent = true;
    W.frameValid = false;
}

void HostClose() {
    if (!W.open) return;
    PresentNow();  // the last screen stays on the page
    W.open = false;
    W.handler = nullptr;
}

void HostExit(int code) {
    HostClose();
    W.ended = true;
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
    PresentNow();
}

// Presenting compares the cells row by row, so scrolls need no help.
void HostNoteScroll(int, int, ScrollDirection) {
    W.changedSincePresent = true;
    ++W.scrollsNoted;
}

void HostSetTitle(const char* utf8) {
    if (utf8 == nullptr) return;
    const std::string text = PrintableText(utf8);
    tv_web_title(text.data(), static_cast<int>(text.size()));
}

void HostSetCursorShape(std::uint8_t first, std::uint8_t last) {
    W.cursorFirst = first;
    W.cursorLast = last;
    W.changedSincePresent = true;
}

void HostSetCursorPosition(int column, int row) {
    W.cursorColumn = column;
    W.cursorRow = row;
    W.changedSincePresent = true;
}

// ---- Console keys -----------------------------------------------------------------

bool HostReadKey(HostKey* key) {
    if (!W.open) HostOpen();
    for (;;) {
        if (W.breakPending) return false;
        if (W.keyCount > 0) {
            *key = W.keys[W.keyStart];
            W.keyStart = (W.keyStart + 1) % KeyBufferSize;
            --W.keyCount;
            return true;
        }
        SleepForInput();
    }
}

void HostDiscardKeys() {
    W.keyStart = 0;
    W.keyCount = 0;
}

bool HostBreakPending() {
    return W.breakPending;
}

void HostClearBreak() {
    W.breakPending = false;
}

// ---- Key events -----------------------------------------------------------------------

void HostInstallScanHandler(HostScanHandler handler) {
    if (handler == nullptr) {
        HostRemoveScanHandler();
        return;
    }
    if (!W.open) HostOpen();
    W.handler = handler;
    W.eventStart = 0;
    W.eventCount = 0;
    W.lastPress = PcKeyNone;
    W.lastPressFrame = -1;
    W.heldAtInstallCount = W.keyboard.heldCount;
    for (int i = 0; i < W.keyboard.heldCount; ++i) W.heldAtInstall[i] = W.keyboard.held[i];
}

void HostRemoveScanHandler() {
    W.handler = nullptr;
    W.eventStart = 0;
    W.eventCount = 0;
}

bool HostPumpKeyEvents(bool wait) {
    if (!W.open || W.handler == nullptr) return false;
    ScanEvent e{};
    bool got = TakeScanEvent(&e);
    while (!got && wait && W.handler != nullptr) {
        if (W.eventCount > 0) {
            // Only a release waiting for its frame: let the frame pass.
            HostWaitRetrace();
        } else {
            SleepForInput();
        }
        got = TakeScanEvent(&e);
    }
    if (!got) return false;
    Deliver(e);
    return true;
}

// ---- Display effects -------------------------------------------------------------------

void HostReadDac(int index, std::uint8_t rgb[3]) {
    ReadDacEntry(W.dac, index, rgb);
}

void HostWriteDac(int index, const std::uint8_t rgb[3]) {
    if (WriteDacEntry(W.dac, index, rgb)) W.changedSincePresent = true;
}

void HostSetBlinking(bool blinking) {
    W.blinking = blinking;
    W.changedSincePresent = true;
}

void HostWaitRetrace() {
    if (!W.open) HostOpen();
    const double now = Now();
    const std::int64_t k = TickIndex(now);
    if (W.presentedTick == k && !W.changedSincePresent &&
        now < std::max(TickTime(k), W.presentedAt) + RetraceLength &&
        std::memcmp(CellMemory, W.shownCells, ScreenBytes) == 0) {
        return;
    }
    tv_web_sleep(TickTime(k + 1), 0);
    PresentNow();
    W.presentedTick = TickIndex(Now());
    W.presentedAt = Now();
    ++W.framesShown;
    W.changedSincePresent = false;
}

// ---- What the page calls ----------------------------------------------------------------

extern "C" {

// One key going down (repeat set for the browser's autorepeat) or up. key
// is the physical key as a PcKey: its set-1 make code, E000h added for the
// keys sent after an E0h prefix.
EMSCRIPTEN_KEEPALIVE void TvWebKey(int key, int down, int repeat) {
    if (!W.open || W.ended) return;
    const auto k = static_cast<PcKey>(key);
    if (!PcKeyValid(k)) return;
    PcScanEvent bytes{};
    if (!down) {
        ForgetHeldSinceInstall(k);
        if (PcKeyRelease(W.keyboard, k, &bytes) && W.handler != nullptr)
            QueueScanEvent(k, true, bytes);
        return;
    }
    if (W.handler != nullptr && HeldSinceInstall(k)) {
        if (repeat != 0 && !PcKeyActsWhileHeld(k)) return;
        ForgetHeldSinceInstall(k);
    }
    // A key that went down while the page had no focus counts from its
    // first repeat here as if it had just gone down.
    const bool held = PcKeyHeld(W.keyboard, k);
    if (!PcKeyPress(W.keyboard, k, repeat != 0 && held, &bytes)) return;
    if (W.handler != nullptr) {
        QueueScanEvent(k, false, bytes);
        return;
    }
    if (PcIsBreak(W.keyboard, k)) {
        W.breakPending = true;
        return;
    }
    HostKey hostKey{};
    if (PcBiosKey(W.keyboard, k, &hostKey)) {
        hostKey.repeat = repeat != 0 && held;
        PushConsoleKey(hostKey);
    }
}

// A tap or click on the screen's cell (1-based). The menus take it as a key
// of its own; while the viewer has the key events it means nothing.
EMSCRIPTEN_KEEPALIVE void TvWebPoint(int column, int row) {
    if (!W.open || W.ended || W.handler != nullptr) return;
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return;
    HostKey point{};
    point.character = 0;
    point.scan = HostPointScan;
    point.column = static_cast<std::uint8_t>(column);
    point.row = static_cast<std::uint8_t>(row);
    PushConsoleKey(point);
}

// Keys and key events handed over and not yet taken by the program: the
// page paces the line steps of a finger or a wheel by it, so that a fast
// flick cannot fill the queues far ahead of the screen.
EMSCRIPTEN_KEEPALIVE int TvWebKeysWaiting() {
    return W.handler != nullptr ? W.eventCount : W.keyCount;
}

// The page learns the lock keys' states from every key event.
EMSCRIPTEN_KEEPALIVE void TvWebLocks(int capsLock, int numLock) {
    PcSetLocks(W.keyboard, capsLock != 0, numLock != 0);
}

// The page lost the keyboard (another window, another tab): every key still
// down is let go, since its release will never come.
EMSCRIPTEN_KEEPALIVE void TvWebReleaseAll() {
    ReleaseEveryKey();
}

// Figures for the page's tests and measurements: retrace frames presented,
// and whole-screen line scrolls (one for each line step of the viewer).
EMSCRIPTEN_KEEPALIVE double TvWebRetraces() {
    return static_cast<double>(W.framesShown);
}

EMSCRIPTEN_KEEPALIVE double TvWebScrolls() {
    return static_cast<double>(W.scrollsNoted);
}
}
