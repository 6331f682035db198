// Feeds arbitrary bytes from the user's terminal to the terminal host's
// reader, in pieces and at moments the input decides, and follows them as
// the host does while the viewer's key table listens: every key token goes
// through its autorepeat train to the key events (and, to check it, through
// the console's key path too),
// the host wakes when unfinished input or a made-up release falls due, and
// the program takes the events and feeds their bytes to the key table.
//
// Input: a settings byte (bit 0: the terminal reports releases, as with the
// kitty protocol; bit 1 shifts the choice of pauses), then pieces of a header byte and up to 16
// bytes. The header's low four bits are the piece's length less one and bits 4-6 pick the pause
// before it; with bit 7 the display shows a frame and the program takes every event it may after
// the piece, else it takes at most one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_checks.h"
#include "fuzz_support.h"
#include "keyboard/keystate.h"
#include "platform/terminal/logic/events.h"
#include "platform/terminal/logic/input.h"
#include "platform/terminal/logic/keys.h"

namespace {

constexpr Instant Pauses[9] = {
    0,
    Microseconds(300),
    Milliseconds(4),
    Milliseconds(20),
    EscapeTimeout,
    Milliseconds(140),
    SequenceTimeout,
    FirstRepeatWithin,
    ReportedReleaseGuard + Milliseconds(1),
};

// The reader waits for no unfinished input longer than this: a device
// control string (an answer to DECRQSS) may take 256 bytes before it is
// given up, and the ESC put back in front of a late rest adds one.
constexpr std::size_t LongestWait = 257;

// Wakes at one instant before the host would be spinning: one for each event
// the queue can hold and each key that can be down, and some.
constexpr int WakesAtOneInstant = MaxQueuedKeyEvents + MaxHeldTermKeys + 4;

struct Run {
    TermInput input;
    KeyTrain train;
    KeyEventSource events;
    Instant now = 0;
    std::int64_t frame = 0;
};

Run R;

Instant Earliest(Instant a, Instant b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

Instant NextDeadline() {
    return Earliest(
        Earliest(TermInputDeadline(R.input, EscapeTimeout), KeyTrainWakeAt(R.train, R.input)),
        KeyEventsDeadline(R.events));
}

void CheckScanBytes(const std::uint8_t* bytes, int count, bool release) {
    FuzzRequire(count >= 0 && count <= 2, "a key event is one or two bytes");
    if (count == 0) return;
    if (count == 2) FuzzRequire(bytes[0] == 0xE0, "the only prefix is E0h");
    const std::uint8_t last = bytes[count - 1];
    FuzzRequire(((last & 0x80) != 0) == release, "bit 7 tells a release from a press");
    // The prefixes arrive at the key table as the releases of entries 60h
    // and 61h, so no key may use those or anything above.
    const std::uint8_t make = last & 0x7F;
    FuzzRequire(make >= 0x01 && make < 0x60, "make code within 01h-5Fh");
}

// Says which token broke a rule before the rule stops the run.
void TokenRequire(bool holds, const TermToken& t, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "token: kind %d key %u text %u mods %u action %d value %d state %d\n",
                     static_cast<int>(t.kind), t.key, t.text, t.mods, static_cast<int>(t.action),
                     t.value, t.state);
    }
    FuzzRequire(holds, what);
}

void CheckToken(const TermToken& t) {
    TokenRequire(t.kind <= TermTokenKind::StatusReply, t, "a known kind of token");
    if (t.kind != TermTokenKind::Key) return;
    TokenRequire(t.key <= 0x10FFFF, t, "a key is a character or a named key");
    TokenRequire(t.text <= 0x10FFFF && !(t.text >= 0xD800 && t.text <= 0xDFFF), t,
                 "typed text is a Unicode character");
    TokenRequire(t.mods < 0x40, t, "modifiers within their six bits");
    TokenRequire(t.action == KeyAction::Press || t.action == KeyAction::Repeat ||
                     t.action == KeyAction::Release,
                 t, "a key is pressed, repeated or released");

    HostKey key{};
    if (ConsoleKeyFor(t, &key)) {
        TokenRequire(t.action != KeyAction::Release, t, "a release gives the console no key");
        TokenRequire(key.character != 0 || key.scan != 0, t, "a console key is never 0000h");
    }
    IsBreakToken(t);
    for (bool release : {false, true}) {
        std::uint8_t bytes[4] = {};
        CheckScanBytes(bytes, ScanBytesFor(t.key, release, bytes), release);
    }
}

int KeysDown() {
    int down = 0;
    for (const HeldTermKey& h : R.events.held) down += h.down ? 1 : 0;
    return down;
}

void CheckBoundedState() {
    FuzzRequire(R.input.pending.size() - R.input.start <= LongestWait,
                "unfinished input stays short");
    const KeyEventSource& s = R.events;
    FuzzRequire(s.queueCount >= 0 && s.queueCount <= MaxQueuedKeyEvents, "queue count in range");
    FuzzRequire(s.queueStart >= 0 && s.queueStart < MaxQueuedKeyEvents, "queue start in range");
    for (const HeldTermKey& h : s.held) {
        if (!h.down) continue;
        std::uint8_t bytes[4];
        FuzzRequire(ScanBytesFor(h.key, false, bytes) > 0, "only keys with scan codes are down");
    }
    int held = 0;
    for (int entry = 0; entry < 128; ++entry) held += KeyStateTable[entry];
    FuzzRequire(held == KeysHeld, "the key table counts what it holds");
}

