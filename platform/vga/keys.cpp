// A PC/AT keyboard with a US layout, and the BIOS's reading of it.
#include "platform/vga/keys.h"

#include <algorithm>

#include "platform/heldkeys.h"

namespace {

// The form Ctrl-Pause takes: the Break key, E0 46.
constexpr PcKey PcKeyBreak = PcExtended | 0x46;

// Dropping bit 7 leaves it free for ScanBytes to mark a release; the extended prefix goes too, so
// callers test IsExtended on the whole key first.
constexpr std::uint8_t MakeOf(PcKey key) {
    return static_cast<std::uint8_t>(key & 0x7F);
}
constexpr bool IsExtended(PcKey key) {
    return (key & 0xFF00) == PcExtended;
}

// The characters of the keys 00h-39h and 56h, unshifted and shifted, by make
// code; 0 where the key types none.
constexpr int CharacterKeys = 0x3A;
// The pieces must stay separate after \x1b: joined to the digits, the escape would take them in as
// further hex digits. The index is the make code, so 1Eh gives 'a'.
constexpr char Plain[CharacterKeys + 1] =
    "\0\x1b"
    "1234567890-=\b\t"
    "qwertyuiop[]\r\0"
    "asdfghjkl;'`\0\\"
    "zxcvbnm,./\0*\0 ";
constexpr char Shifted[CharacterKeys + 1] =
    "\0\x1b"
    "!@#$%^&*()_+\b\t"
    "QWERTYUIOP{}\r\0"
    "ASDFGHJKL:\"~\0|"
    "ZXCVBNM<>?\0*\0 ";
static_assert(sizeof Plain == CharacterKeys + 1 && sizeof Shifted == CharacterKeys + 1);

// Ctrl with the keys that are not letters: the few the BIOS gives a code for.
struct ControlCode {
    std::uint8_t make, character, scan;
};
// Keys missing here give no code with Ctrl: Ctrl-2 (03h) reports character 0 with scan 03h, while
// Ctrl-1 (02h) reports nothing.
constexpr ControlCode ControlCodes[] = {
    {0x01, 0x1B, 0x01}, {0x03, 0x00, 0x03}, {0x07, 0x1E, 0x07}, {0x0C, 0x1F, 0x0C},
    {0x0E, 0x7F, 0x0E}, {0x0F, 0x00, 0x94}, {0x1A, 0x1B, 0x1A}, {0x1B, 0x1D, 0x1B},
    {0x1C, 0x0A, 0x1C}, {0x2B, 0x1C, 0x2B}, {0x39, 0x20, 0x39}, {0x37, 0x00, 0x96},
    {0x56, 0x1C, 0x56},
};

// The keypad 47h-53h: its character with Num Lock, and the scan codes of its
// second meaning alone, with Ctrl and with Alt (0: none).
struct PadKey {
    char character;
    std::uint8_t plain, ctrl, alt;
};
// Indexed by make code less 47h, so the order matters: 4Ah, the minus, is entry 3.
constexpr PadKey Pad[13] = {
    {'7', 0x47, 0x77, 0x97}, {'8', 0x48, 0x8D, 0x98}, {'9', 0x49, 0x84, 0x99},
    {'-', 0x4A, 0x8E, 0x4A}, {'4', 0x4B, 0x73, 0x9B}, {'5', 0x4C, 0x8F, 0x00},
    {'6', 0x4D, 0x74, 0x9D}, {'+', 0x4E, 0x90, 0x4E}, {'1', 0x4F, 0x75, 0x9F},
    {'2', 0x50, 0x91, 0xA0}, {'3', 0x51, 0x76, 0xA1}, {'0', 0x52, 0x92, 0xA2},
    {'.', 0x53, 0x93, 0xA3},
};

// The USB HID keyboard usages 00h-67h in order, then E0h-E7h.
// clang-format off
constexpr PcKey UsbKeys[0x68] = {
    0, 0, 0, 0,
    // 04h-1Dh: A-Z
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    // 1Eh-27h: 1-9, 0
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
    // 28h-38h: Return Escape Backspace Tab Space - = [ ] \ (ISO #) ; ' ` , . /
    0x1C, 0x01, 0x0E, 0x0F, 0x39, 0x0C, 0x0D, 0x1A, 0x1B, 0x2B, 0x2B, 0x27, 0x28, 0x29, 0x33,
    0x34, 0x35,
    // 39h-45h: Caps Lock, F1-F12
    0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,
    // 46h-52h: Print Screen, Scroll Lock, Pause, Insert, Home, Page Up, Delete, End,
    // Page Down, Right, Left, Down, Up
    PcKeyPrintScreen, 0x46, PcKeyPause, PcKeyInsert, PcKeyHome, PcKeyPageUp, PcKeyDelete,
    PcKeyEnd, PcKeyPageDown, PcKeyRight, PcKeyLeft, PcKeyDown, PcKeyUp,
    // 53h-63h: Num Lock, keypad / * - + Enter 1-9 0 .
    0x45, PcKeyKeypadDivide, 0x37, 0x4A, 0x4E, PcKeyKeypadEnter, 0x4F, 0x50, 0x51, 0x4B, 0x4C,
    0x4D, 0x47, 0x48, 0x49, 0x52, 0x53,
    // 64h-67h: ISO \, Application, Power, keypad =
    0x56, PcKeyMenu, 0, 0,
};
constexpr PcKey UsbModifiers[8] = {
    PcKeyLeftCtrl, PcKeyLeftShift,  PcKeyLeftAlt,  PcKeyLeftWindows,
    PcKeyRightCtrl, PcKeyRightShift, PcKeyRightAlt, PcKeyRightWindows,
};
// clang-format on

void Put(PcScanEvent* e, std::initializer_list<std::uint8_t> bytes) {
    // Nothing checks the room in bytes; it has to hold the longest sequence sent, the six bytes of
    // Pause.
    e->count = 0;
    for (std::uint8_t b : bytes) e->bytes[e->count++] = b;
}

// The bytes of a key's press or release; the Break form is its own key here.
void ScanBytes(PcKey key, bool release, PcScanEvent* e) {
    // A release is the make code with bit 7 set: Enter goes down as 1C and up as 9C, and the
    // keypad's Enter as E0 1C and E0 9C.
    const std::uint8_t up = release ? 0x80 : 0x00;
    if (key == PcKeyPrintScreen) {
        if (release) {
            // Print Screen comes wrapped in a Shift of its own (E0 2A), so the release undoes the
            // two in reverse order.
            Put(e, {0xE0, 0xB7, 0xE0, 0xAA});
        } else {
            Put(e, {0xE0, 0x2A, 0xE0, 0x37});
        }
    } else if (key == PcKeyPause) {
        if (release) {
            Put(e, {});
        } else {
            // The second half, E1 9D C5, is already the release of the first, which is why letting
            // Pause go sends nothing.
            Put(e, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});
        }
    } else if (IsExtended(key)) {
        Put(e, {0xE0, static_cast<std::uint8_t>(MakeOf(key) | up)});
    } else {
        Put(e, {static_cast<std::uint8_t>(MakeOf(key) | up)});
    }
}

