// The terminal edition's host: the user's terminal as the PC's colour text
// screen and keyboard.
//
// All terminal I/O goes through /dev/tty, so standard output stays free for
// the run-time error message. The process sleeps in poll() whenever the
// program waits, and wakes only for input, a signal, a made-up key release,
// an unfinished escape sequence or the blink.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/terminal/pure.h"

namespace {

// ---- Timing of the emulated display -----------------------------------------

// 28.322 MHz dot clock, 900 dots by 449 lines: 70.0866 frames a second.
constexpr double FramePeriod = 404100.0e9 / 28322000.0;  // nanoseconds
// The blink changes every 16 frames each way.
constexpr std::int64_t BlinkFrames = 16;
// How long a retrace counts as under way once its frame has been presented.
constexpr Instant RetraceLength = Milliseconds(1);
// A terminal whose answers take this long counts as a slow link.
constexpr Instant DetectionTime = Milliseconds(150);
// HostBreakPending looks at the input at most this often.
constexpr Instant BreakPollInterval = Milliseconds(10);

constexpr int KeyBufferSize = 64;

// The kitty protocol flags pushed for the viewer: disambiguate, report event
// types, all keys as escape codes.
constexpr const char* PushKeyboardFlags = "\x1b[>11u";
constexpr const char* PopKeyboardFlags = "\x1b[<u";

DacTable DefaultDac() {
    DacTable dac;
    SetDefaultDac(dac);
    return dac;
}

struct TerminalState {
    bool open = false;
    bool lost = false;  // the terminal hung up
    bool closing = false;
    int fd = -1;
    termios saved{};
    termios raw{};
    int wakePipe[2] = {-1, -1};

    // What the environment and the start-up questions found; answers are
    // not waited for, they change what is drawn whenever they come.
    bool synchronized = false;
    bool kitty = false;
    bool attributesSeen = false;
    TermTraits traits{ColourDepth::TrueColour, false, false};

    int columns = ScreenColumns;
    int rows = ScreenRows;
    bool noticeShown = false;

    TermShadow shadow{};
    TermInput input;
    // A lone ESC's time-out, longer where the terminal is slow to answer.
    Instant escapeTimeout = EscapeTimeout;
    Instant askedAt = 0;  // when the start-up questions went out
    KeyTrain train{};
    KeyEventSource events{};
    HostScanHandler handler = nullptr;
    bool kittyPushed = false;
    bool focusReports = false;
    // xterm's alternate scroll mode (the wheel as arrow keys on the
    // alternate screen): set by us, so to be reset on the way out.
    bool alternateScroll = false;

    HostKey keys[KeyBufferSize] = {};
    int keyStart = 0;
    int keyCount = 0;
    Instant lastBreakPoll = 0;

    DacTable dac = DefaultDac();
    bool blinking = true;
    std::uint8_t cursorFirst = 6;
    std::uint8_t cursorLast = 7;
    int cursorColumn = 1;
    int cursorRow = 1;

    TermScroll scrolls[MaxTermScrolls] = {};
    int scrollCount = 0;
    bool scrollsLost = false;

    Instant epoch = 0;
    std::int64_t presentedTick = -1;
    std::int64_t framesShown = 0;  // retrace frames presented
    Instant presentedAt = 0;
    bool changedSincePresent = true;
    std::uint8_t presented[ScreenBytes] = {};
    bool blinkOnScreen = false;

    std::string out;
};

TerminalState T;

// ---- What signal handlers may touch --------------------------------------------

// Texts for the handlers, rebuilt by the program whenever the terminal's
// state changes; two copies, so a handler never sees one half-written.
struct SignalTexts {
    char restore[192];
    int restoreLength;
    char resume[128];
    int resumeLength;
    // For a SIGCONT that no stop of ours came before: the terminal still has
    // our modes and our pushed keyboard flags, so only what a shell may have
    // changed meanwhile is set again, and nothing is pushed twice.
    char reassert[64];
    int reassertLength;
};

SignalTexts Texts[2];
volatile sig_atomic_t TextIndex = 0;
volatile sig_atomic_t Armed = 0;      // the terminal is in our hands
volatile sig_atomic_t Suspended = 0;  // given back for a stop, to be taken again
volatile sig_atomic_t BreakFlag = 0;
volatile sig_atomic_t ResizeFlag = 0;
volatile sig_atomic_t RepaintFlag = 0;
volatile sig_atomic_t ScanInstalled = 0;
int SignalFd = -1;
int WakeFd = -1;
termios SignalSaved{};
termios SignalRaw{};

constexpr int FatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Signals that arrive from outside at any moment. The crash signals are not
// among them: blocked, a fault would end the process without our handler.
constexpr int AsyncSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGWINCH, SIGTSTP, SIGCONT};
struct sigaction OldActions[64];
bool HandlersInstalled = false;

