// The web edition's logic that needs no browser: the page's keys, taps and
// clock made into what the pixel hosts share (platform/vga), and which pixel
// rows of a new frame the page must be sent. web.cpp holds the calls to and
// from the page; tests drive everything here natively.
#pragma once

#include <string>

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

// ---- Files the page hands over ----------------------------------------------

// The page's "Open an ANSI file" control and a file dropped on the page
// write the file's bytes into the program's file system under a plain name
// of the page's own in WebHandedFolder, never the file's own name, and hand
// it over; the menus and the reader take it before their next key.
inline constexpr char WebHandedFolder[] = "/handed/";
inline constexpr int MaxHandedFiles = 16;

struct HandedFile {
    std::string path;
    std::string shownName;  // the reader's name for it, for the title only
};

struct HandedFileQueue {
    HandedFile files[MaxHandedFiles];
    int start = 0;
    int count = 0;
    std::string taken;  // the file taken last, until the program is done with it
};

// Only a plain name in WebHandedFolder is the page's: nothing handed over
// can make the program read anything else.
bool IsHandedPath(const char* path);

// A file the page wrote at path, named shownName by the reader: queued with
// a key of its own for the console (HostFileScan) that wakes a menu or the
// reader. 1: it is shown at once; 0: the viewer has the keys, and it comes
// after that picture closes; -1: not taken (not the page's name, or
// MaxHandedFiles already wait).
int HandFileOver(HandedFileQueue& queue, KeyRouter& keys, const char* path, const char* shownName);

// The file handed over longest ago: false when none waits.
bool TakeHandedFile(HandedFileQueue& queue, std::string* path, std::string* shownName);

// The program is done with the file taken last: its path, for the host to
// remove, and "" when there is none.
std::string ForgetTakenFile(HandedFileQueue& queue);
