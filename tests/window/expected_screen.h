// What the window edition's window must show, worked out with the pixel
// screen from the cells the magazine must put there, and the comparison of
// a window's pixels with it. Shared by the window's end-to-end tests and
// its benchmark.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vga/screen.h"
#include "platform/window/logic.h"
#include "shell/backdrops.h"
#include "tests/e2e/fixture.h"
#include "tests/window/x11_display.h"

// What the window must show: cells, palette and the blink switch. The
// cursor is hidden everywhere the magazine runs.
struct Expected {
    std::uint8_t cells[4000] = {};
    VgaDac dac;
    bool blinking = true;
    Expected() { SetPowerOnDac(dac); }
    void Put(int column, int row, std::uint8_t ch, std::uint8_t attr) {
        cells[((row - 1) * 80 + column - 1) * 2] = ch;
        cells[((row - 1) * 80 + column - 1) * 2 + 1] = attr;
    }
    void Grey() {
        for (auto& e : dac) {
            const std::uint8_t g = static_cast<std::uint8_t>((e[0] + e[1] + e[2]) / 3);
            e[0] = e[1] = e[2] = g;
        }
    }
};

inline VgaScreen ScreenOf(const Expected& e, bool blinkOff) {
    VgaScreen s;
    s.cells = e.cells;
    s.dac = e.dac;
    s.blinking = e.blinking;
    s.blinkOff = blinkOff;
    s.cursorFirst = 0x20;
    return s;
}

inline constexpr const char* MainLabels[10] = {"Tessavine #2",       "Contributors",
                                               "Interview : Quabbe", "Oxal Illustrated",
                                               "Yeb Advertisements", "Torv Combustion",
                                               "Urek Acquisition",   "Nqr Conspiracy",
                                               "Bellowan's Picks",   "Exit"};
inline constexpr int MainRows[10] = {1, 2, 4, 6, 7, 8, 9, 10, 12, 13};

inline Expected MainMenu(int highlighted) {
    Expected e;
    std::memcpy(e.cells, MenuBackdropImage, sizeof e.cells);
    for (int i = 0; i < 10; ++i) {
        const std::string text = MainLabels[i];
        for (std::size_t c = 0; c < text.size(); ++c)
            e.Put(60 + static_cast<int>(c), MainRows[i], static_cast<std::uint8_t>(text[c]),
                  i + 1 == highlighted ? 0x0F : 0x07);
    }
    return e;
}

// The reader on an article of `lines` lines with line `bottom` on window row 18.
inline Expected Reader(const char* name, const char* author, int lines, int bottom) {
    Expected e;
    std::memcpy(e.cells, ReaderBackdropImage, sizeof e.cells);
    for (int row = 2; row <= 20; ++row) {
        const int n = bottom - 18 + row - 1;
        std::string text;
        if (row - 1 <= 18) {
            if (n >= 1 && n <= lines) text = ArticleLineText(name, n);
            if (n == lines + 1) text = "\xF8";
        }
        for (int column = 1; column <= 80; ++column) {
            const std::uint8_t ch = column <= static_cast<int>(text.size())
                                        ? static_cast<std::uint8_t>(text[column - 1])
                                        : ' ';
            e.Put(column, row, ch, 0x07);
        }
    }
    const std::string a = author;
    for (std::size_t c = 0; c < a.size(); ++c)
        e.Put(13 + static_cast<int>(c), 23, static_cast<std::uint8_t>(a[c]), 0x7F);
    return e;
}

// A fixture picture of `rows` rows with store row `bottom` on line 25.
inline Expected View(char tag, int rows, int bottom, bool plain = false) {
    Expected e;
    for (int line = 1; line <= 25; ++line) {
        const int row = bottom - 25 + line;
        std::string text;
        if (row <= rows) text = PictureRowCharacters(tag, row);
        if (row == rows + 1) text = "\xF8";
        for (int column = 1; column <= static_cast<int>(text.size()); ++column) {
            std::uint8_t attr =
                row <= rows ? static_cast<std::uint8_t>(PictureAttribute(column)) : 0x07;
            if (plain) attr = 0x07;
            e.Put(column, line, static_cast<std::uint8_t>(text[column - 1]), attr);
        }
    }
    return e;
}

