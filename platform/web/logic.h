// The web edition's logic that needs no browser: the page's keys, taps and
// clock made into what the pixel hosts share (platform/vga), and which pixel
// rows of a new frame the page must be sent. web.cpp holds the calls to and
// from the page; tests drive everything here natively.
#pragma once

#include "platform/vga/display.h"
#include "platform/vga/router.h"

// The page's clock (performance.now(), milliseconds) as the display's.
VgaInstant WebInstant(double milliseconds);
double WebMilliseconds(VgaInstant instant);

// One key going down (repeat for the browser's autorepeat) or up, named by
// the page as a PcKey; what names no key is ignored.
void WebKey(KeyRouter& keys, int key, bool down, bool repeat);

// A tap or click on the screen's cell (1-based): the menus take it as a key
// of its own; while the viewer has the keys, or off the screen, it means
// nothing.
void WebPoint(KeyRouter& keys, int column, int row);

// Keys and key events handed over and not yet taken by the program.
int WebKeysWaiting(const KeyRouter& keys);

// Whether the screen looks different from what the page shows; if so, the
// screen rows top..bottom (1-based; top > bottom: none) are the ones to
// draw and send, and `shown` records the screen as the page will show it.
bool WebRowsToSend(ShownFrame& shown, const VgaScreen& screen, int* top, int* bottom);
