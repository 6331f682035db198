// The text console over CellMemory.
//
// The cells are the screen; the host only shows them, and it shows them when
// the program is about to wait, so writes here touch nothing but memory. The
// cursor is kept window-relative because every operation the program uses is
// phrased that way.
#include "services/console.h"

#include <cstring>

#include "platform/host.h"
#include "services/runtime.h"

std::uint8_t CellMemory[ScreenBytes];
std::uint8_t CurrentAttribute = 0x07;
TextWindowRect TextWindow = {1, 1, ScreenColumns, ScreenRows};

namespace {

struct ConsoleState {
    int cursorX = 1;  // window-relative
    int cursorY = 1;
    // The second half of an extended key: ReadKeyCode hands out 0 first and
    // this scan code on the following call.
    bool scanWaiting = false;
    std::uint8_t waitingScan = 0;
    // The cell of a tap or click: taken with its key, handed out with the
    // PointCode half, and forgotten at the next code.
    bool pointWaiting = false;
    bool pointGiven = false;
    int pointColumn = 0;
    int pointRow = 0;
};

ConsoleState Console;

constexpr std::uint8_t Blank = ' ';

int WindowWidth() {
    return TextWindow.right - TextWindow.left + 1;
}
int WindowHeight() {
    return TextWindow.bottom - TextWindow.top + 1;
}

std::uint8_t* CellAt(int screenColumn, int screenRow) {
    return &CellMemory[(screenRow - 1) * RowBytes + (screenColumn - 1) * 2];
}

void TellCursor() {
    HostSetCursorPosition(TextWindow.left + Console.cursorX - 1,
                          TextWindow.top + Console.cursorY - 1);
}

void BlankRowSpan(int screenRow) {
    std::uint8_t* cell = CellAt(TextWindow.left, screenRow);
    for (int i = 0; i < WindowWidth(); ++i) {
        cell[i * 2] = Blank;
        cell[i * 2 + 1] = CurrentAttribute;
    }
}

void CopyRowSpan(int fromRow, int toRow) {
    std::memmove(CellAt(TextWindow.left, toRow), CellAt(TextWindow.left, fromRow),
                 static_cast<std::size_t>(WindowWidth()) * 2);
}

bool WindowIsFullWidth() {
    return TextWindow.left == 1 && TextWindow.right == ScreenColumns;
}

// Screen rows first..bottom of the window move up one; the bottom row is blanked.
void ShiftUp(int firstRow) {
    for (int row = firstRow; row < TextWindow.bottom; ++row) CopyRowSpan(row + 1, row);
    BlankRowSpan(TextWindow.bottom);
    if (WindowIsFullWidth() && firstRow < TextWindow.bottom)
        HostNoteScroll(firstRow, TextWindow.bottom, ScrollDirection::Up);
}

// Screen rows first..bottom of the window move down one; the first row is blanked.
void ShiftDown(int firstRow) {
    for (int row = TextWindow.bottom; row > firstRow; --row) CopyRowSpan(row - 1, row);
    BlankRowSpan(firstRow);
    if (WindowIsFullWidth() && firstRow < TextWindow.bottom)
        HostNoteScroll(firstRow, TextWindow.bottom, ScrollDirection::Down);
}

void NextRow() {
    if (Console.cursorY < WindowHeight()) {
        ++Console.cursorY;
    } else {
        ShiftUp(TextWindow.top);
    }
}

// Ctrl-Break ends the program where it is, without the shutdown.
void ActOnBreak() {
    if (HostBreakPending()) EndOnBreak();
}

void PutCharacter(std::uint8_t c) {
    switch (c) {
        case '\r':
            Console.cursorX = 1;
            break;
        case '\n':
            NextRow();
            break;
        case '\b':
            if (Console.cursorX > 1) --Console.cursorX;
            break;
        case '\a':
            // There is no sound in any edition; the bell is silent.
            break;
        default: {
            std::uint8_t* cell =
                CellAt(TextWindow.left + Console.cursorX - 1, TextWindow.top + Console.cursorY - 1);
            cell[0] = c;
            cell[1] = CurrentAttribute;
            if (++Console.cursorX > WindowWidth()) {
                Console.cursorX = 1;
                NextRow();
            }
            break;
        }
    }
}

// Esc and Enter close (or open) a screen wherever they act, so their
// autorepeat would carry on into the screen beneath: a held Esc would leave
// the reader, then the menu, then the program. Only a fresh press counts.
bool ClosesScreens(const HostKey& key) {
    return key.repeat && (key.character == 27 || key.character == 13);
}

}  // namespace

