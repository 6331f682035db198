// Keys as a PC reports them: the BIOS's character and scan code for the
// console, and the keyboard's set-1 scan codes for the viewer's key table.
//
// A terminal says which key and which modifiers, not where the key sits, so a
// US layout stands in for the keyboard.
#include <cstring>

#include "platform/terminal/logic/cp437.h"
#include "platform/terminal/logic/keys.h"

namespace {

// Scan code of the key that carries each printable ASCII character
// (0x20-0x7E), shifted or not.
constexpr std::uint8_t AsciiScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //   ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

std::uint8_t ScanOfAscii(std::uint32_t c) {
    if (c < 0x20 || c > 0x7E) return 0;
    return AsciiScan[c - 0x20];
}

std::uint32_t Shifted(std::uint32_t key) {
    if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
    if (key == 0) return 0;
    const char* at = key < 0x80 ? std::strchr(UsUnshiftedKeys, static_cast<int>(key)) : nullptr;
    if (at != nullptr) return static_cast<std::uint8_t>(UsShiftedCharacters[at - UsUnshiftedKeys]);
    return key;
}

// The keys without a character: the BIOS scan codes alone, with Shift, with
// Ctrl and with Alt, and the set-1 make code (with E0h for the grey keys).
struct FunctionKey {
    std::uint32_t key;
    std::uint8_t plain, shift, ctrl, alt;
    bool extended;
    std::uint8_t make;
};

constexpr FunctionKey FunctionKeys[] = {
    {KeyUp, 0x48, 0x48, 0x8D, 0x98, true, 0x48},
    {KeyDown, 0x50, 0x50, 0x91, 0xA0, true, 0x50},
    {KeyLeft, 0x4B, 0x4B, 0x73, 0x9B, true, 0x4B},
    {KeyRight, 0x4D, 0x4D, 0x74, 0x9D, true, 0x4D},
    {KeyHome, 0x47, 0x47, 0x77, 0x97, true, 0x47},
    {KeyEnd, 0x4F, 0x4F, 0x75, 0x9F, true, 0x4F},
    {KeyPageUp, 0x49, 0x49, 0x84, 0x99, true, 0x49},
    {KeyPageDown, 0x51, 0x51, 0x76, 0xA1, true, 0x51},
    {KeyInsert, 0x52, 0x52, 0x92, 0xA2, true, 0x52},
    {KeyDelete, 0x53, 0x53, 0x93, 0xA3, true, 0x53},
    {KeyKeypadUp, 0x48, 0x48, 0x8D, 0x98, false, 0x48},
    {KeyKeypadDown, 0x50, 0x50, 0x91, 0xA0, false, 0x50},
    {KeyKeypadLeft, 0x4B, 0x4B, 0x73, 0x9B, false, 0x4B},
    {KeyKeypadRight, 0x4D, 0x4D, 0x74, 0x9D, false, 0x4D},
    {KeyKeypadHome, 0x47, 0x47, 0x77, 0x97, false, 0x47},
    {KeyKeypadEnd, 0x4F, 0x4F, 0x75, 0x9F, false, 0x4F},
    {KeyKeypadPageUp, 0x49, 0x49, 0x84, 0x99, false, 0x49},
    {KeyKeypadPageDown, 0x51, 0x51, 0x76, 0xA1, false, 0x51},
    {KeyKeypadInsert, 0x52, 0x52, 0x92, 0xA2, false, 0x52},
    {KeyKeypadDelete, 0x53, 0x53, 0x93, 0xA3, false, 0x53},
    {KeyKeypadBegin, 0x4C, 0x4C, 0x8F, 0x00, false, 0x4C},
    {KeyF1 + 0, 0x3B, 0x54, 0x5E, 0x68, false, 0x3B},
    {KeyF1 + 1, 0x3C, 0x55, 0x5F, 0x69, false, 0x3C},
    {KeyF1 + 2, 0x3D, 0x56, 0x60, 0x6A, false, 0x3D},
    {KeyF1 + 3, 0x3E, 0x57, 0x61, 0x6B, false, 0x3E},
    {KeyF1 + 4, 0x3F, 0x58, 0x62, 0x6C, false, 0x3F},
    {KeyF1 + 5, 0x40, 0x59, 0x63, 0x6D, false, 0x40},
    {KeyF1 + 6, 0x41, 0x5A, 0x64, 0x6E, false, 0x41},
    {KeyF1 + 7, 0x42, 0x5B, 0x65, 0x6F, false, 0x42},
    {KeyF1 + 8, 0x43, 0x5C, 0x66, 0x70, false, 0x43},
    {KeyF1 + 9, 0x44, 0x5D, 0x67, 0x71, false, 0x44},
    {KeyF1 + 10, 0x85, 0x87, 0x89, 0x8B, false, 0x57},
    {KeyF1 + 11, 0x86, 0x88, 0x8A, 0x8C, false, 0x58},
};

const FunctionKey* FindFunctionKey(std::uint32_t key) {
    for (const FunctionKey& f : FunctionKeys) {
        if (f.key == key) return &f;
    }
    return nullptr;
}

// Keys that only the key table sees: modifiers, locks and the keypad's
// character keys.
struct OtherKey {
    std::uint32_t key;
    bool extended;
    std::uint8_t make;
};

constexpr OtherKey OtherKeys[] = {
    {KeyEscape, false, 0x01},
    {KeyBackspace, false, 0x0E},
    {KeyTab, false, 0x0F},
    {KeyEnter, false, 0x1C},
    {KeyLeftShift, false, 0x2A},
    {KeyRightShift, false, 0x36},
    {KeyLeftControl, false, 0x1D},
    {KeyRightControl, true, 0x1D},
    {KeyLeftAlt, false, 0x38},
    {KeyRightAlt, true, 0x38},
    {KeyLeftSuper, true, 0x5B},
    {KeyRightSuper, true, 0x5C},
    {KeyMenu, true, 0x5D},
    {KeyCapsLock, false, 0x3A},
    {KeyNumLock, false, 0x45},
    {KeyScrollLock, false, 0x46},
    {KeyKeypad0 + 0, false, 0x52},
    {KeyKeypad0 + 1, false, 0x4F},
    {KeyKeypad0 + 2, false, 0x50},
    {KeyKeypad0 + 3, false, 0x51},
    {KeyKeypad0 + 4, false, 0x4B},
    {KeyKeypad0 + 5, false, 0x4C},
    {KeyKeypad0 + 6, false, 0x4D},
    {KeyKeypad0 + 7, false, 0x47},
    {KeyKeypad0 + 8, false, 0x48},
    {KeyKeypad0 + 9, false, 0x49},
    {KeyKeypadDecimal, false, 0x53},
    {KeyKeypadDivide, true, 0x35},
    {KeyKeypadMultiply, false, 0x37},
    {KeyKeypadSubtract, false, 0x4A},
    {KeyKeypadAdd, false, 0x4E},
    {KeyKeypadEnter, true, 0x1C},
};

// The keypad's character keys give their character with the keypad's scan code.
bool KeypadCharacter(std::uint32_t key, HostKey* out) {
    static constexpr struct {
        std::uint32_t key;
        char c;
        std::uint8_t scan;
    } Chars[] = {
        {KeyKeypad0 + 0, '0', 0x52},     {KeyKeypad0 + 1, '1', 0x4F},
        {KeyKeypad0 + 2, '2', 0x50},     {KeyKeypad0 + 3, '3', 0x51},
        {KeyKeypad0 + 4, '4', 0x4B},     {KeyKeypad0 + 5, '5', 0x4C},
        {KeyKeypad0 + 6, '6', 0x4D},     {KeyKeypad0 + 7, '7', 0x47},
        {KeyKeypad0 + 8, '8', 0x48},     {KeyKeypad0 + 9, '9', 0x49},
        {KeyKeypadDecimal, '.', 0x53},   {KeyKeypadDivide, '/', 0x35},
        {KeyKeypadMultiply, '*', 0x37},  {KeyKeypadSubtract, '-', 0x4A},
        {KeyKeypadAdd, '+', 0x4E},       {KeyKeypadEqual, '=', 0x0D},
        {KeyKeypadSeparator, ',', 0x33},
    };
    for (const auto& k : Chars) {
        if (k.key == key) {
            *out = HostKey{static_cast<std::uint8_t>(k.c), k.scan};
            return true;
        }
    }
    return false;
}

// Ctrl with a key that is not a letter: the few a PC gives a code for.
bool ControlCharacter(std::uint32_t key, HostKey* out) {
    static constexpr struct {
        char key;
        std::uint8_t character, scan;
    } Keys[] = {
        {'2', 0x00, 0x03}, {'6', 0x1E, 0x07},  {'-', 0x1F, 0x0C}, {'[', 0x1B, 0x1A},
        {']', 0x1D, 0x1B}, {'\\', 0x1C, 0x2B}, {' ', 0x20, 0x39},
    };
    for (const auto& k : Keys) {
        if (static_cast<std::uint32_t>(k.key) == key) {
            out->character = k.character;
            out->scan = k.scan;
            return true;
        }
    }
    return false;
}

}  // namespace

