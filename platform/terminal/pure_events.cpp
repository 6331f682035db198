// Key press, repeat and release events for the viewer's key table.
//
// With the kitty protocol the terminal reports all three and this only keeps
// them in order. Without it a terminal sends a key again and again while it
// is held (after the autorepeat's first delay) and never says when it went
// up, so the release is made up: shortly after a lone press, so a tap moves a
// few lines, and after a gap somewhat longer than the autorepeat's own once
// repeats are coming, so a held key keeps going. Keys that do not act while
// held go up right after the press.
#include <algorithm>

#include "platform/terminal/pure.h"

namespace {

// Repeats closer together than this came in one read (tmux, ssh) and say
// nothing about the autorepeat's pace.
constexpr Instant SameRead = Milliseconds(5);

// Only keys whose action goes on while they are held need to be held: the
// others (Esc and Enter, which act on release; F3 and F4, whose action waits
// for every key to be up; letters) go up right after they went down, so a key
// typed next is not taken for one pressed while they were still down.
bool ReleasesAtOnce(std::uint32_t key) {
    switch (key) {
        case KeyUp:
        case KeyDown:
        case KeyLeft:
        case KeyRight:
        case KeyPageUp:
        case KeyPageDown:
        case KeyHome:
        case KeyEnd:
        case KeyKeypadUp:
        case KeyKeypadDown:
        case KeyKeypadLeft:
        case KeyKeypadRight:
        case KeyKeypadPageUp:
        case KeyKeypadPageDown:
        case KeyKeypadHome:
        case KeyKeypadEnd:
            return false;
        default:
            return true;
    }
}

bool Queue(KeyEventSource& s, std::uint32_t key, bool release) {
    ScanEvent e{};
    e.count = static_cast<std::uint8_t>(ScanBytesFor(key, release, e.bytes));
    if (e.count == 0) return false;
    // A repeat right behind an undelivered press of the same key changes
    // nothing in the key table, and a program busy with a page of steps must
    // not find a backlog of them once the key is up again.
    if (!release && s.queueCount > 0) {
        const ScanEvent& last = s.queue[(s.queueStart + s.queueCount - 1) % MaxQueuedScanEvents];
        if (!last.release && last.key == key) return true;
    }
    int limit = release ? MaxQueuedScanEvents : ScanEventsForPresses;
    if (s.queueCount >= limit) return false;
    e.release = release;
    e.key = key;
    s.queue[(s.queueStart + s.queueCount) % MaxQueuedScanEvents] = e;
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
    if (best == nullptr) return nullptr;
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

void KeyEventsFromToken(KeyEventSource& s, const TermToken& t, Instant now) {
    AdvanceKeyEvents(s, now);
    if (t.kind != TermTokenKind::Key) return;
    std::uint8_t probe[4];
    if (ScanBytesFor(t.key, false, probe) == 0) return;
    HeldTermKey* h = Find(s, t.key);
    if (t.action == KeyAction::Release) {
        if (h != nullptr && h->down) {
            h->down = false;
            Queue(s, t.key, true);
        } else if (s.queueCount < ScanEventsForPresses) {
            // A key that went down before anyone listened: a PC passes its
            // release on too, and the key table knows to ignore it.
            Queue(s, t.key, true);
        }
        return;
    }

    if (!s.releasesReported && ReleasesAtOnce(t.key)) {
        if (h != nullptr && h->down) {
            h->down = false;
            Queue(s, t.key, true);
        }
        if (Queue(s, t.key, false)) Queue(s, t.key, true);
        if (h == nullptr) h = Claim(s, t.key);
        if (h != nullptr) h->lastArrival = now;
        return;
    }

    Instant hold = s.releasesReported ? ReportedReleaseGuard : LegacyHold(h, now);
    if (h == nullptr) h = Claim(s, t.key);
    if (!Queue(s, t.key, false)) return;
    if (h == nullptr) return;  // sixteen keys down at once: this one is not tracked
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
bool HeldBack(const KeyEventSource& s, const ScanEvent& e, Instant now, std::int64_t frame) {
    if (!e.release) return false;
    for (const HeldTermKey& h : s.held) {
        if (h.key != e.key || h.deliveredAt < 0) continue;
        return h.deliveredFrame == frame && now < h.deliveredAt + PressSeenFor;
    }
    return false;
}

bool TakeKeyEvent(KeyEventSource& s, Instant now, std::int64_t frame, ScanEvent* event) {
    AdvanceKeyEvents(s, now);
    if (s.queueCount == 0) return false;
    if (HeldBack(s, s.queue[s.queueStart], now, frame)) return false;
    *event = s.queue[s.queueStart];
    s.queueStart = (s.queueStart + 1) % MaxQueuedScanEvents;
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
        const ScanEvent& head = s.queue[s.queueStart];
        for (const HeldTermKey& h : s.held) {
            if (!head.release || h.key != head.key || h.deliveredAt < 0) continue;
            Instant free = h.deliveredAt + PressSeenFor;
            if (best < 0 || free < best) best = free;
        }
    }
    return best;
}
