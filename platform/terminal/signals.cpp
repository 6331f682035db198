// The terminal host's signal handlers: a terminal given back on every way
// out, a stop and a continue, Ctrl-C as a break and a resize noted.
//
// Handlers touch only what state.h puts under "What signal handlers may
// touch", and call only async-signal-safe functions.
#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/terminal/internal.h"
#include "platform/terminal/state.h"

namespace terminal_host {

namespace {

constexpr int FatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Signals that arrive from outside at any moment. The crash signals are not
// among them: blocked, a fault would end the process without our handler.
constexpr int AsyncSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGWINCH, SIGTSTP, SIGCONT};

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

}  // namespace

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

// ---- Ctrl-Z typed ---------------------------------------------------------------

// Only where job control can bring the magazine back: the shell did not have
// stops ignored, and the magazine runs as a job of its own rather than in
// the session leader's group (a shell without job control, as a command over
// SSH), where a stopped process would wait for ever.
void SuspendAsAsked() {
    if (!HandlersInstalled || OldActions[SIGTSTP].sa_handler == SIG_IGN) return;
    if (getpgrp() == getsid(0)) return;
    raise(SIGTSTP);
}

}  // namespace terminal_host
