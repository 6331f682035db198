// The window edition's logic: frame placement and scaling, key routing and
// the decision to present.
#include "platform/window/logic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

WindowBox FitFrameBox(int windowWidth, int windowHeight) {
    if (windowWidth <= 0 || windowHeight <= 0) return WindowBox{0, 0, 0, 0};
    WindowBox box{};
    if (static_cast<long long>(windowWidth) * 3 >= static_cast<long long>(windowHeight) * 4) {
        box.height = windowHeight;
        box.width = static_cast<int>(static_cast<long long>(windowHeight) * 4 / 3);
    } else {
        box.width = windowWidth;
        box.height = static_cast<int>(static_cast<long long>(windowWidth) * 3 / 4);
    }
    if (box.width < 1) box.width = 1;
    if (box.height < 1) box.height = 1;
    box.x = (windowWidth - box.width) / 2;
    box.y = (windowHeight - box.height) / 2;
    return box;
}

WindowBox FirstWindowBox(const WindowBox& usable) {
    const int roomWidth = usable.width - 2 * WindowBorderAllowance;
    const int roomHeight = usable.height - WindowTitleAllowance - WindowBorderAllowance;
    if (usable.width <= 0 || usable.height <= 0 ||
        (roomWidth >= WindowDefaultWidth && roomHeight >= WindowDefaultHeight))
        return WindowBox{-1, -1, WindowDefaultWidth, WindowDefaultHeight};
    WindowBox box = FitFrameBox(std::max(roomWidth, 1), std::max(roomHeight, 1));
    box.width = std::max(box.width, WindowMinimumWidth);
    box.height = std::max(box.height, WindowMinimumHeight);
    box.x = usable.x + std::max(0, (usable.width - box.width) / 2);
    box.y = usable.y + WindowTitleAllowance +
            std::max(0, (usable.height - WindowTitleAllowance - box.height) / 2);
    // A screen below the minimum: the window's top left corner stays on it.
    if (box.y + box.height > usable.y + usable.height)
        box.y = std::max(usable.y, usable.y + usable.height - box.height);
    return box;
}

bool VideoDriverShowsNothing(const char* current, const char* asked) {
    if (current == nullptr) return true;
    auto same = [](const char* a, const char* b) {
        for (; *a != '\0' && *b != '\0'; ++a, ++b) {
            const char la = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
            const char lb = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
            if (la != lb) return false;
        }
        return *a == *b;
    };
    if (!same(current, "offscreen") && !same(current, "dummy")) return false;
    return asked == nullptr || !same(current, asked);
}

std::string VideoDriversToTry(const std::string& available, bool waylandNamed) {
    std::string chosen;
    std::size_t start = 0;
    while (start <= available.size()) {
        std::size_t end = available.find(',', start);
        if (end == std::string::npos) end = available.size();
        const std::string name = available.substr(start, end - start);
        const bool wayland = name == "wayland";
        if (!name.empty() && !VideoDriverShowsNothing(name.c_str(), nullptr) &&
            (!wayland || waylandNamed))
            chosen += (chosen.empty() ? "" : ",") + name;
        start = end + 1;
    }
    return chosen;
}

