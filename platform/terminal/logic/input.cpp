// Reading what a terminal sends: bytes into keys and replies.
//
// Terminals speak several dialects at once: plain bytes for text and control
// keys, CSI and SS3 sequences for the other keys (with modifiers as a second
// parameter), the kitty protocol's CSI code ; mods : event u, and the answers
// to the questions asked at start-up. One reader takes them all, so a key
// means the same whatever form it came in.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/terminal/logic/input.h"
#include "platform/terminal/logic/keys.h"
#include "platform/terminal/logic/traits.h"

namespace {

constexpr char Esc = 0x1B;

// Longest sequence worth waiting for; anything longer is noise.
constexpr std::size_t MaxSequence = 96;

enum class Step : std::uint8_t { Wait, Token, Skip };

struct Params {
    int count = 0;
    int value[8][4];  // -1 where a value was left out
    int subCount[8];
};

// A Unicode scalar value: a code point that is not a surrogate. Whatever
// form a character comes in, only these are characters.
bool IsScalarValue(long c) {
    return c >= 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

int Param(const Params& p, int i, int sub, int otherwise) {
    if (i >= p.count || sub >= p.subCount[i] || p.value[i][sub] < 0) return otherwise;
    return p.value[i][sub];
}

void ParseParams(std::string_view text, Params* p) {
    p->count = 0;
    for (auto& v : p->value)
        for (int& s : v) s = -1;
    for (int& c : p->subCount) c = 0;
    if (text.empty()) return;
    int index = 0;
    int sub = 0;
    p->count = 1;
    p->subCount[0] = 1;
    for (char ch : text) {
        if (ch == ';') {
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
            if (v < 0) v = 0;
            if (v < 10'000'000) v = v * 10 + (ch - '0');
        }
    }
}

void KeyOfCharacter(std::uint32_t c, TermToken* t) {
    t->kind = TermTokenKind::Key;
    t->text = c;
    t->key = c;
    if (c >= 'A' && c <= 'Z') {
        t->key = c - 'A' + 'a';
        t->mods |= ModShift;
    } else if (c < 0x80) {
        const char* at = std::strchr(UsShiftedCharacters, static_cast<int>(c));
        if (c != 0 && at != nullptr) {
            t->key = static_cast<std::uint8_t>(UsUnshiftedKeys[at - UsShiftedCharacters]);
            t->mods |= ModShift;
        }
    }
}

// A byte below 0x20, or DEL, as the key that sends it.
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
            t->key = b - 1 + 'a';  // 0x01-0x1A: Ctrl and a letter
            break;
    }
    t->mods |= ModControl;
    t->text = b;
}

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
    for (int i = 0; i < static_cast<int>(std::size(FunctionNumbers)); ++i) {
        if (FunctionNumbers[i] == n) {
            *key = KeyF1 + static_cast<std::uint32_t>(i);
            return true;
        }
    }
    return false;
}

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
    return static_cast<std::uint8_t>((m - 1) & 0x3F);
}

KeyAction ActionOf(int e) {
    if (e == 2) return KeyAction::Repeat;
    if (e == 3) return KeyAction::Release;
    return KeyAction::Press;
}

