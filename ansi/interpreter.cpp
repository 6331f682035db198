// The ANSI interpreter.
//
// The cursor lives on an emulated 25-row screen that slides down the store as
// lines end. A file may hold far more lines than the store has rows, so the
// cursor row is allowed to run past the store (what lands there is dropped)
// but stops at CursorRowLimit instead of wrapping its 16 bits round into the
// store again. The stop only ever happens at screen row 25, which keeps the
// top of the emulated screen from moving back up.
#include "ansi/interpreter.h"

#include <cstddef>
#include <cstdint>

#include "ansi/rowstore.h"
#include "ansi/state.h"

const std::uint8_t ColourMap[16] = {0x00, 0x04, 0x02, 0x06, 0x01, 0x05, 0x03, 0x07,
                                    0x08, 0x0C, 0x0A, 0x0E, 0x09, 0x0D, 0x0B, 0x0F};

namespace {

constexpr char Escape = 0x1B;
constexpr int ScreenRows = 25;
constexpr int ScreenColumns = 80;
constexpr int CursorRowLimit = INT16_MAX;

bool IsFinal(char ch) {
    switch (ch) {
        case 0x0E:
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'H':
        case 'J':
        case 'K':
        case 'f':
        case 'h':
        case 'm':
        case 's':
        case 'u':
            return true;
        default:
            return false;
    }
}

// Moves the cursor to column 1 of the next row, sliding the emulated screen
// once the cursor is on its bottom row.
void NextRow() {
    CursorColumn = 1;
    if (ScreenRow < ScreenRows) {
        ++ScreenRow;
        if (CursorRow < CursorRowLimit) ++CursorRow;
    } else if (CursorRow < CursorRowLimit) {
        ++CursorRow;
    }
}

void RaiseRowCount() {
    int reached = CursorRow < MaxRows ? CursorRow : MaxRows;
    if (RowCount < reached) RowCount = static_cast<std::int16_t>(reached);
}

void DrawCharacter(std::uint8_t ch) {
    // Characters beyond the store are dropped, but they still count towards
    // RowCount (capped at the store's last row) and move the cursor, so the
    // store holds exactly the top of the picture the file describes.
    if (CursorRow >= 1 && CursorRow <= MaxRows) {
        EnsureRow(CursorRow);
        PutCell(CursorRow, CursorColumn, ch, Pen.Attribute);
    }
    ++CursorColumn;
    if (CursorColumn > ScreenColumns) NextRow();
    RaiseRowCount();
}

// Puts the cursor on row r of the emulated screen, when r is on it.
void MoveToScreenRow(int r) {
    if (r < 1 || r > ScreenRows) return;
    int row = CursorRow + r - ScreenRow;
    if (row > CursorRowLimit) row = CursorRowLimit;
    CursorRow = static_cast<std::int16_t>(row);
    ScreenRow = static_cast<std::uint8_t>(r);
}

void CursorPosition(std::string_view params) {
    if (params.size() == 1 || params.size() == 2) {
        MoveToScreenRow(ParamValue(params));
        CursorColumn = 1;
        return;
    }
    std::string_view rowPart = params;
    std::string_view columnPart;
    std::size_t semicolon = params.find(';');
    if (semicolon != std::string_view::npos) {
        rowPart = params.substr(0, semicolon);
        columnPart = params.substr(semicolon + 1);
    }
    MoveToScreenRow(ParamValue(rowPart));
    int c = ParamValue(columnPart);
    if (c >= 1 && c <= ScreenColumns) CursorColumn = static_cast<std::int16_t>(c);
}

// Vertical moves stay on the emulated screen; a move that would leave it is
// dropped whole rather than shortened to the edge.
void MoveVertically(int delta) {
    int target = ScreenRow + delta;
    if (target < 1 || target > ScreenRows) return;
    MoveToScreenRow(target);
}

void MoveHorizontally(int delta) {
    int target = CursorColumn + delta;
    if (target < 1 || target > ScreenColumns) return;
    CursorColumn = static_cast<std::int16_t>(target);
}

void SelectRendition(std::string_view params) {
    // Empty fields count: ESC[m and ESC[;1m both start with a reset.
    for (;;) {
        std::size_t semicolon = params.find(';');
        ApplySgr(ParamValue(params.substr(0, semicolon)));
        if (semicolon == std::string_view::npos) break;
        params.remove_prefix(semicolon + 1);
    }
}

void ClearScreen() {
    for (int row = 1; row <= RowCount && row <= MaxRows; ++row) {
        EnsureRow(row);
        BlankToRowEnd(row, 1, Pen.Attribute);
    }
    CursorRow = 1;
    CursorColumn = 1;
    ScreenRow = 1;
}

void EraseToRowEnd() {
    if (CursorRow < 1 || CursorRow > MaxRows) return;
    EnsureRow(CursorRow);
    BlankToRowEnd(CursorRow, CursorColumn, Pen.Attribute);
}

int Count(std::string_view params) {
    return params.empty() ? 1 : ParamValue(params);
}

// sequence: everything after the introducer, up to and including the final.
void PerformSequence(std::string_view sequence) {
    char final = sequence.back();
    std::string_view params = sequence.substr(0, sequence.size() - 1);
    switch (final) {
        case 'm':
            SelectRendition(params);
            break;
        case 'H':
        case 'f':
            CursorPosition(params);
            break;
        case 'A':
            MoveVertically(-Count(params));
            break;
        case 'B':
            MoveVertically(Count(params));
            break;
        case 'C':
            MoveHorizontally(Count(params));
            break;
        case 'D':
            MoveHorizontally(-Count(params));
            break;
        case 's':
            SavedRow = CursorRow;
            SavedColumn = CursorColumn;
            SavedScreenRow = ScreenRow;
            break;
        case 'u':
            CursorRow = SavedRow;
            CursorColumn = SavedColumn;
            ScreenRow = static_cast<std::uint8_t>(SavedScreenRow);
            break;
        case 'J':
            if (sequence == "2J") ClearScreen();
            break;
        case 'K':
            EraseToRowEnd();
            break;
        default:  // 'h' and 0x0E are recognised and ignored
            break;
    }
}

}  // namespace

