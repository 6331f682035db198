// The window edition's host: the PC's colour text screen in an SDL window,
// with real key presses and releases.
//
// The frame is drawn by the pixel screen (platform/vga) and scaled here into
// the window's own surface, so what the window shows is exactly the frame,
// pixel for pixel, whatever renderer the system has. Whenever the program
// waits, the process sleeps on the window system's connection and a wake-up
// pipe of its own, and wakes only for an event, a Ctrl-C, the next retrace
// it waits for, or the blink.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dac.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/window/desktop.h"
#include "platform/vga/display.h"
#include "platform/window/logic.h"

namespace {

using Instant = std::int64_t;  // nanoseconds on the monotonic clock

// HostBreakPending looks at the events at most this often.
constexpr Instant BreakPollInterval = 10'000'000;
// The longest sleep in SDL's own event wait, used only where the window
// system's descriptor is not to be had: a Ctrl-C from the terminal that
// started us (SIGINT) is noticed within this time, since that wait goes on
// through signals.
constexpr Instant LongestWait = 250'000'000;

struct WindowState {
    bool open = false;
    SDL_Window* window = nullptr;
    bool fullScreen = false;
    bool fullScreenByHand = false;  // no window manager: the window covers the screen
    SDL_Rect windowed{};            // where it was before that
    bool exposed = true;            // the window's content was lost: show the frame again
    int eventDescriptor = -1;       // where the window system's events arrive, or -1

    KeyRouter keys{};
    Instant lastBreakPoll = 0;

    VgaDisplay display{};

    std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(VgaFrameBytes);
    std::vector<std::uint32_t> scaled;
    ShownFrame shown{};
};

WindowState W;
volatile sig_atomic_t InterruptFlag = 0;
// A pipe the SIGINT handler writes a byte into, so that a wait that watches
// it ends at once, however long it was to be.
int WakePipe[2] = {-1, -1};

void OnInterrupt(int) {
    InterruptFlag = 1;
    if (WakePipe[1] >= 0) {
        const int saved = errno;
        const char byte = 0;
        ssize_t ignored = write(WakePipe[1], &byte, 1);
        (void)ignored;  // full: a wake-up is on its way already
        errno = saved;
    }
}

// Ended from outside or by a fault: nothing half-written stays behind, and
// the signal then ends the process as it would have.
constexpr int FatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Installed with SA_RESETHAND, so the raise meets the default action.
void OnFatalSignal(int sig) {
    RemovePendingFiles();
    raise(sig);
}

void InstallSignalHandlers() {
    if (WakePipe[0] < 0 && pipe2(WakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        WakePipe[0] = WakePipe[1] = -1;
    }
    struct sigaction a {};
    a.sa_handler = OnInterrupt;
    sigemptyset(&a.sa_mask);
    a.sa_flags = SA_RESTART;
    sigaction(SIGINT, &a, nullptr);
    struct sigaction f {};
    f.sa_handler = OnFatalSignal;
    sigemptyset(&f.sa_mask);
    f.sa_flags = SA_RESETHAND;
    for (int sig : FatalSignals) sigaction(sig, &f, nullptr);
}

Instant Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Instant>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// ---- Showing the frame -------------------------------------------------------

void Show(const VgaScreen& s) {
    SDL_Surface* surface = SDL_GetWindowSurface(W.window);
    if (surface == nullptr) return;
    RenderVgaFrame(s, W.frame.data());
    const WindowBox box = FitFrameBox(surface->w, surface->h);
    const bool direct = surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0xFF0000 &&
                        surface->format->Gmask == 0x00FF00 && surface->format->Bmask == 0x0000FF;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    if (direct) {
        ScaleFrameIntoWindow(W.frame.data(), box, surface->w, surface->h,
                             static_cast<std::uint32_t*>(surface->pixels), surface->pitch / 4);
    } else {
        // Another pixel layout: scale to 0x00RRGGBB first, then convert.
        W.scaled.resize(static_cast<std::size_t>(surface->w) * surface->h);
        ScaleFrameIntoWindow(W.frame.data(), box, surface->w, surface->h, W.scaled.data(),
                             surface->w);
        SDL_ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_RGB888, W.scaled.data(),
                          surface->w * 4, surface->format->format, surface->pixels, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(W.window);
    RecordShownFrame(W.shown, s);
    W.exposed = false;
}

void PresentNow() {
    if (!W.open) return;
    const VgaScreen s = VgaScreenAt(W.display, CellMemory, Now());
    if (W.exposed || FrameDiffers(W.shown, s)) Show(s);
}

// When the blink next changes what is shown, or -1.
Instant NextBlinkChange(Instant now) {
    return NextVgaBlinkChange(W.display, CellMemory, now);
}

// ---- Events -------------------------------------------------------------------------

[[noreturn]] void CloseByWindow() {
    // As leaving from the main menu: nothing half-written stays behind.
    RemovePendingFiles();
    HostExit(0);
}

void ToggleFullScreen() {
    W.fullScreen = !W.fullScreen;
    W.exposed = true;
    if (W.fullScreen && !DesktopManagesFullScreen(W.window)) {
        SDL_Rect screen{};
        if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(W.window), &screen) != 0) {
            W.fullScreen = false;
            return;
        }
        SDL_GetWindowPosition(W.window, &W.windowed.x, &W.windowed.y);
        SDL_GetWindowSize(W.window, &W.windowed.w, &W.windowed.h);
        SDL_SetWindowBordered(W.window, SDL_FALSE);
        SDL_SetWindowPosition(W.window, screen.x, screen.y);
        SDL_SetWindowSize(W.window, screen.w, screen.h);
        W.fullScreenByHand = true;
        return;
    }
    if (!W.fullScreen && W.fullScreenByHand) {
        W.fullScreenByHand = false;
        SDL_SetWindowBordered(W.window, SDL_TRUE);
        SDL_SetWindowSize(W.window, W.windowed.w, W.windowed.h);
        SDL_SetWindowPosition(W.window, W.windowed.x, W.windowed.y);
        return;
    }
    SDL_SetWindowFullscreen(W.window, W.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void HandleEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            CloseByWindow();
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    CloseByWindow();
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    RouteFocusLost(W.keys);
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                    W.exposed = true;
                    break;
                default:
                    break;
            }
            break;
        case SDL_KEYDOWN: {
            const PcKey key = PcKeyFromUsbUsage(e.key.keysym.scancode);
            if (key == PcKeyNone) break;
            const SDL_Keymod mods = SDL_GetModState();
            if (WindowKeyDown(W.keys, key, e.key.repeat != 0, (mods & KMOD_CAPS) != 0,
                              (mods & KMOD_NUM) != 0) == WindowKeyAction::ToggleFullScreen) {
                ToggleFullScreen();
            }
            break;
        }
        case SDL_KEYUP: {
            const PcKey key = PcKeyFromUsbUsage(e.key.keysym.scancode);
            if (key != PcKeyNone) RouteKeyUp(W.keys, key);
            break;
        }
        default:
            break;
    }
}

