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
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/printable.h"
#include "platform/vga/pixelhost.h"
#include "platform/window/desktop.h"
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

// What the window edition keeps beside the pixel hosts' display and keys.
struct WindowState {
    SDL_Window* window = nullptr;
    bool fullScreen = false;
    bool fullScreenByHand = false;  // no window manager: the window covers the screen
    SDL_Rect windowed{};            // where it was before that
    bool exposed = true;            // the window's content was lost: show the frame again
    int eventDescriptor = -1;       // where the window system's events arrive, or -1

    Instant lastBreakPoll = 0;

    std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(VgaFrameBytes);
    std::vector<std::uint32_t> scaled;
    ShownFrame shown{};
};

WindowState WindowHost;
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
    HostRunCleanup();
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
    SDL_Surface* surface = SDL_GetWindowSurface(WindowHost.window);
    if (surface == nullptr) return;
    RenderVgaFrame(s, WindowHost.frame.data());
    const WindowBox box = FitFrameBox(surface->w, surface->h);
    const bool direct = surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0xFF0000 &&
                        surface->format->Gmask == 0x00FF00 && surface->format->Bmask == 0x0000FF;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    if (direct) {
        ScaleFrameIntoWindow(WindowHost.frame.data(), box, surface->w, surface->h,
                             static_cast<std::uint32_t*>(surface->pixels), surface->pitch / 4);
    } else {
        // Another pixel layout: scale to 0x00RRGGBB first, then convert.
        WindowHost.scaled.resize(static_cast<std::size_t>(surface->w) * surface->h);
        ScaleFrameIntoWindow(WindowHost.frame.data(), box, surface->w, surface->h,
                             WindowHost.scaled.data(), surface->w);
        SDL_ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_RGB888, WindowHost.scaled.data(),
                          surface->w * 4, surface->format->format, surface->pixels, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(WindowHost.window);
    RecordShownFrame(WindowHost.shown, s);
    WindowHost.exposed = false;
}

void PresentNow() {
    if (!PixelHost.open) return;
    const VgaScreen s = VgaScreenAt(PixelHost.display, HostCells(), Now());
    if (WindowHost.exposed || FrameDiffers(WindowHost.shown, s)) Show(s);
}

// ---- Events -------------------------------------------------------------------------

[[noreturn]] void CloseByWindow() {
    // As leaving from the main menu: nothing half-written stays behind.
    HostRunCleanup();
    HostExit(0);
}

void ToggleFullScreen() {
    WindowHost.fullScreen = !WindowHost.fullScreen;
    WindowHost.exposed = true;
    if (WindowHost.fullScreen && !DesktopManagesFullScreen(WindowHost.window)) {
        SDL_Rect screen{};
        if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(WindowHost.window), &screen) != 0) {
            WindowHost.fullScreen = false;
            return;
        }
        SDL_GetWindowPosition(WindowHost.window, &WindowHost.windowed.x, &WindowHost.windowed.y);
        SDL_GetWindowSize(WindowHost.window, &WindowHost.windowed.w, &WindowHost.windowed.h);
        SDL_SetWindowBordered(WindowHost.window, SDL_FALSE);
        SDL_SetWindowPosition(WindowHost.window, screen.x, screen.y);
        SDL_SetWindowSize(WindowHost.window, screen.w, screen.h);
        WindowHost.fullScreenByHand = true;
        return;
    }
    if (!WindowHost.fullScreen && WindowHost.fullScreenByHand) {
        WindowHost.fullScreenByHand = false;
        SDL_SetWindowBordered(WindowHost.window, SDL_TRUE);
        SDL_SetWindowSize(WindowHost.window, WindowHost.windowed.w, WindowHost.windowed.h);
        SDL_SetWindowPosition(WindowHost.window, WindowHost.windowed.x, WindowHost.windowed.y);
        return;
    }
    SDL_SetWindowFullscreen(WindowHost.window,
                            WindowHost.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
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
                    RouteFocusLost(PixelHost.keys);
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                    WindowHost.exposed = true;
                    break;
                default:
                    break;
            }
            break;
        case SDL_KEYDOWN: {
            const PcKey key = PcKeyFromUsbUsage(e.key.keysym.scancode);
            if (key == PcKeyNone) break;
            const SDL_Keymod mods = SDL_GetModState();
            if (WindowKeyDown(PixelHost.keys, key, e.key.repeat != 0, (mods & KMOD_CAPS) != 0,
                              (mods & KMOD_NUM) != 0) == WindowKeyAction::ToggleFullScreen) {
                ToggleFullScreen();
            }
            break;
        }
        case SDL_KEYUP: {
            const PcKey key = PcKeyFromUsbUsage(e.key.keysym.scancode);
            if (key != PcKeyNone) RouteKeyUp(PixelHost.keys, key);
            break;
        }
        default:
            break;
    }
}

