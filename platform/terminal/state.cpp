// The one definition of the terminal host's state (see state.h).
#include "platform/terminal/state.h"

#include "platform/dac.h"

namespace terminal_host {

DacTable DefaultDac() {
    DacTable dac;
    SetPowerOnDac(dac.rgb);
    return dac;
}

TerminalState TerminalHost;

SignalTexts Texts[2];
volatile sig_atomic_t TextIndex = 0;
volatile sig_atomic_t Armed = 0;      // the terminal is in our hands
volatile sig_atomic_t Suspended = 0;  // given back for a stop, to be taken again
volatile sig_atomic_t BreakFlag = 0;
volatile sig_atomic_t ResizeFlag = 0;
volatile sig_atomic_t RepaintFlag = 0;
volatile sig_atomic_t ScanInstalled = 0;
int SignalFd = -1;
int WakeFd = -1;
termios SignalSaved{};
termios SignalRaw{};
struct sigaction OldActions[64];
bool HandlersInstalled = false;

alignas(16) char CrashStack[64 * 1024];
stack_t OldCrashStack{};

}  // namespace terminal_host