void TakeInterrupt() {
    if (!InterruptFlag) return;
    InterruptFlag = 0;
    RouteBreak(W.keys);
}

// Takes every event that has arrived, without waiting.
void TakeInWaiting() {
    if (!W.open) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleEvent(e);
    TakeInterrupt();
}

// Sleeps until the window system has something for us (a key, an expose,
// a resize), a SIGINT arrives or the deadline passes (-1: none), watching
// the window system's descriptor and the wake-up pipe together; true when
// it could wait so. Nothing already taken in by SDL may be left waiting.
bool WaitOnDescriptors(Instant deadline) {
    if (W.eventDescriptor < 0 || WakePipe[0] < 0) return false;
    SDL_PumpEvents();
    if (!SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) && !InterruptFlag) {
        pollfd watched[2] = {{W.eventDescriptor, POLLIN, 0}, {WakePipe[0], POLLIN, 0}};
        timespec wait{};
        timespec* timeout = nullptr;
        if (deadline >= 0) {
            const Instant left = std::max<Instant>(deadline - Now(), 0);
            wait.tv_sec = static_cast<time_t>(left / 1'000'000'000);
            wait.tv_nsec = static_cast<long>(left % 1'000'000'000);
            timeout = &wait;
        }
        ppoll(watched, 2, timeout, nullptr);
    }
    char drained[64];
    while (read(WakePipe[0], drained, sizeof drained) > 0) {
    }
    return true;
}

// Sleeps in SDL's event wait until an event arrives or the deadline passes
// (-1: none, but never longer than LongestWait), then takes what came.
void WaitForActivity(Instant deadline) {
    if (WaitOnDescriptors(deadline)) {
        TakeInWaiting();
        return;
    }
    const Instant now = Now();
    Instant wait = deadline < 0 ? LongestWait : std::min(deadline - now, LongestWait);
    if (wait > 0) {
        // Whole milliseconds in the event wait, the rest in a plain sleep.
        const int ms = static_cast<int>(wait / 1'000'000);
        SDL_Event e;
        bool got = false;
        if (ms > 0) {
            got = SDL_WaitEventTimeout(&e, ms) != 0;
        }
        if (got) {
            HandleEvent(e);
        } else if (deadline >= 0 && Now() < deadline) {
            const Instant left = deadline - Now();
            if (left > 0 && left < 2'000'000) {
                timespec ts{0, static_cast<long>(left)};
                nanosleep(&ts, nullptr);
            }
        }
    }
    TakeInWaiting();
}

// Why no display could be used, from what the environment names; the names
// are shown without their control characters.
std::string NoDisplayReason() {
    auto shown = [](const char* name) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') return std::string(name) + " is not set";
        std::string text = std::string(name) + "=";
        for (const char* p = value; *p != '\0' && text.size() < 80; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            text.push_back(c < 0x20 || c == 0x7F ? '?' : *p);
        }
        return text + " cannot be opened";
    };
    return "none could be opened (" + shown("DISPLAY") + ", " + shown("WAYLAND_DISPLAY") + ")";
}

