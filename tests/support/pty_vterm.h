// Runs the terminal edition on a pseudo-terminal and reads its screen through
// a real terminal emulator (libvterm), the way a user's terminal would.
//
// The program gets the pty as its controlling terminal (stdin, stderr and
// /dev/tty) while its standard output goes to a pipe of its own, so the
// run-time error message can be read apart from the screen.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

struct PtyTerminal {
    int master = -1;
    int stdoutPipe = -1;
    pid_t pid = -1;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    int rows = 25;
    int columns = 80;

    // Pretend to speak the keyboard protocol that reports key releases:
    // answer its query and keep its stack of pushed flags.
    bool kittyKeyboard = false;
    std::vector<int> kittyFlagStack;

    // Whether libvterm's own answers to the program's questions (device
    // attributes, status strings) reach it, as a terminal that answers; off,
    // it is a terminal that answers nothing.
    bool answerQueries = true;
    // The environment the program starts with, "NAME=value" to set and
    // "NAME" to unset, over the defaults: TERM=xterm-256color and
    // COLORTERM=truecolor (libvterm keeps 24-bit colours), TMUX unset.
    std::vector<std::string> environment;

    // The window title as OSC 0/2 set it, and the terminal's title stack
    // (CSI 22;0t pushes, CSI 23;0t pops).
    std::string title = "shell";
    std::vector<std::string> titleStack;

    // Monotonic seconds: the start, and the first byte the program wrote.
    double startedAt = 0;
    double firstOutputAt = 0;

    // What the program wrote: to the terminal, and to standard output.
    std::string terminalBytes;
    std::string standardOutput;
    // Modes that libvterm reports as the program sets them.
    bool altScreen = false;
    bool cursorVisible = true;
    std::string pendingQuery;  // partial escape sequence carried between reads
    // The start of a UTF-8 character cut off at the end of a read: libvterm
    // decodes each write on its own, so it waits for the rest here.
    std::string pendingUtf8;

    // The line discipline as the pty had it before the program started.
    termios modesAtStart{};

    // A slow link between the terminal and the program (SSH, a relay): every
    // byte each way arrives linkDelayMs after it was sent, in order. The
    // terminal's own answers take answerDelayMs more (a terminal or a
    // multiplexer slow to answer, keys typed meanwhile overtaking them).
    int linkDelayMs = 0;
    int answerDelayMs = 0;
    std::multimap<long, std::string> toProgram;   // due (ms), bytes
    std::multimap<long, std::string> toTerminal;  // due (ms), bytes

    // Run the program as a shell with job control runs a command: pid is then
    // that shell's, and SIGUSR1 to it is its fg (see RunAsJob).
    bool jobControl = false;

    // A terminal without an alternate screen (GNU screen's altscreen off).
    bool alternateScreen = true;
    // A terminal without CSI S and CSI T (the VT100, the Linux console):
    // they do nothing there, and are counted.
    bool countedScroll = true;
    int countedScrollsIgnored = 0;
    std::string pendingScroll;  // the start of a CSI cut off at the end of a read

    bool exited = false;
    int exitStatus = -1;  // exit code, or 128 + signal

    // Set before starting: the program's arguments, and the user it runs as
    // when the tests run as root (0: the tests' own).
    std::vector<std::string> arguments;
    uid_t runAsUser = 0;
    // Signals the program inherits as ignored, as under nohup.
    std::vector<int> ignoredSignals;
    // The folder of the program's copy that such a user can reach (the build
    // may lie in a private folder, as root's home is); removed on stop.
    std::string reachableCopy;
};

// Starts program in directory cwd on a rows x columns terminal.
bool StartTerminal(PtyTerminal& t, const std::string& program, const std::string& cwd,
                   int rows = 25, int columns = 80, bool kittyKeyboard = false);

// Types bytes as the user's terminal would send them.
void SendBytes(PtyTerminal& t, const std::string& bytes);

// Reads whatever the program writes for up to milliseconds, feeding the emulator.
void Pump(PtyTerminal& t, int milliseconds);

// How long the waits below allow by default: what the program does at once
// takes milliseconds, but a machine busy building and testing in parallel
// may hold it back for seconds. A wait ends as soon as its condition holds,
// so the allowance only ever lengthens a failure.
inline constexpr int DefaultWaitMs = 15000;

// Pumps until condition holds or the time runs out; returns the condition.
bool WaitUntil(PtyTerminal& t, const std::function<bool()>& condition,
               int milliseconds = DefaultWaitMs);

// Pumps until the program has written nothing for quietMs (a frame can reach
// the emulator in several reads), or maxMs have passed.
void Settle(PtyTerminal& t, int quietMs = 100, int maxMs = 3000);

// Waits for the program to end; returns its exit code (or -1 on time-out).
int WaitForExit(PtyTerminal& t, int milliseconds = DefaultWaitMs);

// Resizes the pty (and the emulator), as a user's window resize would.
void ResizeTerminal(PtyTerminal& t, int rows, int columns);

void StopTerminal(PtyTerminal& t);

// Monotonic seconds, as startedAt and firstOutputAt count them.
double MonotonicSeconds();

// Screen contents, 1-based rows and columns.
std::u32string ScreenRowText(PtyTerminal& t, int row);
std::string ScreenRowUtf8(PtyTerminal& t, int row);
char32_t ScreenChar(PtyTerminal& t, int column, int row);
std::uint32_t ScreenForeground(PtyTerminal& t, int column, int row);  // 0xRRGGBB
std::uint32_t ScreenBackground(PtyTerminal& t, int column, int row);  // 0xRRGGBB
// The palette entry a cell's colour was set as, or -1 for a 24-bit colour
// or the terminal's default.
int ScreenColourEntry(PtyTerminal& t, int column, int row, bool background);

// How many bytes the program has written to the terminal so far.
std::size_t TerminalBytesWritten(const PtyTerminal& t);

// UTF-8 form of a code point, for building expectations.
std::string Utf8(char32_t c);

// The Unicode glyph of a code page 437 byte, as the terminal edition shows it.
char32_t Cp437Glyph(std::uint8_t byte);

// CPU time (user + system, seconds) the child has used so far, from /proc.
double ChildCpuSeconds(const PtyTerminal& t);

// The same to the nanosecond, from the scheduler's own account of the
// child's main thread (/proc/PID/schedstat) where the kernel keeps one, so
// that a few milliseconds show; otherwise ChildCpuSeconds (clock ticks).
double ChildCpuSecondsFine(const PtyTerminal& t);