inline std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(v));
    return text;
}

// Empty when every pixel of the window is the frame's (in either half of
// the blink) or, outside the frame's box, black.
inline std::string FrameMismatch(const XCapture& cap, const Expected& e) {
    std::vector<std::uint8_t> on(VgaFrameBytes), off(VgaFrameBytes);
    RenderVgaFrame(ScreenOf(e, false), on.data());
    RenderVgaFrame(ScreenOf(e, true), off.data());
    const WindowBox box = FitFrameBox(cap.width, cap.height);
    auto rgb = [](const std::vector<std::uint8_t>& f, int x, int y) {
        const std::uint8_t* p = &f[static_cast<std::size_t>(y) * VgaFrameStride + x * 4];
        return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    };
    for (int y = 0; y < cap.height; ++y) {
        for (int x = 0; x < cap.width; ++x) {
            const std::uint32_t got = cap.At(x, y);
            const int bx = x - box.x;
            const int by = y - box.y;
            if (bx < 0 || by < 0 || bx >= box.width || by >= box.height) {
                if (got != 0)
                    return "pixel " + std::to_string(x) + "," + std::to_string(y) +
                           " outside the frame is " + Hex(got);
                continue;
            }
            const int fx = FrameColumnAt(bx, box);
            const int fy = FrameRowAt(by, box);
            if (got == rgb(on, fx, fy) || got == rgb(off, fx, fy)) continue;
            return "cell " + std::to_string(fx / 9 + 1) + "," + std::to_string(fy / 16 + 1) +
                   " dot " + std::to_string(fx % 9) + "," + std::to_string(fy % 16) + ": " +
                   Hex(got) + " instead of " + Hex(rgb(on, fx, fy));
        }
    }
    return "";
}

// Whether cell (column, row) of the window shows the character on the
// attribute, in the default colours.
inline bool CellShows(const XCapture& cap, int column, int row, std::uint8_t ch, std::uint8_t attr,
                      std::vector<std::uint8_t>& frame) {
    Expected e;
    e.Put(column, row, ch, attr);
    RenderVgaRows(ScreenOf(e, false), row, row, frame.data());
    const WindowBox box = FitFrameBox(cap.width, cap.height);
    for (int by = 0; by < box.height; ++by) {
        const int fy = FrameRowAt(by, box);
        if (fy / 16 + 1 != row) continue;
        for (int bx = 0; bx < box.width; ++bx) {
            const int fx = FrameColumnAt(bx, box);
            if (fx / 9 + 1 != column) continue;
            const std::uint8_t* p = &frame[static_cast<std::size_t>(fy) * VgaFrameStride + fx * 4];
            const std::uint32_t want =
                (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
            if (cap.At(box.x + bx, box.y + by) != want) return false;
        }
    }
    return true;
}

// The store row on line 25 of a fixture picture tagged `tag`, read off the
// label of that line ("C0123"); -1 when it shows none.
inline int BottomRowShown(const XCapture& cap, char tag) {
    if (cap.width == 0) return -1;
    std::vector<std::uint8_t> frame(VgaFrameBytes);
    if (!CellShows(cap, 1, 25, static_cast<std::uint8_t>(tag), 0x0C, frame)) return -1;
    int n = 0;
    for (int column = 2; column <= 5; ++column) {
        int digit = -1;
        for (int d = 0; d <= 9 && digit < 0; ++d) {
            if (CellShows(cap, column, 25, static_cast<std::uint8_t>('0' + d), 0x0C, frame))
                digit = d;
        }
        if (digit < 0) return -1;
        n = n * 10 + digit;
    }
    return n;
}