void SleepUntil(Instant deadline) {
    while (Now() < deadline) WaitForActivity(deadline);
}

}  // namespace

// ---- Lifetime ---------------------------------------------------------------------------

void HostOpen() {
    if (W.open) return;
    if (W.window != nullptr) {  // closed before, still there
        W.open = true;
        W.exposed = true;
        return;
    }
    // Ctrl-C in the terminal that started us is Ctrl-Break, not a quit.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window's own surface, written by us: no renderer, which could
    // recreate the window under us, and nothing between our pixels and
    // the screen.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Unless the user names a driver, only those that can show the window
    // are tried.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked == nullptr || *asked == '\0') {
        std::string available;
        for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i)
            available += std::string(i == 0 ? "" : ",") + SDL_GetVideoDriver(i);
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        const std::string drivers =
            VideoDriversToTry(available, wayland != nullptr && *wayland != '\0');
        if (drivers.empty()) {
            std::fprintf(stderr, "Tessavine needs a display for its window: %s\n",
                         NoDisplayReason().c_str());
            _exit(1);
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "Tessavine needs a display for its window: %s\n",
                     NoDisplayReason().c_str());
        _exit(1);
    }
    // Without a display SDL falls back to drivers that draw into memory: the
    // magazine would run at a menu nobody sees. Only asked for by name
    // (SDL_VIDEODRIVER) are they what the user wants.
    if (VideoDriverShowsNothing(SDL_GetCurrentVideoDriver(), asked)) {
        SDL_Quit();
        std::fprintf(stderr, "Tessavine needs a display for its window: %s\n",
                     NoDisplayReason().c_str());
        _exit(1);
    }
    SDL_Rect usable{};
    WindowBox first{-1, -1, WindowDefaultWidth, WindowDefaultHeight};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
        first = FirstWindowBox(WindowBox{usable.x, usable.y, usable.w, usable.h});
    W.window = SDL_CreateWindow("Tessavine #2", first.x < 0 ? SDL_WINDOWPOS_UNDEFINED : first.x,
                                first.y < 0 ? SDL_WINDOWPOS_UNDEFINED : first.y, first.width,
                                first.height, SDL_WINDOW_RESIZABLE);
    if (W.window == nullptr) {
        std::fprintf(stderr, "Tessavine could not open its window: %s\n", SDL_GetError());
        SDL_Quit();
        _exit(1);
    }
    SDL_SetWindowMinimumSize(W.window, WindowMinimumWidth, WindowMinimumHeight);
    // Keys are read as keys; no input method is wanted.
    SDL_StopTextInput();
    InstallSignalHandlers();
    W.eventDescriptor = DesktopEventDescriptor(W.window);

    ResetVgaDisplay(W.display);
    ResetKeyRouter(W.keys);
    W.open = true;
    W.exposed = true;
    W.shown.valid = false;
    OpenVgaDisplay(W.display, Now());
    TakeInWaiting();
}

void HostClose() {
    if (!W.open) return;
    // The window stays until the process ends, which follows every close:
    // the X server then takes it down with the connections. Destroying it
    // here could race the wake-up message SDL sends it on a connection of
    // its own, and an X error at that point ends the process with code 1.
    W.open = false;
    RouteKeysTo(W.keys, nullptr);
}

void HostExit(int code) {
    RemovePendingFiles();
    HostClose();
    // A normal process end, so that with the sanitizers built in the leak
    // check runs here.
    std::exit(code);
}

