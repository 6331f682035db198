// The pixel hosts' key routing: console ring, scan queue and their rules.
#include "platform/vga/router.h"

namespace {

// Only a plain repeat is ever merged here; a release or a press marked wentDown takes its own
// slot, so the handler sees each change of state that found room.
void QueueScan(KeyRouter& r, PcKey key, bool release, bool wentDown, const PcScanEvent& bytes) {
    if (bytes.count == 0) return;
    // Pause sends nothing for its repeats, so there may be no bytes; such an event would hold a
    // slot and deliver nothing.
    if (!release && !wentDown && r.scanCount > 0) {
        // Only the newest entry is compared, so a repeat that follows another key's event is kept.
        // With scanStart 127 and scanCount 2 the newest sits at 128 % 128 = 0.
        const RoutedScanEvent& last =
            r.scans[(r.scanStart + r.scanCount - 1) % RoutedScanQueueSize];
        if (!last.release && last.key == key) return;
    }
    // Presses stop at 96 waiting and releases at 128. The 32 slots between match PcMaxHeldKeys,
    // one release for each key that can be down.
    const int limit = release ? RoutedScanQueueSize : RoutedScanQueueForPresses;
    if (r.scanCount >= limit) return;
    r.scans[(r.scanStart + r.scanCount) % RoutedScanQueueSize] =
        RoutedScanEvent{key, release, wentDown, bytes};
    ++r.scanCount;
}

int HeldBeforeIndex(const KeyRouter& r, PcKey key) {
    for (int i = 0; i < r.heldBeforeCount; ++i) {
        if (r.heldBefore[i] == key) return i;
    }
    return -1;
}

void ForgetHeldBefore(KeyRouter& r, PcKey key) {
    const int at = HeldBeforeIndex(r, key);
    if (at < 0) return;
    // The last entry fills the gap, since the order of this list carries no meaning.
    r.heldBefore[at] = r.heldBefore[--r.heldBeforeCount];
}

bool HeldBack(const KeyRouter& r, const RoutedScanEvent& e, std::int64_t frame) {
    // A press delivered in frame 10 keeps its release at the head of the queue through frame 10;
    // it goes once the frame is 11.
    return e.release && e.key == r.lastWentDown && r.lastWentDownFrame == frame;
}

}  // namespace

void ResetKeyRouter(KeyRouter& router) {
    router = KeyRouter{};
    ResetPcKeyboard(router.keyboard);
    router.lastWentDown = PcKeyNone;
    router.lastWentDownFrame = -1;
}

void RouteKeysTo(KeyRouter& router, HostScanHandler handler) {
    router.handler = handler;
    router.scanStart = 0;
    router.scanCount = 0;
    router.heldBeforeCount = 0;
    router.lastWentDown = PcKeyNone;
    router.lastWentDownFrame = -1;
    if (handler == nullptr) return;
    // Both arrays hold PcMaxHeldKeys entries and the count was just zeroed, so the copy fits.
    for (int i = 0; i < router.keyboard.heldCount; ++i)
        router.heldBefore[router.heldBeforeCount++] = router.keyboard.held[i];
}

void RouteLocks(KeyRouter& router, bool capsLock, bool numLock) {
    PcSetLocks(router.keyboard, capsLock, numLock);
}

