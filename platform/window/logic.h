// The window edition's logic that needs no window: where the 720x400 frame
// sits in the window and how it is scaled there, which drivers are tried,
// and the keys that are the window's own. window.cpp holds the SDL calls;
// the keys and the display are the pixel hosts' (platform/vga). Tests drive
// everything here with made-up sizes and keys.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"
#include "platform/vga/router.h"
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
// in whole numbers, so every pixel the window shows is known exactly.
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

enum class WindowKeyAction : std::uint8_t { None, ToggleFullScreen };

// A key went down or the system repeated it, with the lock keys as the
// system has them. Alt+Enter and F11 switch full screen and go nowhere else,
// nor does their release; every other key goes to the router.
WindowKeyAction WindowKeyDown(KeyRouter& keys, PcKey key, bool repeat, bool capsLock, bool numLock);
