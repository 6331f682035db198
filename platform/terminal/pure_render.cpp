// Drawing CellMemory on a terminal: only what changed, in few bytes.
//
// The shadow is what the terminal shows, cell by cell with the colours as
// drawn, so a palette load or a blink half simply makes cells differ from
// it. Colours go out as 24-bit SGR computed from the emulated DAC, and the
// pen is only touched where it changes from one drawn cell to the next.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/terminal/pure.h"

namespace {

// Text colour c is drawn from this DAC entry (the attribute controller's
// palette registers in the standard text mode).
constexpr int ColourEntry[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// Scales a 6-bit DAC level to 8 bits, rounded to nearest: 42 gives (10710 + 31) / 63 = 170 and 63
// gives 255. The mask keeps the result within 255, so it can be shifted into an RGB value without
// spilling into the next channel.
std::uint32_t Eight(std::uint8_t six) {
    unsigned v = six & 0x3F;
    return (v * 255 + 31) / 63;
}

void AppendNumber(std::string& out, unsigned n) {
    char digits[12];
    auto r = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, r.ptr);
}

// Has to agree with AppendNumber digit for digit, because PenCost relies on it; 0 counts as one
// digit.
int NumberLength(unsigned n) {
    int len = 1;
    while (n >= 10) {
        n /= 10;
        ++len;
    }
    return len;
}

void AppendRgb(std::string& out, std::uint32_t rgb) {
    AppendNumber(out, (rgb >> 16) & 0xFF);
    out.push_back(';');
    AppendNumber(out, (rgb >> 8) & 0xFF);
    out.push_back(';');
    AppendNumber(out, rgb & 0xFF);
}

int RgbLength(std::uint32_t rgb) {
    // The 2 is for the semicolons: 255;0;85 takes 3 + 1 + 2 + 2 = 8 bytes.
    return NumberLength((rgb >> 16) & 0xFF) + NumberLength((rgb >> 8) & 0xFF) +
           NumberLength(rgb & 0xFF) + 2;
}

// The pen change from (fg, bg) to the cell's colours: "ESC[38;2;r;g;bm",
// "ESC[48;2;r;g;bm" or both in one sequence.
int PenCost(std::uint32_t penFg, std::uint32_t penBg, std::uint32_t fg, std::uint32_t bg) {
    bool f = fg != penFg;
    bool b = bg != penBg;
    if (!f && !b) return 0;
    // Must count exactly what AppendPen writes. Changing just the foreground to 170;170;170 costs
    // 3 + 5 + 11 = 19 bytes.
    int cost = 3;  // ESC [ ... m
    if (f) cost += 5 + RgbLength(fg);
    if (b) cost += 5 + RgbLength(bg) + (f ? 1 : 0);
    return cost;
}

void AppendPen(std::string& out, TermShadow& s, std::uint32_t fg, std::uint32_t bg) {
    bool f = fg != s.penFg;
    bool b = bg != s.penBg;
    if (!f && !b) return;
    out += "\x1b[";
    if (f) {
        out += "38;2;";
        AppendRgb(out, fg);
    }
    if (b) {
        if (f) out.push_back(';');
        out += "48;2;";
        AppendRgb(out, bg);
    }
    out.push_back('m');
    // The pen is recorded as it is written, so the next cell in the same colours needs no
    // sequence. Code that sends another SGR has to update these two as well, or later cells come
    // out in the wrong colours.
    s.penFg = fg;
    s.penBg = bg;
}

// Length in UTF-8: every code page 437 character lies below 0x10000, so three bytes are the most.
int GlyphLength(std::uint8_t glyph) {
    std::uint32_t c = Cp437ToUnicode(glyph);
    return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

// The wanted screen in the same form as the shadow, so the two can be compared cell by cell.
struct Looks {
    ShownCell cell[ScreenRows][ScreenColumns];
};

void ComputeLooks(const TermFrame& f, Looks* looks) {
    std::uint32_t colour[16];
    for (int c = 0; c < 16; ++c) colour[c] = TextColourRgb(*f.dac, c);
    for (int r = 0; r < ScreenRows; ++r) {
        for (int c = 0; c < ScreenColumns; ++c) {
            const std::uint8_t* cell = f.cells + r * RowBytes + c * 2;
            std::uint8_t a = cell[1];
            int fg = a & 0x0F;
            int bg = (a >> 4) & 0x07;
            bool blinkBit = (a & 0x80) != 0;
            // Attribute bit 7 means blink or a bright background, depending on the mode: 0x9F is
            // colour 15 on 1, blinking, or colour 15 on 9 when blinking is off.
            if (!f.blinking && blinkBit) bg |= 0x08;
            ShownCell& out = looks->cell[r][c];
            // NUL looks like a space, so it is stored as one; a change between the two then causes
            // no output.
            out.glyph = cell[0] == 0x00 ? 0x20 : cell[0];
            out.known = true;
            out.bg = colour[bg];
            // In the hidden half the text takes its background's colour, so the glyph vanishes
            // while the cell keeps its code.
            out.fg = (f.blinking && blinkBit && f.blinkHidden) ? out.bg : colour[fg];
        }
    }
}

// An unknown cell matches nothing, so it is redrawn even if its stale glyph and colours happen to
// agree.
bool Same(const ShownCell& shown, const ShownCell& want) {
    return shown.known && shown.glyph == want.glyph && shown.fg == want.fg && shown.bg == want.bg;
}

int CountDifferences(const ShownCell (*shown)[ScreenColumns], const Looks& want) {
    int n = 0;
    for (int r = 0; r < ScreenRows; ++r)
        for (int c = 0; c < ScreenColumns; ++c)
            if (!Same(shown[r][c], want.cell[r][c])) ++n;
    return n;
}

// Does to a cell array what the terminal does to its screen. It serves both for the trial copy and
// for the shadow itself, so the estimate and the real scroll cannot disagree.
void ApplyScroll(ShownCell (*cells)[ScreenColumns], const TermScroll& s) {
    int top = s.top - 1;
    int bottom = s.bottom - 1;
    int height = bottom - top + 1;
    // Merged scrolls can add up to more than the region holds. Without this limit the row count
    // for memmove would go negative; with it, the whole region just becomes unknown.
    int n = std::min(s.lines, height);
    std::size_t rowSize = sizeof(ShownCell) * ScreenColumns;
    if (s.up) {
        // Up by 2 in rows 5 to 10: indices 6 to 9 move to 4 to 7, and 8 and 9 become unknown. The
        // ranges overlap, hence memmove.
        if (n < height) std::memmove(cells[top], cells[top + n], rowSize * (height - n));
        for (int r = bottom - n + 1; r <= bottom; ++r)
            for (int c = 0; c < ScreenColumns; ++c) cells[r][c].known = false;
    } else {
        if (n < height) std::memmove(cells[top + n], cells[top], rowSize * (height - n));
        for (int r = top; r < top + n; ++r)
            for (int c = 0; c < ScreenColumns; ++c) cells[r][c].known = false;
    }
}

bool ValidScroll(const TermScroll& s) {
    // These bounds keep ApplyScroll inside the array. A region of one row is refused because
    // terminals want at least two rows between the margins.
    return s.top >= 1 && s.bottom <= ScreenRows && s.top < s.bottom && s.lines >= 1;
}

// Scrolls in a row: consecutive ones of one region and direction go as one.
int MergeScrolls(const TermFrame& f, TermScroll* merged) {
    int n = 0;
    for (int i = 0; i < f.scrollCount; ++i) {
        const TermScroll& s = f.scrolls[i];
        // A skipped scroll loses nothing: its effect shows up as differing cells, which are drawn.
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

// The cheapest way to move the cursor from (curRow, curColumn), 0 where
// unknown, to (row, column).
void AppendMoveFrom(std::string& out, int& curRow, int& curColumn, int row, int column) {
    // Real positions start at 1, so an unknown 0 does not match here.
    if (curRow == row && curColumn == column) return;
    // Every candidate is short enough to stay within std::string's own buffer.
    std::string best;
    auto consider = [&best](std::string candidate) {
        // Strictly shorter wins, so on a tie the candidate considered first stays.
        if (best.empty() || candidate.size() < best.size()) best = std::move(candidate);
    };
    auto sequence = [&consider](unsigned a, bool withA, unsigned b, bool withB, char final) {
        std::string text = "\x1b[";
        if (withA) AppendNumber(text, a);
        if (withB) {
            text.push_back(';');
            AppendNumber(text, b);
        }
        text.push_back(final);
        consider(std::move(text));
    };
    // Absolute: ESC[H, ESC[rH or ESC[r;cH.
    sequence(static_cast<unsigned>(row), row != 1 || column != 1, static_cast<unsigned>(column),
             column != 1, 'H');
    // Relative moves need a known column. From column 10 to 15 on row 7, ESC[5C takes 4 bytes
    // against 7 for ESC[7;15H.
    if (curRow == row && curColumn > 0) {
        if (column > curColumn) {
            unsigned n = static_cast<unsigned>(column - curColumn);
            sequence(n, n > 1, 0, false, 'C');
        } else if (column == 1) {
            consider("\r");
        } else {
            sequence(static_cast<unsigned>(column), true, 0, false, 'G');
        }
    }
    // The row alone has to be known, since the carriage return settles the column. The target lies
    // on the screen, so the cursor is above the last row and the line feed does not scroll.
    if (curRow > 0 && row == curRow + 1 && column == 1) consider("\r\n");
    out += best;
    curRow = row;
    curColumn = column;
}

void AppendMove(std::string& out, TermShadow& s, int row, int column) {
    AppendMoveFrom(out, s.cursorRow, s.cursorColumn, row, column);
}

// Runs the real move on copies of the cursor, so the cost is exact and the shadow stays untouched.
int MoveCost(const TermShadow& s, int row, int column) {
    std::string scratch;
    int curRow = s.cursorRow;
    int curColumn = s.cursorColumn;
    AppendMoveFrom(scratch, curRow, curColumn, row, column);
    return static_cast<int>(scratch.size());
}

// Writes no cursor movement: the cursor must already be at row, column.
void AppendCell(std::string& out, TermShadow& s, int row, int column, const ShownCell& want,
                int terminalColumns) {
    AppendPen(out, s, want.fg, want.bg);
    AppendCp437Glyph(out, want.glyph);
    s.cells[row - 1][column - 1] = want;
    // Writing the last column leaves the cursor there (or waiting to wrap):
    // its column is not to be relied on.
    if (column < terminalColumns) {
        s.cursorColumn = column + 1;
    } else {
        // The row stays known, which lets the next row's first cell be reached with a carriage
        // return and line feed.
        s.cursorColumn = 0;
    }
}

// The scrolled-in rows are redrawn anyway; the colour only matters for a
// terminal wider than the screen, whose margin must stay the default.
void AppendScrolls(std::string& out, TermShadow& s, const TermScroll* scrolls, int count,
                   const Looks& want, int terminalColumns) {
    for (int i = 0; i < count; ++i) {
        const TermScroll& sc = scrolls[i];
        if (terminalColumns > ScreenColumns) {
            // An unknown penBg stands for the default background here: the reset after an
            // invalidation and ESC[49m both leave it so.
            if (s.penBg != UnknownColour) {
                out += "\x1b[49m";
                s.penBg = UnknownColour;
            }
        } else {
            // First row to scroll in: 3 lines up in rows 1 to 25 gives row 23. Passing penFg back
            // as the wanted foreground leaves the text colour alone.
            int incoming = sc.up ? std::max(sc.bottom - sc.lines + 1, sc.top) : sc.top;
            AppendPen(out, s, s.penFg, want.cell[incoming - 1][0].bg);
        }
        out += "\x1b[";
        AppendNumber(out, static_cast<unsigned>(sc.top));
        out.push_back(';');
        AppendNumber(out, static_cast<unsigned>(sc.bottom));
        out += "r\x1b[";
        int lines = std::min(sc.lines, sc.bottom - sc.top + 1);
        if (lines > 1) AppendNumber(out, static_cast<unsigned>(lines));
        out.push_back(sc.up ? 'S' : 'T');
        ApplyScroll(s.cells, sc);
    }
    // Gives back the full scrolling region, so later line feeds do not scroll inside the old one.
    // Setting the margins also homes the cursor, hence row 1, column 1.
    out += "\x1b[r";
    s.cursorRow = 1;
    s.cursorColumn = 1;
}

void AppendRows(std::string& out, TermShadow& s, const Looks& want, int terminalColumns) {
    // Unchanged cells up to this many are written over rather than skipped
    // when that is shorter than moving past them.
    constexpr int MaxRewrite = 12;
    for (int r = 1; r <= ScreenRows; ++r) {
        for (int c = 1; c <= ScreenColumns; ++c) {
            const ShownCell& w = want.cell[r - 1][c - 1];
            if (Same(s.cells[r - 1][c - 1], w)) continue;
            bool rewritten = false;
            // With the cursor at column 11 and the next change at 13, two ASCII cells in the
            // current pen cost 2 bytes and ESC[2C costs 4, so they are rewritten.
            if (s.cursorRow == r && s.cursorColumn > 0 && c > s.cursorColumn &&
                c - s.cursorColumn <= MaxRewrite) {
                int cost = 0;
                // The pen is followed on copies, as nothing has been written yet.
                std::uint32_t fg = s.penFg, bg = s.penBg;
                for (int k = s.cursorColumn; k < c; ++k) {
                    const ShownCell& g = want.cell[r - 1][k - 1];
                    cost += PenCost(fg, bg, g.fg, g.bg) + GlyphLength(g.glyph);
                    fg = g.fg;
                    bg = g.bg;
                }
                if (cost <= MoveCost(s, r, c)) {
                    for (int k = s.cursorColumn; k < c; ++k)
                        AppendCell(out, s, r, k, want.cell[r - 1][k - 1], terminalColumns);
                    // Rewriting has brought the cursor to column c, so no move is needed.
                    rewritten = true;
                }
            }
            if (!rewritten) AppendMove(out, s, r, c);
            AppendCell(out, s, r, c, w, terminalColumns);
        }
    }
}

}  // namespace

void SetDefaultDac(DacTable& dac) {
    // Bits 0 to 2 add 42 to blue, green and red, bits 3 to 5 add 21, so a level reaches 63 at
    // most. Entry 20 has bits 2 and 4 set: red 42, green 21, blue 0, the brown of text colour 6.
    for (int i = 0; i < 64; ++i) {
        auto bit = [i](int b) { return (i >> b) & 1; };
        dac.rgb[i][0] = static_cast<std::uint8_t>(42 * bit(2) + 21 * bit(5));
        dac.rgb[i][1] = static_cast<std::uint8_t>(42 * bit(1) + 21 * bit(4));
        dac.rgb[i][2] = static_cast<std::uint8_t>(42 * bit(0) + 21 * bit(3));
    }
}

std::uint32_t TextColourRgb(const DacTable& dac, int colour) {
    const std::uint8_t* e = dac.rgb[ColourEntry[colour & 0x0F]];
    return (Eight(e[0]) << 16) | (Eight(e[1]) << 8) | Eight(e[2]);
}

// For when the terminal's contents can no longer be relied on. The next RenderTermFrame clears the
// screen and draws every cell; cursorShown at -1 makes it state the cursor's visibility too.
void InvalidateTermShadow(TermShadow& s) {
    for (auto& row : s.cells)
        for (ShownCell& c : row) c = ShownCell{0x20, false, UnknownColour, UnknownColour};
    s.clearFirst = true;
    s.penFg = UnknownColour;
    s.penBg = UnknownColour;
    s.cursorRow = 0;
    s.cursorColumn = 0;
    s.cursorShown = -1;
}

// The order is clear or scroll, then cells, then cursor. The shadow changes as bytes are appended,
// so if out does not reach the terminal whole, the shadow must be invalidated.
void RenderTermFrame(TermShadow& s, const TermFrame& f, std::string& out) {
    Looks want;
    ComputeLooks(f, &want);
    const int terminalColumns = std::max(f.terminalColumns, ScreenColumns);
    const std::size_t start = out.size();

    if (s.clearFirst) {
        out += "\x1b[0m\x1b[2J";
        s.penFg = UnknownColour;
        s.penBg = UnknownColour;
        s.clearFirst = false;
    } else if (f.scrollCount > 0) {
        TermScroll merged[MaxTermScrolls];
        int count = MergeScrolls(f, merged);
        if (count > 0) {
            // Tried on a copy, because the shadow may change only along with the bytes sent. If
            // 300 cells differ now and 80 would after the scroll, 84 < 300 and it is sent.
            ShownCell trial[ScreenRows][ScreenColumns];
            std::memcpy(trial, s.cells, sizeof trial);
            for (int i = 0; i < count; ++i) ApplyScroll(trial, merged[i]);
            // A scroll costs a dozen bytes; it pays when it saves cells.
            if (CountDifferences(trial, want) + 4 < CountDifferences(s.cells, want))
                AppendScrolls(out, s, merged, count, want, terminalColumns);
        }
    }

    // Counted after any scroll, which has already altered the shadow and left its incoming rows
    // unknown.
    bool cellsChange = CountDifferences(s.cells, want) > 0;
    if (cellsChange && !f.synchronized && s.cursorShown != 0) {
        // Without synchronized output the cursor would be seen hopping about.
        out += "\x1b[?25l";
        s.cursorShown = 0;
    }
    if (cellsChange) AppendRows(out, s, want, terminalColumns);

    if (f.cursorVisible) {
        int row = std::clamp(f.cursorRow, 1, ScreenRows);
        int column = std::clamp(f.cursorColumn, 1, ScreenColumns);
        // Comes after the cells, since drawing them moves the cursor; it adds nothing if the
        // cursor is already there.
        AppendMove(out, s, row, column);
        if (s.cursorShown != 1) {
            out += "\x1b[?25h";
            s.cursorShown = 1;
        }
    } else if (s.cursorShown != 0) {
        out += "\x1b[?25l";
        s.cursorShown = 0;
    }

    // Inserting at start wraps this frame alone and leaves earlier bytes in out as they were. An
    // unchanged frame stays empty.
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
        // Blank glyphs look the same in both blink halves; 0xFF is a blank in code page 437 too.
        if ((a & 0x80) == 0 || g == 0x00 || g == 0x20 || g == 0xFF) continue;
        // Text in its own background's colour number shows no blink. Bit 7 is the blink here, so
        // the background has three bits.
        if ((a & 0x0F) != ((a >> 4) & 0x07)) return true;
    }
    return false;
}

void RenderSizeNotice(TermShadow& s, int columns, int rows, std::string& out) {
    std::string size = "(now ";
    size += std::to_string(columns);
    size += " x ";
    size += std::to_string(rows);
    size += ")";
    std::string whole = "Tessavine needs a terminal of at least 80 x 25 " + size;
    std::string lines[3];
    int count;
    // At 60 x 20 the whole sentence is exactly 60 characters and still fits on one line.
    if (static_cast<int>(whole.size()) <= columns) {
        lines[0] = whole;
        count = 1;
    } else {
        lines[0] = "Tessavine needs a terminal";
        lines[1] = "of at least 80 x 25";
        lines[2] = size;
        count = 3;
    }
    out += "\x1b[0m\x1b[2J\x1b[?25l";
    // Centres the block: 20 rows and 3 lines give 17 / 2 + 1 = 9. With fewer rows than lines it
    // starts at row 1 and the loop drops the rest.
    int top = std::max(1, (rows - count) / 2 + 1);
    for (int i = 0; i < count && top + i <= std::max(rows, 1); ++i) {
        std::string& line = lines[i];
        // Cut to the width, so a line does not wrap onto the next.
        if (columns > 0 && static_cast<int>(line.size()) > columns) line.resize(columns);
        int left = std::max(1, (columns - static_cast<int>(line.size())) / 2 + 1);
        out += "\x1b[";
        AppendNumber(out, static_cast<unsigned>(top + i));
        out.push_back(';');
        AppendNumber(out, static_cast<unsigned>(left));
        out.push_back('H');
        out += line;
    }
    // The notice has overwritten the screen, so the next frame must start afresh. The cursor is
    // set afterwards because invalidating marks it unknown, while the text above has hidden it.
    InvalidateTermShadow(s);
    s.cursorShown = 0;
}
