// The meaning of complete sequences: one number for a key whatever form it
// came in, so the rest of the host never asks which terminal sent it.
#include "platform/terminal/logic/sequences.h"

#include <cstring>
#include <iterator>

#include "platform/terminal/logic/keys.h"

namespace reading {

namespace {

// Turns the pieces of a complete escape sequence into a TermToken. InterpretCsi and InterpretSs3
// split the parameter text into a Params, reset the token and set its modifiers, and then let the
// final byte pick the key, so later steps add modifier bits with |= and keep those already set.
// The table lookups report an unknown number or letter by returning false, which leads to
// Step::Skip. KeyOfCharacter and KeyOfControl do not reset the token, so their caller must pass
// one whose modifiers are already right. Nothing is remembered between calls.
struct Params {
    int count = 0;
    int value[8][4];  // -1 where a value was left out
    // At least 1 for every parameter below count, even an empty one, and 0 beyond it.
    int subCount[8];
};

// The bounds tests come first, so callers may ask for positions that were never sent. With "1;5",
// Param(p, 1, 1, 1) finds subCount[1] at 1 and returns the fallback 1; with "1;5:3" it returns 3.
int Param(const Params& p, int i, int sub, int otherwise) {
    if (i >= p.count || sub >= p.subCount[i] || p.value[i][sub] < 0) return otherwise;
    return p.value[i][sub];
}

// Semicolons separate parameters and colons the values within one: "97;5:3" gives count 2,
// value[0][0] = 97, value[1][0] = 5 and value[1][1] = 3. Any other byte that is not a digit is
// passed over.
void ParseParams(std::string_view text, Params* p) {
    p->count = 0;
    for (auto& v : p->value)
        for (int& s : v) s = -1;
    for (int& c : p->subCount) c = 0;
    // Empty text leaves count at 0, which the focus reports in InterpretCsi depend on; a lone ";"
    // gives two parameters, both left out.
    if (text.empty()) return;
    int index = 0;
    int sub = 0;
    p->count = 1;
    p->subCount[0] = 1;
    for (char ch : text) {
        if (ch == ';') {
            // A ninth parameter ends the parsing; the eight already read stay valid.
            if (index + 1 >= 8) return;
            ++index;
            sub = 0;
            p->count = index + 1;
            p->subCount[index] = 1;
        } else if (ch == ':') {
            if (sub + 1 >= 4) continue;
            ++sub;
            p->subCount[index] = sub + 1;
        } else if (ch >= '0' && ch <= '9') {
            int& v = p->value[index][sub];
            // The first digit replaces the -1, so a written 0 stays distinct from a value left
            // out.
            if (v < 0) v = 0;
            // The test before multiplying caps the value at 99,999,999, so a long run of digits
            // cannot overflow an int.
            if (v < 10'000'000) v = v * 10 + (ch - '0');
        }
    }
}

// Leaves *key untouched when it returns false, as it does for the -1 of a missing number.
bool KeyOfTildeNumber(int n, std::uint32_t* key) {
    switch (n) {
        case 1:
        case 7:
            *key = KeyHome;
            return true;
        case 2:
            *key = KeyInsert;
            return true;
        case 3:
            *key = KeyDelete;
            return true;
        case 4:
        case 8:
            *key = KeyEnd;
            return true;
        case 5:
            *key = KeyPageUp;
            return true;
        case 6:
            *key = KeyPageDown;
            return true;
        case KeyKeypadBegin:
            *key = KeyKeypadBegin;
            return true;
        default:
            break;
    }
    // Function keys: 11-15 are F1-F5, then the numbering skips 16, 22, 27, 30.
    static constexpr int FunctionNumbers[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21,
                                              23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
    // The position in the table is the offset from F1, which needs the function key constants to
    // be consecutive: 17 sits at index 5 and gives F6, 34 at index 19 gives F20.
    for (int i = 0; i < static_cast<int>(std::size(FunctionNumbers)); ++i) {
        if (FunctionNumbers[i] == n) {
            *key = KeyF1 + static_cast<std::uint32_t>(i);
            return true;
        }
    }
    return false;
}

// Shared by the CSI and SS3 forms. Only capitals are known here, so rxvt's lower-case letters are
// converted by the callers first.
bool KeyOfFinalLetter(char f, std::uint32_t* key) {
    switch (f) {
        case 'A':
            *key = KeyUp;
            return true;
        case 'B':
            *key = KeyDown;
            return true;
        case 'C':
            *key = KeyRight;
            return true;
        case 'D':
            *key = KeyLeft;
            return true;
        case 'H':
            *key = KeyHome;
            return true;
        case 'F':
            *key = KeyEnd;
            return true;
        case 'E':
            *key = KeyKeypadBegin;
            return true;
        case 'P':
            *key = KeyF1;
            return true;
        case 'Q':
            *key = KeyF1 + 1;
            return true;
        case 'R':
            *key = KeyF1 + 2;
            return true;
        case 'S':
            *key = KeyF1 + 3;
            return true;
        default:
            return false;
    }
}

// The modifier parameter (1 + bits); caps lock and num lock are not modifiers.
std::uint8_t ModsOf(int m) {
    if (m < 1) return 0;
    // The mask keeps six bits and drops 64 and 128, the two locks: 133 is 1 + 4 + 128, so 132 &
    // 0x3F leaves 4.
    return static_cast<std::uint8_t>((m - 1) & 0x3F);
}

// A missing or unknown event number counts as a press.
KeyAction ActionOf(int e) {
    if (e == 2) return KeyAction::Repeat;
    if (e == 3) return KeyAction::Release;
    return KeyAction::Press;
}

}  // namespace

// Negative numbers fail too, so a missing parameter read as -1 is rejected without a test of its
// own.
bool IsScalarValue(long c) {
    return c >= 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

// The text keeps the character as typed while the key is folded: 'A' gives text 'A', key 'a' and
// Shift.
void KeyOfCharacter(std::uint32_t c, TermToken* t) {
    t->kind = TermTokenKind::Key;
    t->text = c;
    t->key = c;
    if (c >= 'A' && c <= 'Z') {
        t->key = c - 'A' + 'a';
        t->mods |= ModShift;
    } else if (c < 0x80) {
        // The two strings are parallel: the index of a shifted character in the first is the index
        // of its key in the second, so they must be changed together.
        const char* at = std::strchr(UsShiftedCharacters, static_cast<int>(c));
        // strchr finds the terminating zero when asked for 0, which would count as a match without
        // the first test.
        if (c != 0 && at != nullptr) {
            t->key = static_cast<std::uint8_t>(UsUnshiftedKeys[at - UsShiftedCharacters]);
            t->mods |= ModShift;
        }
    }
}

// Enter, Tab, Backspace and Escape return before Ctrl and text are added, although some share a
// byte with a Ctrl letter: 0x0D is Enter, never Ctrl+M.
void KeyOfControl(std::uint8_t b, TermToken* t) {
    t->kind = TermTokenKind::Key;
    switch (b) {
        case 0x0D:
            t->key = KeyEnter;
            return;
        case 0x09:
            t->key = KeyTab;
            return;
        case 0x08:
        case 0x7F:
            t->key = KeyBackspace;
            return;
        case 0x1B:
            t->key = KeyEscape;
            return;
        case 0x00:
            t->key = ' ';
            t->mods |= ModControl;
            return;
        case 0x1C:
            t->key = '\\';
            break;
        case 0x1D:
            t->key = ']';
            break;
        case 0x1E:
            t->key = '6';
            break;
        case 0x1F:
            t->key = '-';
            break;
        default:
            // 0x03 - 1 + 'a' is 'c'. This holds only because the caller passes nothing but bytes
            // below 0x20 or 0x7F.
            t->key = b - 1 + 'a';  // 0x01-0x1A: Ctrl and a letter
            break;
    }
    t->mods |= ModControl;
    t->text = b;
}

Step InterpretCsi(char marker, std::string_view params, std::string_view inter, char final,
                  TermToken* t) {
    Params p;
    ParseParams(params, &p);
    *t = TermToken{};

    if (marker == '?') {
        if (final == 'u' && inter.empty()) {
            t->kind = TermTokenKind::KittyFlagsReply;
            t->value = Param(p, 0, 0, 0);
            return Step::Token;
        }
        if (final == 'c' && inter.empty()) {
            t->kind = TermTokenKind::DeviceAttributesReply;
            return Step::Token;
        }
        if (final == 'y' && inter == "$") {
            t->kind = TermTokenKind::ModeReply;
            t->value = Param(p, 0, 0, 0);
            t->state = Param(p, 1, 0, 0);
            return Step::Token;
        }
        return Step::Skip;
    }
    // Past the replies marked with '?', a key carries neither marker nor intermediates.
    if (marker != 0 || !inter.empty()) return Step::Skip;

    // The second parameter holds the modifiers and, after a colon, the event: "1;5:3" with final A
    // is Up with modifier bits 4, released.
    t->mods = ModsOf(Param(p, 1, 0, 1));
    t->action = ActionOf(Param(p, 1, 1, 1));

    switch (final) {
        case 'u': {
            int code = Param(p, 0, 0, -1);
            if (code < 0 || code > 0x10FFFF) return Step::Skip;
            t->key = static_cast<std::uint32_t>(code);
            // Folds a capital to the same key and Shift that KeyOfCharacter gives, so both forms
            // of a letter agree.
            if (t->key >= 'A' && t->key <= 'Z') {
                t->key += 'a' - 'A';
                t->mods |= ModShift;
            }
            // Text that is no Unicode scalar value (a lone surrogate) is as if
            // none came, so the key still types its own character.
            int text = Param(p, 2, 0, 0);
            if (text >= 0x20 && IsScalarValue(text)) t->text = static_cast<std::uint32_t>(text);
            return Step::Token;
        }
        case '~':
        case '^': {
            int n = Param(p, 0, 0, -1);
            // Here the character comes third and the modifiers second: "27;5;97" is 'a' with
            // modifier bits 4. The number 27 is free for this because the function key table skips
            // it.
            if (n == 27 && p.count >= 3) {  // a modified character in xterm's other form
                int code = Param(p, 2, 0, -1);
                // The character is typed text here: a surrogate or a number
                // past Unicode is no key at all, as in UTF-8.
                if (!IsScalarValue(code)) return Step::Skip;
                std::uint8_t mods = t->mods;
                if (code < 0x20 || code == 0x7F) {
                    KeyOfControl(static_cast<std::uint8_t>(code), t);
                } else {
                    KeyOfCharacter(static_cast<std::uint32_t>(code), t);
                }
                t->mods |= mods;
                t->action = KeyAction::Press;
                return Step::Token;
            }
            if (!KeyOfTildeNumber(n, &t->key)) return Step::Skip;
            // "5^" is Ctrl+Page Up, where "5~" is plain Page Up.
            if (final == '^') t->mods |= ModControl;
            return Step::Token;
        }
        case 'Z':
            t->key = KeyTab;
            t->mods |= ModShift;
            t->action = KeyAction::Press;
            return Step::Token;
        case 'I':
        case 'O':
            // Focus reports come without parameters, so the same letters with any are dropped.
            if (p.count != 0) return Step::Skip;
            t->kind = final == 'I' ? TermTokenKind::FocusIn : TermTokenKind::FocusOut;
            return Step::Token;
        case 'a':
        case 'b':
        case 'c':
        case 'd':  // shifted arrows of rxvt
            // The result needs no check, since a to d become A to D, which the lookup knows.
            KeyOfFinalLetter(static_cast<char>(final - 'a' + 'A'), &t->key);
            t->mods |= ModShift;
            return Step::Token;
        case 'R':
            // F3 of older kitty; with a row other than 1 it is a cursor report,
            // which is never asked for.
            if (Param(p, 0, 0, 1) != 1) return Step::Skip;
            t->key = KeyF1 + 2;
            return Step::Token;
        default:
            if (KeyOfFinalLetter(final, &t->key)) return Step::Token;
            return Step::Skip;
    }
}

Step InterpretSs3(std::string_view params, char final, TermToken* t) {
    Params p;
    ParseParams(params, &p);
    *t = TermToken{};
    // The modifiers may stand alone or second: "5" and "1;5" both give bits 4, and no parameters
    // give none.
    t->mods = ModsOf(Param(p, p.count > 1 ? 1 : 0, 0, 1));
    if (KeyOfFinalLetter(final, &t->key)) return Step::Token;
    if (final >= 'a' && final <= 'd') {  // rxvt's Ctrl and an arrow
        KeyOfFinalLetter(static_cast<char>(final - 'a' + 'A'), &t->key);
        t->mods |= ModControl;
        return Step::Token;
    }
    // The keypad in application mode.
    if (final >= 'p' && final <= 'y') {
        // Relies on consecutive keypad digit constants: 's' is three past 'p' and gives keypad 3.
        t->key = KeyKeypad0 + static_cast<std::uint32_t>(final - 'p');
        return Step::Token;
    }
    // These letters are distinct from those tried above, so the order of the tests does not
    // matter; an unlisted one is dropped.
    switch (final) {
        case 'M':
            t->key = KeyKeypadEnter;
            return Step::Token;
        case 'j':
            t->key = KeyKeypadMultiply;
            return Step::Token;
        case 'k':
            t->key = KeyKeypadAdd;
            return Step::Token;
        case 'l':
            t->key = KeyKeypadSeparator;
            return Step::Token;
        case 'm':
            t->key = KeyKeypadSubtract;
            return Step::Token;
        case 'n':
            t->key = KeyKeypadDecimal;
            return Step::Token;
        case 'o':
            t->key = KeyKeypadDivide;
            return Step::Token;
        case 'X':
            t->key = KeyKeypadEqual;
            return Step::Token;
        default:
            return Step::Skip;
    }
}

}  // namespace reading
