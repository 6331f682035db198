// Output to the terminal and presenting a frame: the terminal's size, the
// signals' flags taken in, and CellMemory drawn by difference.
#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"
#include "platform/terminal/internal.h"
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
    if (T.fd < 0 || T.lost) return;
    if (WriteAll(T.fd, data, length)) return;
    // While closing, a dead terminal only means there is nothing to restore;
    // the program still ends with its own message and code.
    if (T.closing) {
        T.lost = true;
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
    if (ioctl(T.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        columns = ws.ws_col;
        rows = ws.ws_row;
    }
    if (columns != T.columns || rows != T.rows) {
        T.columns = columns;
        T.rows = rows;
        InvalidateTermShadow(T.shadow);
        T.noticeShown = false;
    }
}

void ServiceSignals() {
    if (RepaintFlag) {
        RepaintFlag = 0;
        InvalidateTermShadow(T.shadow);
        T.noticeShown = false;
        RefreshSize();
        // Keys let go while the terminal was given back never said so.
        if (T.handler != nullptr) ReleaseAllKeyEvents(T.events);
    }
    if (ResizeFlag) {
        ResizeFlag = 0;
        RefreshSize();
    }
}

bool TooSmall() {
    return T.columns < ScreenColumns || T.rows < ScreenRows;
}

void PresentNow() {
    if (!T.open) return;
    ServiceSignals();
    T.out.clear();
    if (TooSmall()) {
        T.scrollCount = 0;
        if (T.noticeShown) return;
        RenderSizeNotice(T.shadow, T.columns, T.rows, T.out);
        T.noticeShown = true;
        WriteTerminal(T.out);
        return;
    }
    Instant now = Now();
    TermFrame f{};
    f.cells = CellMemory;
    f.dac = &T.dac;
    f.blinking = T.blinking;
    f.blinkHidden = BlinkHidden(now);
    f.scrolls = T.scrolls;
    f.scrollCount = T.scrollsLost ? 0 : T.scrollCount;
    f.cursorVisible = (T.cursorFirst & 0x20) == 0;
    f.cursorColumn = T.cursorColumn;
    f.cursorRow = T.cursorRow;
    f.synchronized = T.synchronized;
    f.terminalColumns = T.columns;
    f.terminalRows = T.rows;
    f.depth = T.traits.depth;
    f.bce = T.traits.bce;
    f.scrolling = T.traits.scrolling;
    f.columnAddress = T.traits.columnAddress;
    f.eraseCharacters = T.traits.eraseCharacters;
    RenderTermFrame(T.shadow, f, T.out);
    T.scrollCount = 0;
    T.scrollsLost = false;
    T.blinkOnScreen = FrameHasVisibleBlink(CellMemory, T.blinking);
    if (!T.out.empty()) WriteTerminal(T.out);
}

}  // namespace terminal_host
