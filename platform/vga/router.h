// Where the keys of a pixel host go: every host that sees real presses,
// repeats and releases of a PC keyboard (the window, the web page) hands them
// here, and takes from here what the program is to get.
//
// Without a scan handler a key becomes a BIOS key for the console's ring of
// 64 (or Ctrl-Break); with one, its set-1 bytes wait in a queue until the
// host pumps them to the handler, one event at a time. Two rules make the
// viewer's key table see what a keyboard interrupt would have shown it, since
// a host takes events in batches (SDL's queue, the page's handlers that run
// only while the program sleeps), not as they happen:
//   - a tap is seen: the release of a key whose press reached the handler in
//     the frame now shown waits for the next retrace, so at least one look
//     at the table finds the key down, even when press and release came
//     together. A key that was already down in an earlier frame (a held key,
//     however many repeats it sent since) goes up at once: holding Page Down
//     and letting go during a page must not bring another page;
//   - a repeat right behind an undelivered press or repeat of the same key is
//     dropped: it would change nothing in the table, and it would take the
//     queue's room for presses from keys that do.
// Nothing here reads a clock or a device; the host says which frame it shows.
#pragma once

#include <cstdint>

#include "platform/host.h"
#include "platform/vga/keys.h"

inline constexpr int RoutedScanQueueSize = 128;
// Beyond this many waiting events presses are dropped, keeping room for the
// releases of the keys already down.
inline constexpr int RoutedScanQueueForPresses = 96;
inline constexpr int ConsoleKeyRingSize = 64;

// One key event waiting for the scan handler.
struct RoutedScanEvent {
    PcKey key;
    bool release;
    bool wentDown;  // a press the table has not seen down before (no repeat)
    PcScanEvent bytes;
};

struct KeyRouter {
    PcKeyboard keyboard;
    HostScanHandler handler;  // the viewer's key table, or null: the console
    RoutedScanEvent scans[RoutedScanQueueSize];
    int scanStart, scanCount;
    HostKey console[ConsoleKeyRingSize];
    int consoleStart, consoleCount;
    bool breakPending;
    // Keys already down when the handler began to listen (the Enter that
    // opened the viewer), until they come up.
    PcKey heldBefore[PcMaxHeldKeys];
    int heldBeforeCount;
    // The key whose press reached the handler last, and the frame it did.
    PcKey lastWentDown;
    std::int64_t lastWentDownFrame;
};

// The keyboard as a PC starts it, nothing waiting, keys to the console.
void ResetKeyRouter(KeyRouter& router);

// Keys go to `handler` from now on, or to the console with null; events not
// yet handed over are dropped either way (they belong to the other side).
// The autorepeat of a key that was down before the handler listened is not
// passed on unless the key acts while held: the Enter that opened a picture
// and stays down must not close it.
void RouteKeysTo(KeyRouter& router, HostScanHandler handler);

// The lock keys as the system has them; it keeps them, not the router.
void RouteLocks(KeyRouter& router, bool capsLock, bool numLock);

// A key went down (repeat: the system's autorepeat). To the handler its
// bytes; otherwise Ctrl-C and Ctrl-Break set the break and any other key
// with a BIOS code goes to the ring. A repeat of a key whose press was never
// seen (it went down while another window had the keys) is its press.
void RouteKeyDown(KeyRouter& router, PcKey key, bool repeat);
void RouteKeyUp(KeyRouter& router, PcKey key);
// The host lost the keyboard: every held key goes up now, since its real
// release will go elsewhere.
void RouteFocusLost(KeyRouter& router);
// Ctrl-Break from outside the keys (a SIGINT): pending for the console, and
// nothing while the handler has the keys.
void RouteBreak(KeyRouter& router);

// A key for the console that no keyboard sent (a tap on the screen); dropped
// when the ring is full, as a PC drops a key.
void QueueConsoleKey(KeyRouter& router, const HostKey& key);
bool TakeConsoleKey(KeyRouter& router, HostKey* key);
void DiscardConsoleKeys(KeyRouter& router);

// Hands the next event to the handler, if one may go while `frame` (the
// host's count of retraces shown) is shown; true when one went.
bool PumpScanEvent(KeyRouter& router, std::int64_t frame);
// Events waiting for the handler, a held-back release included.
int ScanEventsWaiting(const KeyRouter& router);