// What the host does with the input at `now`.
void ProcessInput() {
    TermToken t;
    std::size_t tokens = 0;
    const std::size_t most = R.input.pending.size() - R.input.start;
    TrainedKey keys[2];
    Instant lastAt = 0;
    while (NextTermToken(R.input, R.now, EscapeTimeout, &t)) {
        FuzzRequire(++tokens <= most, "every token uses up input");
        FuzzRequire(t.at <= R.now && t.at >= lastAt, "tokens carry their bytes' arrival, in order");
        lastAt = t.at;
        CheckToken(t);
        if (t.kind == TermTokenKind::FocusOut) {
            ReleaseAllKeyEvents(R.events);
        } else if (t.kind == TermTokenKind::Key) {
            const bool reported = R.events.releasesReported && !t.plain;
            const int n = KeyTrainFromToken(R.train, t, reported, t.at, keys);
            FuzzRequire(n >= 0 && n <= 2, "a token decides at most two keys");
            for (int i = 0; i < n; ++i) KeyEventsFromKey(R.events, keys[i]);
        }
    }
    if (R.input.start < R.input.pending.size()) {
        FuzzRequire(R.now < TermInputDeadline(R.input, EscapeTimeout),
                    "input past its time-out is taken as it stands");
    }
    // The trains' clock, as the host's: no later than a byte still unparsed.
    const Instant waiting = OldestWaitingArrival(R.input);
    const Instant clock = waiting >= 0 ? std::min(R.now, waiting) : R.now;
    if (AdvanceKeyTrain(R.train, clock, keys) > 0) KeyEventsFromKey(R.events, keys[0]);
    FuzzRequire(KeyTrainDeadline(R.train) < 0 || KeyTrainDeadline(R.train) > clock,
                "a doubtful key is decided once its time is up");
    AdvanceKeyEvents(R.events, R.now);
    CheckBoundedState();
}

void TakeEvents(bool all) {
    TermKeyEvent e{};
    int taken = 0;
    while (TakeKeyEvent(R.events, R.now, R.frame, &e)) {
        FuzzRequire(++taken <= MaxQueuedKeyEvents + MaxHeldTermKeys, "the queue runs dry");
        CheckScanBytes(e.bytes, e.count, e.release);
        FuzzRequire(e.count > 0, "an event has bytes");
        for (int i = 0; i < e.count; ++i) KeyEventHandler(e.bytes[i]);
        if (!all) break;
    }
    CheckBoundedState();
}

// The host sleeps until the piece arrives, waking for every deadline before.
void WaitUntil(Instant arrival, bool all) {
    int wakesHere = 0;
    Instant lastWake = -1;
    for (;;) {
        const Instant due = NextDeadline();
        if (due < 0 || due > arrival) break;
        R.now = std::max(R.now, due);
        wakesHere = R.now == lastWake ? wakesHere + 1 : 1;
        lastWake = R.now;
        FuzzRequire(wakesHere <= WakesAtOneInstant, "the host does not spin on a deadline");
        ProcessInput();
        if (all) ++R.frame;
        TakeEvents(all);
    }
    R.now = std::max(R.now, arrival);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzDefaultTimeout(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    R = Run{};
    ResetTermInput(R.input);
    ResetKeyTrain(R.train);
    ResetKeyEvents(R.events, (data[0] & 1) != 0);
    ResetKeyboard();
    R.now = Milliseconds(1000);

    std::size_t at = 1;
    while (at < size) {
        const std::uint8_t header = data[at++];
        const std::size_t length = std::min<std::size_t>((header & 0x0F) + 1u, size - at);
        const bool all = (header & 0x80) != 0;
        WaitUntil(R.now + Pauses[((header >> 4) & 7) + (data[0] & 2 ? 1 : 0)], all);
        FeedTermInput(R.input, data + at, length, R.now);
        at += length;
        ProcessInput();
        if (all) ++R.frame;
        TakeEvents(all);
    }

    // Then the user lets go and the program keeps taking events: everything
    // unfinished times out and every key goes up.
    for (int round = 0;; ++round) {
        FuzzRequire(round <= 4 * WakesAtOneInstant, "the events come to an end");
        ++R.frame;
        TakeEvents(true);
        const Instant due = NextDeadline();
        if (due < 0) break;
        R.now = std::max(R.now, due);
        ProcessInput();
    }
    FuzzRequire(R.input.start == R.input.pending.size(), "no input is left waiting");
    FuzzRequire(R.events.queueCount == 0, "no event is left waiting");
    FuzzRequire(KeysDown() == 0, "no key is left down");
    // However many keys came, every press handed over got its release.
    FuzzRequire(KeysHeld == 0, "the key table has every key up again");
    return 0;
}
