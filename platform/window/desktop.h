// What the window edition asks of the desktop beyond SDL.
#pragma once

struct SDL_Window;

// Whether a window manager looks after the window's full-screen state. Full
// screen through SDL needs one; on a bare X server (no manager, as under
// Xvfb) the window is made to cover the screen by hand instead. True where
// it cannot be told (other window systems look after it themselves).
bool DesktopManagesFullScreen(SDL_Window* window);

// The descriptor on which the window system's events arrive (the X
// connection), so that a wait can also watch a descriptor of its own; -1
// where there is none to be had.
int DesktopEventDescriptor(SDL_Window* window);
