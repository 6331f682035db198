// The PC keyboard that every pixel host (window, web page) presents to the
// magazine: which key went down or up, the set-1 scan-code bytes the viewer's
// key table receives for it, and the BIOS character and scan code the
// console's ReadKeyCode receives, on a US layout.
//
// A host only has to name the physical key (PcKey) and say press, repeat or
// release; everything a PC keyboard and its BIOS would make of that lives
// here, kept in a PcKeyboard the host owns. Nothing here reads a clock or a
// device, so tests drive it with made-up events.
//
// How a host uses it (see platform/window/ for one that does):
//   key down:   PcKeyPress(kb, key, repeat, &event)
//               - key events installed (the viewer runs): hand event.bytes
//                 to the scan handler, one event at a time;
//               - otherwise: PcIsBreak(kb, key) -> Ctrl-Break pending;
//                 else PcBiosKey(kb, key, &hostKey) -> the console's queue.
//   key up:     PcKeyRelease(kb, key, &event) -> the bytes, when installed.
//   focus lost: PcReleaseAll(kb, events, max) -> a release for every key held.
//   lock keys:  PcSetLocks(kb, capsLock, numLock) from the system's own state
//               whenever it is known (the system keeps the locks, not us).
#pragma once

#include <cstdint>

#include "platform/host.h"

// A physical key: its set-1 make code (01h-7Fh), plus E000h for the keys
// that send the E0h prefix (the separate cursor block, Insert, Delete, Home,
// End, Page Up, Page Down, keypad Enter and /, right Ctrl and Alt, the
// Windows keys). Up on the cursor block is E048h, Up on the keypad (8) is
// 0048h. Two keys send more than a prefix and are numbered apart.
using PcKey = std::uint16_t;
inline constexpr PcKey PcExtended = 0xE000;

inline constexpr PcKey PcKeyNone = 0;
// Print Screen: E0 2A E0 37 down, E0 B7 E0 AA up.
inline constexpr PcKey PcKeyPrintScreen = 0xE037;
// Pause: E1 1D 45 E1 9D C5 down, nothing up; with Ctrl it is Break,
// E0 46 down and E0 C6 up.
inline constexpr PcKey PcKeyPause = 0xE145;

// The keys a host is most likely to need by name. Any other key is its make
// code: the letters and digits are where a US keyboard has them (A 1Eh, Z 2Ch,
// 1 02h ... 0 0Bh), F1-F10 3Bh-44h, F11 57h, F12 58h, keypad 7 8 9 - 4 5 6 +
// 1 2 3 0 . are 47h-53h, keypad * 37h.
inline constexpr PcKey PcKeyEscape = 0x01;
inline constexpr PcKey PcKeyBackspace = 0x0E;
inline constexpr PcKey PcKeyTab = 0x0F;
inline constexpr PcKey PcKeyEnter = 0x1C;
inline constexpr PcKey PcKeyLeftCtrl = 0x1D;
inline constexpr PcKey PcKeyLeftShift = 0x2A;
inline constexpr PcKey PcKeyRightShift = 0x36;
inline constexpr PcKey PcKeyLeftAlt = 0x38;
inline constexpr PcKey PcKeySpace = 0x39;
inline constexpr PcKey PcKeyCapsLock = 0x3A;
inline constexpr PcKey PcKeyF1 = 0x3B;
inline constexpr PcKey PcKeyF3 = 0x3D;
inline constexpr PcKey PcKeyF4 = 0x3E;
inline constexpr PcKey PcKeyF10 = 0x44;
inline constexpr PcKey PcKeyNumLock = 0x45;
inline constexpr PcKey PcKeyScrollLock = 0x46;
inline constexpr PcKey PcKeyF11 = 0x57;
inline constexpr PcKey PcKeyF12 = 0x58;
inline constexpr PcKey PcKeyC = 0x2E;
inline constexpr PcKey PcKeyKeypadEnter = PcExtended | 0x1C;
inline constexpr PcKey PcKeyRightCtrl = PcExtended | 0x1D;
inline constexpr PcKey PcKeyKeypadDivide = PcExtended | 0x35;
inline constexpr PcKey PcKeyRightAlt = PcExtended | 0x38;
inline constexpr PcKey PcKeyHome = PcExtended | 0x47;
inline constexpr PcKey PcKeyUp = PcExtended | 0x48;
inline constexpr PcKey PcKeyPageUp = PcExtended | 0x49;
inline constexpr PcKey PcKeyLeft = PcExtended | 0x4B;
inline constexpr PcKey PcKeyRight = PcExtended | 0x4D;
inline constexpr PcKey PcKeyEnd = PcExtended | 0x4F;
inline constexpr PcKey PcKeyDown = PcExtended | 0x50;
inline constexpr PcKey PcKeyPageDown = PcExtended | 0x51;
inline constexpr PcKey PcKeyInsert = PcExtended | 0x52;
inline constexpr PcKey PcKeyDelete = PcExtended | 0x53;
inline constexpr PcKey PcKeyLeftWindows = PcExtended | 0x5B;
inline constexpr PcKey PcKeyRightWindows = PcExtended | 0x5C;
inline constexpr PcKey PcKeyMenu = PcExtended | 0x5D;

