// The part of the host seam (platform/host.h) that reads the same in every
// pixel host: the console's keys, the key events, the display effects and
// the retrace, over the display and the key router kept here.
//
// A pixel host (the window, the web page) implements the rest of the seam
// and the four procedures below, through which these reach its clock, its
// input, its screen and its sleep. It feeds PixelHost.keys from its key
// events and opens PixelHost.display when it opens.
#pragma once

#include "platform/vga/display.h"
#include "platform/vga/router.h"

struct PixelHostState {
    bool open;
    VgaDisplay display;
    KeyRouter keys;
};

// As a PC starts it, before HostOpen too.
extern PixelHostState PixelHost;

// ---- What each pixel host provides ---------------------------------------------

// The host's monotonic clock.
VgaInstant PixelHostNow();
// Takes in the input that has arrived, without waiting; a host whose input
// is handed to it as it comes has nothing to do.
void PixelHostTakeInput();
// Shows the screen, if it looks different from what is shown.
void PixelHostPresent();
// Sleeps until `until` (-1: no deadline) or, with wakeOnInput, until input
// arrives first, taking in what arrives meanwhile.
void PixelHostSleep(VgaInstant until, bool wakeOnInput);
