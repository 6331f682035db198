// Encoding a grid as lines of at most 80 bytes of ANSI text that the
// program's interpreter draws as the grid looks, with the separator line the
// program draws after a picture hidden in it.
#include <algorithm>

#include "tools/tvnbuild/internal.h"
#include "tools/tvnbuild/tvnbuild.h"

namespace tvnbuild {

namespace {

const std::string Esc = "\x1B[";

std::string SgrText(const std::vector<int>& codes) {
    if (codes.empty()) return "";
    std::string text = Esc;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (i) text += ';';
        text += std::to_string(codes[i]);
    }
    return text + "m";
}

// The shortest SGR sequence that gives the pen the bits of target that mask
// selects; the other fields stay as they are where that costs nothing.
std::string SgrTo(PenModel& pen, std::uint8_t target, std::uint8_t mask) {
    if ((pen.Attr() & mask) == (target & mask)) return "";
    const bool foreMatters = (mask & 0x0F) != 0;
    const bool backMatters = (mask & 0x70) != 0;
    const int wantBlink = (mask & 0x80) ? target >> 7 : pen.blink;
    const int fd = target & 0x0F;
    const int wantBold = fd >> 3;
    const int wantFi = SwapColourOrder[fd & 7];
    const int wantBi = SwapColourOrder[(target >> 4) & 7];

    // Without a reset: only possible when nothing has to be switched off,
    // since only code 0 clears bold and blink.
    PenModel kept = pen;
    std::vector<int> keptCodes;
    bool keptValid = !(pen.blink && !wantBlink);
    if (foreMatters) {
        if (pen.bold && !wantBold) keptValid = false;
        if (wantBold && !kept.bold) {
            keptCodes.push_back(1);
            kept.bold = 1;
        }
    }
    if (wantBlink && !kept.blink) {
        keptCodes.push_back(5);
        kept.blink = 1;
    }
    if (foreMatters && wantFi != kept.fi) {
        keptCodes.push_back(30 + wantFi);
        kept.fi = wantFi;
    }
    if (backMatters && wantBi != kept.bi) {
        keptCodes.push_back(40 + wantBi);
        kept.bi = wantBi;
    }

    PenModel reset;
    std::vector<int> resetCodes = {0};
    if (foreMatters && wantBold) {
        resetCodes.push_back(1);
        reset.bold = 1;
    }
    if (wantBlink) {
        resetCodes.push_back(5);
        reset.blink = 1;
    }
    if (foreMatters && wantFi != 7) {
        resetCodes.push_back(30 + wantFi);
        reset.fi = wantFi;
    }
    if (backMatters && wantBi != 0) {
        resetCodes.push_back(40 + wantBi);
        reset.bi = wantBi;
    }

    const std::string keptText = SgrText(keptCodes);
    const std::string resetText = SgrText(resetCodes);
    if (keptValid && keptText.size() <= resetText.size()) {
        pen = kept;
        return keptText;
    }
    pen = reset;
    return resetText;
}

}  // namespace

// The program draws the separator's F8h at column 1 of the row below the
// cursor that the picture leaves, in the picture's last pen. One more line
// moves the cursor up to a cell where that character cannot be seen (a
// blank, drawn over in its own background colour) and sets the pen for it.
// cursorRow/screenRow: where the line end of the picture's last line leaves
// the cursor.
SeparatorPlan PlanSeparator(const ArtGrid& look, int height, int cursorRow, int screenRow,
                            PenModel pen) {
    SeparatorPlan best;
    int bestScore = 1000;
    std::uint8_t bestAttr = 0;
    const int lowest = cursorRow + 2 - screenRow;  // an up move stays on the emulated screen
    std::vector<int> candidates;
    for (int row = cursorRow; row >= std::max(1, lowest); --row) candidates.push_back(row);
    candidates.push_back(cursorRow + 1);
    for (int row : candidates) {
        const std::uint8_t* cell = GridCell(look, row, 1);
        const std::uint8_t ch = cell[0], attr = cell[1];
        int score;
        std::uint8_t hide = 0;
        SeparatorCover cover;
        if (row > height) {
            // A black row added below is better than a cell of the art
            // lost, and one row better than two.
            score = 40 + (row - height - 1);
            cover = SeparatorCover::ExtraRow;
        } else if (ch == 0xF8) {
            score = 0;
            hide = attr;
            cover = SeparatorCover::Exact;
        } else if (IsBlankGlyph(ch) && !(attr & 0x80)) {
            const int back = (attr >> 4) & 7;
            score = 10;
            hide = static_cast<std::uint8_t>(back | back << 4);
            cover = SeparatorCover::Hidden;
        } else if (ch == 0xDB && (attr & 0x8F) < 8) {
            const int fore = attr & 7;
            score = 20;
            hide = static_cast<std::uint8_t>(fore | fore << 4);
            cover = SeparatorCover::Hidden;
        } else if (IsBlankGlyph(ch)) {
            const int back = (attr >> 4) & 7;
            score = 30;
            hide = static_cast<std::uint8_t>(0x80 | back | back << 4);
            cover = SeparatorCover::WhileBlinking;
        } else {
            score = 60;
            hide = attr;
            cover = SeparatorCover::Visible;
        }
        // Rows are tried from the cursor's row up, the row below it last:
        // of equally good cells the lowest wins, and landing on the
        // cursor's row may need no extra line.
        if (score < bestScore) {
            bestScore = score;
            best.row = row;
            best.cover = cover;
            bestAttr = hide;
        }
    }
    PenModel after = pen;
    const std::string sgr = SgrTo(after, bestAttr, 0xFF);
    if (best.row == cursorRow && sgr.empty()) return best;
    best.needed = true;
    best.line = sgr;
    const int up = cursorRow + 1 - best.row;
    if (up > 0) best.line += Esc + std::to_string(up) + "A";
    return best;
}

