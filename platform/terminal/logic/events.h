// The autorepeat trains that tell a held key from one pressed again, and the
// key events the viewer's key table gets.
//
// Like every file of platform/terminal/logic/, this needs no terminal: plain
// functions over plain structs that the caller owns, with time passed in as
// an argument and never read, so tests can drive it with recorded bytes and
// made-up instants.
#pragma once

#include <cstdint>

#include "platform/terminal/logic/input.h"

// ---- Autorepeat trains -----------------------------------------------------------

// Without release events a held key is a press, a pause of the typematic
// delay (250 ms on the Linux console, 500 ms in GNOME, 660 ms under X), then
// repeats every 25-100 ms (30, 33 and 40 ms by default). The train of the key
// pressed last is followed (the X server repeats only that one): an arrival
// of the same key within FirstRepeatWithin of its press, or within the gap
// allowed after its last repeat, is a repeat. The gap allowed is twice the
// pace seen and 100 ms, at most RepeatGapMost (and that while the pace is
// unknown, as when tmux or SSH hand several repeats over in one read): a
// terminal busy drawing, or a link, may hold repeats back that long, and
// taking a late repeat for a fresh Esc would close one screen too many.
inline constexpr Instant FirstRepeatWithin = Milliseconds(750);
inline constexpr Instant RepeatGapMost = Milliseconds(250);
// Arrivals closer than this came in one read and say nothing of the pace.
inline constexpr Instant SameRead = Milliseconds(5);
// No keyboard starts repeating sooner than this after the press (the Linux
// console's shortest delay is 250 ms): a second arrival closer behind its
// first, but not in the same read, is a second tap, and acts at once.
inline constexpr Instant ShortestTypematicDelay = Milliseconds(180);
// Behind a multiplexer the last repeat of a held key can come this late: it
// holds a lone ESC back for its escape time (GNU screen 300 ms, tmux 500 ms
// by default) when nothing follows it, and the last ESC of a train has
// nothing after it. There, once a train is surely a held key (two repeats or
// more), an arrival of a key that acts once this soon after the last repeat
// is still part of it. Elsewhere nothing holds one byte back more than
// another, and a press that soon after a hold is a fresh press.
inline constexpr Instant LateLastRepeatWithin = Milliseconds(650);
inline constexpr Instant ScreenLastRepeatWithin = Milliseconds(420);

// Keys whose action goes on while they are held (moving the view or the
// highlight): for them a second tap and a first repeat do the same.
bool KeyActsWhileHeld(std::uint32_t key);

struct KeyTrain {
    // How late a held key's last repeat may come (LateLastRepeatWithin
    // behind a multiplexer; 0: no later than any other). Kept across trains.
    Instant lastRepeatHeldBack = 0;
    bool running = false;
    std::uint32_t key = 0;
    std::uint8_t mods = 0;
    Instant lastAt = 0;
    Instant pace = 0;  // 0: unknown
    int repeats = 0;
    // For a key that acts once per press, the second arrival could be the
    // first repeat or a second tap; it waits (at most RepeatGapMost) for a
    // third to tell. A held key's third comes much sooner after the second
    // than the second after the first (the autorepeat's pace against its
    // delay); taps come at an even pace.
    bool doubtful = false;
    Instant firstGap = 0;  // from the press to the doubtful arrival
    TermToken doubt{};
    Instant doubtAt = 0;
};

// A key token with what its train says of it.
struct TrainedKey {
    TermToken token;
    Instant at;
    bool repeat;    // autorepeat of a key held since an earlier press
    bool reported;  // the terminal reports this key's release
};

void ResetKeyTrain(KeyTrain& train);
// Takes a key token that arrived at `now` (its first byte's arrival,
// token.at, not when it was parsed); `reported` when the terminal reports
// its event type (the keyboard protocol's flags are pushed and the key came
// as a sequence). Writes the keys now decided (0, 1 or 2) to `out`.
int KeyTrainFromToken(KeyTrain& train, const TermToken& token, bool reported, Instant now,
                      TrainedKey out[2]);
