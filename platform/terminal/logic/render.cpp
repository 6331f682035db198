// Drawing CellMemory on a terminal: only what changed, in few bytes.
//
// The shadow is what the terminal shows, cell by cell with the colours as
// drawn, so a palette load or a blink half simply makes cells differ from
// it. Every colour comes from the emulated DAC as 24 bits and is then told
// at the terminal's depth (colours.cpp); the pen is only touched where it
// changes from one drawn cell to the next, and only the half of it a cell
// shows (pen.cpp). What is left here is the diff: which cells changed, and
// whether scrolling, erasing or writing them over brings them there cheapest.
#include "platform/terminal/logic/render.h"

#include <algorithm>
#include <cstring>

#include "platform/terminal/logic/cp437.h"
#include "platform/terminal/logic/pen.h"

using drawing::AdvanceCursor;
using drawing::AnyColour;
using drawing::AppendColour;
using drawing::AppendMove;
using drawing::AppendNumber;
using drawing::AppendPen;
using drawing::MoveCost;
using drawing::NumberLength;
using drawing::PenCost;

namespace {

int GlyphLength(std::uint8_t glyph) {
    std::uint32_t c = Cp437ToUnicode(glyph);
    return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

bool IsBlank(const ShownCell& c) {
    return c.glyph == 0x20 && c.fg == AnyColour;
}

struct Looks {
    ShownCell cell[ScreenRows][ScreenColumns];
    std::uint32_t border;  // DAC colour 0, as the overscan register selects it
};

// Each cell as the fewest bytes can show it. A cell that shows a single
// colour, whether a blank, a full block or a glyph in its own background, is
// a space on that colour: a full block drawn as U+2588 leaves the thin seams
// between rows that many fonts have, and a space on a background fills the
// whole cell in every terminal. The space also costs one byte instead of
// three and needs no foreground, so the one encoding is both the cheapest
// and the seamless one. The blink's off half is no exception: a blinking
// full block then is a space on the cell's own background.
void ComputeLooks(const TermFrame& f, ColourDepth depth, Looks* looks) {
    TextColourCodes codes;
    TextColourCodesFor(*f.dac, depth, &codes);
    looks->border = codes.solid[0];
    for (int r = 0; r < ScreenRows; ++r) {
        for (int c = 0; c < ScreenColumns; ++c) {
            const std::uint8_t* cell = f.cells + r * RowBytes + c * 2;
            std::uint8_t a = cell[1];
            int fg = a & 0x0F;
            int bg = (a >> 4) & 0x07;
            bool blinkBit = (a & 0x80) != 0;
            if (!f.blinking && blinkBit) bg |= 0x08;
            ShownCell& out = looks->cell[r][c];
            out.glyph = cell[0];
            out.known = true;
            out.bg = codes.solid[bg];
            // A full block shows its colour alone: no text to keep readable.
            const std::uint32_t shownFg =
                cell[0] == 0xDB ? codes.solid[fg] : codes.foreground[fg][bg];
            out.fg = (f.blinking && blinkBit && f.blinkHidden) ? out.bg : shownFg;
            if (out.glyph == 0xDB) {
                out.bg = out.fg;
                out.glyph = 0x20;
                out.fg = AnyColour;
            } else if (out.glyph == 0x00 || out.glyph == 0x20 || out.glyph == 0xFF ||
                       out.fg == out.bg) {
                out.glyph = 0x20;
                out.fg = AnyColour;
            }
        }
    }
}

bool Same(const ShownCell& shown, const ShownCell& want) {
    return shown.known && shown.glyph == want.glyph && shown.bg == want.bg &&
           (want.fg == AnyColour || shown.fg == want.fg);
}

// Where the screen sits and how it is drawn, for one frame.
struct Place {
    int rowOffset;
    int columnOffset;
    int rows;  // the whole terminal
    int columns;
    bool sideMargins;
    bool rightMargin;
};

Place PlaceOf(const TermShadow& s) {
    Place p{};
    p.rows = s.terminalRows;
    p.columns = s.terminalColumns;
    p.rowOffset = ScreenRowOffset(p.rows);
    p.columnOffset = ScreenColumnOffset(p.columns);
    p.rightMargin = p.columnOffset + ScreenColumns < p.columns;
    p.sideMargins = p.columnOffset > 0 || p.rightMargin;
    return p;
}

bool ValidScroll(const TermScroll& s) {
    return s.top >= 1 && s.bottom <= ScreenRows && s.top < s.bottom && s.lines >= 1;
}

// Scrolls in a row: consecutive ones of one region and direction go as one.
int MergeScrolls(const TermFrame& f, TermScroll* merged) {
    int n = 0;
    for (int i = 0; i < f.scrollCount; ++i) {
        const TermScroll& s = f.scrolls[i];
        if (!ValidScroll(s)) continue;
        if (n > 0 && merged[n - 1].top == s.top && merged[n - 1].bottom == s.bottom &&
            merged[n - 1].up == s.up) {
            merged[n - 1].lines += s.lines;
        } else if (n < MaxTermScrolls) {
            merged[n++] = s;
        } else {
            return -1;  // more than can be told apart: draw the cells instead
        }
    }
    return n;
}

void AppendCell(std::string& out, TermShadow& s, const Place& p, int row, int column,
                const ShownCell& want) {
    AppendPen(out, s, want.fg, want.bg);
    AppendCp437Glyph(out, want.glyph);
    s.cells[row - 1][column - 1] = ShownCell{want.glyph, true, s.penFg, s.penBg};
    AdvanceCursor(s, column + p.columnOffset);
}

// A terminal that does not fill erased cells with the background gets its
// border written out as spaces, a byte a cell, so the cost grows with the
// window's area (a window can be set to 65535 x 65535). Past this many cells
// of border (a window of about 700 x 370) the border is left in the
// terminal's own background instead, and a frame costs what the screen does.
constexpr long MaxWrittenBorderCells = 256L * 1024;

bool BorderWritten(const TermShadow& s) {
    const long border = static_cast<long>(s.terminalRows) * s.terminalColumns -
                        static_cast<long>(ScreenRows) * ScreenColumns;
    return !s.bce && border <= MaxWrittenBorderCells;
}

// Spaces in the border colour from one terminal column to another.
void AppendBorder(std::string& out, TermShadow& s, std::uint32_t border, int row, int from,
                  int to) {
    if (from > to) return;
    AppendMove(out, s, row, from);
    AppendPen(out, s, AnyColour, border);
    out.append(static_cast<std::size_t>(to - from + 1), ' ');
    AdvanceCursor(s, to);
}

// The border where a terminal that does not fill erased cells with the
// background left it in its own default colour.
void AppendMargins(std::string& out, TermShadow& s, const Place& p, std::uint32_t border) {
    if (s.outerDirty) {
        for (int r = 1; r <= p.rowOffset; ++r) AppendBorder(out, s, border, r, 1, p.columns);
        for (int r = p.rowOffset + ScreenRows + 1; r <= p.rows; ++r)
            AppendBorder(out, s, border, r, 1, p.columns);
        s.outerDirty = false;
    }
    for (int r = 0; r < ScreenRows; ++r) {
        if (!s.marginsDirty[r]) continue;
        int row = r + 1 + p.rowOffset;
        AppendBorder(out, s, border, row, 1, p.columnOffset);
        AppendBorder(out, s, border, row, p.columnOffset + ScreenColumns + 1, p.columns);
        s.marginsDirty[r] = false;
    }
}

void ScrollCells(TermShadow& s, const TermScroll& sc, const ShownCell& incoming) {
    int top = sc.top - 1;
    int bottom = sc.bottom - 1;
    int height = bottom - top + 1;
    int n = std::min(sc.lines, height);
    std::size_t rowSize = sizeof(ShownCell) * ScreenColumns;
    int freshFrom, freshTo;
    if (sc.up) {
        if (n < height) {
            std::memmove(s.cells[top], s.cells[top + n], rowSize * (height - n));
            std::memmove(&s.marginsDirty[top], &s.marginsDirty[top + n],
                         sizeof(bool) * (height - n));
        }
        freshFrom = bottom - n + 1;
        freshTo = bottom;
    } else {
        if (n < height) {
            std::memmove(s.cells[top + n], s.cells[top], rowSize * (height - n));
            std::memmove(&s.marginsDirty[top + n], &s.marginsDirty[top],
                         sizeof(bool) * (height - n));
        }
        freshFrom = top;
        freshTo = top + n - 1;
    }
    for (int r = freshFrom; r <= freshTo; ++r) {
        for (int c = 0; c < ScreenColumns; ++c) s.cells[r][c] = incoming;
        s.marginsDirty[r] = BorderWritten(s) && (s.terminalColumns > ScreenColumns);
    }
}

// Scrolls the region from `top` to `bottom` (terminal rows, the region
// already set) by `lines`, the way the terminal can.
void AppendScrollLines(std::string& out, TermShadow& s, bool up, int lines, int top, int bottom) {
    switch (s.scrolling) {
        case TermScrolling::ByCount:
            out += "\x1b[";
            if (lines > 1) AppendNumber(out, static_cast<unsigned>(lines));
            out.push_back(up ? 'S' : 'T');
            return;
        case TermScrolling::InsertDelete:
        case TermScrolling::InsertDeleteOne:
            // On the region's top line a delete pulls the lines below it up
            // and an insert pushes them down; what leaves the region is gone
            // and what comes in is erased.
            AppendMove(out, s, top, 1);
            if (s.scrolling == TermScrolling::InsertDelete) {
                out += "\x1b[";
                if (lines > 1) AppendNumber(out, static_cast<unsigned>(lines));
                out.push_back(up ? 'M' : 'L');
            } else {
                for (int k = 0; k < lines; ++k) out += up ? "\x1b[M" : "\x1b[L";
            }
            // Terminals differ in where the column is left.
            s.cursorColumn = 0;
            return;
        case TermScrolling::LineFeed:
            AppendMove(out, s, up ? bottom : top, 1);
            for (int k = 0; k < lines; ++k) out += up ? "\n" : "\x1bM";
            return;
        case TermScrolling::Rewrite:
            return;
    }
}

// Scrolls on the terminal what the console scrolled. Lines scrolled in are
// erased across the whole terminal: beside the screen they must come out in
// the border's colour, else in the colour the new rows end in, so that a
// terminal with bce already shows their blanks.
void AppendScrolls(std::string& out, TermShadow& s, const Place& p, const TermScroll* scrolls,
                   int count, const Looks& want) {
    for (int i = 0; i < count; ++i) {
        const TermScroll& sc = scrolls[i];
        int lines = std::min(sc.lines, sc.bottom - sc.top + 1);
        int incomingRow = sc.up ? sc.bottom : sc.top;
        std::uint32_t fill =
            p.sideMargins ? want.border : want.cell[incomingRow - 1][ScreenColumns - 1].bg;
        if (s.bce) AppendPen(out, s, AnyColour, fill);
        int top = sc.top + p.rowOffset;
        int bottom = sc.bottom + p.rowOffset;
        if (s.regionTop != top || s.regionBottom != bottom) {
            if (top == 1 && bottom == p.rows) {
                out += "\x1b[r";
            } else {
                out += "\x1b[";
                AppendNumber(out, static_cast<unsigned>(top));
                out.push_back(';');
                AppendNumber(out, static_cast<unsigned>(bottom));
                out.push_back('r');
            }
            s.regionTop = top;
            s.regionBottom = bottom;
            // Setting the margins homes the cursor.
            s.cursorRow = 1;
            s.cursorColumn = 1;
        }
        AppendScrollLines(out, s, sc.up, lines, top, bottom);
        ShownCell incoming{0x20, s.bce, s.penFg, s.bce ? s.penBg : UnknownColour};
        ScrollCells(s, sc, incoming);
    }
}

// How a run of blanks is erased rather than written, where the terminal
// fills erased cells with the background: to the end of the line when
// nothing of another colour lies beyond, else the run's own length.
int EraseCost(bool toEnd, int length) {
    return toEnd ? 3 : 3 + NumberLength(static_cast<unsigned>(length));
}

void AppendRows(std::string& out, TermShadow& s, const Place& p, const Looks& want) {
    // Unchanged cells up to this many are written over rather than skipped
    // when that is shorter than moving past them.
    constexpr int MaxRewrite = 12;
    for (int r = 1; r <= ScreenRows; ++r) {
        const int row = r + p.rowOffset;
        for (int c = 1; c <= ScreenColumns; ++c) {
            const ShownCell& w = want.cell[r - 1][c - 1];
            if (Same(s.cells[r - 1][c - 1], w)) continue;
            const int column = c + p.columnOffset;
            if (s.bce && IsBlank(w)) {
                int end = c;
                int lastChanged = c;
                while (end < ScreenColumns && IsBlank(want.cell[r - 1][end]) &&
                       want.cell[r - 1][end].bg == w.bg) {
                    ++end;
                    if (!Same(s.cells[r - 1][end - 1], want.cell[r - 1][end - 1]))
                        lastChanged = end;
                }
                bool toEnd = end == ScreenColumns && (!p.rightMargin || w.bg == want.border);
                int length = end - c + 1;
                // Written, the run costs a byte a cell up to its last change;
                // erased in the middle of a row, a move past it follows.
                int erase = EraseCost(toEnd, length) + (toEnd || end == ScreenColumns ? 0 : 4);
                // Erasing a run short of the line's end needs ECH.
                if ((toEnd || s.eraseCharacters) && erase < lastChanged - c + 1) {
                    AppendMove(out, s, row, column);
                    AppendPen(out, s, AnyColour, w.bg);
                    out += "\x1b[";
                    if (!toEnd) {
                        AppendNumber(out, static_cast<unsigned>(length));
                        out.push_back('X');
                    } else {
                        out.push_back('K');
                    }
                    for (int k = c; k <= end; ++k)
                        s.cells[r - 1][k - 1] = ShownCell{0x20, true, s.penFg, s.penBg};
                    c = end;
                    continue;
                }
            }
            bool rewritten = false;
            // Only cells of the screen are written over: a cursor in the
            // border (where setting the margins homes it) moves instead.
            if (s.cursorRow == row && s.cursorColumn > p.columnOffset && column > s.cursorColumn &&
                column - s.cursorColumn <= MaxRewrite) {
                int cost = 0;
                std::uint32_t fg = s.penFg, bg = s.penBg;
                for (int k = s.cursorColumn; k < column; ++k) {
                    const ShownCell& g = want.cell[r - 1][k - p.columnOffset - 1];
                    cost += PenCost(s.depth, fg, bg, g.fg, g.bg) + GlyphLength(g.glyph);
                    if (g.fg != AnyColour) fg = g.fg;
                    bg = g.bg;
                }
                if (cost <= MoveCost(s, row, column)) {
                    for (int k = s.cursorColumn; k < column; ++k) {
                        int sc = k - p.columnOffset;
                        AppendCell(out, s, p, r, sc, want.cell[r - 1][sc - 1]);
                    }
                    rewritten = true;
                }
            }
            if (!rewritten) AppendMove(out, s, row, column);
            AppendCell(out, s, p, r, c, w);
        }
    }
}

bool AnyDifference(const TermShadow& s, const Looks& want) {
    if (s.outerDirty) return true;
    for (int r = 0; r < ScreenRows; ++r) {
        if (s.marginsDirty[r]) return true;
        for (int c = 0; c < ScreenColumns; ++c)
            if (!Same(s.cells[r][c], want.cell[r][c])) return true;
    }
    return false;
}

void AppendCells(std::string& out, TermShadow& s, const Place& p, const Looks& want) {
    AppendMargins(out, s, p, want.border);
    AppendRows(out, s, p, want);
}

}  // namespace

int ScreenRowOffset(int terminalRows) {
    return std::max(terminalRows - ScreenRows, 0) / 2;
}

int ScreenColumnOffset(int terminalColumns) {
    return std::max(terminalColumns - ScreenColumns, 0) / 2;
}

void InvalidateTermShadow(TermShadow& s) {
    for (auto& row : s.cells)
        for (ShownCell& c : row) c = ShownCell{0x20, false, UnknownColour, UnknownColour};
    s.clearFirst = true;
    s.penFg = UnknownColour;
    s.penBg = UnknownColour;
    s.cursorRow = 0;
    s.cursorColumn = 0;
    s.cursorShown = -1;
    s.depth = ColourDepth::TrueColour;
    s.bce = false;
    s.scrolling = TermScrolling::Rewrite;
    s.columnAddress = false;
    s.eraseCharacters = false;
    s.terminalRows = 0;
    s.terminalColumns = 0;
    s.regionTop = 0;
    s.regionBottom = 0;
    for (bool& d : s.marginsDirty) d = false;
    s.outerDirty = false;
}

void RenderTermFrame(TermShadow& s, const TermFrame& f, std::string& out) {
    const int terminalRows = std::max(f.terminalRows, ScreenRows);
    const int terminalColumns = std::max(f.terminalColumns, ScreenColumns);
    if (s.terminalRows != terminalRows || s.terminalColumns != terminalColumns ||
        s.depth != f.depth || s.bce != f.bce || s.scrolling != f.scrolling ||
        s.columnAddress != f.columnAddress || s.eraseCharacters != f.eraseCharacters) {
        int shown = s.cursorShown;
        InvalidateTermShadow(s);
        s.cursorShown = shown;
        s.terminalRows = terminalRows;
        s.terminalColumns = terminalColumns;
        s.depth = f.depth;
        s.bce = f.bce;
        s.scrolling = f.scrolling;
        s.columnAddress = f.columnAddress;
        s.eraseCharacters = f.eraseCharacters;
    }
    const Place p = PlaceOf(s);
    Looks want;
    ComputeLooks(f, s.depth, &want);
    const std::size_t start = out.size();

    std::string body;
    if (s.clearFirst) {
        // The margins' reset homes the cursor and makes the region known;
        // with bce the clear already paints the whole border.
        body += "\x1b[r\x1b[0;";
        AppendColour(body, s.depth, true, want.border);
        body += "m\x1b[2J";
        s.regionTop = 1;
        s.regionBottom = terminalRows;
        s.penFg = UnknownColour;
        s.penBg = want.border;
        s.cursorRow = 1;
        s.cursorColumn = 1;
        s.clearFirst = false;
        for (auto& row : s.cells)
            for (ShownCell& c : row) c = ShownCell{0x20, s.bce, UnknownColour, want.border};
        for (bool& d : s.marginsDirty) d = BorderWritten(s) && p.sideMargins;
        s.outerDirty = BorderWritten(s) && terminalRows > ScreenRows;
        AppendCells(body, s, p, want);
    } else {
        TermScroll merged[MaxTermScrolls];
        int count = f.scrollCount > 0 && s.scrolling != TermScrolling::Rewrite
                        ? MergeScrolls(f, merged)
                        : 0;
        if (count > 0) {
            // The cheaper of scrolling and rewriting, by the bytes each takes.
            TermShadow scrolled = s;
            std::string viaScroll;
            AppendScrolls(viaScroll, scrolled, p, merged, count, want);
            AppendCells(viaScroll, scrolled, p, want);
            AppendCells(body, s, p, want);
            if (viaScroll.size() < body.size()) {
                body = std::move(viaScroll);
                s = scrolled;
            }
        } else if (AnyDifference(s, want)) {
            AppendCells(body, s, p, want);
        }
    }

    if (!body.empty() && !f.synchronized && s.cursorShown != 0) {
        // Without synchronized output the cursor would be seen hopping about.
        out += "\x1b[?25l";
        s.cursorShown = 0;
    }
    out += body;

    if (f.cursorVisible) {
        int row = std::clamp(f.cursorRow, 1, ScreenRows) + p.rowOffset;
        int column = std::clamp(f.cursorColumn, 1, ScreenColumns) + p.columnOffset;
        AppendMove(out, s, row, column);
        if (s.cursorShown != 1) {
            out += "\x1b[?25h";
            s.cursorShown = 1;
        }
    } else if (s.cursorShown != 0) {
        out += "\x1b[?25l";
        s.cursorShown = 0;
    }

    if (f.synchronized && out.size() > start) {
        out.insert(start, "\x1b[?2026h");
        out += "\x1b[?2026l";
    }
}

bool FrameHasVisibleBlink(const std::uint8_t* cells, bool blinking) {
    if (!blinking) return false;
    for (int i = 0; i < ScreenBytes; i += 2) {
        std::uint8_t g = cells[i];
        std::uint8_t a = cells[i + 1];
        if ((a & 0x80) == 0 || g == 0x00 || g == 0x20 || g == 0xFF) continue;
        if ((a & 0x0F) != ((a >> 4) & 0x07)) return true;
    }
    return false;
}
