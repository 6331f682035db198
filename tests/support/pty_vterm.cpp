/*
 * Runs a program on a pseudo-terminal and plays what it writes into libvterm, so that tests can
 * send it keys and read back the screen, colours and exit status. StartTerminal forks the program;
 * ReadOnce then reads its terminal and its standard output, and Pump, WaitUntil, Settle and
 * WaitForExit are loops around it. Terminal output passes through ToTerminal, which follows the
 * keyboard protocol and titles, may drop counted scrolls, and feeds libvterm. Nothing moves in the
 * background: output, delayed bytes and the exit are noticed only while one of those loops runs.
 * All state lives in the PtyTerminal, which StopTerminal releases at the end.
 */
#include "tests/support/pty_vterm.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Monotonic, so that a change of the wall clock cannot stretch or cut a deadline. Only differences
// between two results mean anything.
long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// libvterm calls this while it takes in bytes or is reset, with the PtyTerminal that StartTerminal
// registered; returning 1 tells it the property was handled.
int OnTermProp(VTermProp prop, VTermValue* val, void* user) {
    auto* t = static_cast<PtyTerminal*>(user);
    if (prop == VTERM_PROP_ALTSCREEN) t->altScreen = val->boolean;
    if (prop == VTERM_PROP_CURSORVISIBLE) t->cursorVisible = val->boolean;
    return 1;
}