// A stack overflow raises SIGSEGV with no stack left to run a handler on.
alignas(16) char CrashStack[64 * 1024];
stack_t OldCrashStack{};

// Writes all of it, as a blocking write would, also where the descriptor was
// left non-blocking by whoever handed it to us; only write() and poll(), so
// the handlers can use it. False when the descriptor fails.
bool WriteAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

void Wake() {
    if (WakeFd >= 0) {
        char b = 1;
        ssize_t ignored = write(WakeFd, &b, 1);
        (void)ignored;
    }
}

void GiveBackInHandler() {
    if (!Armed) return;
    Armed = 0;
    const SignalTexts& t = Texts[TextIndex];
    WriteAll(SignalFd, t.restore, static_cast<std::size_t>(t.restoreLength));
    tcsetattr(SignalFd, TCSANOW, &SignalSaved);
}

void OnFatalSignal(int sig) {
    int saved = errno;
    // Half-written files first: a second signal may end us at any moment.
    RemovePendingFiles();
    GiveBackInHandler();
    // A stopped process that is killed gets SIGCONT as well: it must not
    // take the terminal again on its way out.
    Suspended = 0;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    errno = saved;
}

void OnInterrupt(int) {
    int saved = errno;
    if (!ScanInstalled) BreakFlag = 1;
    Wake();
    errno = saved;
}

void OnResize(int) {
    int saved = errno;
    ResizeFlag = 1;
    Wake();
    errno = saved;
}

void OnStop(int) {
    int saved = errno;
    if (Armed) {
        GiveBackInHandler();
        Suspended = 1;
    }
    raise(SIGSTOP);
    errno = saved;
}

void OnContinue(int) {
    int saved = errno;
    if (Suspended) {
        // Our own stop gave the terminal back: take all of it again.
        tcsetattr(SignalFd, TCSANOW, &SignalRaw);
        const SignalTexts& t = Texts[TextIndex];
        WriteAll(SignalFd, t.resume, static_cast<std::size_t>(t.resumeLength));
        Suspended = 0;
        Armed = 1;
        RepaintFlag = 1;
        Wake();
    } else if (Armed) {
        // A kill -CONT, or a SIGSTOP we could not see: the terminal was
        // never given back, so nothing is pushed again; a shell that had it
        // meanwhile may have put back its line modes and drawn over us.
        tcsetattr(SignalFd, TCSANOW, &SignalRaw);
        const SignalTexts& t = Texts[TextIndex];
        WriteAll(SignalFd, t.reassert, static_cast<std::size_t>(t.reassertLength));
        RepaintFlag = 1;
        Wake();
    }
    errno = saved;
}

void Append(char* buffer, int* length, int capacity, const char* text) {
    int n = static_cast<int>(std::strlen(text));
    if (*length + n > capacity) return;
    std::memcpy(buffer + *length, text, static_cast<std::size_t>(n));
    *length += n;
}

// The window title while the magazine runs; the terminal's own is saved on
// its title stack and popped on every way out.
constexpr const char* PushTitle = "\x1b[22;0t\x1b]0;Tessavine #2\x1b\\";
constexpr const char* PopTitle = "\x1b[23;0t";

// What gives the terminal back, in order: synchronized output ended, the
// keyboard flags popped, focus reports off, margins, pen, autowrap and
// cursor back, the title, the main screen.
std::string RestoreSequence() {
    std::string s;
    if (T.synchronized) s += "\x1b[?2026l";
    if (T.kittyPushed) s += PopKeyboardFlags;
    if (T.focusReports) s += "\x1b[?1004l";
    if (T.alternateScroll) s += "\x1b[?1007l";
    s += "\x1b[r\x1b[0m\x1b[?7h\x1b[?25h";
    if (T.traits.titleStack) s += PopTitle;
    s += "\x1b[?1049l";
    return s;
}

