// Reading the terminal's input: bytes into keys and the answers to the
// start-up questions.
//
// Like every file of platform/terminal/logic/, this needs no terminal: plain
// functions over plain structs that the caller owns, with time passed in as
// an argument and never read, so tests can drive it with recorded bytes and
// made-up instants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Nanoseconds on the monotonic clock.
using Instant = std::int64_t;
inline constexpr Instant Milliseconds(std::int64_t ms) {
    return ms * 1'000'000;
}
inline constexpr Instant Microseconds(std::int64_t us) {
    return us * 1'000;
}

// Keys without a character of their own, numbered as the kitty keyboard
// protocol numbers them, so that one number names a key in every form it can
// arrive in. Keys with a character are their (unshifted) Unicode character;
// Escape 27, Enter 13, Tab 9 and Backspace 127 are characters too.
enum TermKeyName : std::uint32_t {
    KeyEscape = 27,
    KeyEnter = 13,
    KeyTab = 9,
    KeyBackspace = 127,
    KeyInsert = 57348,
    KeyDelete = 57349,
    KeyLeft = 57350,
    KeyRight = 57351,
    KeyUp = 57352,
    KeyDown = 57353,
    KeyPageUp = 57354,
    KeyPageDown = 57355,
    KeyHome = 57356,
    KeyEnd = 57357,
    KeyCapsLock = 57358,
    KeyScrollLock = 57359,
    KeyNumLock = 57360,
    KeyPrintScreen = 57361,
    KeyPause = 57362,
    KeyMenu = 57363,
    KeyF1 = 57364,  // F1..F35 follow one after the other
    KeyF12 = 57375,
    KeyKeypad0 = 57399,  // keypad 0..9 follow one after the other
    KeyKeypadDecimal = 57409,
    KeyKeypadDivide = 57410,
    KeyKeypadMultiply = 57411,
    KeyKeypadSubtract = 57412,
    KeyKeypadAdd = 57413,
    KeyKeypadEnter = 57414,
    KeyKeypadEqual = 57415,
    KeyKeypadSeparator = 57416,
    KeyKeypadLeft = 57417,
    KeyKeypadRight = 57418,
    KeyKeypadUp = 57419,
    KeyKeypadDown = 57420,
    KeyKeypadPageUp = 57421,
    KeyKeypadPageDown = 57422,
    KeyKeypadHome = 57423,
    KeyKeypadEnd = 57424,
    KeyKeypadInsert = 57425,
    KeyKeypadDelete = 57426,
    KeyKeypadBegin = 57427,
    KeyLeftShift = 57441,
    KeyLeftControl = 57442,
    KeyLeftAlt = 57443,
    KeyLeftSuper = 57444,
    KeyRightShift = 57447,
    KeyRightControl = 57448,
    KeyRightAlt = 57449,
    KeyRightSuper = 57450,
};

// Modifier bits of a key.
inline constexpr std::uint8_t ModShift = 1;
inline constexpr std::uint8_t ModAlt = 2;
inline constexpr std::uint8_t ModControl = 4;
inline constexpr std::uint8_t ModSuper = 8;

enum class KeyAction : std::uint8_t { Press = 1, Repeat = 2, Release = 3 };

enum class TermTokenKind : std::uint8_t {
    Key,
    FocusIn,
    FocusOut,
    KittyFlagsReply,        // CSI ? flags u; value = the flags
    DeviceAttributesReply,  // CSI ? ... c
    ModeReply,              // CSI ? mode ; state $ y; value = mode, state = state
    StatusReply,            // DCS ... ST; value = 1 when it reports a 24-bit colour
};

struct TermToken {
    TermTokenKind kind = TermTokenKind::Key;
    std::uint32_t key = 0;   // TermKeyName or a character
    std::uint32_t text = 0;  // the character the key typed, when the input says (0: none)
    std::uint8_t mods = 0;   // Mod* bits
    KeyAction action = KeyAction::Press;
    int value = 0;
    int state = 0;
    // The key came as plain bytes (a character, a control byte, a lone ESC,
    // ESC and a character), not as an escape sequence. With the keyboard
    // protocol's flags pushed every key typed is a sequence, so plain keys
    // are pasted text, and no release will follow them.
    bool plain = false;
    // When the token's first byte was read from the terminal. A key's train
    // is timed by this, never by when the token was made: a lone ESC is
    // made into a key only after its time-out, and bytes read together in
    // one go may wait behind an unfinished sequence.
    Instant at = 0;
};

// Bytes pending[end of the mark before .. end) were read at `at`.
struct ArrivalMark {
    std::size_t end;
    Instant at;
};

// Bytes read from the terminal and not yet made into tokens.
struct TermInput {
    std::string pending;
    std::size_t start = 0;  // pending[0..start) has been made into tokens
    Instant lastByteAt = 0;
    // A lone ESC taken as Escape by the time-out: when it came (-1: none
    // lately), for the rest of its sequence arriving late.
    Instant escapeTakenAt = -1;
    // pending[start] is that ESC put back in front of bytes that may be its
    // rest; restoredAfter is how late they came.
    bool escapeRestored = false;
    Instant restoredAfter = 0;
    // How long this link has been seen to hold back the rest of a sequence
    // after its ESC; a lone ESC waits at least this long from then on.
    Instant learnedEscapeWait = 0;
    // When each read's bytes came, oldest first; marks of bytes already
    // made into tokens are dropped.
    std::vector<ArrivalMark> arrivals;
};

// A lone ESC with nothing after it is the Escape key once this long has
// passed: locally a terminal writes a key's sequence in one go, so the rest
// never lags behind its ESC.
inline constexpr Instant EscapeTimeout = Milliseconds(50);
// ESC and then [ or O is the start of a sequence (no key sends that pair
// alone), so the rest gets this long.
inline constexpr Instant SequenceTimeout = Milliseconds(400);
// The rest of a known key's sequence arriving this soon after its ESC was
// taken as Escape is still that key, not text; and a lone ESC waits as long
// as that lag (twice it, at most this) from then on.
inline constexpr Instant LateRestWindow = Milliseconds(400);
inline constexpr Instant LongestEscapeWait = Milliseconds(400);

void ResetTermInput(TermInput& input);
void FeedTermInput(TermInput& input, const void* bytes, std::size_t count, Instant now);
// The next complete token. A lone ESC waits until `timeout` (or what the link
// has taught, if longer) has passed since the last byte, an unfinished
// sequence until SequenceTimeout has, and then counts as what it is so far
// (an Escape, an Alt key, ...). Returns false when nothing is ready. Linear
// in the input: each byte is looked at a bounded number of times.
bool NextTermToken(TermInput& input, Instant now, Instant timeout, TermToken* token);
// When unfinished input will be taken as it stands, or -1 when nothing waits.
Instant TermInputDeadline(const TermInput& input, Instant timeout);
// When the oldest byte not yet made into a token was read, or -1 when none
// waits: whatever is decided by the clock (a train's end, a doubtful
// arrival) is decided no later than this, since that byte may change it.
Instant OldestWaitingArrival(const TermInput& input);
// The lone ESC's time-out for a terminal whose answers take `answerTime`
// to come back: EscapeTimeout locally, longer over a slow link.
Instant EscapeTimeoutFor(Instant answerTime);
