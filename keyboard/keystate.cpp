// The key state table and its handler; all of the module's state is here.
#include "keyboard/keystate.h"

#include <cstring>

#include "platform/host.h"

std::uint8_t KeyStateTable[128] = {};
std::uint8_t KeysHeld = 0;
std::uint8_t LastKeyDown = 0;

// Whether KeyEventHandler currently receives the key events. The host keeps
// the console's own key path and puts it back on removal.
static bool HandlerInstalled = false;

void ClearKeyStates() {
    std::memset(KeyStateTable, 0, sizeof KeyStateTable);
    KeysHeld = 0;
}

void InstallKeyHandler() {
    // Events reach the handler only while the program lets them in
    // (ServiceKeyEvents), so none can slip in between these two steps and
    // leave an entry at 1 that the count does not know about.
    HostInstallScanHandler(KeyEventHandler);
    HandlerInstalled = true;
    ClearKeyStates();
}

void RemoveKeyHandler() {
    if (!HandlerInstalled) return;
    HostRemoveScanHandler();
    HandlerInstalled = false;
}

void KeyEventHandler(std::uint8_t byte) {
    // The prefixes E0h and E1h fall through as the releases of entries 60h
    // and 61h, and the byte after them counts by itself, so the separate
    // cursor keys share their entries with the keypad's.
    if (byte >= 0x80) {
        const std::uint8_t key = byte - 0x80;
        if (KeyStateTable[key] == 1) --KeysHeld;
        KeyStateTable[key] = 0;
    } else {
        if (KeyStateTable[byte] == 0) ++KeysHeld;
        KeyStateTable[byte] = 1;
        LastKeyDown = byte;  // repeats too: the viewer acts on the latest press
    }
}

bool ServiceKeyEvents(bool waitForOne) {
    if (!HandlerInstalled) return false;
    return HostPumpKeyEvents(waitForOne);
}

void ResetKeyboard() {
    RemoveKeyHandler();
    ClearKeyStates();
    LastKeyDown = 0;
}