void ScaleFrameIntoWindow(const std::uint8_t* rgba, const WindowBox& box, int windowWidth,
                          int windowHeight, std::uint32_t* pixels, int pitch) {
    // One source column per window column, worked out once a call, and each
    // frame row packed once before it is spread.
    static thread_local std::vector<int> columns;
    static thread_local std::vector<std::uint32_t> packed;
    columns.resize(static_cast<std::size_t>(box.width > 0 ? box.width : 0));
    for (int bx = 0; bx < box.width; ++bx) columns[bx] = FrameColumnAt(bx, box);
    packed.resize(VgaFrameWidth);
    const bool sameWidth = box.width == VgaFrameWidth;
    int packedRow = -1;
    for (int y = 0; y < windowHeight; ++y) {
        std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
        const int by = y - box.y;
        if (by < 0 || by >= box.height || box.width <= 0) {
            std::memset(row, 0, static_cast<std::size_t>(windowWidth) * 4);
            continue;
        }
        const int fy = FrameRowAt(by, box);
        // Rows that show the same frame row as the one above are copies.
        if (by > 0 && y > 0 && fy == packedRow) {
            std::memcpy(row, row - pitch, static_cast<std::size_t>(windowWidth) * 4);
            continue;
        }
        const std::uint8_t* source = rgba + static_cast<std::ptrdiff_t>(fy) * VgaFrameStride;
        for (int fx = 0; fx < VgaFrameWidth; ++fx) {
            const std::uint8_t* p = source + fx * 4;
            packed[fx] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        }
        packedRow = fy;
        const int left = std::min(box.x, windowWidth);
        std::memset(row, 0, static_cast<std::size_t>(left) * 4);
        const int shown = std::min(box.width, windowWidth - left);
        if (sameWidth) {
            std::memcpy(row + left, packed.data(), static_cast<std::size_t>(shown) * 4);
        } else {
            for (int bx = 0; bx < shown; ++bx) row[left + bx] = packed[columns[bx]];
        }
        const int right = left + shown;
        std::memset(row + right, 0, static_cast<std::size_t>(windowWidth - right) * 4);
    }
}

// ---- Keys ---------------------------------------------------------------------

namespace {

void QueueScan(WindowKeys& k, const PcScanEvent& e, bool release) {
    if (e.count == 0) return;
    const int limit = release ? WindowScanQueueSize : WindowScanQueueForPresses;
    if (k.scanCount >= limit) return;
    k.scans[(k.scanStart + k.scanCount) % WindowScanQueueSize] = e;
    ++k.scanCount;
}

void QueueConsole(WindowKeys& k, const HostKey& key) {
    if (k.consoleCount >= WindowConsoleQueueSize) return;  // a full buffer drops it, as a PC's does
    k.console[(k.consoleStart + k.consoleCount) % WindowConsoleQueueSize] = key;
    ++k.consoleCount;
}

bool IsEnter(PcKey key) {
    return key == PcKeyEnter || key == PcKeyKeypadEnter;
}

int HeldBeforeIndex(const WindowKeys& k, PcKey key) {
    for (int i = 0; i < k.heldBeforeCount; ++i) {
        if (k.heldBefore[i] == key) return i;
    }
    return -1;
}

void ForgetHeldBefore(WindowKeys& k, PcKey key) {
    const int at = HeldBeforeIndex(k, key);
    if (at < 0) return;
    k.heldBefore[at] = k.heldBefore[--k.heldBeforeCount];
}

}  // namespace

void ResetWindowKeys(WindowKeys& keys) {
    keys = WindowKeys{};
    ResetPcKeyboard(keys.keyboard);
}

void SetWindowKeyEvents(WindowKeys& keys, bool installed) {
    keys.eventsInstalled = installed;
    keys.scanStart = 0;
    keys.scanCount = 0;
    keys.heldBeforeCount = 0;
    if (!installed) return;
    for (int i = 0; i < keys.keyboard.heldCount; ++i)
        keys.heldBefore[keys.heldBeforeCount++] = keys.keyboard.held[i];
}

