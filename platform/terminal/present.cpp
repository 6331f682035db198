// Output to the terminal and presenting a frame: the terminal's size, the
// signals' flags taken in, and CellMemory drawn by difference.
#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/host.h"
#include "platform/terminal/internal.h"
#include "platform/terminal/logic/notice.h"
#include "platform/terminal/state.h"

namespace terminal_host {

// Writes all of it, as a blocking write would, also where the descriptor was
// left non-blocking by whoever handed it to us; only write() and poll(), so
// the handlers can use it. False when the descriptor fails.
bool WriteAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// ---- Output -------------------------------------------------------------------------

void WriteTerminal(const char* data, std::size_t length) {
    if (TerminalHost.fd < 0 || TerminalHost.lost) return;
    if (WriteAll(TerminalHost.fd, data, length)) return;
    // While closing, a dead terminal only means there is nothing to restore;
    // the program still ends with its own message and code.
    if (TerminalHost.closing) {
        TerminalHost.lost = true;
        return;
    }
    TerminalLost();
}

void WriteTerminal(const std::string& s) {
    WriteTerminal(s.data(), s.size());
}

// ---- Size and presenting --------------------------------------------------------------

void RefreshSize() {
    winsize ws{};
    int columns = ScreenColumns;
    int rows = ScreenRows;
    if (ioctl(TerminalHost.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        columns = ws.ws_col;
        rows = ws.ws_row;
    }
    if (columns != TerminalHost.columns || rows != TerminalHost.rows) {
        TerminalHost.columns = columns;
        TerminalHost.rows = rows;
        InvalidateTermShadow(TerminalHost.shadow);
        TerminalHost.noticeShown = false;
    }
}

void ServiceSignals() {
    if (RepaintFlag) {
        RepaintFlag = 0;
        InvalidateTermShadow(TerminalHost.shadow);
        TerminalHost.noticeShown = false;
        RefreshSize();
        // Keys let go while the terminal was given back never said so.
        if (TerminalHost.handler != nullptr) ReleaseAllKeyEvents(TerminalHost.events);
    }
    if (ResizeFlag) {
        ResizeFlag = 0;
        RefreshSize();
    }
}

bool TooSmall() {
    return TerminalHost.columns < ScreenColumns || TerminalHost.rows < ScreenRows;
}

void PresentNow() {
    if (!TerminalHost.open) return;
    ServiceSignals();
    TerminalHost.out.clear();
    if (TooSmall()) {
        TerminalHost.scrollCount = 0;
        if (TerminalHost.noticeShown) return;
        RenderSizeNotice(TerminalHost.shadow, TerminalHost.columns, TerminalHost.rows,
                         TerminalHost.out);
        TerminalHost.noticeShown = true;
        WriteTerminal(TerminalHost.out);
        return;
    }
    Instant now = Now();
    TermFrame f{};
    f.cells = HostCells();
    f.dac = &TerminalHost.dac;
    f.blinking = TerminalHost.blinking;
    f.blinkHidden = BlinkHidden(now);
    f.scrolls = TerminalHost.scrolls;
    f.scrollCount = TerminalHost.scrollsLost ? 0 : TerminalHost.scrollCount;
    f.cursorVisible = (TerminalHost.cursorFirst & 0x20) == 0;
    f.cursorColumn = TerminalHost.cursorColumn;
    f.cursorRow = TerminalHost.cursorRow;
    f.synchronized = TerminalHost.synchronized;
    f.terminalColumns = TerminalHost.columns;
    f.terminalRows = TerminalHost.rows;
    f.depth = TerminalHost.traits.depth;
    f.bce = TerminalHost.traits.bce;
    f.scrolling = TerminalHost.traits.scrolling;
    f.columnAddress = TerminalHost.traits.columnAddress;
    f.eraseCharacters = TerminalHost.traits.eraseCharacters;
    RenderTermFrame(TerminalHost.shadow, f, TerminalHost.out);
    TerminalHost.scrollCount = 0;
    TerminalHost.scrollsLost = false;
    TerminalHost.blinkOnScreen = FrameHasVisibleBlink(HostCells(), TerminalHost.blinking);
    if (!TerminalHost.out.empty()) WriteTerminal(TerminalHost.out);
}

}  // namespace terminal_host
