// The terminal edition's host: the user's terminal as the PC's colour text
// screen and keyboard. This file holds the procedures of platform/host.h;
// the files beside it hold their parts.
//
// All terminal I/O goes through /dev/tty, so standard output stays free for
// the run-time error message. The process sleeps in poll() whenever the
// program waits, and wakes only for input, a signal, a made-up key release,
// an unfinished escape sequence or the blink.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/dac.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/terminal/internal.h"
#include "platform/terminal/state.h"
#include "platform/terminal/terminfo.h"

using namespace terminal_host;

// ---- Lifetime ---------------------------------------------------------------------------

void HostOpen() {
    if (T.open) return;
    if (T.fd < 0) T.fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (T.fd < 0) FailWithoutTerminal();
    if (tcgetattr(T.fd, &T.saved) != 0) FailWithoutTerminal();
    if (T.wakePipe[0] < 0 && pipe2(T.wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        T.wakePipe[0] = T.wakePipe[1] = -1;
    }

    T.raw = T.saved;
    T.raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                            ICRNL | IXON | IXOFF);
    T.raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    T.raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    T.raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    T.raw.c_cflag |= CS8;
    T.raw.c_cc[VMIN] = 1;
    T.raw.c_cc[VTIME] = 0;

    sigset_t previous;
    HoldSignals(&previous);
    SignalFd = T.fd;
    WakeFd = T.wakePipe[1];
    SignalSaved = T.saved;
    SignalRaw = T.raw;
    T.lost = false;
    T.kittyPushed = false;
    T.focusReports = false;
    T.alternateScroll = false;
    T.synchronized = false;
    T.kitty = false;
    T.attributesSeen = false;
    TermEntry entry;
    ReadTermEntry(getenv("TERM"), &entry);
    T.traits = TraitsFromEntry(entry, getenv("COLORTERM"), getenv("TMUX"));
    RebuildSignalTexts();
    InstallHandlers();
    tcsetattr(T.fd, TCSANOW, &T.raw);
    Armed = 1;
    T.open = true;
    WriteTerminal(EnterSequence());
    ReleaseSignals(&previous);

    ResetTermInput(T.input);
    ResetKeyTrain(T.train);
    // Inside tmux or GNU screen a held Esc's last ESC comes late (see
    // LateLastRepeatWithin); GNU screen's own hold is the shorter. Where the
    // multiplexer runs on another machine, only TERM tells of it.
    const char* term = getenv("TERM");
    const bool screenOrTmux = term != nullptr && (std::strncmp(term, "screen", 6) == 0 ||
                                                  std::strncmp(term, "tmux", 4) == 0);
    T.train.lastRepeatHeldBack = 0;
    if (getenv("TMUX") != nullptr || (screenOrTmux && getenv("STY") == nullptr))
        T.train.lastRepeatHeldBack = LateLastRepeatWithin;
    else if (getenv("STY") != nullptr)
        T.train.lastRepeatHeldBack = ScreenLastRepeatWithin;
    Detect();

    T.epoch = Now();
    T.presentedTick = -1;
    T.changedSincePresent = true;
    T.columns = 0;
    T.rows = 0;
    RefreshSize();
    InvalidateTermShadow(T.shadow);
}