// The kernel may take only part of the bytes, so the loop goes on from where the last write ended.
// An interrupted write is tried again; any other failure drops the rest without telling the
// caller.
void WriteToProgram(PtyTerminal* t, const char* s, size_t len) {
    std::size_t done = 0;
    while (done < len) {
        ssize_t n = write(t->master, s + done, len - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// Bytes from the terminal's side to the program, over the link if there is one.
void SendOverLink(PtyTerminal* t, const char* s, size_t len, int extraDelayMs) {
    const int delay = t->linkDelayMs + extraDelayMs;
    // Bytes go straight out only if nothing waits, so that they do not pass bytes already due.
    // Otherwise they are filed under the time they are due: an answer held back 50 ms at 1000 goes
    // under 1050, a key sent without delay at 1010 under 1010.
    if (delay <= 0 && t->toProgram.empty()) {
        WriteToProgram(t, s, len);
        return;
    }
    t->toProgram.emplace(NowMs() + delay, std::string(s, len));
}

void OnOutput(const char* s, size_t len, void* user) {
    SendOverLink(static_cast<PtyTerminal*>(user), s, len, 0);
}

// Used for libvterm's replies and for the keyboard protocol's alike, so both carry the same extra
// delay; what a test types through SendBytes does not.
void Answer(PtyTerminal* t, const char* s, size_t len) {
    SendOverLink(t, s, len, t->answerDelayMs);
}

// libvterm's answers to the program, unless the terminal is to answer nothing.
void OnEmulatorOutput(const char* s, size_t len, void* user) {
    auto* t = static_cast<PtyTerminal*>(user);
    if (t->answerQueries) Answer(t, s, len);
}

// Only the property callback is set; libvterm skips the ones left null.
VTermScreenCallbacks ScreenCallbacks() {
    VTermScreenCallbacks cb{};
    cb.settermprop = OnTermProp;
    return cb;
}

// The keyboard protocol's query, push, pop and set sequences, which libvterm
// does not know: answered and tracked here, before libvterm sees the bytes, so
// that the answer to the query precedes libvterm's device-attributes reply.
void WatchKeyboardProtocol(PtyTerminal& t, const char* data, std::size_t length) {
    // Holds the unfinished tail of earlier reads, so a sequence cut anywhere between two reads is
    // still seen whole.
    t.pendingQuery.append(data, length);
    std::string& s = t.pendingQuery;
    std::size_t i = 0;
    while (true) {
        std::size_t esc = s.find('\x1b', i);
        if (esc == std::string::npos) {
            i = s.size();
            break;
        }
        if (esc + 1 >= s.size()) {
            i = esc;  // keep the unfinished sequence for the next read
            break;
        }
        // Titles (OSC 0 and 2) are followed here too, in the same order as
        // the title stack's pushes and pops: a title set just before a pop
        // in the same read must not win over it.
        if (s[esc + 1] == ']') {
            const std::size_t bel = s.find('\x07', esc + 2);
            const std::size_t st = s.find("\x1b\\", esc + 2);
            // A terminator that is not found gives npos, the largest value, so min picks whichever
            // of the two comes first, and npos only if both are absent.
            const std::size_t end = std::min(bel, st);
            if (end == std::string::npos) {
                i = esc;
                break;
            }
            const std::string body = s.substr(esc + 2, end - esc - 2);
            if (body.rfind("0;", 0) == 0 || body.rfind("2;", 0) == 0) t.title = body.substr(2);
            i = end + (end == bel ? 1 : 2);
            continue;
        }
        // Some other escape: only the ESC is passed over, and the search goes on from the byte
        // after it.
        if (s[esc + 1] != '[') {
            i = esc + 1;
            continue;
        }
        std::size_t j = esc + 2;
        while (j < s.size() && (s[j] == '?' || s[j] == '>' || s[j] == '<' || s[j] == '=' ||
                                s[j] == ';' || (s[j] >= '0' && s[j] <= '9')))
            ++j;
        if (j >= s.size()) {
            i = esc;  // keep the unfinished sequence for the next read
            break;
        }
        // At least one parameter is required. atoi stops at the semicolon, so "22;0t" reads as 22
        // and saves the title; 23 restores it, and with nothing saved the title stays as it is.
        if (s[j] == 't' && j > esc + 2) {
            int op = std::atoi(s.c_str() + esc + 2);
            if (op == 22) {
                t.titleStack.push_back(t.title);
            } else if (op == 23 && !t.titleStack.empty()) {
                t.title = t.titleStack.back();
                t.titleStack.pop_back();
            }
        }
        // A bare CSI u has no parameter and is left alone. Otherwise the first byte says what is
        // asked and the number follows it: ">1u" pushes 1, "<2u" pops two, and "<u" gives 0, which
        // counts as one.
        if (s[j] == 'u' && j > esc + 2) {
            char lead = s[esc + 2];
            int arg = std::atoi(s.c_str() + esc + 3);
            if (lead == '?') {
                // Only the reply depends on this setting; pushes, pops and sets are tracked either
                // way. With an empty stack the flags reported are 0.
                if (t.kittyKeyboard) {
                    int flags = t.kittyFlagStack.empty() ? 0 : t.kittyFlagStack.back();
                    std::string reply = "\x1b[?" + std::to_string(flags) + "u";
                    Answer(&t, reply.data(), reply.size());
                }
            } else if (lead == '>') {
                t.kittyFlagStack.push_back(arg);
            } else if (lead == '<') {
                int count = arg > 0 ? arg : 1;
                while (count-- > 0 && !t.kittyFlagStack.empty()) t.kittyFlagStack.pop_back();
            } else if (lead == '=') {
                if (t.kittyFlagStack.empty())
                    t.kittyFlagStack.push_back(arg);
                else
                    t.kittyFlagStack.back() = arg;
            }
        }
        i = j + 1;
    }
    // Everything before i has been dealt with and must go, or the next read would act on it a
    // second time.
    s.erase(0, i);
}

// Without wait, WNOHANG makes waitpid return 0 for a running child and nothing changes. Once the
// child is collected its pid is no longer ours, hence the early return. A death by signal is
// recorded as a shell does it: SIGKILL, 9, becomes 137.
void ReapIfExited(PtyTerminal& t, bool wait) {
    if (t.exited || t.pid <= 0) return;
    int status = 0;
    pid_t r = waitpid(t.pid, &status, wait ? 0 : WNOHANG);
    if (r == t.pid) {
        t.exited = true;
        if (WIFEXITED(status))
            t.exitStatus = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            t.exitStatus = 128 + WTERMSIG(status);
    }
}

// Feeds the emulator whole UTF-8 characters only, keeping a character that a
// read cut in two until its remaining bytes arrive.
void FeedEmulator(PtyTerminal& t, const char* data, std::size_t length) {
    std::string text = t.pendingUtf8;
    text.append(data, length);
    t.pendingUtf8.clear();
    std::size_t keep = 0;
    // Three bytes back are enough, as a cut character of four bytes has at most three here. For a
    // text ending in E2 82, the first step meets a continuation byte, the second finds E2, which
    // needs 3 bytes where 2 are there, so both are kept. A complete character leaves keep at 0.
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (needed > back) keep = back;
        break;
    }
    t.pendingUtf8 = text.substr(text.size() - keep);
    text.resize(text.size() - keep);
    if (!text.empty()) vterm_input_write(t.vt, text.data(), text.size());
}

// A terminal without CSI S / CSI T ignores them: they never reach libvterm.
std::string WithoutCountedScrolls(PtyTerminal& t, const char* data, std::size_t length) {
    std::string in = t.pendingScroll;
    in.append(data, length);
    t.pendingScroll.clear();
    std::string out;
    // Marks the first byte not yet decided on. Leaving the loop early on an unfinished sequence
    // keeps everything from here for the next call; running to the end keeps nothing.
    std::size_t i = 0;
    while (i < in.size()) {
        if (in[i] != '\x1b') {
            out.push_back(in[i++]);
            continue;
        }
        std::size_t j = i + 1;
        if (j >= in.size()) break;  // keep the lone ESC for the next read
        if (in[j] != '[') {
            out.push_back(in[i++]);
            continue;
        }
        ++j;
        while (j < in.size() && ((in[j] >= '0' && in[j] <= '9') || in[j] == ';')) ++j;
        if (j >= in.size()) break;
        // "\x1b[3S" is dropped whole and counted, while "\x1b[2J" is copied unchanged below.
        if (in[j] == 'S' || in[j] == 'T') {
            ++t.countedScrollsIgnored;
            i = j + 1;
            continue;
        }
        out.append(in, i, j + 1 - i);
        i = j + 1;
    }
    t.pendingScroll = in.substr(i);
    return out;
}

// The program's output as the terminal takes it in.
void ToTerminal(PtyTerminal& t, const char* data, std::size_t length) {
    WatchKeyboardProtocol(t, data, length);
    if (t.countedScroll) {
        FeedEmulator(t, data, length);
    } else {
        std::string kept = WithoutCountedScrolls(t, data, length);
        FeedEmulator(t, kept.data(), kept.size());
    }
    vterm_screen_flush_damage(t.screen);
}

// What the link has delivered by now, each way; returns the ms until the
// next delivery (-1: none waits).
long DeliverDue(PtyTerminal& t) {
    // Read once, so both loops judge by the same moment. An answer that ToTerminal queues in the
    // second loop waits for a later call, but it already counts in the time returned.
    const long now = NowMs();
    while (!t.toProgram.empty() && t.toProgram.begin()->first <= now) {
        const std::string& bytes = t.toProgram.begin()->second;
        WriteToProgram(&t, bytes.data(), bytes.size());
        t.toProgram.erase(t.toProgram.begin());
    }
    while (!t.toTerminal.empty() && t.toTerminal.begin()->first <= now) {
        const std::string& bytes = t.toTerminal.begin()->second;
        ToTerminal(t, bytes.data(), bytes.size());
        t.toTerminal.erase(t.toTerminal.begin());
    }
    long next = -1;
    for (const auto* queue : {&t.toProgram, &t.toTerminal}) {
        if (queue->empty()) continue;
        const long left = std::max(0L, queue->begin()->first - now);
        if (next < 0 || left < next) next = left;
    }
    return next;
}

// Reads what is there now; returns false when nothing more can come.
bool ReadOnce(PtyTerminal& t, int timeoutMs) {
    const long next = DeliverDue(t);
    // The wait is cut short to wake for the next delivery: with 20 ms asked and one due in 5, poll
    // waits 5.
    if (next >= 0 && next < timeoutMs) timeoutMs = static_cast<int>(next);
    // After its end of file stdoutPipe is -1, and poll passes over negative descriptors.
    pollfd fds[2] = {{t.master, POLLIN, 0}, {t.stdoutPipe, POLLIN, 0}};
    int n = poll(fds, 2, timeoutMs);
    // Time has passed in poll, so more of what the link carries may be due.
    DeliverDue(t);
    // A timeout is true: nothing came, but more can. An error is false unless it was an
    // interruption or the link still had something waiting before the poll.
    if (n <= 0) return n == 0 || errno == EINTR || next >= 0;
    char buffer[65536];
    bool any = false;
    // A hang-up is read too, since output may still be buffered. When the program's side is closed
    // and drained the read fails, any stays false, and that is how callers learn of the end.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t got = read(t.master, buffer, sizeof buffer);
        if (got > 0) {
            any = true;
            if (t.terminalBytes.empty()) t.firstOutputAt = MonotonicSeconds();
            // Recorded as read, before the link's delay and any filtering, so this can be ahead of
            // what the screen shows.
            t.terminalBytes.append(buffer, static_cast<std::size_t>(got));
            // Even with the delay now at 0, bytes must queue behind those still under way, or the
            // screen would get them out of order.
            if (t.linkDelayMs > 0 || !t.toTerminal.empty())
                t.toTerminal.emplace(NowMs() + t.linkDelayMs,
                                     std::string(buffer, static_cast<std::size_t>(got)));
            else
                ToTerminal(t, buffer, static_cast<std::size_t>(got));
        }
    }
    if (t.stdoutPipe >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t got = read(t.stdoutPipe, buffer, sizeof buffer);
        if (got > 0) {
            any = true;
            t.standardOutput.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            close(t.stdoutPipe);
            t.stdoutPipe = -1;
        }
    }
    // What the link still carries is still coming.
    return any || !t.toTerminal.empty() || !t.toProgram.empty();
}

// Copies program, executable for all, into a fresh folder of /tmp that
// everyone may enter; "" when it cannot.
std::string ReachableCopy(const std::string& program, std::string* copy) {
    char pattern[] = "/tmp/tessavine-program-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return "";
    // mkdtemp makes the folder for its owner alone, which is why it is opened with chmod below.
    // Without a slash in program, rfind gives npos, and adding 1 wraps to 0: the whole name is
    // taken.
    const std::string folder = pattern;
    *copy = folder + "/" + program.substr(program.rfind('/') + 1);
    std::ifstream in(program, std::ios::binary);
    std::ofstream out(*copy, std::ios::binary);
    out << in.rdbuf();
    // Closed before the check, so that a failed flush shows in the stream's state, and before the
    // copy is run, as Linux refuses to execute a file open for writing.
    out.close();
    if (!in || !out || chmod(copy->c_str(), 0755) != 0 || chmod(folder.c_str(), 0755) != 0) {
        unlink(copy->c_str());
        rmdir(folder.c_str());
        return "";
    }
    return folder;
}

// Set by the signal handler and cleared in RunAsJob's loop; volatile sig_atomic_t is the type a
// handler may write to.
volatile sig_atomic_t ForegroundAsked = 0;

void OnForegroundAsked(int) {
    ForegroundAsked = 1;
}

// As a shell with job control runs a command: in a process group of its
// own, in the terminal's foreground. This process stays behind as the
// shell: when the job stops it takes the terminal back, on SIGUSR1 it gives
// it to the job again and continues it (fg), and it ends as the job ends.
// Returns in the job's process, which goes on to run the program.
void RunAsJob() {
    const pid_t job = fork();
    if (job < 0) _exit(126);
    if (job == 0) {
        setpgid(0, 0);
        return;
    }
    // Both processes set the group, since either may run first: it must exist before tcsetpgrp
    // here and before the program starts there.
    setpgid(job, job);
    // Once the job has the foreground this process is in the background, where tcsetpgrp would
    // stop it with SIGTTOU. Ignored only after the fork, so the job does not inherit it.
    signal(SIGTTOU, SIG_IGN);
    struct sigaction a {};
    a.sa_handler = OnForegroundAsked;
    sigemptyset(&a.sa_mask);
    sigaction(SIGUSR1, &a, nullptr);
    tcsetpgrp(0, job);
    for (;;) {
        int status = 0;
        // WNOHANG with the short sleep below lets the loop see both a change in the job and a
        // request for the foreground.
        const pid_t r = waitpid(job, &status, WUNTRACED | WNOHANG);
        if (r == job && WIFSTOPPED(status)) {
            tcsetpgrp(0, getpgrp());
        } else if (r == job) {
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        } else if (r < 0 && errno != EINTR) {
            _exit(126);
        }
        if (ForegroundAsked) {
            // Cleared before acting, so a request that arrives meanwhile is kept for the next
            // round. The terminal is handed over before SIGCONT, or the job could wake in the
            // background and be stopped again on reading; the negative pid reaches its whole
            // group.
            ForegroundAsked = 0;
            tcsetpgrp(0, job);
            kill(-job, SIGCONT);
        }
        usleep(5000);
    }
}

}  // namespace