int CursorX() {
    return Console.cursorX;
}
int CursorY() {
    return Console.cursorY;
}

void ResetConsole() {
    std::memset(CellMemory, 0, sizeof CellMemory);
    CurrentAttribute = 0x07;
    TextWindow = {1, 1, ScreenColumns, ScreenRows};
    Console = ConsoleState{};
    HostShowCells(CellMemory);
}

void StartConsole() {
    CurrentAttribute = 0x07;
    TextWindow = {1, 1, ScreenColumns, ScreenRows};
    Console = ConsoleState{};
    HostShowCells(CellMemory);
    HostOpen();
    TellCursor();
}

void SetTextColour(int colour) {
    const auto c = static_cast<std::uint8_t>(colour);
    std::uint8_t attribute = (CurrentAttribute & 0x70) | (c & 0x0F);
    if (c >= 16) attribute |= 0x80;
    CurrentAttribute = attribute;
}

void SetBackColour(int colour) {
    const auto c = static_cast<std::uint8_t>(colour);
    CurrentAttribute = static_cast<std::uint8_t>((CurrentAttribute & 0x8F) | ((c & 0x07) << 4));
}

void SetTextWindow(int x1, int y1, int x2, int y2) {
    if (x1 < 1 || x1 > x2 || x2 > ScreenColumns) return;
    if (y1 < 1 || y1 > y2 || y2 > ScreenRows) return;
    TextWindow = {x1, y1, x2, y2};
    Console.cursorX = 1;
    Console.cursorY = 1;
    TellCursor();
}

void MoveCursor(int x, int y) {
    if (x < 1 || x > WindowWidth() || y < 1 || y > WindowHeight()) return;
    Console.cursorX = x;
    Console.cursorY = y;
    TellCursor();
}

void ClearWindow() {
    for (int row = TextWindow.top; row <= TextWindow.bottom; ++row) BlankRowSpan(row);
    Console.cursorX = 1;
    Console.cursorY = 1;
    TellCursor();
}

void InsertLine() {
    ShiftDown(TextWindow.top + Console.cursorY - 1);
}

void DeleteLine() {
    ShiftUp(TextWindow.top + Console.cursorY - 1);
}

void WriteText(std::string_view text) {
    ActOnBreak();
    for (char c : text) PutCharacter(static_cast<std::uint8_t>(c));
    TellCursor();
}

void WriteLineEnd() {
    WriteText("\r\n");
}

std::uint8_t ReadKeyCode() {
    ActOnBreak();
    Console.pointGiven = false;
    if (Console.scanWaiting) {
        Console.scanWaiting = false;
        Console.pointGiven = Console.pointWaiting;
        Console.pointWaiting = false;
        return Console.waitingScan;
    }
    HostKey key{};
    for (;;) {
        HostPresent();
        if (HostReadKey(&key) && !ClosesScreens(key)) break;
        ActOnBreak();
    }
    if (key.character == 0) {
        Console.scanWaiting = true;
        Console.waitingScan = key.scan;
        Console.pointWaiting = key.scan == HostPointScan && key.column >= 1 &&
                               key.column <= ScreenColumns && key.row >= 1 && key.row <= ScreenRows;
        Console.pointColumn = key.column;
        Console.pointRow = key.row;
    }
    return key.character;
}

static_assert(PointCode == HostPointScan, "a tap reaches the screens as the host sends it");

bool PointedCell(int* column, int* row) {
    if (!Console.pointGiven) return false;
    *column = Console.pointColumn;
    *row = Console.pointRow;
    return true;
}

void SetCursorShape(std::uint8_t first, std::uint8_t last) {
    HostSetCursorShape(first, last);
}