// Decides a doubtful arrival whose time has run out: 0 or 1 key in `out`.
// `now` must be no later than the arrival of any byte still unparsed
// (OldestWaitingArrival), which may be the arrival that decides it.
int AdvanceKeyTrain(KeyTrain& train, Instant now, TrainedKey out[1]);
// When a doubtful arrival will be decided, or -1.
Instant KeyTrainDeadline(const KeyTrain& train);
// When to wake for the train: its deadline, unless bytes that came before it
// are still unparsed (-1 then: they must be parsed first, and the input's
// own deadline wakes for that), so a host never spins on a deadline it
// cannot act on yet.
Instant KeyTrainWakeAt(const KeyTrain& train, const TermInput& input);
// When the train of the key pressed last has surely ended if nothing more of
// it comes, or -1 when none runs.
Instant KeyTrainEndsAt(const KeyTrain& train);

// ---- Key events for the viewer's key table -----------------------------------

// A key going down or up, as the bytes a PC keyboard would send the scan
// handler for it (set 1, with its E0 prefix), and the key it came from.
struct TermKeyEvent {
    std::uint8_t bytes[4];
    std::uint8_t count;
    bool release;
    std::uint32_t key;  // TermKeyName or a character
};

// A key the event source believes to be down.
struct HeldTermKey {
    std::uint32_t key;
    bool down;
    Instant lastArrival;          // of its latest press or repeat
    Instant deliveredAt;          // when the latest press or repeat was handed over (-1: not yet)
    std::int64_t deliveredFrame;  // the display frame it was handed over in
    Instant hold;                 // how long it stays down after that without news
};

inline constexpr int MaxHeldTermKeys = 16;
inline constexpr int MaxQueuedKeyEvents = 128;
// Beyond this many waiting events new presses are dropped, keeping room for
// the releases of keys already down.
inline constexpr int KeyEventsForPresses = 96;

// Without the kitty protocol a terminal tells only that a key went down
// (again and again while autorepeat runs); the release is made up once the key
// has been quiet for a while. With it, releases are real and the made-up ones
// only guard against a release that never comes.
struct KeyEventSource {
    bool releasesReported = false;
    HeldTermKey held[MaxHeldTermKeys] = {};
    TermKeyEvent queue[MaxQueuedKeyEvents] = {};
    int queueStart = 0;
    int queueCount = 0;
};

// How long a legacy key that acts while held stays down: after a lone press
// (a tap moves a few lines), after a repeat (bridging the autorepeat's gaps:
// twice the gap and a little, within these bounds), and the guard for a
// reported release that never arrives. Every other legacy key goes up as
// soon as it went down (Esc and Enter close on the press, F3 and F4 act once)
// and the rest of its train is swallowed.
inline constexpr Instant TapHold = Milliseconds(50);
inline constexpr Instant RepeatHoldMin = Milliseconds(60);
inline constexpr Instant RepeatHoldMax = Milliseconds(150);
inline constexpr Instant ReportedReleaseGuard = Milliseconds(1500);
// A release is handed over only once the press has been seen for a frame of
// the display, or for this long where no frames are being shown, so a press
// and release that arrive together still act as a tap.
inline constexpr Instant PressSeenFor = Milliseconds(30);

void ResetKeyEvents(KeyEventSource& source, bool releasesReported);
// Takes a key as its train decided it, at key.at; made-up releases due by
// then are queued first, so events stay in time order. A repeat of a key that
// is not down went down before the source listened (the Enter that opened
// the viewer): it is no press, unless the key acts while held. When every
// slot is taken by a key down, the one down longest goes up to make room, so
// every press handed over gets its release.
void KeyEventsFromKey(KeyEventSource& source, const TrainedKey& key);
// Queues the made-up releases that are due at `now`.
void AdvanceKeyEvents(KeyEventSource& source, Instant now);
// Every key that is down goes up (focus lost).
void ReleaseAllKeyEvents(KeyEventSource& source);
// The next event to hand over, one at a time; `now` is when it is handed
// over and `frame` the number of the display frame last shown.
bool TakeKeyEvent(KeyEventSource& source, Instant now, std::int64_t frame, TermKeyEvent* event);
// When the next made-up release falls due or a held-back release may go,
// or -1.
Instant KeyEventsDeadline(const KeyEventSource& source);