int HeldIndex(const PcKeyboard& k, PcKey key) {
    for (int i = 0; i < k.heldCount; ++i) {
        if (k.held[i] == key) return i;
    }
    return -1;
}

void Forget(PcKeyboard& k, int index) {
    // The keys behind move down one place, which keeps held in order of pressing, the oldest at
    // index 0. The index must be that of a held key.
    std::copy(k.held + index + 1, k.held + k.heldCount, k.held + index);
    --k.heldCount;
}

bool Either(const PcKeyboard& k, PcKey a, PcKey b) {
    return HeldIndex(k, a) >= 0 || HeldIndex(k, b) >= 0;
}

bool Letter(std::uint8_t make) {
    // Make code 56h lies beyond the table and must not index it.
    if (make >= CharacterKeys) return false;
    const char c = Plain[make];
    return c >= 'a' && c <= 'z';
}

HostKey Key(std::uint8_t character, std::uint8_t scan) {
    HostKey k{};
    k.character = character;
    k.scan = scan;
    return k;
}

bool CharacterKey(const PcKeyboard& kb, std::uint8_t make, HostKey* out) {
    // 56h is let through untested because the tables end at 39h; its character is chosen further
    // down. The callers pass no other make code beyond the tables.
    if (make != 0x56 && Plain[make] == 0) return false;
    const bool shift = PcShiftHeld(kb);
    // Alt is looked at before Ctrl, so with both held the Alt code is the one reported.
    if (PcAltHeld(kb)) {
        // The top row runs on from 78h: Alt-1 (02h) gives 78h and Alt-= (0Dh) gives 83h.
        if (make >= 0x02 && make <= 0x0D) {
            *out = Key(0, static_cast<std::uint8_t>(0x78 + make - 0x02));
        } else if (make == 0x0F) {
            *out = Key(0, 0xA5);
        } else if (make == 0x39) {
            *out = Key(' ', 0x39);
        } else {
            *out = Key(0, make);
        }
        return true;
    }
    if (PcCtrlHeld(kb)) {
        // The low five bits of the letter are its control code: 'c', 63h, becomes 03h. Shift and
        // Caps Lock make no difference.
        if (Letter(make)) {
            *out = Key(static_cast<std::uint8_t>(Plain[make] & 0x1F), make);
            return true;
        }
        for (const ControlCode& c : ControlCodes) {
            if (c.make == make) {
                *out = Key(c.character, c.scan);
                return true;
            }
        }
        return false;
    }
    // Shift-Tab is told from Tab by its character 0; the table would give a tab for both.
    if (make == 0x0F && shift) {
        *out = Key(0, 0x0F);
        return true;
    }
    // Caps Lock works on letters alone, and Shift reverses it: with both on, 'a' stays small,
    // while the 1 key still types '!'.
    const bool upper = Letter(make) ? shift != kb.capsLock : shift;
    const char c = make == 0x56 ? (shift ? '|' : '\\') : upper ? Shifted[make] : Plain[make];
    if (c == 0) return false;
    *out = Key(static_cast<std::uint8_t>(c), make);
    return true;
}

