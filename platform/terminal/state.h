// The terminal host's state, kept in one place: what the program's side
// knows of the terminal, and what the signal handlers may touch.
//
// Private to platform/terminal/; the rest of the system sees only
// platform/host.h.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <string>

#include "platform/host.h"
#include "platform/terminal/logic/events.h"
#include "platform/terminal/logic/input.h"
#include "platform/terminal/logic/render.h"
#include "platform/terminal/logic/traits.h"

namespace terminal_host {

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

DacTable DefaultDac();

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
    TermTraits traits{};

    int columns = ScreenColumns;
    int rows = ScreenRows;
    bool noticeShown = false;

    TermShadow shadow{};
    TermInput input;
    // A lone ESC's time-out, longer where the terminal is slow to answer.
    Instant escapeTimeout = EscapeTimeout;
    Instant askedAt = 0;         // when the start-up questions went out
    Instant firstAnswerAt = -1;  // when the first answer to them came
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

extern TerminalState TerminalHost;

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

extern SignalTexts Texts[2];
extern volatile sig_atomic_t TextIndex;
extern volatile sig_atomic_t Armed;      // the terminal is in our hands
extern volatile sig_atomic_t Suspended;  // given back for a stop, to be taken again
extern volatile sig_atomic_t BreakFlag;
extern volatile sig_atomic_t ResizeFlag;
extern volatile sig_atomic_t RepaintFlag;
extern volatile sig_atomic_t ScanInstalled;
extern int SignalFd;
extern int WakeFd;
extern termios SignalSaved;
extern termios SignalRaw;

// ---- The handlers' own installation -------------------------------------------------

extern struct sigaction OldActions[64];
extern bool HandlersInstalled;

// A stack overflow raises SIGSEGV with no stack left to run a handler on.
extern char CrashStack[64 * 1024];
extern stack_t OldCrashStack;

}  // namespace terminal_host