void TakeInterrupt() {
    if (!InterruptFlag) return;
    InterruptFlag = 0;
    RouteBreak(PixelHost.keys);
}

// Takes every event that has arrived, without waiting.
void TakeInWaiting() {
    if (!PixelHost.open) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleEvent(e);
    TakeInterrupt();
}

// Sleeps until the window system has something for us (a key, an expose,
// a resize), a SIGINT arrives or the deadline passes (-1: none), watching
// the window system's descriptor and the wake-up pipe together; true when
// it could wait so. Nothing already taken in by SDL may be left waiting.
bool WaitOnDescriptors(Instant deadline) {
    if (WindowHost.eventDescriptor < 0 || WakePipe[0] < 0) return false;
    SDL_PumpEvents();
    if (!SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) && !InterruptFlag) {
        pollfd watched[2] = {{WindowHost.eventDescriptor, POLLIN, 0}, {WakePipe[0], POLLIN, 0}};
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

// ---- What the shared part of the seam asks of us -----------------------------------------

VgaInstant PixelHostNow() {
    return Now();
}

void PixelHostTakeInput() {
    TakeInWaiting();
}

void PixelHostPresent() {
    PresentNow();
}

void PixelHostSleep(VgaInstant until, bool wakeOnInput) {
    if (wakeOnInput) {
        WaitForActivity(until);
    } else {
        SleepUntil(until);
    }
}

// ---- Lifetime ---------------------------------------------------------------------------

void HostOpen() {
    if (PixelHost.open) return;
    if (WindowHost.window != nullptr) {  // closed before, still there
        PixelHost.open = true;
        WindowHost.exposed = true;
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
    WindowHost.window =
        SDL_CreateWindow("Tessavine #2", first.x < 0 ? SDL_WINDOWPOS_UNDEFINED : first.x,
                         first.y < 0 ? SDL_WINDOWPOS_UNDEFINED : first.y, first.width, first.height,
                         SDL_WINDOW_RESIZABLE);
    if (WindowHost.window == nullptr) {
        std::fprintf(stderr, "Tessavine could not open its window: %s\n", SDL_GetError());
        SDL_Quit();
        _exit(1);
    }
    SDL_SetWindowMinimumSize(WindowHost.window, WindowMinimumWidth, WindowMinimumHeight);
    // Keys are read as keys; no input method is wanted.
    SDL_StopTextInput();
    InstallSignalHandlers();
    WindowHost.eventDescriptor = DesktopEventDescriptor(WindowHost.window);

    ResetVgaDisplay(PixelHost.display);
    ResetKeyRouter(PixelHost.keys);
    PixelHost.open = true;
    WindowHost.exposed = true;
    WindowHost.shown.valid = false;
    OpenVgaDisplay(PixelHost.display, Now());
    TakeInWaiting();
}

void HostClose() {
    if (!PixelHost.open) return;
    // The window stays until the process ends, which follows every close:
    // the X server then takes it down with the connections. Destroying it
    // here could race the wake-up message SDL sends it on a connection of
    // its own, and an X error at that point ends the process with code 1.
    PixelHost.open = false;
    RouteKeysTo(PixelHost.keys, nullptr);
}

void HostExit(int code) {
    HostRunCleanup();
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
    NoteVgaDrawn(PixelHost.display);
}

void HostSetTitle(const char* utf8) {
    // SDL takes UTF-8 and the window manager draws it as text; controls are
    // still kept out, as everywhere a title from outside goes.
    if (WindowHost.window != nullptr && utf8 != nullptr)
        SDL_SetWindowTitle(WindowHost.window, PrintableText(utf8).c_str());
}

// ---- Console keys -------------------------------------------------------------------------

bool HostBreakPending() {
    if (!PixelHost.keys.breakPending && PixelHost.open && PixelHost.keys.handler == nullptr) {
        const Instant now = Now();
        if (now - WindowHost.lastBreakPoll >= BreakPollInterval) {
            WindowHost.lastBreakPoll = now;
            TakeInWaiting();
        }
    }
    return PixelHost.keys.breakPending;
}

// ---- Files handed over ------------------------------------------------------------------

// The window takes no files while the magazine runs; files to look at are
// named on the command line instead.
bool HostTakeHandedFile(std::string*, std::string*) {
    return false;
}

void HostHandedFileDone(const char*) {}