// Whether the value names a key this keyboard has.
bool PcKeyValid(PcKey key);

// The keys whose action the viewer repeats while they are held
// (platform/heldkeys.h), on the keypad and in the cursor block alike. The
// autorepeat of any other key held since before the viewer opened is no
// new press there.
bool PcKeyActsWhileHeld(PcKey key);

// The key at a USB HID keyboard usage (page 07h): 04h is A, 28h Return,
// 52h Up arrow, 58h keypad Enter, E0h-E7h the modifiers. SDL's scancodes
// and the physical key codes of most systems are numbered this way.
// PcKeyNone for usages a PC keyboard does not have.
PcKey PcKeyFromUsbUsage(int usage);

// The bytes of one key event as the keyboard controller hands them over.
struct PcScanEvent {
    std::uint8_t bytes[6];
    std::uint8_t count;  // 0: nothing to deliver
};

inline constexpr int PcMaxHeldKeys = 32;

// What the keyboard knows: the keys held, in the order they went down, and
// the lock states.
struct PcKeyboard {
    PcKey held[PcMaxHeldKeys];
    int heldCount;
    bool capsLock;
    bool numLock;
};

void ResetPcKeyboard(PcKeyboard& keyboard);
void PcSetLocks(PcKeyboard& keyboard, bool capsLock, bool numLock);
bool PcKeyHeld(const PcKeyboard& keyboard, PcKey key);
bool PcShiftHeld(const PcKeyboard& keyboard);
bool PcCtrlHeld(const PcKeyboard& keyboard);
bool PcAltHeld(const PcKeyboard& keyboard);

// A key went down (repeat false) or the system repeats it while held
// (repeat true: the typematic repeat). Records it as held and gives the
// make bytes, which a press and each repeat send alike (Pause: only its
// first press; Ctrl held: the Break form). A repeat of a key not held counts
// as its press. False for an invalid key.
bool PcKeyPress(PcKeyboard& keyboard, PcKey key, bool repeat, PcScanEvent* event);

// A key went up: the break bytes (make code + 80h), or false with no bytes
// for a key that was not held (its press was never seen, or focus loss
// already released it).
bool PcKeyRelease(PcKeyboard& keyboard, PcKey key, PcScanEvent* event);

// Every held key goes up, in the order they went down; returns how many
// events were written (at most `capacity`; the keyboard is left empty).
int PcReleaseAll(PcKeyboard& keyboard, PcScanEvent* events, int capacity);

// The BIOS's character and scan code for the key with the modifiers and
// locks now held (call after PcKeyPress): Shift, Caps Lock and Num Lock
// choose the character, Ctrl gives control codes, Alt gives scan codes with
// character 0, the keys without a character give character 0 and their
// scan code (Up 0/48h, F3 0/3Dh, Ctrl-Home 0/77h, Alt-1 0/78h). The separate
// cursor block reports as the keypad's twin. False for keys the BIOS gives
// no code for (the modifiers, the locks, Ctrl with most punctuation).
bool PcBiosKey(const PcKeyboard& keyboard, PcKey key, HostKey* out);

// Whether the key, with the modifiers held, is Ctrl-Break for the console:
// Ctrl-C and Ctrl-Pause (the Break key).
bool PcIsBreak(const PcKeyboard& keyboard, PcKey key);