// A complete CSI sequence: marker (one of < = > ? or 0), parameters,
// intermediates and the final byte.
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
    if (marker != 0 || !inter.empty()) return Step::Skip;

    t->mods = ModsOf(Param(p, 1, 0, 1));
    t->action = ActionOf(Param(p, 1, 1, 1));

    switch (final) {
        case 'u': {
            int code = Param(p, 0, 0, -1);
            if (code < 0 || code > 0x10FFFF) return Step::Skip;
            t->key = static_cast<std::uint32_t>(code);
            if (t->key >= 'A' && t->key <= 'Z') {
                t->key += 'a' - 'A';
                t->mods |= ModShift;
            }
            // Text that is no Unicode scalar value (a lone surrogate) is as if
            // none came, so the key still types its own character.
            int text = Param(p, 2, 0, 0);
            if (text >= 0x20 && IsScalarValue(text))
                t->text = static_cast<std::uint32_t>(text);
            return Step::Token;
        }
        case '~':
        case '^': {
            int n = Param(p, 0, 0, -1);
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
            if (p.count != 0) return Step::Skip;
            t->kind = final == 'I' ? TermTokenKind::FocusIn : TermTokenKind::FocusOut;
            return Step::Token;
        case 'a':
        case 'b':
        case 'c':
        case 'd':  // shifted arrows of rxvt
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
    t->mods = ModsOf(Param(p, p.count > 1 ? 1 : 0, 0, 1));
    if (KeyOfFinalLetter(final, &t->key)) return Step::Token;
    if (final >= 'a' && final <= 'd') {  // rxvt's Ctrl and an arrow
        KeyOfFinalLetter(static_cast<char>(final - 'a' + 'A'), &t->key);
        t->mods |= ModControl;
        return Step::Token;
    }
    // The keypad in application mode.
    if (final >= 'p' && final <= 'y') {
        t->key = KeyKeypad0 + static_cast<std::uint32_t>(final - 'p');
        return Step::Token;
    }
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

// ESC [ ... : the sequence from `s` (which starts with ESC [).
Step ParseCsi(std::string_view s, TermToken* t, std::size_t* used) {
    // The Linux console's F1-F5: ESC [ [ A..E.
    if (s.size() >= 3 && s[2] == '[') {
        if (s.size() < 4) return Step::Wait;
        *used = 4;
        *t = TermToken{};
        if (s[3] >= 'A' && s[3] <= 'E') {
            t->key = KeyF1 + static_cast<std::uint32_t>(s[3] - 'A');
            return Step::Token;
        }
        return Step::Skip;
    }
    std::size_t i = 2;
    char marker = 0;
    if (i < s.size() && s[i] >= '<' && s[i] <= '?') marker = s[i++];
    std::size_t paramStart = i;
    while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
    std::size_t paramEnd = i;
    while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
    std::size_t interEnd = i;
    if (i >= s.size()) {
        if (s.size() > MaxSequence) {
            *used = s.size();
            return Step::Skip;
        }
        return Step::Wait;
    }
    unsigned char f = static_cast<unsigned char>(s[i]);
    if (f < 0x40 || f > 0x7E) {
        // Broken off by a byte that cannot be in a sequence: drop what came
        // before it and read that byte afresh.
        *used = i;
        return Step::Skip;
    }
    *used = i + 1;
    if (*used > MaxSequence) return Step::Skip;
    return InterpretCsi(marker, s.substr(paramStart, paramEnd - paramStart),
                        s.substr(paramEnd, interEnd - paramEnd), static_cast<char>(f), t);
}

Step ParseSs3(std::string_view s, TermToken* t, std::size_t* used) {
    std::size_t i = 2;
    while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F && i < 8) ++i;
    if (i >= s.size()) return Step::Wait;
    unsigned char f = static_cast<unsigned char>(s[i]);
    if (f < 0x40 || f > 0x7E) {
        *used = i;
        return Step::Skip;
    }
    *used = i + 1;
    return InterpretSs3(s.substr(2, i - 2), static_cast<char>(f), t);
}

// ESC P ... ESC \\ : a device control string, which terminals send only as
// answers (here: to DECRQSS). Unfinished when its time is up, it was the
// key Alt-P after all.
Step ParseDcs(std::string_view s, bool timedOut, TermToken* t, std::size_t* used) {
    constexpr std::size_t MaxControlString = 256;
    std::size_t end = s.find("\x1b\\", 2);
    if (end == std::string_view::npos) {
        if (s.size() > MaxControlString) {
            *used = s.size();
            return Step::Skip;
        }
        if (!timedOut) return Step::Wait;
        *used = 2;
        *t = TermToken{};
        KeyOfCharacter('P', t);
        t->mods |= ModAlt;
        return Step::Token;
    }
    *used = end + 2;
    *t = TermToken{};
    t->kind = TermTokenKind::StatusReply;
    t->value = StatusReportsTrueColour(s.substr(2, end - 2)) ? 1 : 0;
    return Step::Token;
}

// A UTF-8 character from `s`; Skip for a byte that cannot start or continue one.
Step ParseUtf8(std::string_view s, bool timedOut, TermToken* t, std::size_t* used) {
    unsigned char b = static_cast<unsigned char>(s[0]);
    std::size_t length;
    std::uint32_t c;
    std::uint32_t least;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1F;
        least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0F;
        least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07;
        least = 0x10000;
    } else {
        *used = 1;
        return Step::Skip;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (k >= s.size()) {
            if (!timedOut) return Step::Wait;
            *used = k;
            return Step::Skip;
        }
        unsigned char n = static_cast<unsigned char>(s[k]);
        if ((n & 0xC0) != 0x80) {
            *used = k;
            return Step::Skip;
        }
        c = (c << 6) | (n & 0x3F);
    }
    *used = length;
    if (c < least || !IsScalarValue(c)) return Step::Skip;
    *t = TermToken{};
    KeyOfCharacter(c, t);
    return Step::Token;
}