namespace {

// Only the normal end waits for a key that may still be held (the Esc that
// left the menu): a run-time error or Ctrl-Break ends the program at once,
// as a reader who is told something went wrong expects. A held Ctrl-C
// meets the restored line modes and becomes a signal, not text.
void CloseTerminal(bool letHeldKeyGo) {
    if (!T.open) return;
    sigset_t previous;
    HoldSignals(&previous);
    T.closing = true;
    WriteTerminal(RestoreSequence());
    // Sent once: from here a signal's handler puts back only the line modes.
    RebuildSignalTexts();
    if (letHeldKeyGo) {
        // This may take seconds: meanwhile a SIGTERM, SIGHUP, SIGQUIT or any
        // other signal that ends a process still ends the program at once.
        // Stops and resizes wait: the screen is no longer ours.
        sigset_t ending;
        sigemptyset(&ending);
        AddEndingSignals(&ending);
        sigprocmask(SIG_UNBLOCK, &ending, nullptr);
        LetHeldKeyGo();
        sigprocmask(SIG_BLOCK, &ending, nullptr);
    } else {
        WaitForAnswersDue();
    }
    // Keys typed for the viewer are not for the shell; after the normal
    // end's wait, what is still unread was typed after the held key had
    // stopped, and is the shell's.
    tcsetattr(T.fd, letHeldKeyGo ? TCSADRAIN : TCSAFLUSH, &T.saved);
    Armed = 0;
    T.closing = false;
    T.open = false;
    T.kittyPushed = false;
    T.focusReports = false;
    T.alternateScroll = false;
    T.handler = nullptr;
    ScanInstalled = 0;
    // What came in meanwhile still meets our handlers, which now leave the
    // terminal alone, rather than the defaults: a SIGINT here stays a break.
    ReleaseSignals(&previous);
    RemoveHandlers();
}

}  // namespace

void HostClose() {
    CloseTerminal(false);
}

void HostExit(int code) {
    RemovePendingFiles();
    // Still open here only on the normal end: the other ways out close the
    // terminal before they write their message.
    CloseTerminal(code == 0);
    // A normal process end, not _exit: with the sanitizers built in, the
    // leak check runs at this point, and the program holds nothing that
    // needs more than its own static teardown.
    std::exit(code);
}

void HostWriteStandardOutput(const char* text, int length) {
    if (text != nullptr && length > 0) WriteAll(1, text, static_cast<std::size_t>(length));
}

void HostWriteStandardError(const char* text, int length) {
    if (text != nullptr && length > 0) WriteAll(2, text, static_cast<std::size_t>(length));
}

void HostWriteUserTerminal(const char* text, int length) {
    if (text == nullptr || length <= 0) return;
    if (T.fd < 0) T.fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    WriteAll(T.fd >= 0 ? T.fd : 2, text, static_cast<std::size_t>(length));
}

// ---- The screen -------------------------------------------------------------------------

void HostPresent() {
    PresentNow();
}

void HostNoteScroll(int top, int bottom, ScrollDirection direction) {
    T.changedSincePresent = true;
    if (top < 1 || bottom > ScreenRows || top >= bottom) return;
    bool up = direction == ScrollDirection::Up;
    if (T.scrollCount > 0) {
        TermScroll& last = T.scrolls[T.scrollCount - 1];
        if (last.top == top && last.bottom == bottom && last.up == up) {
            ++last.lines;
            return;
        }
    }
    if (T.scrollCount >= MaxTermScrolls) {
        T.scrollsLost = true;
        return;
    }
    T.scrolls[T.scrollCount++] = TermScroll{top, bottom, up, 1};
}

void HostSetTitle(const char* utf8) {
    SetWindowTitle(utf8);
}

void HostSetCursorShape(std::uint8_t first, std::uint8_t last) {
    T.cursorFirst = first;
    T.cursorLast = last;
}

void HostSetCursorPosition(int column, int row) {
    T.cursorColumn = column;
    T.cursorRow = row;
}

// ---- Console keys -------------------------------------------------------------------------

bool HostReadKey(HostKey* key) {
    if (!T.open) HostOpen();
    for (;;) {
        TakeInWaiting();
        if (BreakFlag) return false;
        if (T.keyCount > 0) {
            *key = T.keys[T.keyStart];
            T.keyStart = (T.keyStart + 1) % KeyBufferSize;
            --T.keyCount;
            return true;
        }
        // Also what an answer taken in just now changed is drawn before sleeping.
        PresentNow();
        WaitForActivity(WakeDeadline());
        if (BreakFlag) return false;
    }
}

void HostDiscardKeys() {
    TakeInWaiting();
    T.keyStart = 0;
    T.keyCount = 0;
}