void InterpretAnsiLine(std::string_view line) {
    std::size_t p = 0;
    while (p < line.size()) {
        if (line[p] != Escape) {
            DrawCharacter(static_cast<std::uint8_t>(line[p]));
            ++p;
            continue;
        }
        // The introducer is skipped unseen; the sequence starts after it.
        std::size_t start = p + 2;
        std::size_t end = start;
        while (end < line.size() && !IsFinal(line[end])) ++end;
        if (end >= line.size()) break;  // cut by the end of the line: no effect
        PerformSequence(line.substr(start, end - start + 1));
        p = end + 1;
    }
    NextRow();
}

void ApplySgr(std::int16_t code) {
    auto value = static_cast<std::uint16_t>(code);
    if (value == 0) {
        Pen = StartPen;
    } else if (value == 1) {
        Pen.ForeColour = ColourMap[(Pen.ForeIndex & 7) + 8] | (Pen.Blink ? 0x80 : 0);
        Pen.Bold = 1;
    } else if (value == 5) {
        Pen.ForeColour = ColourMap[(Pen.ForeIndex & 7) + (Pen.Bold ? 8 : 0)] | 0x80;
        Pen.Blink = 1;
    } else if (value >= 30 && value <= 37) {
        Pen.ForeIndex = static_cast<std::uint8_t>(value - 30);
        Pen.ForeColour = ColourMap[Pen.ForeIndex + (Pen.Bold ? 8 : 0)] | (Pen.Blink ? 0x80 : 0);
    } else if (value >= 40 && value <= 47) {
        Pen.BackIndex = static_cast<std::uint8_t>(value - 40);
        Pen.BackColour = ColourMap[Pen.BackIndex];
    }
    Pen.Attribute = static_cast<std::uint8_t>(Pen.ForeColour + 16 * Pen.BackColour);
}

std::int16_t ParamValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    }
    if (i == text.size()) return 0;  // no digits at all

    // Hexadecimal spells a 32-bit pattern; decimal a signed 32-bit number,
    // whose negative side reaches one further than its positive side.
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    const unsigned base = hex ? 16 : 10;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        char ch = text[i];
        unsigned digit;
        if (ch >= '0' && ch <= '9') {
            digit = static_cast<unsigned>(ch - '0');
        } else if (hex && ch >= 'A' && ch <= 'F') {
            digit = static_cast<unsigned>(ch - 'A' + 10);
        } else if (hex && ch >= 'a' && ch <= 'f') {
            digit = static_cast<unsigned>(ch - 'a' + 10);
        } else {
            return 0;
        }
        value = value * base + digit;
        if (value > limit) return 0;
    }
    auto bits = static_cast<std::uint32_t>(value);
    if (negative) bits = 0u - bits;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits & 0xFFFFu));
}
