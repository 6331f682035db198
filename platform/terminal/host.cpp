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

#include "platform/dac.h"
#include "platform/host.h"
#include "platform/terminal/internal.h"
#include "platform/terminal/state.h"
#include "platform/terminal/terminfo.h"

using namespace terminal_host;

// ---- Lifetime ---------------------------------------------------------------------------

void HostOpen() {
    if (TerminalHost.open) return;
    if (TerminalHost.fd < 0) TerminalHost.fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (TerminalHost.fd < 0) FailWithoutTerminal();
    if (tcgetattr(TerminalHost.fd, &TerminalHost.saved) != 0) FailWithoutTerminal();
    if (TerminalHost.wakePipe[0] < 0 && pipe2(TerminalHost.wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        TerminalHost.wakePipe[0] = TerminalHost.wakePipe[1] = -1;
    }

    TerminalHost.raw = TerminalHost.saved;
    TerminalHost.raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR |
                                                       IGNCR | ICRNL | IXON | IXOFF);
    TerminalHost.raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    TerminalHost.raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    TerminalHost.raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    TerminalHost.raw.c_cflag |= CS8;
    TerminalHost.raw.c_cc[VMIN] = 1;
    TerminalHost.raw.c_cc[VTIME] = 0;

    sigset_t previous;
    HoldSignals(&previous);
    SignalFd = TerminalHost.fd;
    WakeFd = TerminalHost.wakePipe[1];
    SignalSaved = TerminalHost.saved;
    SignalRaw = TerminalHost.raw;
    TerminalHost.lost = false;
    TerminalHost.kittyPushed = false;
    TerminalHost.focusReports = false;
    TerminalHost.alternateScroll = false;
    TerminalHost.synchronized = false;
    TerminalHost.kitty = false;
    TerminalHost.attributesSeen = false;
    TermEntry entry;
    ReadTermEntry(getenv("TERM"), &entry);
    TerminalHost.traits = TraitsFromEntry(entry, getenv("COLORTERM"), getenv("TMUX"));
    RebuildSignalTexts();
    InstallHandlers();
    tcsetattr(TerminalHost.fd, TCSANOW, &TerminalHost.raw);
    Armed = 1;
    TerminalHost.open = true;
    WriteTerminal(EnterSequence());
    ReleaseSignals(&previous);

    ResetTermInput(TerminalHost.input);
    ResetKeyTrain(TerminalHost.train);
    // Inside tmux or GNU screen a held Esc's last ESC comes late (see
    // LateLastRepeatWithin); GNU screen's own hold is the shorter. Where the
    // multiplexer runs on another machine, only TERM tells of it.
    const char* term = getenv("TERM");
    const bool screenOrTmux = term != nullptr && (std::strncmp(term, "screen", 6) == 0 ||
                                                  std::strncmp(term, "tmux", 4) == 0);
    TerminalHost.train.lastRepeatHeldBack = 0;
    if (getenv("TMUX") != nullptr || (screenOrTmux && getenv("STY") == nullptr))
        TerminalHost.train.lastRepeatHeldBack = LateLastRepeatWithin;
    else if (getenv("STY") != nullptr)
        TerminalHost.train.lastRepeatHeldBack = ScreenLastRepeatWithin;
    AskStartUpQuestions();

    TerminalHost.epoch = Now();
    TerminalHost.presentedTick = -1;
    TerminalHost.changedSincePresent = true;
    TerminalHost.columns = 0;
    TerminalHost.rows = 0;
    RefreshSize();
    InvalidateTermShadow(TerminalHost.shadow);
}