bool HostBreakPending() {
    if (!BreakFlag && T.open && T.handler == nullptr) {
        Instant now = Now();
        if (now - T.lastBreakPoll >= BreakPollInterval) {
            T.lastBreakPoll = now;
            TakeInWaiting();
        }
    }
    return BreakFlag != 0;
}

void HostClearBreak() {
    BreakFlag = 0;
}

// ---- Key events -----------------------------------------------------------------------------

void HostInstallScanHandler(HostScanHandler handler) {
    if (handler == nullptr) {
        HostRemoveScanHandler();
        return;
    }
    if (!T.open) HostOpen();
    TakeInWaiting();  // what was typed before belongs to the console
    T.handler = handler;
    ScanInstalled = 1;
    ResetKeyEvents(T.events, T.kitty);
    std::string s;
    sigset_t previous;
    HoldSignals(&previous);
    if (T.kitty && !T.kittyPushed) {
        T.kittyPushed = true;
        s += PushKeyboardFlags;
    }
    if (!T.focusReports) {
        T.focusReports = true;
        s += "\x1b[?1004h";
    }
    RebuildSignalTexts();
    WriteTerminal(s);
    ReleaseSignals(&previous);
}

void HostRemoveScanHandler() {
    if (T.handler == nullptr) return;
    TakeInWaiting();  // keys of the viewer's time end with it
    std::string s;
    sigset_t previous;
    HoldSignals(&previous);
    if (T.kittyPushed) s += PopKeyboardFlags;
    if (T.focusReports) s += "\x1b[?1004l";
    T.kittyPushed = false;
    T.focusReports = false;
    RebuildSignalTexts();
    WriteTerminal(s);
    ReleaseSignals(&previous);
    T.handler = nullptr;
    ScanInstalled = 0;
    ResetKeyEvents(T.events, T.kitty);
}

bool HostPumpKeyEvents(bool wait) {
    if (!T.open || T.handler == nullptr) return false;
    TakeInWaiting();
    ScanEvent e{};
    bool got = TakeKeyEvent(T.events, Now(), T.framesShown, &e);
    if (!got && wait) {
        PresentNow();
        while (!got && T.handler != nullptr) {
            WaitForActivity(WakeDeadline());
            PresentNow();
            got = TakeKeyEvent(T.events, Now(), T.framesShown, &e);
        }
    }
    if (!got) return false;
    HostScanHandler handler = T.handler;
    for (int i = 0; i < e.count; ++i) handler(e.bytes[i]);
    return true;
}

// ---- Display effects -------------------------------------------------------------------------

void HostReadDac(int index, std::uint8_t rgb[3]) {
    ReadDacEntry(T.dac.rgb, index, rgb);
}

void HostWriteDac(int index, const std::uint8_t rgb[3]) {
    if (WriteDacEntry(T.dac.rgb, index, rgb)) T.changedSincePresent = true;
}

void HostSetBlinking(bool blinking) {
    T.blinking = blinking;
    T.changedSincePresent = true;
}

void HostWaitRetrace() {
    if (!T.open) HostOpen();
    Instant now = Now();
    std::int64_t k = TickIndex(now);
    if (T.presentedTick == k && !T.changedSincePresent &&
        now < std::max(TickTime(k), T.presentedAt) + RetraceLength &&
        std::memcmp(CellMemory, T.presented, ScreenBytes) == 0) {
        return;
    }
    TakeInWaiting();
    SleepUntil(TickTime(k + 1));
    TakeInWaiting();
    PresentNow();
    T.presentedTick = TickIndex(Now());
    T.presentedAt = Now();
    ++T.framesShown;
    T.changedSincePresent = false;
    std::memcpy(T.presented, CellMemory, ScreenBytes);
}

// ---- Files handed over ------------------------------------------------------------------

// A terminal has no way to hand the program a file while it runs; files to
// look at are named on the command line instead.
bool HostTakeHandedFile(std::string*, std::string*) {
    return false;
}

void HostHandedFileDone(const char*) {}
