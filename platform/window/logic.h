// The window edition's logic that needs no window: where the 720x400 frame
// sits in the window and how it is scaled there, which key goes where, and
// when a new frame must be shown. window.cpp holds the SDL calls; tests
// drive everything here with made-up sizes, keys and screens.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"
#include "platform/vga/keys.h"
#include "platform/vga/screen.h"

// ---- The frame in the window -------------------------------------------------

// A CRT shows the 720x400 picture at 4:3, so the default window is 720x540.
inline constexpr int WindowDefaultWidth = 720;
inline constexpr int WindowDefaultHeight = 540;

struct WindowBox {
    int x, y, width, height;
};

// The largest 4:3 box that fits the window, centred; the rest is black.
WindowBox FitFrameBox(int windowWidth, int windowHeight);

// The room a desktop's frame around a window takes on each side, and its
// title bar on top, as most desktops draw them.
inline constexpr int WindowBorderAllowance = 8;
inline constexpr int WindowTitleAllowance = 40;
// The smallest window the magazine allows.
inline constexpr int WindowMinimumWidth = 160;
inline constexpr int WindowMinimumHeight = 120;

// Where the window first opens on a screen whose usable area (without panels
// and docks) is `usable`: 720x540 wherever the desktop puts it (x and y -1)
// when that fits with its frame, else the largest 4:3 window that does,
// centred in the area, never smaller than the minimum.
WindowBox FirstWindowBox(const WindowBox& usable);

// Whether SDL's video driver `current` shows nothing on any screen (its
// offscreen and dummy drivers, which it falls back to without a display)
// and was not asked for by name (`asked`: SDL_VIDEODRIVER, or null).
bool VideoDriverShowsNothing(const char* current, const char* asked);

// The drivers SDL is to try, in its order, when the user names none: every
// one it has (`available`, comma-separated) but those that show nothing,
// and Wayland's only where WAYLAND_DISPLAY names a display (its library
// would otherwise complain on standard error of a missing runtime folder).
// "" when none is left.
std::string VideoDriversToTry(const std::string& available, bool waylandNamed);

// The frame column and row that box pixel (bx, by) shows: nearest neighbour,
// in whole numbers, so the tests know every pixel the window must show.
inline int FrameColumnAt(int bx, const WindowBox& box) {
    return static_cast<int>(static_cast<long long>(bx) * VgaFrameWidth / box.width);
}
inline int FrameRowAt(int by, const WindowBox& box) {
    return static_cast<int>(static_cast<long long>(by) * VgaFrameHeight / box.height);
}

// Fills a window of 32-bit pixels 0x00RRGGBB (`pitch` pixels a row) with the
// frame scaled into the box and black around it.
void ScaleFrameIntoWindow(const std::uint8_t* rgba, const WindowBox& box, int windowWidth,
                          int windowHeight, std::uint32_t* pixels, int pitch);

// ---- Keys ---------------------------------------------------------------------

inline constexpr int WindowScanQueueSize = 128;
// Beyond this many waiting events presses are dropped, keeping room for the
// releases of the keys already down.
inline constexpr int WindowScanQueueForPresses = 96;
inline constexpr int WindowConsoleQueueSize = 64;

struct WindowKeys {
    PcKeyboard keyboard;
    bool eventsInstalled;  // the viewer's key table takes the keys
    PcScanEvent scans[WindowScanQueueSize];
    int scanStart, scanCount;
    HostKey console[WindowConsoleQueueSize];
    int consoleStart, consoleCount;
    bool breakPending;
    // Keys already down when the key table began to listen (the Enter that
    // opened the viewer), until they come up.
    PcKey heldBefore[PcMaxHeldKeys];
    int heldBeforeCount;
};

enum class WindowKeyAction : std::uint8_t { None, ToggleFullScreen };

void ResetWindowKeys(WindowKeys& keys);
// The viewer's key table starts or stops taking the keys; events not yet
// handed over are dropped either way (they belong to the other side). The
// autorepeat of a key that was down before the table listened is not passed
// on unless the key acts while held (the arrows, Page Up and Down, Home,
// End): the Enter that opened a picture and stays down must not close it,
// as in the terminal edition.
void SetWindowKeyEvents(WindowKeys& keys, bool installed);

// A key went down or the system repeated it. Alt+Enter and F11 switch full
// screen and go nowhere else, nor does their release. With key events
// installed the bytes are queued; otherwise Ctrl-C and Ctrl-Break set the
// break and any other key with a BIOS code is queued for ReadKeyCode (with
// the repeat flag the system gave).
WindowKeyAction WindowKeyDown(WindowKeys& keys, PcKey key, bool repeat, bool capsLock,
                              bool numLock);
void WindowKeyUp(WindowKeys& keys, PcKey key);
// The window lost the keyboard: every held key goes up now, since its real
// release will go elsewhere.
void WindowFocusLost(WindowKeys& keys);

bool TakeWindowScanEvent(WindowKeys& keys, PcScanEvent* event);
bool TakeWindowConsoleKey(WindowKeys& keys, HostKey* key);

// ---- When to show a frame -----------------------------------------------------------

// What the window shows now, to tell whether a new frame would differ.
struct ShownFrame {
    bool valid;
    std::uint8_t cells[VgaColumns * VgaRows * 2];
    std::uint8_t dac[64][3];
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

// Frame k of the emulated display starts at k * VgaFramePeriodNs after the
// host opened.
std::int64_t WindowFrameAt(std::int64_t sinceOpen);
std::int64_t WindowFrameStart(std::int64_t frame);