Step ParseOne(std::string_view s, bool timedOut, bool sequenceTimedOut, TermToken* t,
              std::size_t* used) {
    unsigned char b = static_cast<unsigned char>(s[0]);
    *t = TermToken{};
    t->plain = true;
    if (b == Esc) {
        if (s.size() == 1) {
            if (!timedOut) return Step::Wait;
            *used = 1;
            KeyOfControl(b, t);
            t->plain = true;
            return Step::Token;
        }
        unsigned char n = static_cast<unsigned char>(s[1]);
        Step step = Step::Skip;
        if (n == '[') {
            step = ParseCsi(s, t, used);
        } else if (n == 'O') {
            step = ParseSs3(s, t, used);
        } else if (n == 'P') {
            step = ParseDcs(s, timedOut, t, used);
        } else if (n >= 0x20 && n < 0x7F) {  // Alt and a character
            *used = 2;
            KeyOfCharacter(n, t);
            t->mods |= ModAlt;
            return Step::Token;
        } else if (n == 0x7F || (n < 0x20 && n != Esc)) {  // Alt and a control key
            *used = 2;
            KeyOfControl(n, t);
            t->mods |= ModAlt;
            return Step::Token;
        } else {  // ESC ESC, or ESC before UTF-8: the first is an Escape of its own
            *used = 1;
            KeyOfControl(b, t);
            return Step::Token;
        }
        if (step == Step::Wait && sequenceTimedOut) {
            // What was to be a sequence never finished: the Escape was a key.
            *used = 1;
            *t = TermToken{};
            KeyOfControl(b, t);
            t->plain = true;
            return Step::Token;
        }
        t->plain = false;
        return step;
    }
    *used = 1;
    if (b < 0x20 || b == 0x7F) {
        KeyOfControl(b, t);
        return Step::Token;
    }
    if (b < 0x80) {
        KeyOfCharacter(b, t);
        return Step::Token;
    }
    Step step = ParseUtf8(s, timedOut, t, used);
    t->plain = true;
    return step;
}

}  // namespace

void ResetTermInput(TermInput& input) {
    input = TermInput{};
}