// The settings in t, such as arguments, environment and ignoredSignals, must be filled in before
// the call. libvterm keeps the address of t for its callbacks, so t must stay where it is until
// StopTerminal. True means only that the fork worked: a setup failure in the child shows later as
// exit status 126, a failed exec as 127.
bool StartTerminal(PtyTerminal& t, const std::string& program, const std::string& cwd, int rows,
                   int columns, bool kittyKeyboard) {
    t.rows = rows;
    t.columns = columns;
    t.kittyKeyboard = kittyKeyboard;
    // O_NOCTTY keeps the terminal from becoming the test runner's own; O_CLOEXEC keeps the program
    // from inheriting the master side.
    t.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (t.master < 0 || grantpt(t.master) != 0 || unlockpt(t.master) != 0) return false;
    const char* slaveName = ptsname(t.master);
    if (slaveName == nullptr) return false;
    std::string slave = slaveName;
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    // Set before the fork, so the program finds the right size at its first question.
    ioctl(t.master, TIOCSWINSZ, &ws);
    tcgetattr(t.master, &t.modesAtStart);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;

    t.vt = vterm_new(rows, columns);
    vterm_set_utf8(t.vt, 1);
    vterm_output_set_callback(t.vt, OnEmulatorOutput, &t);
    t.screen = vterm_obtain_screen(t.vt);
    // Static because libvterm keeps the pointer, not a copy, so the table must outlive every
    // terminal.
    static const VTermScreenCallbacks callbacks = ScreenCallbacks();
    vterm_screen_set_callbacks(t.screen, &callbacks, &t);
    vterm_screen_enable_altscreen(t.screen, t.alternateScreen ? 1 : 0);
    vterm_screen_reset(t.screen, 1);
    // Black on white, as a default xterm is: a cell the program leaves in the
    // terminal's own colours then shows.
    VTermColor defaultFg, defaultBg;
    vterm_color_rgb(&defaultFg, 0, 0, 0);
    vterm_color_rgb(&defaultBg, 255, 255, 255);
    vterm_state_set_default_colors(vterm_obtain_state(t.vt), &defaultFg, &defaultBg);

    // Another user may not reach the build: that user runs a copy.
    std::string runs = program;
    // Only root can become another user; for anyone else the setting has no effect and the program
    // runs from where it is.
    if (t.runAsUser != 0 && geteuid() == 0) {
        t.reachableCopy = ReachableCopy(program, &runs);
        if (t.reachableCopy.empty()) return false;
    }

    t.startedAt = MonotonicSeconds();
    t.pid = fork();
    if (t.pid < 0) return false;
    if (t.pid == 0) {
        // Only a session leader without a terminal can take one as its controlling terminal, so
        // this must come before TIOCSCTTY.
        setsid();
        int fd = open(slave.c_str(), O_RDWR);
        if (fd < 0) _exit(126);
        ioctl(fd, TIOCSCTTY, 0);
        dup2(fd, 0);
        // Standard output goes to the pipe while input and errors stay on the terminal, so the two
        // kinds of output are collected apart. dup2 also clears close-on-exec on the new
        // descriptor.
        dup2(out[1], 1);
        dup2(fd, 2);
        if (fd > 2) close(fd);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm-256color", 1);
        setenv("COLORTERM", "truecolor", 1);
        unsetenv("TMUX");
        // Applied after the defaults above, so a test can override them. "A=b=c" sets A to "b=c",
        // as only the first equals sign divides; an entry without one removes the variable.
        for (const std::string& entry : t.environment) {
            std::size_t eq = entry.find('=');
            if (eq == std::string::npos)
                unsetenv(entry.c_str());
            else
                setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
        }
        // Whatever the test runner ignores, the program starts with every
        // signal at its default, as from an interactive shell.
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
        }
        // Must follow the loop that resets every signal. An ignored signal stays ignored across
        // exec.
        for (int sig : t.ignoredSignals) signal(sig, SIG_IGN);
        // From here on t.pid names the process left behind as the shell; the program has a pid of
        // its own.
        if (t.jobControl) RunAsJob();
        if (t.runAsUser != 0 && geteuid() == 0) {
            // The group goes first: once root is given up, setgid would be refused. The user's
            // number serves as the group's too.
            if (setgid(t.runAsUser) != 0 || setuid(t.runAsUser) != 0) _exit(126);
        }
        std::vector<char*> argv{const_cast<char*>(runs.c_str())};
        for (std::string& a : t.arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(runs.c_str(), argv.data());
        _exit(127);
    }
    // While this process held the writing end, the pipe would never report its end of file.
    close(out[1]);
    t.stdoutPipe = out[0];
    return true;
}

