// Verifying a picture: the lines drawn by the program's own interpreter and
// compared with the target, cell by cell in every display mode.
#include <algorithm>

#include "ansi/interpreter.h"
#include "ansi/rowstore.h"
#include "ansi/state.h"
#include "tools/tvnbuild/internal.h"
#include "tools/tvnbuild/tvnbuild.h"

using namespace tvnbuild;

// Wording used in VerifyPicture's error text; the final return catches a value that matches no
// case.
const char* CoverName(SeparatorCover cover) {
    switch (cover) {
        case SeparatorCover::Exact:
            return "lands on a matching F8h";
        case SeparatorCover::Hidden:
            return "hidden (a ° in plain mode)";
        case SeparatorCover::WhileBlinking:
            return "hidden while blinking, seen with bright backgrounds";
        case SeparatorCover::Visible:
            return "VISIBLE";
        case SeparatorCover::ExtraRow:
            return "adds a row below the picture";
    }
    return "?";
}

// Decides whether two cells look alike even if their bytes differ. Identical cells pass at once.
// Between two blanks only the high nibble counts, so 07h and 0Fh match but 07h and 17h don't.
// Between two DBh blocks bits 4 to 6 are ignored, so 1Fh and 4Fh match. Bit 7 counts in both
// cases, because it means blinking in one display mode and a bright background in the other.
bool SameLook(std::uint8_t char1, std::uint8_t attr1, std::uint8_t char2, std::uint8_t attr2) {
    if (char1 == char2 && attr1 == attr2) return true;
    if (IsBlankGlyph(char1) && IsBlankGlyph(char2)) return (attr1 & 0xF0) == (attr2 & 0xF0);
    if (char1 == 0xDB && char2 == 0xDB) return (attr1 & 0x8F) == (attr2 & 0x8F);
    return false;
}

// Runs the lines through the interpreter's global state, so any rows it held before the call are
// lost. The result is a copy that outlives the rows freed at the end.
Rendering RenderLines(const std::vector<std::string>& lines) {
    FreeRows();
    BeginPicture();
    for (const std::string& line : lines) {
        InterpretAnsiLine(line);
    }
    Rendering r;
    // Never less than ScreenRows, so a short picture is padded with zero cells.
    r.rowCount = std::max<int>(RowCount, ScreenRows);
    r.cells.assign(static_cast<std::size_t>(r.rowCount) * 160, 0);
    // Rows count from 1 and take 160 bytes, a character and an attribute for each of 80 columns;
    // row 3 starts at offset 320.
    for (int n = 1; n <= r.rowCount && n <= MaxRows; ++n) {
        const std::uint8_t* row = ReadRow(n);
        std::copy(row, row + 160, r.cells.begin() + static_cast<std::ptrdiff_t>(n - 1) * 160);
    }
    r.cursorRow = CursorRow;
    r.screenRow = ScreenRow;
    r.foreIndex = Pen.ForeIndex;
    r.backIndex = Pen.BackIndex;
    r.bold = Pen.Bold;
    r.blink = Pen.Blink;
    FreeRows();
    return r;
}

// Checks the bytes of the lines, then the picture they draw, then the same picture with the
// separator line added. It stops at the first mismatch and writes error only when returning false.
bool VerifyPicture(const std::vector<std::string>& lines, const ArtGrid& target, int height,
                   int separatorRow, SeparatorCover cover, std::string& error) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string where = "encoded line " + std::to_string(i + 1) + ": ";
        if (line.size() > static_cast<std::size_t>(ContainerLineBytes)) {
            error = where + std::to_string(line.size()) + " bytes";
            return false;
        }
        // Such a line couldn't be told from the real separator. F8h within a longer line is
        // accepted.
        if (line == std::string(1, SeparatorByte)) {
            error = where + "only F8h, the separator";
            return false;
        }
        // CR and LF would split the line, and 1Ah is the DOS end-of-file mark.
        for (char c : line) {
            if (c == '\r' || c == '\n' || c == '\x1A') {
                error = where + "holds " + Hex2(static_cast<unsigned char>(c));
                return false;
            }
        }
    }
    const Rendering drawn = RenderLines(lines);
    // RenderLines reports at least ScreenRows rows, so a smaller height always fails here.
    if (drawn.rowCount != height) {
        error = "draws " + std::to_string(drawn.rowCount) + " rows, not " + std::to_string(height);
        return false;
    }
    for (int row = 1; row <= height; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const std::uint8_t* want = GridCell(target, row, column);
            const std::uint8_t* got = RenderedCell(drawn, row, column);
            if (!SameLook(want[0], want[1], got[0], got[1])) {
                error = "row " + std::to_string(row) + ", column " + std::to_string(column) +
                        ": draws " + DescribeCell(got[0], got[1]) + " instead of " +
                        DescribeCell(want[0], want[1]);
                return false;
            }
        }
    }
    // Everything is drawn again from the start with the separator last, so any difference from the
    // first rendering is the separator's doing.
    std::vector<std::string> withSeparator = lines;
    withSeparator.emplace_back(1, SeparatorByte);
    const Rendering shown = RenderLines(withSeparator);
    // A separator below the picture makes it taller: height 30 with separatorRow 31 expects 31
    // rows.
    const int shownHeight = std::max(height, separatorRow);
    if (shown.rowCount != shownHeight) {
        error = "with the separator line it is " + std::to_string(shown.rowCount) + " rows";
        return false;
    }
    for (int row = 1; row <= shownHeight; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const std::uint8_t* before = RenderedCell(drawn, row, column);
            const std::uint8_t* after = RenderedCell(shown, row, column);
            const bool isSeparatorCell = row == separatorRow && column == 1;
            if (isSeparatorCell) {
                if (after[0] != 0xF8) {
                    error = "the separator does not land on row " + std::to_string(row);
                    return false;
                }
                const std::uint8_t* want = GridCell(target, row, column);
                // The foreground has four bits and the background three here, so 11h and 91h count
                // as equal colours but 19h doesn't.
                const bool sameColours = (after[1] & 0x0F) == ((after[1] >> 4) & 7);
                bool covered = true;
                switch (cover) {
                    case SeparatorCover::Exact:
                        covered = after[1] == want[1] && want[0] == 0xF8;
                        break;
                    case SeparatorCover::Hidden:
                    case SeparatorCover::ExtraRow:
                        // Bit 7 must be clear too: with bright backgrounds 91h shows colour 1 on
                        // colour 9, which WhileBlinking accepts.
                        covered = sameColours && !(after[1] & 0x80);
                        break;
                    case SeparatorCover::WhileBlinking:
                        covered = sameColours;
                        break;
                    case SeparatorCover::Visible:
                        break;
                }
                if (!covered) {
                    error = "the separator on row " + std::to_string(row) + " is not " +
                            CoverName(cover) + ": " + DescribeCell(after[0], after[1]);
                    return false;
                }
            } else if (before[0] != after[0] || before[1] != after[1]) {
                // Outside the separator's cell the bytes must be identical; looking the same isn't
                // enough.
                error = "the separator line changes row " + std::to_string(row) + ", column " +
                        std::to_string(column);
                return false;
            }
        }
    }
    return true;
}
