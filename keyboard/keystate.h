// The table of keys held down, fed one scan-code byte (set 1) at a time.
//
// While the handler is installed every key press, repeat and release of the
// keyboard arrives here instead of at the console, so the viewer can repeat
// an action for as long as a key is held and act on a key only once all keys
// are up. The table knows nothing of what the keys mean.
#pragma once

#include <cstdint>

// 1 while the key with that make code is down, else 0.
extern std::uint8_t KeyStateTable[128];
// How many entries of KeyStateTable are 1.
extern std::uint8_t KeysHeld;
// Make code of the latest press or repeat; kept after the key goes up.
extern std::uint8_t LastKeyDown;

// Routes the key events to KeyEventHandler (the console gets no key until
// RemoveKeyHandler) and forgets every key held so far. LastKeyDown is kept.
void InstallKeyHandler();
// Gives the keys back to the console. Table, count and LastKeyDown stay.
void RemoveKeyHandler();
// Marks every key as up; LastKeyDown is kept.
void ClearKeyStates();
// One byte from the keyboard: a make code 00h-7Fh, or a break code 80h-FFh.
void KeyEventHandler(std::uint8_t byte);

// Lets at most one pending key event reach the handler. With waitForOne and
// nothing pending, sleeps until an event arrives. True when one was handled.
// Does nothing while the handler is not installed.
bool ServiceKeyEvents(bool waitForOne);

// Back to program start: nothing held, LastKeyDown 0, handler removed.
void ResetKeyboard();