void SendBytes(PtyTerminal& t, const std::string& bytes) {
    OnOutput(bytes.data(), bytes.size(), &t);
}

// Runs for the full time, whether or not output comes or the program has ended.
void Pump(PtyTerminal& t, int milliseconds) {
    long end = NowMs() + milliseconds;
    while (true) {
        long left = end - NowMs();
        if (left <= 0) break;
        ReadOnce(t, static_cast<int>(left));
        ReapIfExited(t, false);
    }
}

// The condition is tested before the first read and again before giving up, so one already true
// succeeds even with a time of 0. Reads last at most 20 ms, so a condition that depends on
// something other than output is also noticed soon.
bool WaitUntil(PtyTerminal& t, const std::function<bool()>& condition, int milliseconds) {
    long end = NowMs() + milliseconds;
    while (!condition()) {
        long left = end - NowMs();
        if (left <= 0) return false;
        ReadOnce(t, static_cast<int>(left < 20 ? left : 20));
        ReapIfExited(t, false);
    }
    return true;
}

// Quiet is measured on bytes read from the program, not on their delivery over a delayed link.
// With quietMs 50 and output at 0 and 30 ms, it returns at about 80; maxMs bounds a program that
// never falls quiet.
void Settle(PtyTerminal& t, int quietMs, int maxMs) {
    long end = NowMs() + maxMs;
    long quietSince = NowMs();
    std::size_t seen = t.terminalBytes.size();
    while (NowMs() < end && NowMs() - quietSince < quietMs) {
        ReadOnce(t, 10);
        ReapIfExited(t, false);
        if (t.terminalBytes.size() != seen) {
            seen = t.terminalBytes.size();
            quietSince = NowMs();
        }
    }
}

