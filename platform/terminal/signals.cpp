// The terminal host's signal handlers: a terminal given back on every way
// out, a stop and a continue, Ctrl-C as a break and a resize noted.
//
// Handlers touch only what state.h puts under "What signal handlers may
// touch", and call only async-signal-safe functions.
#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "platform/terminal/internal.h"
#include "platform/terminal/state.h"

namespace terminal_host {

namespace {

// Every signal whose default action ends the process, in two kinds. These
// come from outside at any moment (kill, a timer, a CPU limit, a power
// monitor): the terminal is given back and the signal ends the program.
constexpr int EndingSignals[] = {
    SIGTERM,   SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPOLL
    SIGPOLL,
#else
    SIGIO,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
// These are raised by the program's own faults as well (a trap, a refused
// system call), so they are never blocked: blocked, a fault would end the
// process without our handler. SIGXFSZ is ignored by the file layer, so a
// write past the file-size limit is a run-time error; SIGPIPE is ignored
// here.
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// With the ending ones, the signals that arrive from outside at any moment.
constexpr int OtherAsyncSignals[] = {SIGINT, SIGWINCH, SIGTSTP, SIGCONT};

void AddAsyncSignals(sigset_t* set) {
    AddEndingSignals(set);
    for (int sig : OtherAsyncSignals) sigaddset(set, sig);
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
    HostRunCleanup();
    GiveBackInHandler();
    // A stopped process that is killed gets SIGCONT as well: it must not
    // take the terminal again on its way out.
    Suspended = 0;
    // The signal's own ending, so whoever waits for the process sees it.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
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

void AddEndingSignals(sigset_t* set) {
    for (int sig : EndingSignals) sigaddset(set, sig);
}

// While the terminal's modes and the handlers' texts change together, a
// handler must see both before or both after: a terminating signal in
// between would give back a terminal that does not match its texts.
void HoldSignals(sigset_t* previous) {
    sigset_t held;
    sigemptyset(&held);
    AddAsyncSignals(&held);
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
        AddAsyncSignals(&a.sa_mask);
        a.sa_flags = SA_RESTART | SA_ONSTACK;
        sigaction(sig, &a, &OldActions[sig]);
    };
    for (int sig : EndingSignals) {
        install(sig, OnFatalSignal);
        // A signal the caller chose to ignore (nohup, a supervisor) stays
        // ignored: it would not have ended the program, so it must not now.
        if (OldActions[sig].sa_handler == SIG_IGN) sigaction(sig, &OldActions[sig], nullptr);
    }
    for (int sig : CrashSignals) install(sig, OnFatalSignal);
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
    for (int sig : EndingSignals) sigaction(sig, &OldActions[sig], nullptr);
    for (int sig : CrashSignals) sigaction(sig, &OldActions[sig], nullptr);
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
