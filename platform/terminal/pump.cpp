// The input pump: the terminal's bytes read and made into keys, answers
// taken in, and the sleep in poll() until input, a signal or a deadline.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "platform/host.h"
#include "platform/terminal/internal.h"
#include "platform/terminal/logic/events.h"
#include "platform/terminal/logic/keys.h"
#include "platform/terminal/state.h"

namespace terminal_host {

namespace {

// ---- Input -----------------------------------------------------------------------------

void PushConsoleKey(const HostKey& key) {
    if (TerminalHost.keyCount >= KeyBufferSize)
        return;  // a full buffer drops the key, as a PC's does
    TerminalHost.keys[(TerminalHost.keyStart + TerminalHost.keyCount) % KeyBufferSize] = key;
    ++TerminalHost.keyCount;
}

// A key as its train decided it goes to the viewer's key events while they
// are installed, else to the console. Behind the size notice the magazine is
// not shown, so no key may act on it: presses are dropped (releases still
// reach the key events, so nothing stays down).
void RouteKey(const TrainedKey& k) {
    const bool release = k.token.action == KeyAction::Release;
    if (IsSuspendToken(k.token)) {
        // Ctrl-Z comes as a key (the line modes that make it a signal are
        // off while the magazine runs); its press stops the magazine as the
        // shell's stop would, and nothing of it reaches the screens.
        if (!release && !k.repeat) SuspendAsAsked();
        return;
    }
    if (TooSmall() && !release) return;
    if (TerminalHost.handler != nullptr) {
        KeyEventsFromKey(TerminalHost.events, k);
        return;
    }
    HostKey key{};
    if (!ConsoleKeyFor(k.token, &key)) return;
    key.repeat = k.repeat;
    PushConsoleKey(key);
}

// An answer to one of the start-up questions (focus reports are not).
bool IsAnswer(const TermToken& t) {
    return t.kind != TermTokenKind::Key && t.kind != TermTokenKind::FocusIn &&
           t.kind != TermTokenKind::FocusOut;
}

// Ends the program as Ctrl-Break at a key wait does (HostExit removes the
// pending files).
[[noreturn]] void EndWithBreak() {
    HostClose();
    static constexpr char Notice[] = "^C\r\n";
    HostWriteUserTerminal(Notice, static_cast<int>(sizeof Notice - 1));
    HostExit(255);
}

void HandleToken(const TermToken& t) {
    if (IsAnswer(t) && TerminalHost.firstAnswerAt < 0) TerminalHost.firstAnswerAt = t.at;
    switch (t.kind) {
        case TermTokenKind::KittyFlagsReply:
            TerminalHost.kitty = true;
            // The viewer may be open already (a file named on the command
            // line opens it at once): its keys are reported from here on.
            // Keys made up from the autorepeat so far go up first, so none
            // is left down without a release to come.
            if (TerminalHost.handler != nullptr && !TerminalHost.kittyPushed) {
                sigset_t previous;
                HoldSignals(&previous);
                ReleaseAllKeyEvents(TerminalHost.events);
                TerminalHost.events.releasesReported = true;
                TerminalHost.kittyPushed = true;
                RebuildSignalTexts();
                WriteTerminal(PushKeyboardFlags);
                ReleaseSignals(&previous);
            }
            return;
        case TermTokenKind::ModeReply:
            if (t.value == 1007 && (t.state == 1 || t.state == 3) && TerminalHost.alternateScroll) {
                // It was on before we set it: the way out leaves it on.
                TerminalHost.alternateScroll = false;
                RebuildSignalTexts();
            }
            if (t.value == 2026 && (t.state == 1 || t.state == 2) && !TerminalHost.synchronized) {
                // Also when the answer comes late: a frame cut off by a
                // signal must still be ended.
                TerminalHost.synchronized = true;
                RebuildSignalTexts();
            }
            return;
        case TermTokenKind::DeviceAttributesReply:
            // How long the answer took tells a slow link from a local terminal.
            if (!TerminalHost.attributesSeen)
                TerminalHost.escapeTimeout = EscapeTimeoutFor(t.at - TerminalHost.askedAt);
            TerminalHost.attributesSeen = true;
            return;
        case TermTokenKind::StatusReply:
            // The colour set before the question came back as 24 bits: the
            // next frame is drawn afresh in them.
            if (t.value == 1 && TerminalHost.traits.depth != ColourDepth::TrueColour) {
                TerminalHost.traits.depth = ColourDepth::TrueColour;
                TerminalHost.changedSincePresent = true;
            }
            return;
        case TermTokenKind::FocusIn:
            return;
        case TermTokenKind::FocusOut:
            if (TerminalHost.handler != nullptr) ReleaseAllKeyEvents(TerminalHost.events);
            return;
        case TermTokenKind::Key:
            break;
    }
    if (IsBreakToken(t)) {
        if (TerminalHost.handler == nullptr) {
            // Followed like any key, so that its autorepeat is let go of
            // before the shell gets the terminal.
            TrainedKey ignored[2];
            KeyTrainFromToken(TerminalHost.train, t, false, t.at, ignored);
            BreakFlag = 1;
            return;
        }
        // The viewer takes Ctrl-C as a key like any other; but behind the
        // size notice it is the only way out the notice can offer.
        if (TooSmall()) EndWithBreak();
    }
    // Every key feeds the train, whoever gets it: a key that closed the
    // viewer on its press goes on repeating into the menu.
    TrainedKey keys[2];
    const bool reported = TerminalHost.kittyPushed && !t.plain;
    const int n = KeyTrainFromToken(TerminalHost.train, t, reported, t.at, keys);
    for (int i = 0; i < n; ++i) RouteKey(keys[i]);
}

// The trains' clock: now, or the arrival of a byte not yet parsed, if that
// came earlier (a doubtful key is not settled before what may decide it).
Instant TrainClock(Instant now) {
    const Instant waiting = OldestWaitingArrival(TerminalHost.input);
    return waiting >= 0 ? std::min(now, waiting) : now;
}

void ProcessInput(Instant now) {
    TermToken t;
    while (NextTermToken(TerminalHost.input, now, TerminalHost.escapeTimeout, &t)) HandleToken(t);
    TrainedKey settled[1];
    if (AdvanceKeyTrain(TerminalHost.train, TrainClock(now), settled) > 0) RouteKey(settled[0]);
    if (TerminalHost.handler != nullptr) AdvanceKeyEvents(TerminalHost.events, now);
}

void DrainWakePipe() {
    char buffer[64];
    while (read(TerminalHost.wakePipe[0], buffer, sizeof buffer) > 0) {
    }
}

// Reads what the terminal has sent; false once it has hung up.
bool ReadTerminal() {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(TerminalHost.fd, buffer, sizeof buffer);
        if (n > 0) {
            FeedTermInput(TerminalHost.input, buffer, static_cast<std::size_t>(n), Now());
            if (n < static_cast<ssize_t>(sizeof buffer)) return true;
            pollfd p{TerminalHost.fd, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) return true;
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        return false;
    }
}

Instant Earliest(Instant a, Instant b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

// A key that ended the program normally (Esc in the menu, Enter on Exit)
// may still be held: its autorepeat is not for the shell that gets the
// terminal next. The screen is the user's again already; the input stays
// ours, unechoed, until the key's train has ended, another key has come
// (the autorepeat follows the key pressed last, so the held one has
// stopped), or this long at most, against a terminal that never stops.
constexpr Instant HeldKeyWaitLongest = Milliseconds(30000);
// Answers to the start-up questions not yet come are waited for at most
// twice the round trip of the first one that came, and this long after the
// questions when none has.
constexpr Instant AnswersWaitLongest = Milliseconds(1000);

// Until when answers may still come: the device attributes are asked last,
// and every terminal answers in order, so once they are in, nothing is due.
// -1 when nothing is.
Instant AnswersDueUntil() {
    if (TerminalHost.attributesSeen || TerminalHost.askedAt <= 0) return -1;
    Instant until = TerminalHost.askedAt + AnswersWaitLongest;
    if (TerminalHost.firstAnswerAt >= 0)
        until = std::min(until, TerminalHost.firstAnswerAt +
                                    (TerminalHost.firstAnswerAt - TerminalHost.askedAt) +
                                    Milliseconds(20));
    return until;
}

// Reads one byte if one is there within `until`; false when none came or
// the terminal is gone. One at a time, so that what comes after the wait
// has ended stays unread, for the shell.
bool ReadOneByte(Instant until, bool* gone) {
    const Instant now = Now();
    pollfd p{TerminalHost.fd, POLLIN, 0};
    const int ms = until > now ? static_cast<int>((until - now + 999'999) / 1'000'000) : 0;
    const int ready = poll(&p, 1, ms);
    if (ready < 0 && errno != EINTR) *gone = true;
    if (ready <= 0) return false;
    if ((p.revents & POLLIN) == 0) {
        *gone = true;
        return false;
    }
    char b;
    const ssize_t n = read(TerminalHost.fd, &b, 1);
    if (n == 1) {
        FeedTermInput(TerminalHost.input, &b, 1, Now());
        return true;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) *gone = true;
    return false;
}

// The way out's wait: reads and drops what comes while answers are due and,
// with `heldKey`, while the key that ended the program may still repeat.
void WaitOutLeaving(bool heldKey) {
    if (TerminalHost.lost || TerminalHost.fd < 0) return;
    const Instant limit = Now() + HeldKeyWaitLongest;
    bool following = heldKey && TerminalHost.train.running;
    for (;;) {
        const Instant now = Now();
        TermToken t;
        TrainedKey keys[2];
        while (NextTermToken(TerminalHost.input, now, TerminalHost.escapeTimeout, &t)) {
            if (t.kind != TermTokenKind::Key) {
                if (t.kind == TermTokenKind::DeviceAttributesReply)
                    TerminalHost.attributesSeen = true;
                if (IsAnswer(t) && TerminalHost.firstAnswerAt < 0)
                    TerminalHost.firstAnswerAt = t.at;
                continue;
            }
            if (!following) continue;
            if (t.key != TerminalHost.train.key || t.mods != TerminalHost.train.mods) {
                following = false;
                continue;
            }
            KeyTrainFromToken(TerminalHost.train, t, false, t.at, keys);
        }
        Instant until = AnswersDueUntil();
        if (following) {
            AdvanceKeyTrain(TerminalHost.train, TrainClock(now), keys);
            const Instant ends = KeyTrainEndsAt(TerminalHost.train);
            if (ends > now) until = std::max(until, ends);
        }
        if (until <= now || now >= limit) return;
        until = std::min(until, limit);
        const Instant parse = TermInputDeadline(TerminalHost.input, TerminalHost.escapeTimeout);
        if (parse >= 0) until = std::min(until, std::max(parse, now));
        bool gone = false;
        ReadOneByte(until, &gone);
        if (gone) return;
    }
}

}  // namespace

// Sleeps until input, a signal or the deadline (-1: none; one already past:
// no sleep), and takes in whatever woke it.
void WaitForActivity(Instant deadline) {
    pollfd p[2] = {{TerminalHost.fd, POLLIN, 0}, {TerminalHost.wakePipe[0], POLLIN, 0}};
    timespec timeout{};
    timespec* tp = nullptr;
    if (deadline >= 0) {
        Instant left = std::max<Instant>(deadline - Now(), 0);
        timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(left % 1'000'000'000);
        tp = &timeout;
    }
    if (ppoll(p, 2, tp, nullptr) > 0) {
        if (p[1].revents & POLLIN) DrainWakePipe();
        if (p[0].revents & POLLIN) {
            if (!ReadTerminal()) TerminalLost();
        } else if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            TerminalLost();
        }
    }
    ServiceSignals();
    ProcessInput(Now());
}

// Takes in what has arrived without waiting.
void TakeInWaiting() {
    if (TerminalHost.open) WaitForActivity(0);
}

Instant WakeDeadline() {
    Instant now = Now();
    Instant d = TermInputDeadline(TerminalHost.input, TerminalHost.escapeTimeout);
    d = Earliest(d, KeyTrainWakeAt(TerminalHost.train, TerminalHost.input));
    if (TerminalHost.handler != nullptr) d = Earliest(d, KeyEventsDeadline(TerminalHost.events));
    if (TerminalHost.blinkOnScreen && !TooSmall()) d = Earliest(d, NextBlinkChange(now));
    return d;
}

void LetHeldKeyGo() {
    WaitOutLeaving(true);
}

void WaitForAnswersDue() {
    WaitOutLeaving(false);
}

}  // namespace terminal_host