// Returns -1 if the time runs out first. ReadOnce counts a timeout as true, so the last loop ends
// on the hang-up and not on silence: it goes on while another process holds the terminal open.
int WaitForExit(PtyTerminal& t, int milliseconds) {
    long end = NowMs() + milliseconds;
    while (!t.exited) {
        long left = end - NowMs();
        if (left <= 0) return -1;
        ReadOnce(t, static_cast<int>(left < 20 ? left : 20));
        ReapIfExited(t, false);
    }
    // Collect what is still in flight once the process is gone.
    while (ReadOnce(t, 20)) {
    }
    return t.exitStatus;
}

void ResizeTerminal(PtyTerminal& t, int rows, int columns) {
    t.rows = rows;
    t.columns = columns;
    // The emulator is resized before the kernel tells the program, so the redraw that follows
    // lands on a screen of the new size.
    vterm_set_size(t.vt, rows, columns);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    ioctl(t.master, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH to the foreground group
}

void StopTerminal(PtyTerminal& t) {
    if (t.pid > 0 && !t.exited) {
        kill(t.pid, SIGKILL);
        // Waits without a time limit, which SIGKILL keeps short, so no zombie is left behind.
        ReapIfExited(t, true);
    }
    if (t.stdoutPipe >= 0) close(t.stdoutPipe);
    if (t.master >= 0) close(t.master);
    if (t.vt != nullptr) vterm_free(t.vt);
    // The reset values make a second call skip what is already released.
    t.stdoutPipe = t.master = -1;
    t.vt = nullptr;
    t.screen = nullptr;
    if (!t.reachableCopy.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(t.reachableCopy, ignored);
        t.reachableCopy.clear();
    }
}

namespace {
// Callers count rows and columns from 1, libvterm from 0.
VTermScreenCell CellAt(PtyTerminal& t, int column, int row) {
    VTermScreenCell cell{};
    VTermPos pos{row - 1, column - 1};
    vterm_screen_get_cell(t.screen, pos, &cell);
    return cell;
}

// Takes the colour by value because libvterm converts it in place. Parts 0x12, 0x34 and 0x56 give
// 0x123456.
std::uint32_t Rgb(PtyTerminal& t, VTermColor colour) {
    vterm_screen_convert_color_to_rgb(t.screen, &colour);
    return (std::uint32_t{colour.rgb.red} << 16) | (std::uint32_t{colour.rgb.green} << 8) |
           colour.rgb.blue;
}
}  // namespace

// libvterm gives 0 for a cell never written or erased, shown here as a space. Only the cell's
// first code point is returned, without combining marks.
char32_t ScreenChar(PtyTerminal& t, int column, int row) {
    VTermScreenCell cell = CellAt(t, column, row);
    return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

std::u32string ScreenRowText(PtyTerminal& t, int row) {
    std::u32string text;
    for (int c = 1; c <= t.columns; ++c) text += ScreenChar(t, c, row);
    return text;
}

std::string ScreenRowUtf8(PtyTerminal& t, int row) {
    std::string text;
    for (char32_t c : ScreenRowText(t, row)) text += Utf8(c);
    return text;
}

std::uint32_t ScreenForeground(PtyTerminal& t, int column, int row) {
    return Rgb(t, CellAt(t, column, row).fg);
}

std::uint32_t ScreenBackground(PtyTerminal& t, int column, int row) {
    return Rgb(t, CellAt(t, column, row).bg);
}

// Gives the palette index, or -1 for a direct RGB colour and for the terminal's default. The kind
// is tested first because idx holds a value only in an indexed colour.
int ScreenColourEntry(PtyTerminal& t, int column, int row, bool background) {
    VTermScreenCell cell = CellAt(t, column, row);
    const VTermColor& c = background ? cell.bg : cell.fg;
    if (!VTERM_COLOR_IS_INDEXED(&c)) return -1;
    if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return -1;
    return c.indexed.idx;
}

// The same clock as NowMs, in seconds with a fraction; startedAt and firstOutputAt come from here
// and can be subtracted from each other.
double MonotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::size_t TerminalBytesWritten(const PtyTerminal& t) {
    return t.terminalBytes.size();
}

// The lead byte carries the length and the top bits, each further byte six bits more: U+2588
// becomes E2 96 88. The value is not checked for being a valid code point.
std::string Utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

char32_t Cp437Glyph(std::uint8_t byte) {
    // Written out here rather than taken from the program, so that the tests
    // check the program's table against an independent copy.
    static const char32_t low[32] = {
        0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
        0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
        0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
    static const char32_t high[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
        0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
        0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
        0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
        0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
        0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
        0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
        0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
        0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
        0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
        0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
    // The four cases cover every byte: the two tables hold the ends of the range, 0x7F has a glyph
    // of its own, and the rest are ASCII. 0x80 maps to high[0] and 0xFF to high[127].
    if (byte < 0x20) return low[byte];
    if (byte == 0x7F) return 0x2302;
    if (byte < 0x80) return byte;
    return high[byte - 0x80];
}

double ChildCpuSeconds(const PtyTerminal& t) {
    std::ifstream stat("/proc/" + std::to_string(t.pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The program's name stands in parentheses and may itself hold spaces or a ")", so fields are
    // counted from the last one. Two characters on begins field 3, hence the loop's start; 14 and
    // 15 are user and system time in clock ticks. At 100 ticks a second, 250 ticks give 2.5.
    std::size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) stime = std::atol(field.c_str());
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ChildCpuSecondsFine(const PtyTerminal& t) {
    std::ifstream schedstat("/proc/" + std::to_string(t.pid) + "/schedstat");
    unsigned long long runNanoseconds = 0;
    // The first number is the time spent running, in nanoseconds, finer than clock ticks. Where it
    // cannot be read, the tick count serves instead.
    if (schedstat >> runNanoseconds) return static_cast<double>(runNanoseconds) * 1e-9;
    return ChildCpuSeconds(t);
}