PenModel PenOf(const Rendering& r) {
    PenModel pen;
    pen.fi = r.foreIndex & 7;
    pen.bi = r.backIndex & 7;
    pen.bold = r.bold ? 1 : 0;
    pen.blink = r.blink ? 1 : 0;
    return pen;
}

}  // namespace tvnbuild

using namespace tvnbuild;

bool EncodeGrid(const ArtGrid& grid, EncodedPicture& out, std::string& error) {
    out = EncodedPicture{};
    const int rows = grid.rows;
    if (rows < 1 || rows > PictureMaxRows) {
        error = std::to_string(rows) + " rows; a picture holds 1 to 1500";
        return false;
    }
    auto needsDrawing = [&](int row, int column) {
        const std::uint8_t* cell = GridCell(grid, row, column);
        return !LooksUndrawn(cell[0], cell[1]);
    };
    int lastDrawn = 0;
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= 80; ++column) {
            if (needsDrawing(row, column)) lastDrawn = row;
        }
    }
    // The viewer shows a picture down to the last row something was drawn
    // on; a taller grid whose bottom rows are empty gets one blank drawn on
    // its last row so that they count.
    const bool forceLastRow = rows > ScreenRows && lastDrawn < rows;
    const int emitRows = forceLastRow ? rows : lastDrawn;
    const int extra = needsDrawing(rows, 80) ? 1 : 0;
    out.height = std::min(PictureMaxRows, std::max(ScreenRows, rows + extra));

    PenModel pen;
    std::string line;
    for (int row = 1; row <= emitRows; ++row) {
        std::vector<std::string> units;
        int column = 1;  // where the cursor is on this row
        for (int c = 1; c <= 80; ++c) {
            const bool forced = forceLastRow && row == rows && c == 1 && !needsDrawing(row, c);
            if (!needsDrawing(row, c) && !forced) continue;
            const std::uint8_t* cell = GridCell(grid, row, c);
            std::uint8_t ch = cell[0];
            const std::uint8_t attr = forced ? 0x00 : cell[1];
            if (Unstorable(ch)) {
                error = "row " + std::to_string(row) + ", column " + std::to_string(c) + ": " +
                        DescribeCell(ch, attr) + " cannot be carried by a picture line";
                return false;
            }
            if (ch == 0x00) ch = 0x20;
            std::string unit;
            const int gap = c - column;
            if (gap > 0) {
                // Blanks on black look like cells nothing has drawn on, so
                // a short gap is spaces when the pen's background is black.
                if (gap <= 4 && pen.bi == 0 && pen.blink == 0) {
                    unit.append(static_cast<std::size_t>(gap), ' ');
                } else {
                    unit += Esc + std::to_string(gap) + "C";
                }
            }
            unit += SgrTo(pen, attr, LookMask(ch));
            unit += static_cast<char>(ch);
            column = c + 1;
            units.push_back(unit);
        }
        // The 80th cell wraps the cursor to column 1 of the next row at
        // once, so a line end there would skip a row: such a row ends
        // without one, and the next row goes on in the same line.
        const bool runsOn = column == 81 && row < emitRows;
        for (std::size_t i = 0; i < units.size(); ++i) {
            const bool last = i + 1 == units.size() && !runsOn;
            const std::size_t limit = last ? ContainerLineBytes : ContainerLineBytes - 3;
            if (line.size() + units[i].size() <= limit) {
                line += units[i];
                continue;
            }
            // The row goes on in the next line from the saved cursor.
            line += Esc + "s";
            out.lines.push_back(line);
            line = Esc + "u" + units[i];
        }
        if (runsOn) continue;
        if (line == std::string(1, SeparatorByte)) line += Esc + "s";
        out.lines.push_back(line);
        line.clear();
    }

    // Where the last line end leaves the cursor: the row below the last row
    // drawn, or one lower when that row's 80th cell already moved it down.
    const Rendering drawn = RenderLines(out.lines);
    const SeparatorPlan plan =
        PlanSeparator(grid, out.height, drawn.cursorRow, drawn.screenRow, pen);
    if (plan.needed) out.lines.push_back(plan.line);
    out.separatorRow = plan.row;
    out.cover = plan.cover;
    for (const std::string& line : out.lines) {
        out.longestLine = std::max(out.longestLine, static_cast<int>(line.size()));
    }
    return true;
}