bool FunctionKey(const PcKeyboard& kb, std::uint8_t make, HostKey* out) {
    // One level counts when several modifiers are held: Alt before Ctrl before Shift.
    int level = PcAltHeld(kb) ? 3 : PcCtrlHeld(kb) ? 2 : PcShiftHeld(kb) ? 1 : 0;
    if (make >= 0x3B && make <= 0x44) {
        // F1 (3Bh) thus gives 3Bh alone, 54h with Shift, 5Eh with Ctrl and 68h with Alt.
        static constexpr std::uint8_t Offsets[4] = {0x00, 0x19, 0x23, 0x2D};
        *out = Key(0, static_cast<std::uint8_t>(make + Offsets[level]));
        return true;
    }
    // F11 and F12 take turns in one run of codes, hence the step of two: F11 gives 85h, 87h, 89h
    // and 8Bh, F12 the code after each. Any make code but 57h is taken for F12, so the caller must
    // pass only these two here.
    const std::uint8_t base = make == 0x57 ? 0x85 : 0x86;
    *out = Key(0, static_cast<std::uint8_t>(base + 2 * level));
    return true;
}

// The keypad 47h-53h, and (extended) its twins in the cursor block, which
// never type digits.
bool PadKeyCode(const PcKeyboard& kb, std::uint8_t make, bool extended, HostKey* out) {
    // The make code must be 47h to 53h; PcBiosKey checks that before both of its calls.
    const PadKey& p = Pad[make - 0x47];
    if (PcAltHeld(kb)) {
        if (p.alt == 0 || (extended && (make == 0x4A || make == 0x4E))) return false;
        *out = Key(0, p.alt);
        return true;
    }
    if (PcCtrlHeld(kb)) {
        *out = Key(0, p.ctrl);
        return true;
    }
    // Minus and plus have no second meaning, so Num Lock and Shift do not matter to them.
    if (make == 0x4A || make == 0x4E) {
        *out = Key(static_cast<std::uint8_t>(p.character), make);
        return true;
    }
    // Num Lock and Shift cancel each other out: the 7 key types '7' with just one of them on, and
    // is Home (character 0, scan 47h) with both or neither.
    if (!extended && kb.numLock != PcShiftHeld(kb)) {
        *out = Key(static_cast<std::uint8_t>(p.character), make);
        return true;
    }
    *out = Key(0, p.plain);
    return true;
}

}  // namespace

bool PcKeyValid(PcKey key) {
    if (key == PcKeyPrintScreen || key == PcKeyPause) return true;
    const unsigned high = key & 0xFF00u;
    const unsigned make = key & 0xFFu;
    // Make codes stop at 7Fh because bit 7 marks a release in the bytes sent.
    return (high == 0 || high == PcExtended) && make >= 0x01 && make <= 0x7F;
}

bool PcKeyActsWhileHeld(PcKey key) {
    // MakeOf drops the high byte, so a key with any other prefix has to be turned away first, or
    // its low bits would pass for an ordinary key.
    if ((key & 0xFF00) != 0 && (key & 0xFF00) != PcExtended) return false;
    return ScanCodeActsWhileHeld(MakeOf(key));
}

PcKey PcKeyFromUsbUsage(int usage) {
    // Usages inside the table that have no PC key give its 0 entries; those outside both tables
    // give PcKeyNone.
    if (usage >= 0 && usage < 0x68) return UsbKeys[usage];
    if (usage >= 0xE0 && usage <= 0xE7) return UsbModifiers[usage - 0xE0];
    return PcKeyNone;
}

void ResetPcKeyboard(PcKeyboard& keyboard) {
    keyboard = PcKeyboard{};
}

void PcSetLocks(PcKeyboard& keyboard, bool capsLock, bool numLock) {
    keyboard.capsLock = capsLock;
    keyboard.numLock = numLock;
}

