// The window edition's logic: frame placement and scaling, the drivers to
// try, and the full-screen keys.
#include "platform/window/logic.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Sizes and places the 4:3 picture, paints the frame through the resulting box, filters SDL's
// video drivers by name and sorts key presses. FitFrameBox serves both the size of the first
// window and the box that ScaleFrameIntoWindow fills. WindowKeyDown either reports a full-screen
// switch to its caller or passes the key to the router. Nothing here calls SDL, and only the
// scaler keeps anything between calls: two work buffers for each thread.
WindowBox FitFrameBox(int windowWidth, int windowHeight) {
    if (windowWidth <= 0 || windowHeight <= 0) return WindowBox{0, 0, 0, 0};
    WindowBox box{};
    // Compares the shapes without dividing, in 64 bits against overflow. A 1000x600 window gives
    // 3000 >= 2400, so the height decides and the box is 800x600 at x 100.
    if (static_cast<long long>(windowWidth) * 3 >= static_cast<long long>(windowHeight) * 4) {
        box.height = windowHeight;
        box.width = static_cast<int>(static_cast<long long>(windowHeight) * 4 / 3);
    } else {
        box.width = windowWidth;
        box.height = static_cast<int>(static_cast<long long>(windowWidth) * 3 / 4);
    }
    // Rounding down can reach 0, as in a 1x1 window, where the height is 3 / 4; later divisions by
    // the box size need at least 1.
    if (box.width < 1) box.width = 1;
    if (box.height < 1) box.height = 1;
    box.x = (windowWidth - box.width) / 2;
    box.y = (windowHeight - box.height) / 2;
    return box;
}

WindowBox FirstWindowBox(const WindowBox& usable) {
    const int roomWidth = usable.width - 2 * WindowBorderAllowance;
    const int roomHeight = usable.height - WindowTitleAllowance - WindowBorderAllowance;
    // An empty usable area tells nothing about the screen, so it gets the default size too.
    if (usable.width <= 0 || usable.height <= 0 ||
        (roomWidth >= WindowDefaultWidth && roomHeight >= WindowDefaultHeight))
        return WindowBox{-1, -1, WindowDefaultWidth, WindowDefaultHeight};
    // An 800x500 area leaves room for 784x452, which gives a 602x452 box, placed below at x 99, y
    // 44. Room below 1 is raised to 1, since FitFrameBox answers anything less with an empty box.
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
    // SDL reports null while no video driver is running.
    if (current == nullptr) return true;
    auto same = [](const char* a, const char* b) {
        for (; *a != '\0' && *b != '\0'; ++a, ++b) {
            const char la = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
            const char lb = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
            if (la != lb) return false;
        }
        // The loop stops at the end of the shorter name; they are equal only if both end there.
        return *a == *b;
    };
    if (!same(current, "offscreen") && !same(current, "dummy")) return false;
    return asked == nullptr || !same(current, asked);
}

std::string VideoDriversToTry(const std::string& available, bool waylandNamed) {
    std::string chosen;
    std::size_t start = 0;
    // The last name ends at size(), which moves start to size() + 1 and ends the loop. An empty
    // list makes one pass with an empty name, which is skipped.
    while (start <= available.size()) {
        std::size_t end = available.find(',', start);
        if (end == std::string::npos) end = available.size();
        const std::string name = available.substr(start, end - start);
        const bool wayland = name == "wayland";
        // Passing null for asked drops the drivers that show nothing in every case:
        // "x11,wayland,dummy" without a named Wayland display becomes "x11".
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
    // No frame row is -1, so the first row inside the box is always packed.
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
            // Red moves to the high byte and alpha is dropped: bytes AA 55 00 become 0x00AA5500.
            packed[fx] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        }
        packedRow = fy;
        const int left = std::min(box.x, windowWidth);
        std::memset(row, 0, static_cast<std::size_t>(left) * 4);
        // With both clamps left + shown stays within windowWidth, so a box reaching past the right
        // edge is cut off and the last fill never gets a negative length.
        const int shown = std::min(box.width, windowWidth - left);
        // At equal width each column maps to itself, so the packed row can be copied whole.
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

WindowKeyAction WindowKeyDown(KeyRouter& keys, PcKey key, bool repeat, bool capsLock,
                              bool numLock) {
    // Lock states go in ahead of the key, and also when the key turns out to be the window's own.
    RouteLocks(keys, capsLock, numLock);
    const bool enter = key == PcKeyEnter || key == PcKeyKeypadEnter;
    if (key == PcKeyF11 || (enter && PcAltHeld(keys.keyboard))) {
        // Repeats are swallowed, or holding F11 would flip the window back and forth.
        return repeat ? WindowKeyAction::None : WindowKeyAction::ToggleFullScreen;
    }
    RouteKeyDown(keys, key, repeat);
    return WindowKeyAction::None;
}