WindowKeyAction WindowKeyDown(WindowKeys& keys, PcKey key, bool repeat, bool capsLock,
                              bool numLock) {
    PcSetLocks(keys.keyboard, capsLock, numLock);
    if (key == PcKeyF11 || (IsEnter(key) && PcAltHeld(keys.keyboard))) {
        return repeat ? WindowKeyAction::None : WindowKeyAction::ToggleFullScreen;
    }
    if (keys.eventsInstalled && HeldBeforeIndex(keys, key) >= 0) {
        if (repeat && !PcKeyActsWhileHeld(key)) return WindowKeyAction::None;
        ForgetHeldBefore(keys, key);
    }
    PcScanEvent e{};
    if (!PcKeyPress(keys.keyboard, key, repeat, &e)) return WindowKeyAction::None;
    if (keys.eventsInstalled) {
        QueueScan(keys, e, false);
        return WindowKeyAction::None;
    }
    if (PcIsBreak(keys.keyboard, key)) {
        keys.breakPending = true;
        return WindowKeyAction::None;
    }
    HostKey bios{};
    if (PcBiosKey(keys.keyboard, key, &bios)) {
        bios.repeat = repeat;
        QueueConsole(keys, bios);
    }
    return WindowKeyAction::None;
}

void WindowKeyUp(WindowKeys& keys, PcKey key) {
    ForgetHeldBefore(keys, key);
    PcScanEvent e{};
    if (!PcKeyRelease(keys.keyboard, key, &e)) return;
    if (keys.eventsInstalled) QueueScan(keys, e, true);
}

void WindowFocusLost(WindowKeys& keys) {
    keys.heldBeforeCount = 0;
    PcScanEvent released[PcMaxHeldKeys];
    const int n = PcReleaseAll(keys.keyboard, released, PcMaxHeldKeys);
    if (!keys.eventsInstalled) return;
    for (int i = 0; i < n; ++i) QueueScan(keys, released[i], true);
}

bool TakeWindowScanEvent(WindowKeys& keys, PcScanEvent* event) {
    if (keys.scanCount == 0) return false;
    *event = keys.scans[keys.scanStart];
    keys.scanStart = (keys.scanStart + 1) % WindowScanQueueSize;
    --keys.scanCount;
    return true;
}

bool TakeWindowConsoleKey(WindowKeys& keys, HostKey* key) {
    if (keys.consoleCount == 0) return false;
    *key = keys.console[keys.consoleStart];
    keys.consoleStart = (keys.consoleStart + 1) % WindowConsoleQueueSize;
    --keys.consoleCount;
    return true;
}

// ---- When to show a frame -----------------------------------------------------------

bool FrameDiffers(const ShownFrame& shown, const VgaScreen& s) {
    if (!shown.valid) return true;
    if (std::memcmp(shown.cells, s.cells, sizeof shown.cells) != 0) return true;
    if (std::memcmp(shown.dac, s.dac, sizeof shown.dac) != 0) return true;
    if (shown.blinking != s.blinking || shown.cursorFirst != s.cursorFirst ||
        shown.cursorLast != s.cursorLast || shown.cursorColumn != s.cursorColumn ||
        shown.cursorRow != s.cursorRow) {
        return true;
    }
    // The same cells, colours and cursor: only the blink's half can differ.
    return shown.blinks && shown.blinkOff != s.blinkOff;
}

void RecordShownFrame(ShownFrame& shown, const VgaScreen& s) {
    shown.valid = true;
    std::memcpy(shown.cells, s.cells, sizeof shown.cells);
    std::memcpy(shown.dac, s.dac, sizeof shown.dac);
    shown.blinking = s.blinking;
    shown.blinkOff = s.blinkOff;
    shown.blinks = VgaScreenBlinks(s);
    shown.cursorFirst = s.cursorFirst;
    shown.cursorLast = s.cursorLast;
    shown.cursorColumn = s.cursorColumn;
    shown.cursorRow = s.cursorRow;
}

std::int64_t WindowFrameAt(std::int64_t sinceOpen) {
    if (sinceOpen <= 0) return 0;
    auto k =
        static_cast<std::int64_t>(std::floor(static_cast<double>(sinceOpen) / VgaFramePeriodNs));
    while (WindowFrameStart(k + 1) <= sinceOpen) ++k;
    while (k > 0 && WindowFrameStart(k) > sinceOpen) --k;
    return k;
}

std::int64_t WindowFrameStart(std::int64_t frame) {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(frame) * VgaFramePeriodNs));
}