// The modes that are set, not stacked: setting them twice does no harm.
std::string ModeSequence() {
    std::string s = "\x1b[?7l";
    if (T.focusReports) s += "\x1b[?1004h";
    if (T.alternateScroll) s += "\x1b[?1007h";
    return s;
}

std::string EnterSequence() {
    std::string s = "\x1b[?1049h\x1b[?7l\x1b[?25l";
    if (T.traits.titleStack) s += PushTitle;
    if (T.kittyPushed) s += PushKeyboardFlags;
    if (T.focusReports) s += "\x1b[?1004h";
    if (T.alternateScroll) s += "\x1b[?1007h";
    return s;
}

void RebuildSignalTexts() {
    int next = 1 - TextIndex;
    SignalTexts& t = Texts[next];
    // CAN first: a frame cut off by the signal may have left a sequence open.
    t.restoreLength = 0;
    Append(t.restore, &t.restoreLength, sizeof t.restore, "\x18");
    Append(t.restore, &t.restoreLength, sizeof t.restore, RestoreSequence().c_str());
    t.resumeLength = 0;
    Append(t.resume, &t.resumeLength, sizeof t.resume, "\x18");
    Append(t.resume, &t.resumeLength, sizeof t.resume, EnterSequence().c_str());
    t.reassertLength = 0;
    Append(t.reassert, &t.reassertLength, sizeof t.reassert, ModeSequence().c_str());
    std::atomic_signal_fence(std::memory_order_seq_cst);
    TextIndex = next;
}

// While the terminal's modes and the handlers' texts change together, a
// handler must see both before or both after: a terminating signal in
// between would give back a terminal that does not match its texts.
void HoldSignals(sigset_t* previous) {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : AsyncSignals) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, previous);
}

void ReleaseSignals(const sigset_t* previous) {
    sigprocmask(SIG_SETMASK, previous, nullptr);
}

void InstallHandlers() {
    if (HandlersInstalled) return;
    stack_t crash{};
    crash.ss_sp = CrashStack;
    crash.ss_size = sizeof CrashStack;
    sigaltstack(&crash, &OldCrashStack);
    auto install = [](int sig, void (*handler)(int)) {
        struct sigaction a {};
        a.sa_handler = handler;
        // One handler never runs inside another: each sees Armed and
        // Suspended as the last one left them.
        sigemptyset(&a.sa_mask);
        for (int s : AsyncSignals) sigaddset(&a.sa_mask, s);
        a.sa_flags = SA_RESTART | SA_ONSTACK;
        sigaction(sig, &a, &OldActions[sig]);
    };
    for (int sig : FatalSignals) install(sig, OnFatalSignal);
    install(SIGINT, OnInterrupt);
    install(SIGWINCH, OnResize);
    install(SIGTSTP, OnStop);
    install(SIGCONT, OnContinue);
    // A closed standard output must not end the program before it sets its
    // exit code.
    install(SIGPIPE, SIG_IGN);
    HandlersInstalled = true;
}

void RemoveHandlers() {
    if (!HandlersInstalled) return;
    for (int sig : FatalSignals) sigaction(sig, &OldActions[sig], nullptr);
    // SIGPIPE stays ignored: the run-time error message is written after
    // the terminal has been given back.
    for (int sig : {SIGINT, SIGWINCH, SIGTSTP, SIGCONT}) sigaction(sig, &OldActions[sig], nullptr);
    sigaltstack(&OldCrashStack, nullptr);
    HandlersInstalled = false;
}

// ---- Time -------------------------------------------------------------------------

Instant Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Instant>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

Instant TickTime(std::int64_t k) {
    return T.epoch + static_cast<Instant>(std::llround(static_cast<double>(k) * FramePeriod));
}

std::int64_t TickIndex(Instant t) {
    auto k = static_cast<std::int64_t>(std::floor(static_cast<double>(t - T.epoch) / FramePeriod));
    while (TickTime(k + 1) <= t) ++k;
    while (k > 0 && TickTime(k) > t) --k;
    return k;
}

bool BlinkHidden(Instant t) {
    return ((TickIndex(t) / BlinkFrames) & 1) != 0;
}

Instant NextBlinkChange(Instant t) {
    std::int64_t phase = TickIndex(t) / BlinkFrames;
    return TickTime((phase + 1) * BlinkFrames);
}

