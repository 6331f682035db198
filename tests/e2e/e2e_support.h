// Shared pieces of the end-to-end tests: a scratch directory per test, the
// VGA colours the terminal must show, and the program under test.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/pty_vterm.h"

// The 16 text colours of the VGA palette at its defaults, as 24-bit values.
inline constexpr std::uint32_t VgaColour[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Runs the terminal edition in a fresh directory of its own.
class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tessavine-e2e-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override {
        StopTerminal(term);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    bool Start(bool kitty = false, int rows = 25, int columns = 80) {
        if (!StartTerminal(term, TESSAVINE_BINARY, dir, rows, columns, kitty)) return false;
        tcgetattr(term.master, &initialModes);
        return true;
    }

    // The terminal's line discipline is as it was before the program ran.
    bool ModesRestored() {
        termios now{};
        tcgetattr(term.master, &now);
        return now.c_lflag == initialModes.c_lflag && now.c_iflag == initialModes.c_iflag &&
               now.c_oflag == initialModes.c_oflag && now.c_cflag == initialModes.c_cflag;
    }

    // Whether the screen shows the ASCII text from (column, row) on.
    bool ShowsAt(int column, int row, const std::string& text) {
        std::u32string shown = ScreenRowText(term, row);
        std::u32string wanted(text.begin(), text.end());
        return shown.compare(static_cast<std::size_t>(column - 1), wanted.size(), wanted) == 0;
    }

    std::string dir;
    PtyTerminal term;
    termios initialModes{};
};
