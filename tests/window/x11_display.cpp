// Xvfb, the program under test and xdotool, each a child process of the test.
#include "tests/window/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// One for the whole process, made on first use by TakeXFocusAway. StopXServer sets it back to 0,
// because a window's id means nothing on the next server.
Window FocusWindow = 0;

// Xlib's default handler ends the process on an error. A window can vanish between finding and
// using it, so errors are dropped here and callers go by the return values.
int IgnoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

std::string DisplayName(const XServer& s) {
    return ":" + std::to_string(s.number);
}

// The first mapped top-level window whose name is the program's: the
// magazine's own, or a picture file's ("... - Tessavine").
Window FindWindow(Display* d, const char* title) {
    Window root = DefaultRootWindow(d);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    // Only direct children of the root are listed. That is enough without a window manager, which
    // could put the program's window inside a frame of its own.
    if (XQueryTree(d, root, &root, &parent, &children, &count) == 0) return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        XWindowAttributes a{};
        // A window that has gone since the listing, or is not on the screen yet, is passed over;
        // StartXProgram asks again shortly.
        if (XGetWindowAttributes(d, children[i], &a) == 0 || a.map_state != IsViewable) continue;
        if (XFetchName(d, children[i], &name) != 0 && name != nullptr) {
            const std::size_t length = std::strlen(name);
            constexpr const char* FileTitleEnd = " - Tessavine";
            // The length check keeps the comparison from starting before the name. "Sunpop by Oxal
            // - Tessavine" has 26 characters and the ending 12, so the comparison starts at offset
            // 14.
            const std::size_t endLength = std::strlen(FileTitleEnd);
            if (std::strcmp(name, title) == 0 ||
                (length >= endLength && std::strcmp(name + length - endLength, FileTitleEnd) == 0))
                found = children[i];
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

}  // namespace

// Xvfb picks a free display number itself and writes it to the pipe given by -displayfd, so
// several test runs can go on side by side. On failure `why` is set and whatever was started is
// stopped again.
bool StartXServer(XServer& server, std::string* why) {
    int fds[2];
    if (pipe(fds) != 0) {
        *why = "pipe failed";
        return false;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // The pipe's write end stays open across execlp, so its number is all Xvfb needs.
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", server.screen, "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        // _exit skips the exit handlers and buffered output that the child has inherited from the
        // test.
        _exit(127);
    }
    // The parent has to give up its write end, or read would never see the end of the pipe when
    // Xvfb dies, and the loop would run to its deadline.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        *why = "fork failed";
        return false;
    }
    server.pid = pid;
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        // Short waits let the deadline be checked even when nothing arrives.
        if (poll(&p, 1, 200) <= 0) continue;
        char c = 0;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0) break;
        // The number ends with a line feed: "99\n" gives "99". A deadline or a closed pipe before
        // any digit leaves it empty.
        if (c == '\n') break;
        number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) {
        *why = "Xvfb did not start (is the xvfb package installed?)";
        StopXServer(server);
        return false;
    }
    server.number = std::atoi(number.c_str());
    XSetErrorHandler(IgnoreXErrors);
    server.display = XOpenDisplay(DisplayName(server).c_str());
    if (server.display == nullptr) {
        *why = "could not connect to Xvfb";
        StopXServer(server);
        return false;
    }
    return true;
}

// Goes from the inside out: the helper window needs the open connection, and the connection is
// closed before its server ends. Cleared fields make a second call harmless, as when StartXServer
// has already cleaned up after a failure.
void StopXServer(XServer& server) {
    if (server.display != nullptr) {
        if (FocusWindow != 0) XDestroyWindow(server.display, FocusWindow);
        FocusWindow = 0;
        XCloseDisplay(server.display);
        server.display = nullptr;
    }
    if (server.pid > 0) {
        kill(server.pid, SIGTERM);
        waitpid(server.pid, nullptr, 0);
        server.pid = -1;
    }
}

