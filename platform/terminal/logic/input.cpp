// Reading what a terminal sends: bytes into keys and replies.
//
// Terminals speak several dialects at once: plain bytes for text and control
// keys, CSI and SS3 sequences for the other keys (with modifiers as a second
// parameter), the kitty protocol's CSI code ; mods : event u, and the answers
// to the questions asked at start-up. One reader takes them all, so a key
// means the same whatever form it came in. Here: where each token ends, how
// long to wait for the rest of one, and when its bytes came; what a complete
// sequence means is sequences.cpp.
#include "platform/terminal/logic/input.h"

#include <algorithm>

#include "platform/terminal/logic/sequences.h"
#include "platform/terminal/logic/traits.h"

using reading::InterpretCsi;
using reading::InterpretSs3;
using reading::IsScalarValue;
using reading::KeyOfCharacter;
using reading::KeyOfControl;
using reading::Step;

namespace {

constexpr char Esc = 0x1B;

// Longest sequence worth waiting for; anything longer is noise.
constexpr std::size_t MaxSequence = 96;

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
