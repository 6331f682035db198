// A private X server (Xvfb) for the window edition's end-to-end tests: the
// program runs on it, keys reach it as real key presses and releases
// (xdotool keydown/keyup through the XTEST extension), and the window's
// pixels are read back with XGetImage.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

struct XServer {
    pid_t pid = -1;
    int number = -1;  // the display number Xvfb chose
    _XDisplay* display = nullptr;
    const char* screen = "1280x1024x24";  // set before starting
};

// Starts Xvfb on a display number it picks itself (-displayfd) and connects
// to it. False (with the reason) when it cannot be started.
bool StartXServer(XServer& server, std::string* why);
void StopXServer(XServer& server);

struct XProgram {
    pid_t pid = -1;
    unsigned long window = 0;
    int exitStatus = -1;  // the raw wait status once it has ended
    std::string stderrPath;
};

// Runs `binary` in `dir`, with the arguments, on the server's display and
// waits until its window is mapped and has the keyboard.
bool StartXProgram(XServer& server, XProgram& program, const std::string& binary,
                   const std::string& dir, std::string* why,
                   const std::vector<std::string>& arguments = {});
// The window's name (WM_NAME) as the program set it.
std::string XWindowName(XServer& server, const XProgram& program);
// Whether the program has ended (reaping it); waits up to `milliseconds`.
bool XProgramEnded(XProgram& program, int milliseconds);
void StopXProgram(XProgram& program);

// xdotool on the server: "keydown Down", "keyup Down", "key Escape", ...
bool XDoTool(const XServer& server, const std::string& arguments);

// Asks the window to close as a window manager's close button does
// (WM_DELETE_WINDOW).
void CloseXWindow(XServer& server, const XProgram& program);

// Gives the keyboard to a window of the test's own, away from the program.
void TakeXFocusAway(XServer& server);
void GiveXFocusBack(XServer& server, const XProgram& program);

// Where the window is on the screen, inside the frame a desktop would draw.
bool XWindowPlace(XServer& server, const XProgram& program, int* x, int* y, int* width,
                  int* height);

// The window's pixels as 0xRRGGBB, row by row.
struct XCapture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
bool CaptureXWindow(XServer& server, const XProgram& program, XCapture* capture);
bool ResizeXWindow(XServer& server, const XProgram& program, int width, int height);
