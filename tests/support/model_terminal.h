// A model of a terminal for the tests of the terminal drawing: it plays the
// bytes a frame is drawn with and keeps the screen they make, and it knows
// the colours a terminal shows, worked out from how VGA and xterm define
// them rather than taken from the code that draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::uint32_t DefaultFg = 0x123456;  // colours no cell of ours uses
inline constexpr std::uint32_t DefaultBg = 0x654321;

// The colour a terminal shows for a palette entry: 0-15 as the VGA colours
// of the same bits (ANSI numbers red as bit 0, VGA blue), 16-255 as defined.
std::uint32_t ModelPaletteRgb(int entry);

// What a terminal shows for a colour it cannot show exactly: the nearest
// (least sum of squared differences of red, green and blue, the lower entry
// where two are as near) of palette entries 16-255, or of the 16 VGA
// colours at the DAC's defaults, as the ANSI colour of the same bits shows it.
std::uint32_t ModelNearestPaletteRgb(std::uint32_t rgb);
std::uint32_t ModelNearestVgaRgb(std::uint32_t rgb);

// Just enough of a terminal to play what the renderer writes; anything else
// it is sent is noted as a fault.
struct ModelTerminal {
    struct Cell {
        char32_t ch = U' ';
        std::uint32_t fg = DefaultFg;
        std::uint32_t bg = DefaultBg;
        bool bold = false;
    };
    int rows, columns;
    std::vector<Cell> cells;
    int row = 1, column = 1;
    int top = 1, bottom;
    std::uint32_t fg = DefaultFg, bg = DefaultBg;
    bool cursorVisible = true;
    int glyphs = 0;  // characters written
    int scrolls = 0;
    bool bce = false;  // erased cells take the pen's background (else the default)
    // Controls a terminal may lack (the VT100 has none of them, the Linux
    // console no counted scroll): sent where lacking, they are faults.
    bool countedScroll = true, lineEdit = true, columnAddress = true, eraseCharacters = true;
    std::vector<std::string> faults;

    ModelTerminal(int r, int c, bool withBce = false)
        : rows(r), columns(c), cells(r * c), bottom(r), bce(withBce) {}

    Cell& At(int r, int c) { return cells[(r - 1) * columns + (c - 1)]; }

    Cell Erased() const { return Cell{U' ', fg, bce ? bg : DefaultBg, false}; }
    void Blank(int r);
    void ScrollUp(int n);
    void ScrollDown(int n);
    // Insert and delete line: the region from the cursor's line down moves.
    void EditLines(int n, bool remove);
    void Index(bool up);
    void Sgr(const std::vector<int>& p);
    void Csi(char marker, const std::vector<int>& p, char final);
    void Put(char32_t ch);
    void Play(const std::string& bytes);

    int trueColours = 0, paletteColours = 0, ansiColours = 0;
    bool bold = false;
};
