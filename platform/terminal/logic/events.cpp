// Key press, repeat and release events for the viewer's key table, and the
// autorepeat trains that tell a held key from one pressed again.
//
// With the kitty protocol the terminal reports all three and this only keeps
// them in order. Without it a terminal sends a key again and again while it
// is held (after the autorepeat's first delay) and never says when it went
// up. A key that acts while held (the movement keys) is made to go up
// shortly after a lone press, so a tap moves a few lines, and after a gap
// somewhat longer than the autorepeat's own once repeats are coming, so a
// held key keeps going. Every other key goes up right after the press and the
// rest of its train is swallowed: one action however long it is held.
#include <algorithm>

#include "platform/heldkeys.h"
#include "platform/terminal/logic/events.h"
#include "platform/terminal/logic/keys.h"

// The viewer's own table decides, by the key's make code, so the keypad and
// the cursor block go alike and a terminal holds down exactly the keys the
// pixel hosts do.
bool KeyActsWhileHeld(std::uint32_t key) {
    std::uint8_t bytes[4];
    const int n = ScanBytesFor(key, false, bytes);
    return n > 0 && ScanCodeActsWhileHeld(bytes[n - 1]);
}

// ---- Trains -------------------------------------------------------------------

namespace {

Instant GapAllowed(const KeyTrain& t) {
    if (t.repeats == 0) return FirstRepeatWithin;
    // A key that acts once loses nothing by a wide margin once it is surely
    // held: a fresh press this soon after its last repeat is rare, and a
    // late repeat taken for one closes a screen too many.
    if (t.repeats >= 2 && !KeyActsWhileHeld(t.key))
        return std::max(t.lastRepeatHeldBack, RepeatGapMost);
    if (t.pace <= 0) return RepeatGapMost;
    return std::min(2 * t.pace + Milliseconds(100), RepeatGapMost);
}

// Whether a third arrival `gap` after the doubtful second shows the key held.
bool ShowsHeld(const KeyTrain& t, Instant gap) {
    if (gap > RepeatGapMost) return false;
    // Arrivals in one read (a multiplexer or a link handing repeats over
    // together) tell nothing of the pace: only the autorepeat comes so thick.
    if (t.firstGap < SameRead || gap < SameRead) return true;
    return 2 * gap <= t.firstGap;
}

void StartTrain(KeyTrain& t, const TermToken& token, Instant at) {
    t.running = true;
    t.key = token.key;
    t.mods = token.mods;
    t.lastAt = at;
    t.pace = 0;
    t.repeats = 0;
}

bool SameKey(const KeyTrain& t, const TermToken& token) {
    return t.running && t.key == token.key && t.mods == token.mods;
}

// The doubtful arrival was a second tap: a fresh press, and its own train
// starts with it.
int SettleAsTap(KeyTrain& t, Instant now, TrainedKey* out) {
    t.doubtful = false;
    StartTrain(t, t.doubt, t.doubtAt);
    *out = TrainedKey{t.doubt, now, false, false};
    return 1;
}

}  // namespace

void ResetKeyTrain(KeyTrain& train) {
    const Instant heldBack = train.lastRepeatHeldBack;
    train = KeyTrain{};
    train.lastRepeatHeldBack = heldBack;
}

int KeyTrainFromToken(KeyTrain& t, const TermToken& token, bool reported, Instant now,
                      TrainedKey out[2]) {
    if (token.kind != TermTokenKind::Key) return 0;
    int n = 0;
    if (t.doubtful) {
        if (!reported && token.action == KeyAction::Press && SameKey(t, token) &&
            ShowsHeld(t, now - t.doubtAt)) {
            // A third arrival close behind: the key is held, and the doubtful
            // one was its first repeat.
            t.doubtful = false;
            out[n++] = TrainedKey{t.doubt, now, true, false};
            t.repeats = 1;
            t.lastAt = t.doubtAt;
        } else {
            n += SettleAsTap(t, now, &out[n]);
        }
    }
    if (reported) {
        const bool same = SameKey(t, token);
        if (token.action == KeyAction::Release) {
            if (same) t.running = false;
            out[n++] = TrainedKey{token, now, false, true};
            return n;
        }
        const bool repeat = token.action == KeyAction::Repeat;
        if (!same || !repeat) StartTrain(t, token, now);
        if (repeat) {
            ++t.repeats;
            t.lastAt = now;
        }
        out[n++] = TrainedKey{token, now, repeat, true};
        return n;
    }
    if (SameKey(t, token) && now - t.lastAt <= GapAllowed(t)) {
        const Instant gap = now - t.lastAt;
        if (t.repeats == 0 && !KeyActsWhileHeld(token.key)) {
            if (gap >= SameRead && gap < ShortestTypematicDelay) {
                // Too soon for any autorepeat: a second tap.
                StartTrain(t, token, now);
                out[n++] = TrainedKey{token, now, false, false};
                return n;
            }
            t.doubtful = true;
            t.doubt = token;
            t.doubtAt = now;
            t.firstGap = gap;
            return n;
        }
        if (gap >= SameRead && t.repeats > 0 && gap <= RepeatGapMost) t.pace = gap;
        ++t.repeats;
        t.lastAt = now;
        out[n++] = TrainedKey{token, now, true, false};
        return n;
    }
    StartTrain(t, token, now);
    out[n++] = TrainedKey{token, now, false, false};
    return n;
}

