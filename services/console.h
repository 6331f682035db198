// The 80x25 colour text console the magazine is written against.
//
// CellMemory is the screen: console operations and the program's direct
// 160-byte row copies act on the same cells, and the host shows them.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/host.h"  // the screen's size, ScreenColumns by ScreenRows

// Character byte then attribute byte, row-major, 25 rows of 80 cells.
extern std::uint8_t CellMemory[ScreenBytes];

// Attribute of written text and of every blanked cell.
extern std::uint8_t CurrentAttribute;

// 1-based inclusive screen rectangle; cursor arguments are relative to it.
struct TextWindowRect {
    int left, top, right, bottom;
};
extern TextWindowRect TextWindow;

// Cursor, window-relative (1,1 = the window's top-left).
int CursorX();
int CursorY();

// Start-up of the console: window = whole screen, attribute 0x07, cursor at
// the top-left, Ctrl-Break armed; hands the host CellMemory and opens it.
void StartConsole();

// Puts every variable of the console back to program start (for tests);
// hands the host CellMemory, as the start does.
void ResetConsole();

void SetTextColour(int colour);
void SetBackColour(int colour);
void SetTextWindow(int x1, int y1, int x2, int y2);
void MoveCursor(int x, int y);
void ClearWindow();
void InsertLine();
void DeleteLine();
void WriteText(std::string_view text);
void WriteLineEnd();
std::uint8_t ReadKeyCode();
// A tap or click on the screen reaches ReadKeyCode as an extended key: 0, then
// PointCode. Right after it handed out that PointCode, PointedCell tells the
// cell (1-based screen position) and returns true; after any other code it
// returns false, so a typed character that happens to equal PointCode is not
// taken for a tap.
inline constexpr std::uint8_t PointCode = 0xFF;
bool PointedCell(int* column, int* row);
void SetCursorShape(std::uint8_t first, std::uint8_t last);