void HostWriteStandardOutput(const char* text, int length) {
    if (text == nullptr || length <= 0) return;
    while (length > 0) {
        const ssize_t n = write(1, text, static_cast<std::size_t>(length));
        if (n <= 0) return;
        text += n;
        length -= static_cast<int>(n);
    }
}

void HostWriteStandardError(const char* text, int length) {
    if (text == nullptr || length <= 0) return;
    while (length > 0) {
        const ssize_t n = write(2, text, static_cast<std::size_t>(length));
        if (n <= 0) return;
        text += n;
        length -= static_cast<int>(n);
    }
}

// The window has no terminal of its own; the one it was started from, if
// any, is standard error.
void HostWriteUserTerminal(const char* text, int length) {
    if (text == nullptr || length <= 0) return;
    ssize_t ignored = write(2, text, static_cast<std::size_t>(length));
    (void)ignored;
}

// ---- The screen -------------------------------------------------------------------------

void HostPresent() {
    TakeInWaiting();
    PresentNow();
}

void HostNoteScroll(int, int, ScrollDirection) {
    // The frame is drawn whole; the cells tell all.
    NoteVgaDrawn(W.display);
}

void HostSetTitle(const char* utf8) {
    // SDL takes UTF-8 and the window manager draws it as text; controls are
    // still kept out, as everywhere a title from outside goes.
    if (W.window != nullptr && utf8 != nullptr)
        SDL_SetWindowTitle(W.window, PrintableText(utf8).c_str());
}

void HostSetCursorShape(std::uint8_t first, std::uint8_t last) {
    SetVgaCursorShape(W.display, first, last);
}

void HostSetCursorPosition(int column, int row) {
    SetVgaCursorPosition(W.display, column, row);
}

// ---- Console keys -------------------------------------------------------------------------

bool HostReadKey(HostKey* key) {
    if (!W.open) HostOpen();
    for (;;) {
        TakeInWaiting();
        if (W.keys.breakPending) return false;
        if (TakeConsoleKey(W.keys, key)) return true;
        PresentNow();
        WaitForActivity(NextBlinkChange(Now()));
    }
}

void HostDiscardKeys() {
    TakeInWaiting();
    DiscardConsoleKeys(W.keys);
}

bool HostBreakPending() {
    if (!W.keys.breakPending && W.open && W.keys.handler == nullptr) {
        const Instant now = Now();
        if (now - W.lastBreakPoll >= BreakPollInterval) {
            W.lastBreakPoll = now;
            TakeInWaiting();
        }
    }
    return W.keys.breakPending;
}

void HostClearBreak() {
    W.keys.breakPending = false;
}

// ---- Key events -----------------------------------------------------------------------------

void HostInstallScanHandler(HostScanHandler handler) {
    if (handler == nullptr) {
        HostRemoveScanHandler();
        return;
    }
    if (!W.open) HostOpen();
    TakeInWaiting();  // what was typed before belongs to the console
    RouteKeysTo(W.keys, handler);
}

void HostRemoveScanHandler() {
    if (W.keys.handler == nullptr) return;
    TakeInWaiting();  // keys of the viewer's time end with it
    RouteKeysTo(W.keys, nullptr);
}

bool HostPumpKeyEvents(bool wait) {
    if (!W.open || W.keys.handler == nullptr) return false;
    TakeInWaiting();
    while (!PumpScanEvent(W.keys, W.display.retracesShown)) {
        if (!wait || W.keys.handler == nullptr) return false;
        if (ScanEventsWaiting(W.keys) > 0) {
            // Only a release waiting for its frame: let the frame pass.
            HostWaitRetrace();
        } else {
            PresentNow();
            WaitForActivity(NextBlinkChange(Now()));
        }
    }
    return true;
}

// ---- Display effects -------------------------------------------------------------------------

void HostReadDac(int index, std::uint8_t rgb[3]) {
    ReadVgaDac(W.display, index, rgb);
}

void HostWriteDac(int index, const std::uint8_t rgb[3]) {
    WriteVgaDac(W.display, index, rgb);
}

void HostSetBlinking(bool blinking) {
    SetVgaBlinking(W.display, blinking);
}

void HostWaitRetrace() {
    if (!W.open) HostOpen();
    const Instant now = Now();
    if (VgaRetraceUnderWay(W.display, CellMemory, now)) return;
    TakeInWaiting();
    SleepUntil(NextVgaRetrace(W.display, now));
    PresentNow();
    NoteVgaRetrace(W.display, CellMemory, Now());
}