namespace {

// Only the normal end waits for a key that may still be held (the Esc that
// left the menu): a run-time error or Ctrl-Break ends the program at once,
// as a reader who is told something went wrong expects. A held Ctrl-C
// meets the restored line modes and becomes a signal, not text.
void CloseTerminal(bool letHeldKeyGo) {
    if (!TerminalHost.open) return;
    sigset_t previous;
    HoldSignals(&previous);
    TerminalHost.closing = true;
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
    tcsetattr(TerminalHost.fd, letHeldKeyGo ? TCSADRAIN : TCSAFLUSH, &TerminalHost.saved);
    Armed = 0;
    TerminalHost.closing = false;
    TerminalHost.open = false;
    TerminalHost.kittyPushed = false;
    TerminalHost.focusReports = false;
    TerminalHost.alternateScroll = false;
    TerminalHost.handler = nullptr;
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
    HostRunCleanup();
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
    if (TerminalHost.fd < 0) TerminalHost.fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    WriteAll(TerminalHost.fd >= 0 ? TerminalHost.fd : 2, text, static_cast<std::size_t>(length));
}

// ---- The screen -------------------------------------------------------------------------

void HostPresent() {
    PresentNow();
}

void HostNoteScroll(int top, int bottom, ScrollDirection direction) {
    TerminalHost.changedSincePresent = true;
    if (top < 1 || bottom > ScreenRows || top >= bottom) return;
    bool up = direction == ScrollDirection::Up;
    if (TerminalHost.scrollCount > 0) {
        TermScroll& last = TerminalHost.scrolls[TerminalHost.scrollCount - 1];
        if (last.top == top && last.bottom == bottom && last.up == up) {
            ++last.lines;
            return;
        }
    }
    if (TerminalHost.scrollCount >= MaxTermScrolls) {
        TerminalHost.scrollsLost = true;
        return;
    }
    TerminalHost.scrolls[TerminalHost.scrollCount++] = TermScroll{top, bottom, up, 1};
}

void HostSetTitle(const char* utf8) {
    SetWindowTitle(utf8);
}

void HostSetCursorShape(std::uint8_t first, std::uint8_t last) {
    TerminalHost.cursorFirst = first;
    TerminalHost.cursorLast = last;
}

void HostSetCursorPosition(int column, int row) {
    TerminalHost.cursorColumn = column;
    TerminalHost.cursorRow = row;
}

// ---- Console keys -------------------------------------------------------------------------

bool HostReadKey(HostKey* key) {
    if (!TerminalHost.open) HostOpen();
    for (;;) {
        TakeInWaiting();
        if (BreakFlag) return false;
        if (TerminalHost.keyCount > 0) {
            *key = TerminalHost.keys[TerminalHost.keyStart];
            TerminalHost.keyStart = (TerminalHost.keyStart + 1) % KeyBufferSize;
            --TerminalHost.keyCount;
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
    TerminalHost.keyStart = 0;
    TerminalHost.keyCount = 0;
}

bool HostBreakPending() {
    if (!BreakFlag && TerminalHost.open && TerminalHost.handler == nullptr) {
        Instant now = Now();
        if (now - TerminalHost.lastBreakPoll >= BreakPollInterval) {
            TerminalHost.lastBreakPoll = now;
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
    if (!TerminalHost.open) HostOpen();
    TakeInWaiting();  // what was typed before belongs to the console
    TerminalHost.handler = handler;
    ScanInstalled = 1;
    ResetKeyEvents(TerminalHost.events, TerminalHost.kitty);
    std::string s;
    sigset_t previous;
    HoldSignals(&previous);
    if (TerminalHost.kitty && !TerminalHost.kittyPushed) {
        TerminalHost.kittyPushed = true;
        s += PushKeyboardFlags;
    }
    if (!TerminalHost.focusReports) {
        TerminalHost.focusReports = true;
        s += "\x1b[?1004h";
    }
    RebuildSignalTexts();
    WriteTerminal(s);
    ReleaseSignals(&previous);
}

void HostRemoveScanHandler() {
    if (TerminalHost.handler == nullptr) return;
    TakeInWaiting();  // keys of the viewer's time end with it
    std::string s;
    sigset_t previous;
    HoldSignals(&previous);
    if (TerminalHost.kittyPushed) s += PopKeyboardFlags;
    if (TerminalHost.focusReports) s += "\x1b[?1004l";
    TerminalHost.kittyPushed = false;
    TerminalHost.focusReports = false;
    RebuildSignalTexts();
    WriteTerminal(s);
    ReleaseSignals(&previous);
    TerminalHost.handler = nullptr;
    ScanInstalled = 0;
    ResetKeyEvents(TerminalHost.events, TerminalHost.kitty);
}

bool HostPumpKeyEvents(bool wait) {
    if (!TerminalHost.open || TerminalHost.handler == nullptr) return false;
    TakeInWaiting();
    TermKeyEvent e{};
    bool got = TakeKeyEvent(TerminalHost.events, Now(), TerminalHost.framesShown, &e);
    if (!got && wait) {
        PresentNow();
        while (!got && TerminalHost.handler != nullptr) {
            WaitForActivity(WakeDeadline());
            PresentNow();
            got = TakeKeyEvent(TerminalHost.events, Now(), TerminalHost.framesShown, &e);
        }
    }
    if (!got) return false;
    HostScanHandler handler = TerminalHost.handler;
    for (int i = 0; i < e.count; ++i) handler(e.bytes[i]);
    return true;
}

// ---- Display effects -------------------------------------------------------------------------

void HostReadDac(int index, std::uint8_t rgb[3]) {
    ReadDacEntry(TerminalHost.dac.rgb, index, rgb);
}

void HostWriteDac(int index, const std::uint8_t rgb[3]) {
    if (WriteDacEntry(TerminalHost.dac.rgb, index, rgb)) TerminalHost.changedSincePresent = true;
}

void HostSetBlinking(bool blinking) {
    TerminalHost.blinking = blinking;
    TerminalHost.changedSincePresent = true;
}

void HostWaitRetrace() {
    if (!TerminalHost.open) HostOpen();
    Instant now = Now();
    std::int64_t k = TickIndex(now);
    if (TerminalHost.presentedTick == k && !TerminalHost.changedSincePresent &&
        now < std::max(TickTime(k), TerminalHost.presentedAt) + RetraceLength &&
        std::memcmp(HostCells(), TerminalHost.presented, ScreenBytes) == 0) {
        return;
    }
    TakeInWaiting();
    SleepUntil(TickTime(k + 1));
    TakeInWaiting();
    PresentNow();
    TerminalHost.presentedTick = TickIndex(Now());
    TerminalHost.presentedAt = Now();
    ++TerminalHost.framesShown;
    TerminalHost.changedSincePresent = false;
    std::memcpy(TerminalHost.presented, HostCells(), ScreenBytes);
}

// ---- Files handed over ------------------------------------------------------------------

// A terminal has no way to hand the program a file while it runs; files to
// look at are named on the command line instead.
bool HostTakeHandedFile(std::string*, std::string*) {
    return false;
}

void HostHandedFileDone(const char*) {}