void RouteKeyDown(KeyRouter& router, PcKey key, bool repeat) {
    // The table has not seen a key go down that was down before it listened.
    bool unseen = false;
    if (router.handler != nullptr && HeldBeforeIndex(router, key) >= 0) {
        // Dropped before PcKeyPress, and the key stays in heldBefore, so later repeats are
        // swallowed too until it comes up.
        if (repeat && !PcKeyActsWhileHeld(key)) return;
        ForgetHeldBefore(router, key);
        unseen = true;
    }
    // Must be read before PcKeyPress, which records the key as held and would make every press
    // look like a repeat.
    const bool held = PcKeyHeld(router.keyboard, key);
    const bool isRepeat = repeat && held;
    PcScanEvent bytes{};
    if (!PcKeyPress(router.keyboard, key, isRepeat, &bytes)) return;
    if (router.handler != nullptr) {
        // A key down since before the handler listened is held already, yet new to the table;
        // unseen makes its first repeat count as going down, so it is not merged and its release
        // waits for the next frame.
        QueueScan(router, key, false, !held || unseen, bytes);
        return;
    }
    // Tested after PcKeyPress has updated the held keys and before the BIOS lookup, so a Ctrl-C
    // sets the break without also entering the ring.
    if (PcIsBreak(router.keyboard, key)) {
        router.breakPending = true;
        return;
    }
    HostKey bios{};
    if (PcBiosKey(router.keyboard, key, &bios)) {
        bios.repeat = isRepeat;
        QueueConsoleKey(router, bios);
    }
}

void RouteKeyUp(KeyRouter& router, PcKey key) {
    // Comes first because the early return below would otherwise leave a stale entry, and the next
    // press of the key would be judged by it.
    ForgetHeldBefore(router, key);
    PcScanEvent bytes{};
    if (!PcKeyRelease(router.keyboard, key, &bytes)) return;
    if (router.handler != nullptr) QueueScan(router, key, true, false, bytes);
}

void RouteFocusLost(KeyRouter& router) {
    router.heldBeforeCount = 0;
    PcKey held[PcMaxHeldKeys];
    const int count = router.keyboard.heldCount;
    // PcReleaseAll empties the keyboard and its events carry no key, so the keys are saved first.
    // Both lists follow the order the keys went down, which pairs held[i] with released[i].
    for (int i = 0; i < count; ++i) held[i] = router.keyboard.held[i];
    PcScanEvent released[PcMaxHeldKeys];
    const int n = PcReleaseAll(router.keyboard, released, PcMaxHeldKeys);
    if (router.handler == nullptr) return;
    for (int i = 0; i < n && i < count; ++i) QueueScan(router, held[i], true, false, released[i]);
}

void RouteBreak(KeyRouter& router) {
    if (router.handler == nullptr) router.breakPending = true;
}

void QueueConsoleKey(KeyRouter& router, const HostKey& key) {
    if (router.consoleCount >= ConsoleKeyRingSize) return;
    router.console[(router.consoleStart + router.consoleCount) % ConsoleKeyRingSize] = key;
    ++router.consoleCount;
}

bool TakeConsoleKey(KeyRouter& router, HostKey* key) {
    if (router.consoleCount == 0) return false;
    *key = router.console[router.consoleStart];
    router.consoleStart = (router.consoleStart + 1) % ConsoleKeyRingSize;
    --router.consoleCount;
    return true;
}

void DiscardConsoleKeys(KeyRouter& router) {
    router.consoleStart = 0;
    router.consoleCount = 0;
}

bool PumpScanEvent(KeyRouter& router, std::int64_t frame) {
    const HostScanHandler handler = router.handler;
    if (handler == nullptr || router.scanCount == 0) return false;
    // The event and the handler are copied and the slot is freed before any byte is delivered, so
    // a handler that reroutes the keys finds the queue consistent and this event still finishes
    // with the handler it began with.
    const RoutedScanEvent e = router.scans[router.scanStart];
    if (HeldBack(router, e, frame)) return false;
    router.scanStart = (router.scanStart + 1) % RoutedScanQueueSize;
    --router.scanCount;
    // Repeats leave the frame alone: a key pressed in frame 5 and still repeating in frame 40 can
    // go up in frame 40 at once.
    if (e.wentDown) {
        router.lastWentDown = e.key;
        router.lastWentDownFrame = frame;
    }
    for (int i = 0; i < e.bytes.count; ++i) handler(e.bytes.bytes[i]);
    return true;
}

int ScanEventsWaiting(const KeyRouter& router) {
    return router.scanCount;
}