bool PcKeyHeld(const PcKeyboard& keyboard, PcKey key) {
    // Pause is never held under its own code. Only Ctrl-Pause is recorded, as Break, so a plain
    // Pause does not count as held.
    if (key == PcKeyPause) return HeldIndex(keyboard, PcKeyBreak) >= 0;
    return HeldIndex(keyboard, key) >= 0;
}

bool PcShiftHeld(const PcKeyboard& k) {
    return Either(k, PcKeyLeftShift, PcKeyRightShift);
}
bool PcCtrlHeld(const PcKeyboard& k) {
    return Either(k, PcKeyLeftCtrl, PcKeyRightCtrl);
}
bool PcAltHeld(const PcKeyboard& k) {
    return Either(k, PcKeyLeftAlt, PcKeyRightAlt);
}

bool PcKeyPress(PcKeyboard& kb, PcKey key, bool repeat, PcScanEvent* event) {
    event->count = 0;
    if (!PcKeyValid(key)) return false;
    if (key == PcKeyPause) {
        // A Break that is already down stays Break even if Ctrl was let go first, so its repeats
        // and its release match the press.
        if (PcCtrlHeld(kb) || HeldIndex(kb, PcKeyBreak) >= 0) {
            key = PcKeyBreak;
        } else {
            // Pause reports only its going down, and no repeat.
            if (!repeat) ScanBytes(PcKeyPause, false, event);
            return true;
        }
    }
    // A repeat sends its bytes again but adds no second entry, so a single release is enough to
    // clear the key.
    if (HeldIndex(kb, key) < 0) {
        // When the list is full the key pressed longest ago gives way; its release later finds
        // nothing held and sends no bytes.
        if (kb.heldCount == PcMaxHeldKeys) Forget(kb, 0);
        kb.held[kb.heldCount++] = key;
    }
    ScanBytes(key, false, event);
    return true;
}

bool PcKeyRelease(PcKeyboard& kb, PcKey key, PcScanEvent* event) {
    event->count = 0;
    // Only the Break form can be in the list, so letting go of a plain Pause returns false below.
    if (key == PcKeyPause) key = PcKeyBreak;
    const int at = HeldIndex(kb, key);
    if (at < 0) return false;
    Forget(kb, at);
    ScanBytes(key, true, event);
    return true;
}

int PcReleaseAll(PcKeyboard& kb, PcScanEvent* events, int capacity) {
    int n = 0;
    // Keys beyond the capacity are forgotten without a release event, since the list is emptied
    // either way; room for PcMaxHeldKeys events covers them all.
    for (int i = 0; i < kb.heldCount && n < capacity; ++i)
        ScanBytes(kb.held[i], true, &events[n++]);
    kb.heldCount = 0;
    return n;
}

bool PcBiosKey(const PcKeyboard& kb, PcKey key, HostKey* out) {
    if (!PcKeyValid(key) || key == PcKeyPrintScreen || key == PcKeyPause) return false;
    const std::uint8_t make = MakeOf(key);
    if (IsExtended(key)) {
        // The keypad's Enter gives the same codes as the main one: 0Dh alone, 0Ah with Ctrl.
        if (make == 0x1C) return CharacterKey(kb, 0x1C, out);
        if (make == 0x35) {
            *out = PcAltHeld(kb) ? Key(0, 0xA4) : PcCtrlHeld(kb) ? Key(0, 0x95) : Key('/', 0x35);
            return true;
        }
        // The cursor block has no twin for the keypad's minus, 5 and plus, so these extended codes
        // give nothing.
        if (make >= 0x47 && make <= 0x53 && make != 0x4A && make != 0x4C && make != 0x4E)
            return PadKeyCode(kb, make, true, out);
        return false;
    }
    if ((make >= 0x3B && make <= 0x44) || make == 0x57 || make == 0x58)
        return FunctionKey(kb, make, out);
    if (make >= 0x47 && make <= 0x53) return PadKeyCode(kb, make, false, out);
    if (make == 0x37) {
        *out = PcAltHeld(kb) ? Key(0, 0x37) : PcCtrlHeld(kb) ? Key(0, 0x96) : Key('*', 0x37);
        return true;
    }
    // Ctrl, Shift and Alt come this way too and are refused by their 0 in the table.
    if (make < CharacterKeys || make == 0x56) return CharacterKey(kb, make, out);
    return false;
}

bool PcIsBreak(const PcKeyboard& kb, PcKey key) {
    if (!PcCtrlHeld(kb)) return false;
    // Ctrl-Pause counts under either name, whether the host passes the key as Pause or already as
    // Break.
    return key == PcKeyC || key == PcKeyPause || key == PcKeyBreak;
}