int AdvanceKeyTrain(KeyTrain& t, Instant now, TrainedKey out[1]) {
    if (!t.doubtful || now < t.doubtAt + RepeatGapMost) return 0;
    return SettleAsTap(t, now, &out[0]);
}

Instant KeyTrainDeadline(const KeyTrain& t) {
    return t.doubtful ? t.doubtAt + RepeatGapMost : -1;
}

Instant KeyTrainWakeAt(const KeyTrain& t, const TermInput& input) {
    const Instant due = KeyTrainDeadline(t);
    const Instant waiting = OldestWaitingArrival(input);
    if (due >= 0 && waiting >= 0 && waiting < due) return -1;
    return due;
}

Instant KeyTrainEndsAt(const KeyTrain& t) {
    // A doubtful arrival may turn out a second press, whose key may still be down.
    if (t.doubtful) return t.doubtAt + FirstRepeatWithin;
    if (!t.running) return -1;
    return t.lastAt + GapAllowed(t);
}

// ---- Key events -----------------------------------------------------------------

namespace {

bool Queue(KeyEventSource& s, std::uint32_t key, bool release) {
    // A repeat right behind an undelivered press of the same key changes
    // nothing in the key table, and a program busy with a page of steps must
    // not find a backlog of them once the key is up again.
    if (!release && s.queueCount > 0) {
        const TermKeyEvent& last = s.queue[(s.queueStart + s.queueCount - 1) % MaxQueuedKeyEvents];
        if (!last.release && last.key == key) return true;
    }
    int limit = release ? MaxQueuedKeyEvents : KeyEventsForPresses;
    if (s.queueCount >= limit) return false;
    TermKeyEvent e{};
    e.count = static_cast<std::uint8_t>(ScanBytesFor(key, release, e.bytes));
    if (e.count == 0) return false;
    e.release = release;
    e.key = key;
    s.queue[(s.queueStart + s.queueCount) % MaxQueuedKeyEvents] = e;
    ++s.queueCount;
    return true;
}

HeldTermKey* Find(KeyEventSource& s, std::uint32_t key) {
    for (HeldTermKey& h : s.held) {
        if (h.key == key) return &h;
    }
    return nullptr;
}

// A slot for a key not seen lately: a free one, else the one up longest.
HeldTermKey* Claim(KeyEventSource& s, std::uint32_t key) {
    HeldTermKey* best = nullptr;
    for (HeldTermKey& h : s.held) {
        if (h.key == 0 && !h.down) {
            best = &h;
            break;
        }
        if (h.down) continue;
        if (best == nullptr || h.lastArrival < best->lastArrival) best = &h;
    }
    if (best == nullptr) {
        // Every slot holds a key down (a paste, a flood): the one down
        // longest goes up now, so that its press still gets its release.
        for (HeldTermKey& h : s.held) {
            if (best == nullptr || h.lastArrival < best->lastArrival) best = &h;
        }
        best->down = false;
        Queue(s, best->key, true);
    }
    *best = HeldTermKey{};
    best->key = key;
    best->lastArrival = -1;
    best->deliveredAt = -1;
    best->deliveredFrame = -1;
    return best;
}

Instant DueAt(const HeldTermKey& h) {
    return std::max(h.lastArrival, h.deliveredAt) + h.hold;
}

bool Due(const HeldTermKey& h, Instant now) {
    return h.down && h.deliveredAt >= 0 && DueAt(h) <= now;
}

// How long a legacy key stays down after this arrival, from the gap since
// the one before. A gap longer than any autorepeat's pace means a fresh tap
// (or the autorepeat's first delay, after which the next repeat is close);
// repeats in one read are surely the autorepeat, but their pace is unknown.
Instant LegacyHold(const HeldTermKey* h, Instant now) {
    if (h == nullptr || h->lastArrival < 0) return TapHold;
    Instant gap = now - h->lastArrival;
    if (gap >= RepeatHoldMax) return TapHold;
    if (gap < SameRead) return RepeatHoldMax;
    return std::clamp(2 * gap + Milliseconds(20), RepeatHoldMin, RepeatHoldMax);
}

}  // namespace

