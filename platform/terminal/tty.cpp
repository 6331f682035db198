// The terminal's modes: what takes the terminal for the magazine, what gives
// it back, the start-up questions, and the ways out when there is no
// terminal or it went away.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/host.h"
#include "platform/printable.h"
#include "platform/terminal/internal.h"
#include "platform/terminal/state.h"

namespace terminal_host {

namespace {

void Append(char* buffer, int* length, int capacity, const char* text) {
    int n = static_cast<int>(std::strlen(text));
    if (*length + n > capacity) return;
    std::memcpy(buffer + *length, text, static_cast<std::size_t>(n));
    *length += n;
}

// The window title while the magazine runs; the terminal's own is saved on
// its title stack by the switch to the alternate screen, and put back by the
// switch back, on every way out.
constexpr const char* Title = "\x1b]0;Tessavine #2\x1b\\";
// Terminals keep titles far longer; a SAUCE record's fields fit well within.
constexpr std::size_t MaxTitleBytes = 240;

}  // namespace

void SetWindowTitle(const char* utf8) {
    if (!TerminalHost.open || !TerminalHost.traits.titleStack || utf8 == nullptr) return;
    // Our title was pushed over the user's at the start, and the pop on the
    // way out brings theirs back whatever was set in between.
    std::string text = PrintableText(utf8);
    if (text.size() > MaxTitleBytes) {
        std::size_t cut = MaxTitleBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    WriteTerminal("\x1b]0;" + text + "\x1b\\");
}

// What gives the terminal back, in order: synchronized output ended, the
// keyboard flags popped, focus reports off, margins, pen, autowrap and
// cursor back, the screen cleared, the main screen and the title. The clear
// is for terminals without an alternate screen, or with it turned off (GNU
// screen's default): no picture stays behind under the shell's prompt.
std::string RestoreSequence() {
    std::string s;
    if (TerminalHost.synchronized) s += "\x1b[?2026l";
    if (TerminalHost.kittyPushed) s += PopKeyboardFlags;
    if (TerminalHost.focusReports) s += "\x1b[?1004l";
    if (TerminalHost.alternateScroll) s += "\x1b[?1007l";
    s += "\x1b[r\x1b[0m\x1b[?7h\x1b[?25h\x1b[H\x1b[2J";
    s += TerminalHost.traits.leaveScreen;
    return s;
}

namespace {

// The modes that are set, not stacked: setting them twice does no harm.
std::string ModeSequence() {
    std::string s = "\x1b[?7l";
    if (TerminalHost.focusReports) s += "\x1b[?1004h";
    if (TerminalHost.alternateScroll) s += "\x1b[?1007h";
    return s;
}

}  // namespace

std::string EnterSequence() {
    std::string s = TerminalHost.traits.enterScreen + "\x1b[?7l\x1b[?25l";
    if (TerminalHost.traits.titleStack) s += Title;
    if (TerminalHost.kittyPushed) s += PushKeyboardFlags;
    if (TerminalHost.focusReports) s += "\x1b[?1004h";
    if (TerminalHost.alternateScroll) s += "\x1b[?1007h";
    return s;
}

void RebuildSignalTexts() {
    int next = 1 - TextIndex;
    SignalTexts& t = Texts[next];
    // CAN first: a frame cut off by the signal may have left a sequence open.
    // Once the way out has sent the restoring sequence, nothing is to be
    // sent again: a second pop would take the caller's own title.
    t.restoreLength = 0;
    if (!TerminalHost.closing) {
        Append(t.restore, &t.restoreLength, sizeof t.restore, "\x18");
        Append(t.restore, &t.restoreLength, sizeof t.restore, RestoreSequence().c_str());
    }
    t.resumeLength = 0;
    Append(t.resume, &t.resumeLength, sizeof t.resume, "\x18");
    Append(t.resume, &t.resumeLength, sizeof t.resume, EnterSequence().c_str());
    t.reassertLength = 0;
    Append(t.reassert, &t.reassertLength, sizeof t.reassert, ModeSequence().c_str());
    std::atomic_signal_fence(std::memory_order_seq_cst);
    TextIndex = next;
}

// The user's terminal went away: there is nobody left to show anything to,
// so the program ends as a hangup ends it.
void TerminalLost() {
    TerminalHost.lost = true;
    HostRunCleanup();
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
void AskStartUpQuestions() {
    std::string questions = "\x1b[?2026$p\x1b[?1007$p\x1b[?u";
    // A terminal that keeps 24 bits tells them back when asked for the
    // colour just set; one that does not, tells the palette entry it chose.
    if (TerminalHost.traits.depth != ColourDepth::TrueColour)
        questions += "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
    questions += "\x1b[c";
    TerminalHost.askedAt = Now();
    TerminalHost.firstAnswerAt = -1;
    WriteTerminal(questions);
    // Until the attributes come back (they are answered last), the link is
    // taken to be as slow as one that does not answer in good time.
    TerminalHost.escapeTimeout = EscapeTimeoutFor(DetectionTime);
    // The wheel scrolls the viewer and the reader as arrow keys. Asked
    // before it is set, the terminal tells whether it was on already; if
    // so, it stays on after us (see the mode's answer).
    sigset_t previous;
    HoldSignals(&previous);
    TerminalHost.alternateScroll = true;
    RebuildSignalTexts();
    WriteTerminal(std::string("\x1b[?1007h"));
    ReleaseSignals(&previous);
}

void FailWithoutTerminal() {
    static const char message[] = "Tessavine needs a terminal to run in.\n";
    WriteAll(2, message, sizeof message - 1);
    _exit(1);
}

}  // namespace terminal_host