bool IsBreakToken(const TermToken& t) {
    if (t.kind != TermTokenKind::Key || t.action == KeyAction::Release) return false;
    if ((t.mods & ModControl) == 0) return false;
    return t.key == 'c' || t.key == KeyPause;
}

bool IsSuspendToken(const TermToken& t) {
    return t.kind == TermTokenKind::Key && (t.mods & ModControl) != 0 && (t.mods & ModAlt) == 0 &&
           t.key == 'z';
}

bool ConsoleKeyFor(const TermToken& t, HostKey* out) {
    if (t.kind != TermTokenKind::Key || t.action == KeyAction::Release) return false;
    const bool shift = (t.mods & ModShift) != 0;
    const bool ctrl = (t.mods & ModControl) != 0;
    const bool alt = (t.mods & ModAlt) != 0;

    if (const FunctionKey* f = FindFunctionKey(t.key)) {
        std::uint8_t scan = alt ? f->alt : ctrl ? f->ctrl : shift ? f->shift : f->plain;
        if (scan == 0) return false;
        *out = HostKey{0, scan};
        return true;
    }
    switch (t.key) {
        case KeyEscape:
            *out = HostKey{27, 0x01};
            return true;
        case KeyEnter:
        case KeyKeypadEnter:
            *out = alt ? HostKey{0, 0x1C} : ctrl ? HostKey{0x0A, 0x1C} : HostKey{0x0D, 0x1C};
            return true;
        case KeyBackspace:
            *out = alt ? HostKey{0, 0x0E} : ctrl ? HostKey{0x7F, 0x0E} : HostKey{0x08, 0x0E};
            return true;
        case KeyTab:
            *out = alt     ? HostKey{0, 0xA5}
                   : ctrl  ? HostKey{0, 0x94}
                   : shift ? HostKey{0, 0x0F}
                           : HostKey{0x09, 0x0F};
            return true;
        default:
            break;
    }
    if (KeypadCharacter(t.key, out)) return true;

    if (t.key >= 0x20 && t.key <= 0x7E) {
        std::uint8_t scan = ScanOfAscii(t.key);
        if (alt) {
            // Alt with the top row gives codes of its own; with the rest, the key's.
            static constexpr char TopRow[] = "1234567890-=";
            const char* at = std::strchr(TopRow, static_cast<int>(t.key));
            if (at != nullptr && t.key != 0) {
                *out = HostKey{0, static_cast<std::uint8_t>(0x78 + (at - TopRow))};
            } else {
                *out = HostKey{0, scan};
            }
            return true;
        }
        if (ctrl) {
            if (t.key >= 'a' && t.key <= 'z') {
                *out = HostKey{static_cast<std::uint8_t>(t.key & 0x1F), scan};
                return true;
            }
            return ControlCharacter(t.key, out);
        }
        // What the terminal typed is the truth (caps lock, other layouts);
        // without it, Shift on a US keyboard.
        std::uint32_t c = t.text != 0 ? t.text : shift ? Shifted(t.key) : t.key;
        if (c >= 0x20 && c <= 0x7E) {
            *out = HostKey{static_cast<std::uint8_t>(c), ScanOfAscii(c)};
            return true;
        }
        int high = UnicodeToCp437High(c);
        if (high < 0) return false;
        *out = HostKey{static_cast<std::uint8_t>(high), 0};
        return true;
    }
    if (t.key >= 0x80 && t.key < KeyInsert) {
        int high = UnicodeToCp437High(t.text != 0 ? t.text : t.key);
        if (high < 0) return false;
        *out = HostKey{static_cast<std::uint8_t>(high), 0};
        return true;
    }
    return false;
}

int ScanBytesFor(std::uint32_t key, bool release, std::uint8_t bytes[4]) {
    bool extended = false;
    std::uint8_t make = 0;
    // Characters first: they are most of any burst, and no key without a
    // character is numbered among them.
    if (key >= 0x20 && key <= 0x7E) {
        make = ScanOfAscii(key);
    } else if (const FunctionKey* f = FindFunctionKey(key)) {
        extended = f->extended;
        make = f->make;
    } else {
        for (const OtherKey& o : OtherKeys) {
            if (o.key == key) {
                extended = o.extended;
                make = o.make;
                break;
            }
        }
    }
    if (make == 0) return 0;
    int n = 0;
    if (extended) bytes[n++] = 0xE0;
    bytes[n++] = release ? static_cast<std::uint8_t>(make | 0x80) : make;
    return n;
}
