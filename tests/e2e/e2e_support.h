// Shared pieces of the end-to-end tests: a scratch directory per test, the
// VGA colours the terminal must show, and the program under test.
#pragma once

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "shell/backdrops.h"
#include "tests/e2e/fixture.h"
#include "tests/support/pty_vterm.h"

// Bytes that reached the terminal's input through `slave` (the pty's other
// end) and that nobody read: what a shell would get next.
inline int BytesLeftForTheShell(int slave) {
    termios modes{};
    tcgetattr(slave, &modes);
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // count a line not yet ended too
    tcsetattr(slave, TCSANOW, &modes);
    int waiting = -1;
    ioctl(slave, FIONREAD, &waiting);
    return waiting;
}

// The 16 text colours of the VGA palette at its defaults, as 24-bit values.
inline constexpr std::uint32_t VgaColour[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The same colours through a grey copy of the default VGA palette: each DAC
// entry's mean of red, green and blue (6-bit, remainder dropped), shown at
// 8 bits as (v * 255 + 31) / 63. Worked out here from the DAC's bit layout,
// apart from the program's own tables.
struct ColourSet {
    std::uint32_t rgb[16];
};
inline ColourSet VgaColours() {
    ColourSet set{};
    for (int c = 0; c < 16; ++c) set.rgb[c] = VgaColour[c];
    return set;
}
inline ColourSet GreyColours() {
    static const int entry[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    ColourSet set{};
    for (int c = 0; c < 16; ++c) {
        int i = entry[c];
        auto bit = [i](int b) { return (i >> b) & 1; };
        int red = 42 * bit(2) + 21 * bit(5);
        int green = 42 * bit(1) + 21 * bit(4);
        int blue = 42 * bit(0) + 21 * bit(3);
        std::uint32_t v = static_cast<std::uint32_t>(((red + green + blue) / 3 * 255 + 31) / 63);
        set.rgb[c] = (v << 16) | (v << 8) | v;
    }
    return set;
}

// Text of the sources as the screen shows it.
inline std::u32string DecodeUtf8(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t v = extra == 0   ? c
                     : extra == 1 ? (c & 0x1F)
                     : extra == 2 ? (c & 0x0F)
                                  : (c & 0x07);
        for (int k = 1; k <= extra && i + k < s.size(); ++k)
            v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += v;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// The code page 437 byte the reader draws for a character of an article.
inline std::uint8_t Cp437Byte(char32_t c) {
    static const std::map<char32_t, std::uint8_t> table = [] {
        std::map<char32_t, std::uint8_t> m;
        for (int b = 255; b >= 1; --b)
            m[Cp437Glyph(static_cast<std::uint8_t>(b))] = static_cast<std::uint8_t>(b);
        m[U' '] = 0x20;
        return m;
    }();
    auto found = table.find(c);
    return found == table.end() ? 0x3F : found->second;
}

// What one cell must look like on the terminal.
struct CellLook {
    char32_t glyph;
    std::uint32_t fg;
    std::uint32_t bg;
    bool blinks;  // its foreground may be caught in the blink's dark half
};

// A cell of character ch on attribute attr; with blinking off, bit 7 gives
// a bright background instead.
inline CellLook LookOf(std::uint8_t ch, std::uint8_t attr, const ColourSet& colours = VgaColours(),
                       bool blinking = true) {
    int back = (attr >> 4) & 7;
    bool bit7 = (attr & 0x80) != 0;
    if (bit7 && !blinking) back |= 8;
    return CellLook{Cp437Glyph(ch), colours.rgb[attr & 0x0F], colours.rgb[back], bit7 && blinking};
}

// Empty when the cell shows the look, else what differs.
inline std::string CellMismatch(PtyTerminal& t, int column, int row, const CellLook& want) {
    char32_t glyph = ScreenChar(t, column, row);
    std::uint32_t fg = ScreenForeground(t, column, row);
    std::uint32_t bg = ScreenBackground(t, column, row);
    auto hex = [](std::uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(v));
        return std::string(text);
    };
    std::string where = "column " + std::to_string(column) + " row " + std::to_string(row) + ": ";
    // A cell that shows one colour only may come as a space on that colour:
    // a full block (in its colour, or in the background in the blink's off
    // half), a glyph in its own background, a no-break space.
    if (glyph == U' ' && want.glyph == U'\u2588') {
        if (bg == want.fg || (want.blinks && bg == want.bg)) return "";
        return where + "full block as background " + hex(bg) + " instead of " + hex(want.fg);
    }
    if (glyph == U' ' && (want.fg == want.bg || want.glyph == 0x00A0)) {
        if (bg == want.bg) return "";
        return where + "background " + hex(bg) + " instead of " + hex(want.bg);
    }
    // The blink's off half: nothing but the background.
    if (want.blinks && glyph == U' ' && bg == want.bg) return "";
    if (glyph != want.glyph && !(want.blinks && glyph == U' '))
        return where + "glyph U+" + hex(glyph) + " instead of U+" + hex(want.glyph);
    if (bg != want.bg) return where + "background " + hex(bg) + " instead of " + hex(want.bg);
    // A blank shows no foreground at all.
    bool blank = want.glyph == U' ' || want.glyph == 0x00A0;
    if (!blank && fg != want.fg && !(want.blinks && fg == want.bg))
        return where + "foreground " + hex(fg) + " instead of " + hex(want.fg);
    return "";
}

// The menus' labels: text, screen row, and whether it is drawn white.
struct ShownLabel {
    const char* text;
    int row;
    bool white;
};

inline constexpr const char* MainMenuLabels[10] = {"Tessavine #2",       "Contributors",
                                                   "Interview : Quabbe", "Oxal Illustrated",
                                                   "Yeb Advertisements", "Torv Combustion",
                                                   "Urek Acquisition",   "Nqr Conspiracy",
                                                   "Bellowan's Picks",   "Exit"};
inline constexpr int MainMenuRows[10] = {1, 2, 4, 6, 7, 8, 9, 10, 12, 13};
inline constexpr const char* PicksMenuLabels[6] = {
    "Ansi number 1", "Ansi number 2", "Ansi number 3", "Ansi number 4", "Ansi number 5", "Exit"};
inline constexpr int PicksMenuRows[6] = {3, 4, 5, 6, 7, 9};

inline std::vector<ShownLabel> MainMenuLook(int highlighted) {
    std::vector<ShownLabel> labels;
    for (int e = 1; e <= 10; ++e)
        labels.push_back({MainMenuLabels[e - 1], MainMenuRows[e - 1], e == highlighted});
    return labels;
}

inline std::vector<ShownLabel> PicksMenuLook(int highlighted) {
    std::vector<ShownLabel> labels{{"Bellowan's Picks", 1, false}};
    for (int e = 1; e <= 6; ++e)
        labels.push_back({PicksMenuLabels[e - 1], PicksMenuRows[e - 1], e == highlighted});
    return labels;
}

// Empty when the whole screen shows the menu backdrop with these labels over
// it (light grey or white on black), else the first difference.
inline std::string MenuScreenMismatch(PtyTerminal& t, const std::vector<ShownLabel>& labels) {
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            int cell = ((row - 1) * 80 + (column - 1)) * 2;
            std::uint8_t ch = MenuBackdropImage[cell];
            std::uint8_t attr = MenuBackdropImage[cell + 1];
            for (const ShownLabel& label : labels) {
                int length = static_cast<int>(std::string(label.text).size());
                if (row == label.row && column >= 60 && column < 60 + length) {
                    ch = static_cast<std::uint8_t>(label.text[column - 60]);
                    attr = label.white ? 0x0F : 0x07;
                }
            }
            std::string why = CellMismatch(t, column, row, LookOf(ch, attr));
            if (!why.empty()) return why;
        }
    }
    return "";
}