// Starts the program inside `dir` and polls until its window is there, the program has ended, or
// 20 seconds are over. On failure after the fork the pid stays set if the program still runs, so
// StopXProgram can end it.
bool StartXProgram(XServer& server, XProgram& program, const std::string& binary,
                   const std::string& dir, std::string* why,
                   const std::vector<std::string>& arguments) {
    program.stderrPath = dir + "/.stderr";
    pid_t pid = fork();
    if (pid == 0) {
        // File arguments such as "sunpop.ans" are found from here. A relative path in `binary`
        // would be looked up from here too.
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("DISPLAY", DisplayName(server).c_str(), 1);
#ifdef TV_LSAN_SUPPRESSIONS
        // With the sanitizers built in: the leak check knows the libraries'.
        setenv("LSAN_OPTIONS", "suppressions=" TV_LSAN_SUPPRESSIONS ":print_suppressions=0", 0);
#endif
        int null = open("/dev/null", O_RDWR);
        int err = open(program.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 0);
        dup2(err >= 0 ? err : null, 2);
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0) {
        *why = "fork failed";
        return false;
    }
    program.pid = pid;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        Window w = FindWindow(server.display, "Tessavine #2");
        if (w != 0) {
            program.window = w;
            // No window manager hands out the keyboard, so the test does; XSync has the server
            // carry it out before the first key is sent.
            XSetInputFocus(server.display, w, RevertToParent, CurrentTime);
            XSync(server.display, False);
            return true;
        }
        if (XProgramEnded(program, 0)) {
            *why = "the program ended before it showed its window";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *why = "no window appeared";
    return false;
}

std::string XWindowName(XServer& server, const XProgram& program) {
    char* name = nullptr;
    std::string text;
    if (XFetchName(server.display, program.window, &name) != 0 && name != nullptr) {
        text = name;
        XFree(name);
    }
    return text;
}

// Checks at least once, so 0 milliseconds asks without waiting. On the end it collects the child,
// stores its status and clears the pid, as the system may give that number to another process.
// Read exitStatus only after this has returned true.
bool XProgramEnded(XProgram& program, int milliseconds) {
    if (program.pid <= 0) return true;
    auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(program.pid, &status, WNOHANG);
        if (r == program.pid) {
            program.exitStatus = status;
            program.pid = -1;
            return true;
        }
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void StopXProgram(XProgram& program) {
    if (program.pid <= 0) return;
    // SIGKILL can't be held up by a program that hangs; the call after it collects the child.
    kill(program.pid, SIGKILL);
    XProgramEnded(program, 5000);
}

// The shell splits `arguments` into words, and DISPLAY is set for this one command only. Waits for
// xdotool to end; true means it exited with 0.
bool XDoTool(const XServer& server, const std::string& arguments) {
    std::string command = "DISPLAY=" + DisplayName(server) + " xdotool " + arguments;
    return std::system(command.c_str()) == 0;
}

// Sends the message a window manager sends for the close button, so the program closes itself and
// its own exit path is tested. Destroying the window from here would bypass that.
void CloseXWindow(XServer& server, const XProgram& program) {
    Display* d = server.display;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = program.window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, program.window, False, NoEventMask, &e);
    XSync(d, False);
}

void TakeXFocusAway(XServer& server) {
    Display* d = server.display;
    if (FocusWindow == 0) {
        FocusWindow = XCreateSimpleWindow(d, DefaultRootWindow(d), 900, 900, 50, 50, 0, 0, 0);
        XMapWindow(d, FocusWindow);
        XSync(d, False);
        // X refuses the focus to a window that is not viewable, so the new one is mapped and given
        // a moment first.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XSetInputFocus(d, FocusWindow, RevertToParent, CurrentTime);
    XSync(d, False);
}

void GiveXFocusBack(XServer& server, const XProgram& program) {
    XSetInputFocus(server.display, program.window, RevertToParent, CurrentTime);
    XSync(server.display, False);
}

bool CaptureXWindow(XServer& server, const XProgram& program, XCapture* capture) {
    Display* d = server.display;
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, program.window, &a) == 0) return false;
    XImage* image = XGetImage(d, program.window, 0, 0, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    // A window that shrinks or goes away after its size was read can end up here; polling callers
    // simply try again.
    if (image == nullptr) return false;
    capture->width = a.width;
    capture->height = a.height;
    capture->pixels.resize(static_cast<std::size_t>(a.width) * a.height);
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            auto channel = [p](unsigned long mask) {
                // A zero mask would keep the shift below from ever ending.
                if (mask == 0) return 0u;
                unsigned long v = p & mask;
                while ((mask & 1) == 0) {
                    mask >>= 1;
                    v >>= 1;
                }
                // Scales any channel width to 0..255 for a pixel of the form 0xRRGGBB. With mask
                // 0xF800 a full channel is 31, and 31 * 255 / 31 is 255; an eight-bit channel
                // keeps its value.
                return static_cast<unsigned>(v * 255 / mask);
            };
            capture->pixels[static_cast<std::size_t>(y) * a.width + x] =
                (channel(image->red_mask) << 16) | (channel(image->green_mask) << 8) |
                channel(image->blue_mask);
        }
    }
    XDestroyImage(image);
    return true;
}

bool ResizeXWindow(XServer& server, const XProgram& program, int width, int height) {
    XResizeWindow(server.display, program.window, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    // The server has the request by now, but the program redraws in its own time, so callers wait
    // for the new size.
    XSync(server.display, False);
    return true;
}

bool XWindowPlace(XServer& server, const XProgram& program, int* x, int* y, int* width,
                  int* height) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(server.display, program.window, &a) == 0) return false;
    Window child = 0;
    // The window's attributes give its place relative to its parent; translating its corner to the
    // root gives the place on the screen.
    if (!XTranslateCoordinates(server.display, program.window, DefaultRootWindow(server.display), 0,
                               0, x, y, &child))
        return false;
    *width = a.width;
    *height = a.height;
    return true;
}