void FeedTermInput(TermInput& input, const void* bytes, std::size_t count, Instant now) {
    if (count == 0) return;
    const char* text = static_cast<const char*>(bytes);
    if (input.start == input.pending.size()) {
        input.pending.clear();
        input.start = 0;
    } else if (input.start > 4096 && input.start * 2 > input.pending.size()) {
        // Used bytes go only once they are most of the buffer, so a burst of
        // any size costs each byte one move at most.
        input.pending.erase(0, input.start);
        for (ArrivalMark& m : input.arrivals) m.end -= input.start;
        input.start = 0;
    }
    if (input.start == 0 && input.pending.empty()) input.arrivals.clear();
    // A slow link let the ESC time out alone; if what follows can be the
    // rest of its sequence, put the ESC back in front of it for a try.
    if (input.pending.empty() && input.escapeTakenAt >= 0 &&
        now - input.escapeTakenAt <= LateRestWindow && (text[0] == '[' || text[0] == 'O')) {
        input.pending.push_back(Esc);
        input.escapeRestored = true;
        input.restoredAfter = now - input.escapeTakenAt;
    }
    input.escapeTakenAt = -1;
    input.pending.append(text, count);
    input.lastByteAt = now;
    input.arrivals.push_back(ArrivalMark{input.pending.size(), now});
}

namespace {

// Drops the marks of bytes made into tokens, so the search stays short.
void DropUsedArrivals(TermInput& input) {
    std::size_t used = 0;
    while (used < input.arrivals.size() && input.arrivals[used].end <= input.start) ++used;
    if (used > 0) input.arrivals.erase(input.arrivals.begin(), input.arrivals.begin() + used);
}

Instant ArrivalOf(const TermInput& input, std::size_t offset) {
    for (const ArrivalMark& m : input.arrivals)
        if (offset < m.end) return m.at;
    return input.lastByteAt;
}

}  // namespace

Instant OldestWaitingArrival(const TermInput& input) {
    if (input.start >= input.pending.size()) return -1;
    return ArrivalOf(input, input.start);
}

bool NextTermToken(TermInput& input, Instant now, Instant timeout, TermToken* token) {
    const Instant loneWait = std::max(timeout, input.learnedEscapeWait);
    while (input.start < input.pending.size()) {
        std::string_view rest(input.pending);
        rest.remove_prefix(input.start);
        const Instant waited = now - input.lastByteAt;
        const Instant firstByteAt = ArrivalOf(input, input.start);
        std::size_t used = 0;
        Step step = ParseOne(rest, waited >= loneWait, waited >= SequenceTimeout, token, &used);
        token->at = firstByteAt;
        if (input.escapeRestored) {
            if (step == Step::Wait) return false;
            input.escapeRestored = false;
            if (step == Step::Token && token->kind == TermTokenKind::Key && !token->plain) {
                // It was a key's sequence after all: this link splits them,
                // so a lone ESC waits longer from now on.
                input.learnedEscapeWait = std::min(
                    LongestEscapeWait, std::max(input.learnedEscapeWait, 2 * input.restoredAfter));
                input.start += used;
                DropUsedArrivals(input);
                return true;
            }
            // Not the rest of a key: the ESC was the Escape already taken,
            // and the bytes are what they were typed as.
            input.start += 1;
            continue;
        }
        if (step == Step::Wait) return false;
        if (used == 0) used = 1;  // never stand still
        const bool loneEscape =
            step == Step::Token && rest.size() == 1 && token->key == KeyEscape && token->plain;
        input.start += used;
        if (loneEscape) input.escapeTakenAt = input.lastByteAt;
        DropUsedArrivals(input);
        if (step == Step::Token) return true;
    }
    return false;
}

Instant TermInputDeadline(const TermInput& input, Instant timeout) {
    if (input.start >= input.pending.size()) return -1;
    std::string_view rest(input.pending);
    rest.remove_prefix(input.start);
    if (rest.size() >= 2 && rest[0] == Esc && (rest[1] == '[' || rest[1] == 'O'))
        return input.lastByteAt + SequenceTimeout;
    return input.lastByteAt + std::max(timeout, input.learnedEscapeWait);
}

Instant EscapeTimeoutFor(Instant answerTime) {
    // A link that takes long to answer may also let a sequence's bytes drift
    // apart; a local terminal answers within a millisecond or two.
    return std::clamp(2 * answerTime + Milliseconds(10), EscapeTimeout, LongestEscapeWait);
}