void SleepUntil(Instant t) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(t / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(t % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// ---- Output -------------------------------------------------------------------------

[[noreturn]] void TerminalLost();

void WriteTerminal(const char* data, std::size_t length) {
    if (T.fd < 0 || T.lost) return;
    if (WriteAll(T.fd, data, length)) return;
    // While closing, a dead terminal only means there is nothing to restore;
    // the program still ends with its own message and code.
    if (T.closing) {
        T.lost = true;
        return;
    }
    TerminalLost();
}

void WriteTerminal(const std::string& s) {
    WriteTerminal(s.data(), s.size());
}

// ---- Size and presenting --------------------------------------------------------------

void RefreshSize() {
    winsize ws{};
    int columns = ScreenColumns;
    int rows = ScreenRows;
    if (ioctl(T.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        columns = ws.ws_col;
        rows = ws.ws_row;
    }
    if (columns != T.columns || rows != T.rows) {
        T.columns = columns;
        T.rows = rows;
        InvalidateTermShadow(T.shadow);
        T.noticeShown = false;
    }
}

void ServiceSignals() {
    if (RepaintFlag) {
        RepaintFlag = 0;
        InvalidateTermShadow(T.shadow);
        T.noticeShown = false;
        RefreshSize();
        // Keys let go while the terminal was given back never said so.
        if (T.handler != nullptr) ReleaseAllKeyEvents(T.events);
    }
    if (ResizeFlag) {
        ResizeFlag = 0;
        RefreshSize();
    }
}

bool TooSmall() {
    return T.columns < ScreenColumns || T.rows < ScreenRows;
}

void PresentNow() {
    if (!T.open) return;
    ServiceSignals();
    T.out.clear();
    if (TooSmall()) {
        T.scrollCount = 0;
        if (T.noticeShown) return;
        RenderSizeNotice(T.shadow, T.columns, T.rows, T.out);
        T.noticeShown = true;
        WriteTerminal(T.out);
        return;
    }
    Instant now = Now();
    TermFrame f{};
    f.cells = CellMemory;
    f.dac = &T.dac;
    f.blinking = T.blinking;
    f.blinkHidden = BlinkHidden(now);
    f.scrolls = T.scrolls;
    f.scrollCount = T.scrollsLost ? 0 : T.scrollCount;
    f.cursorVisible = (T.cursorFirst & 0x20) == 0;
    f.cursorColumn = T.cursorColumn;
    f.cursorRow = T.cursorRow;
    f.synchronized = T.synchronized;
    f.terminalColumns = T.columns;
    f.terminalRows = T.rows;
    f.depth = T.traits.depth;
    f.bce = T.traits.bce;
    RenderTermFrame(T.shadow, f, T.out);
    T.scrollCount = 0;
    T.scrollsLost = false;
    T.blinkOnScreen = FrameHasVisibleBlink(CellMemory, T.blinking);
    if (!T.out.empty()) WriteTerminal(T.out);
}

// ---- Input -----------------------------------------------------------------------------

void PushConsoleKey(const HostKey& key) {
    if (T.keyCount >= KeyBufferSize) return;  // a full buffer drops the key, as a PC's does
    T.keys[(T.keyStart + T.keyCount) % KeyBufferSize] = key;
    ++T.keyCount;
}

bool TooSmall();

// A key as its train decided it goes to the viewer's key events while they
// are installed, else to the console. Behind the size notice the magazine is
// not shown, so no key may act on it: presses are dropped (releases still
// reach the key events, so nothing stays down).
void RouteKey(const TrainedKey& k) {
    const bool release = k.token.action == KeyAction::Release;
    if (TooSmall() && !release) return;
    if (T.handler != nullptr) {
        KeyEventsFromKey(T.events, k);
        return;
    }
    HostKey key{};
    if (!ConsoleKeyFor(k.token, &key)) return;
    key.repeat = k.repeat;
    PushConsoleKey(key);
}

// Ends the program as Ctrl-Break at a key wait does (HostExit removes the
// pending files).
[[noreturn]] void EndWithBreak() {
    HostClose();
    static constexpr char Notice[] = "^C\r\n";
    HostWriteUserTerminal(Notice, static_cast<int>(sizeof Notice - 1));
    HostExit(255);
}

void HandleToken(const TermToken& t, Instant now) {
    switch (t.kind) {
        case TermTokenKind::KittyFlagsReply:
            T.kitty = true;
            return;
        case TermTokenKind::ModeReply:
            if (t.value == 1007 && (t.state == 1 || t.state == 3) && T.alternateScroll) {
                // It was on before we set it: the way out leaves it on.
                T.alternateScroll = false;
                RebuildSignalTexts();
            }
            if (t.value == 2026 && (t.state == 1 || t.state == 2) && !T.synchronized) {
                // Also when the answer comes late: a frame cut off by a
                // signal must still be ended.
                T.synchronized = true;
                RebuildSignalTexts();
            }
            return;
        case TermTokenKind::DeviceAttributesReply:
            // How long the answer took tells a slow link from a local terminal.
            if (!T.attributesSeen) T.escapeTimeout = EscapeTimeoutFor(now - T.askedAt);
            T.attributesSeen = true;
            return;
        case TermTokenKind::StatusReply:
            // The colour set before the question came back as 24 bits: the
            // next frame is drawn afresh in them.
            if (t.value == 1 && T.traits.depth != ColourDepth::TrueColour) {
                T.traits.depth = ColourDepth::TrueColour;
                T.changedSincePresent = true;
            }
            return;
        case TermTokenKind::FocusIn:
            return;
        case TermTokenKind::FocusOut:
            if (T.handler != nullptr) ReleaseAllKeyEvents(T.events);
            return;
        case TermTokenKind::Key:
            break;
    }
    if (IsBreakToken(t)) {
        if (T.handler == nullptr) {
            // Followed like any key, so that its autorepeat is let go of
            // before the shell gets the terminal.
            TrainedKey ignored[2];
            KeyTrainFromToken(T.train, t, false, now, ignored);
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
    const bool reported = T.kittyPushed && !t.plain;
    const int n = KeyTrainFromToken(T.train, t, reported, now, keys);
    for (int i = 0; i < n; ++i) RouteKey(keys[i]);
}

void ProcessInput(Instant now) {
    TermToken t;
    while (NextTermToken(T.input, now, T.escapeTimeout, &t)) HandleToken(t, now);
    TrainedKey settled[1];
    if (AdvanceKeyTrain(T.train, now, settled) > 0) RouteKey(settled[0]);
    if (T.handler != nullptr) AdvanceKeyEvents(T.events, now);
}

void DrainWakePipe() {
    char buffer[64];
    while (read(T.wakePipe[0], buffer, sizeof buffer) > 0) {
    }
}

// Reads what the terminal has sent; false once it has hung up.
bool ReadTerminal() {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(T.fd, buffer, sizeof buffer);
        if (n > 0) {
            FeedTermInput(T.input, buffer, static_cast<std::size_t>(n), Now());
            if (n < static_cast<ssize_t>(sizeof buffer)) return true;
            pollfd p{T.fd, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) return true;
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        return false;
    }
}

// Sleeps until input, a signal or the deadline (-1: none; one already past:
// no sleep), and takes in whatever woke it.
void WaitForActivity(Instant deadline) {
    pollfd p[2] = {{T.fd, POLLIN, 0}, {T.wakePipe[0], POLLIN, 0}};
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
    if (T.open) WaitForActivity(0);
}

Instant Earliest(Instant a, Instant b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

Instant WakeDeadline() {
    Instant now = Now();
    Instant d = TermInputDeadline(T.input, T.escapeTimeout);
    d = Earliest(d, KeyTrainDeadline(T.train));
    if (T.handler != nullptr) d = Earliest(d, KeyEventsDeadline(T.events));
    if (T.blinkOnScreen && !TooSmall()) d = Earliest(d, NextBlinkChange(now));
    return d;
}

// The user's terminal went away: there is nobody left to show anything to,
// so the program ends as a hangup ends it.
void TerminalLost() {
    T.lost = true;
    RemovePendingFiles();
    HostClose();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGHUP, &dfl, nullptr);
    // Lost while the signals were held for a change of modes.
    sigset_t hangup;
    sigemptyset(&hangup);
    sigaddset(&hangup, SIGHUP);
    sigprocmask(SIG_UNBLOCK, &hangup, nullptr);
    raise(SIGHUP);
    _exit(129);
}

// What the environment tells is taken at once; the questions go out before
// the first frame, whose clear wipes whatever a terminal that does not know
// them may have shown, and their answers are taken whenever they arrive.
void Detect() {
    std::string questions = "\x1b[?2026$p\x1b[?1007$p\x1b[?u";
    // A terminal that keeps 24 bits tells them back when asked for the
    // colour just set; one that does not, tells the palette entry it chose.
    if (T.traits.depth != ColourDepth::TrueColour)
        questions += "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
    questions += "\x1b[c";
    T.askedAt = Now();
    WriteTerminal(questions);
    // Until the attributes come back (they are answered last), the link is
    // taken to be as slow as one that does not answer in good time.
    T.escapeTimeout = EscapeTimeoutFor(DetectionTime);
    // The wheel scrolls the viewer and the reader as arrow keys. Asked
    // before it is set, the terminal tells whether it was on already; if
    // so, it stays on after us (see the mode's answer).
    sigset_t previous;
    HoldSignals(&previous);
    T.alternateScroll = true;
    RebuildSignalTexts();
    WriteTerminal(std::string("\x1b[?1007h"));
    ReleaseSignals(&previous);
}

// A key that ended the program (Esc in the menu, Enter on Exit, Ctrl-C)
// may still be held: its autorepeat is not for the shell that gets the
// terminal next. The screen is the user's again already; the input stays
// ours, unechoed, until the key's train has ended (or this long at most).
constexpr Instant HeldKeyWaitLongest = Milliseconds(3000);

void LetHeldKeyGo() {
    if (T.lost || T.fd < 0) return;
    const Instant limit = Now() + HeldKeyWaitLongest;
    for (;;) {
        const Instant now = Now();
        TermToken t;
        TrainedKey keys[2];
        while (NextTermToken(T.input, now, T.escapeTimeout, &t)) {
            KeyTrainFromToken(T.train, t, false, now, keys);
        }
        AdvanceKeyTrain(T.train, now, keys);
        const Instant trainEnds = KeyTrainEndsAt(T.train);
        if (trainEnds <= now || now >= limit) return;
        Instant until = Earliest(trainEnds, TermInputDeadline(T.input, T.escapeTimeout));
        until = std::min(until, limit);
        pollfd p{T.fd, POLLIN, 0};
        const int ms = static_cast<int>(std::max<Instant>(until - now, 0) / 1'000'000) + 1;
        const int ready = poll(&p, 1, ms);
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        if ((p.revents & POLLIN) == 0) return;  // hung up
        char buffer[4096];
        const ssize_t n = read(T.fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
        FeedTermInput(T.input, buffer, static_cast<std::size_t>(n), Now());
    }
}

void FailWithoutTerminal() {
    static const char message[] = "Tessavine needs a terminal to run in.\n";
    WriteAll(2, message, sizeof message - 1);
    _exit(1);
}

}  // namespace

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
    T.traits = TraitsFromEnvironment(getenv("TERM"), getenv("COLORTERM"), getenv("TMUX"));
    RebuildSignalTexts();
    InstallHandlers();
    tcsetattr(T.fd, TCSANOW, &T.raw);
    Armed = 1;
    T.open = true;
    WriteTerminal(EnterSequence());
    ReleaseSignals(&previous);

    ResetTermInput(T.input);
    ResetKeyTrain(T.train);
    T.escapeTimeout = EscapeTimeout;
    Detect();

    T.epoch = Now();
    T.presentedTick = -1;
    T.changedSincePresent = true;
    T.columns = 0;
    T.rows = 0;
    RefreshSize();
    InvalidateTermShadow(T.shadow);
}

void HostClose() {
    if (!T.open) return;
    sigset_t previous;
    HoldSignals(&previous);
    T.closing = true;
    WriteTerminal(RestoreSequence());
    LetHeldKeyGo();
    // Answers still on their way and keys typed for the viewer are not for
    // the shell.
    tcsetattr(T.fd, TCSAFLUSH, &T.saved);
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

void HostExit(int code) {
    RemovePendingFiles();
    HostClose();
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
    PresentNow();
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
    if (index < 0 || index >= 64) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    std::memcpy(rgb, T.dac.rgb[index], 3);
}

void HostWriteDac(int index, const std::uint8_t rgb[3]) {
    if (index < 0 || index >= 64) return;
    for (int i = 0; i < 3; ++i) T.dac.rgb[index][i] = rgb[i] & 0x3F;
    T.changedSincePresent = true;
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