void ResetKeyEvents(KeyEventSource& s, bool releasesReported) {
    s = KeyEventSource{};
    s.releasesReported = releasesReported;
    for (HeldTermKey& h : s.held) {
        h.lastArrival = -1;
        h.deliveredAt = -1;
        h.deliveredFrame = -1;
    }
}

void AdvanceKeyEvents(KeyEventSource& s, Instant now) {
    // Due releases in the order they fell due.
    for (;;) {
        HeldTermKey* first = nullptr;
        for (HeldTermKey& h : s.held) {
            if (Due(h, now) && (first == nullptr || DueAt(h) < DueAt(*first))) first = &h;
        }
        if (first == nullptr) return;
        first->down = false;
        Queue(s, first->key, true);
    }
}

void KeyEventsFromKey(KeyEventSource& s, const TrainedKey& k) {
    const TermToken& t = k.token;
    const Instant now = k.at;
    AdvanceKeyEvents(s, now);
    if (t.kind != TermTokenKind::Key) return;
    std::uint8_t probe[4];
    if (ScanBytesFor(t.key, false, probe) == 0) return;
    HeldTermKey* h = Find(s, t.key);
    if (t.action == KeyAction::Release) {
        if (h != nullptr && h->down) {
            h->down = false;
            Queue(s, t.key, true);
        } else if (s.queueCount < KeyEventsForPresses) {
            // A key that went down before anyone listened: a PC passes its
            // release on too, and the key table knows to ignore it.
            Queue(s, t.key, true);
        }
        return;
    }
    const bool down = h != nullptr && h->down;
    const bool actsWhileHeld = KeyActsWhileHeld(t.key);
    // The rest of a train that began before the source listened (the Enter
    // that opened the viewer), or of a key that acts once and has gone up
    // already: nothing new has gone down.
    if (k.repeat && !down && !actsWhileHeld) return;

    if (!k.reported && !actsWhileHeld) {
        if (down) {
            h->down = false;
            Queue(s, t.key, true);
        }
        if (Queue(s, t.key, false)) Queue(s, t.key, true);
        if (h == nullptr) h = Claim(s, t.key);
        h->lastArrival = now;
        return;
    }

    Instant hold = k.reported ? ReportedReleaseGuard : LegacyHold(h, now);
    // The first repeat after the typematic delay: the next one is close
    // behind, at a pace not yet seen, so the key stays down as long as any
    // common pace needs (over SSH they come in pairs, with jitter).
    if (!k.reported && k.repeat && hold == TapHold) hold = RepeatHoldMax;
    if (h == nullptr) h = Claim(s, t.key);
    if (!Queue(s, t.key, false)) return;
    h->down = true;
    h->lastArrival = now;
    h->deliveredAt = -1;
    h->hold = hold;
}

void ReleaseAllKeyEvents(KeyEventSource& s) {
    for (HeldTermKey& h : s.held) {
        if (!h.down) continue;
        h.down = false;
        Queue(s, h.key, true);
    }
}

// The release at the head of the queue waits while its press is this fresh.
bool HeldBack(const KeyEventSource& s, const TermKeyEvent& e, Instant now, std::int64_t frame) {
    if (!e.release) return false;
    for (const HeldTermKey& h : s.held) {
        if (h.key != e.key || h.deliveredAt < 0) continue;
        return h.deliveredFrame == frame && now < h.deliveredAt + PressSeenFor;
    }
    return false;
}

bool TakeKeyEvent(KeyEventSource& s, Instant now, std::int64_t frame, TermKeyEvent* event) {
    AdvanceKeyEvents(s, now);
    if (s.queueCount == 0) return false;
    if (HeldBack(s, s.queue[s.queueStart], now, frame)) return false;
    *event = s.queue[s.queueStart];
    s.queueStart = (s.queueStart + 1) % MaxQueuedKeyEvents;
    --s.queueCount;
    for (HeldTermKey& h : s.held) {
        if (h.key != event->key) continue;
        if (event->release) {
            // Its press has had its frame; the next one starts afresh.
            h.deliveredFrame = -1;
        } else {
            h.deliveredAt = now;
            h.deliveredFrame = frame;
        }
    }
    return true;
}

Instant KeyEventsDeadline(const KeyEventSource& s) {
    Instant best = -1;
    for (const HeldTermKey& h : s.held) {
        if (!h.down || h.deliveredAt < 0) continue;
        Instant due = DueAt(h);
        if (best < 0 || due < best) best = due;
    }
    if (s.queueCount > 0) {
        const TermKeyEvent& head = s.queue[s.queueStart];
        for (const HeldTermKey& h : s.held) {
            if (!head.release || h.key != head.key || h.deliveredAt < 0) continue;
            Instant free = h.deliveredAt + PressSeenFor;
            if (best < 0 || free < best) best = free;
        }
    }
    return best;
}