// The terminal types the reader and the viewer must scroll right on, with
// whether each one's terminfo entry has CSI S and CSI T. Where it has not,
// the terminal under test has them not either (they are dropped unseen).
struct TerminalType {
    const char* term;
    bool countedScroll;
};
inline constexpr TerminalType ScrollingTerminals[] = {
    {"linux", false}, {"vt100", false},        {"vt220", false}, {"screen", true},
    {"xterm", true},  {"tmux-256color", true}, {"rxvt", false},  {"no-such-terminal", false},
};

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

    // The terminal under test made anew as one of the ScrollingTerminals,
    // ready for the next Start.
    void BecomeTerminal(const TerminalType& type) {
        StopTerminal(term);
        term = PtyTerminal{};
        term.environment = {std::string("TERM=") + type.term};
        term.countedScroll = type.countedScroll;
    }
    bool Start(bool kitty = false, int rows = 25, int columns = 80) {
        if (!StartTerminal(term, TESSAVINE_BINARY, dir, rows, columns, kitty)) return false;
        // Taken before the program ran: by now it may have set raw mode.
        initialModes = term.modesAtStart;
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

    // Waits for the main menu, fully drawn over its backdrop, with the entry
    // highlighted.
    ::testing::AssertionResult MainMenuShown(int entry, int milliseconds = DefaultWaitMs) {
        return MenuShown(MainMenuLook(entry), milliseconds);
    }
    ::testing::AssertionResult PicksMenuShown(int entry, int milliseconds = DefaultWaitMs) {
        return MenuShown(PicksMenuLook(entry), milliseconds);
    }
    ::testing::AssertionResult MenuShown(const std::vector<ShownLabel>& labels, int milliseconds) {
        std::string why;
        bool shown = WaitUntil(
            term, [&] { return (why = MenuScreenMismatch(term, labels)).empty(); }, milliseconds);
        if (shown) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "menu not shown: " << why;
    }

    std::string dir;
    PtyTerminal term;
    termios initialModes{};
};
