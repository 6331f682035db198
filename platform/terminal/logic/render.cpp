// Drawing CellMemory on a terminal: only what changed, in few bytes.
//
// The shadow is what the terminal shows, cell by cell with the colours as
// drawn, so a palette load or a blink half simply makes cells differ from
// it. Every colour comes from the emulated DAC as 24 bits and is then told
// at the terminal's depth; the pen is only touched where it changes from one
// drawn cell to the next, and only the half of it a cell shows.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/dac.h"
#include "platform/terminal/logic/cp437.h"
#include "platform/terminal/logic/render.h"

namespace {

// The 16 colours at the DAC's defaults: what a 16-colour terminal is taken
// to show for the ANSI colour that names the same bits.
constexpr std::uint32_t VgaRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                      0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                      0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The foreground of a cell whose glyph shows none: any pen will do.
constexpr std::uint32_t AnyColour = 0xFFFFFFFE;

int Distance(std::uint32_t a, std::uint32_t b) {
    int dr = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
    int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
    int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
    return dr * dr + dg * dg + db * db;
}

void AppendNumber(std::string& out, unsigned n) {
    char digits[12];
    auto r = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, r.ptr);
}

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

// The SGR parameters that set one half of the pen to a colour.
void AppendColour(std::string& out, ColourDepth depth, bool background, std::uint32_t code) {
    switch (depth) {
        case ColourDepth::TrueColour:
            out += background ? "48;2;" : "38;2;";
            AppendRgb(out, code);
            return;
        case ColourDepth::Palette256:
            out += background ? "48;5;" : "38;5;";
            AppendNumber(out, code);
            return;
        case ColourDepth::Ansi16: {
            // VGA colour bits are blue, green, red from bit 0; ANSI's are red,
            // green, blue.
            unsigned c = code & 0x0F;
            unsigned ansi = ((c & 1) << 2) | (c & 2) | ((c & 4) >> 2);
            unsigned base = background ? (c >= 8 ? 100 : 40) : (c >= 8 ? 90 : 30);
            AppendNumber(out, base + ansi);
            return;
        }
    }
}

int ColourLength(ColourDepth depth, bool background, std::uint32_t code) {
    switch (depth) {
        case ColourDepth::TrueColour:
            return 5 + NumberLength((code >> 16) & 0xFF) + NumberLength((code >> 8) & 0xFF) +
                   NumberLength(code & 0xFF) + 2;
        case ColourDepth::Palette256:
            return 5 + NumberLength(code);
        case ColourDepth::Ansi16:
            return background && (code & 0x0F) >= 8 ? 3 : 2;
    }
    return 0;
}

bool NeedsFg(std::uint32_t penFg, std::uint32_t fg) {
    return fg != AnyColour && fg != penFg;
}

// At 16 colours white text is bold as well: in the default palettes of
// xterm (#FFFFFF against #E5E5E5) and of VTE, white and light grey are too
// close to tell a highlight from the labels around it. The pen is bold
// exactly while its foreground is white (an unknown pen follows an SGR 0).
bool BoldFor(ColourDepth depth, std::uint32_t fg) {
    return depth == ColourDepth::Ansi16 && fg == 15;
}

// What the foreground's change does to the bold: "1;", "22;" or nothing.
const char* BoldChange(ColourDepth depth, std::uint32_t penFg, std::uint32_t fg) {
    const bool now = BoldFor(depth, penFg);
    const bool next = BoldFor(depth, fg);
    if (next == now) return "";
    return next ? "1;" : "22;";
}

// The pen change from (penFg, penBg) to a cell's colours, in bytes.
int PenCost(ColourDepth depth, std::uint32_t penFg, std::uint32_t penBg, std::uint32_t fg,
            std::uint32_t bg) {
    bool f = NeedsFg(penFg, fg);
    bool b = bg != penBg;
    if (!f && !b) return 0;
    int cost = 3;  // ESC [ ... m
    if (f)
        cost += ColourLength(depth, false, fg) +
                static_cast<int>(std::strlen(BoldChange(depth, penFg, fg)));
    if (b) cost += ColourLength(depth, true, bg) + (f ? 1 : 0);
    return cost;
}

void AppendPen(std::string& out, TermShadow& s, std::uint32_t fg, std::uint32_t bg) {
    bool f = NeedsFg(s.penFg, fg);
    bool b = bg != s.penBg;
    if (!f && !b) return;
    out += "\x1b[";
    if (f) out += BoldChange(s.depth, s.penFg, fg);
    if (f) AppendColour(out, s.depth, false, fg);
    if (b) {
        if (f) out.push_back(';');
        AppendColour(out, s.depth, true, bg);
    }
    out.push_back('m');
    if (f) s.penFg = fg;
    s.penBg = bg;
}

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

std::uint32_t ColourCode(ColourDepth depth, std::uint32_t rgb) {
    switch (depth) {
        case ColourDepth::TrueColour:
            return rgb;
        case ColourDepth::Palette256:
            return static_cast<std::uint32_t>(NearestPaletteEntry(rgb));
        case ColourDepth::Ansi16:
            return static_cast<std::uint32_t>(NearestVgaColour(rgb));
    }
    return rgb;
}

// The code nearest to `rgb` other than `taken`: for a foreground whose
// colour differs from its background's but would be told as the same code
// (two greys of grey mode at 16 colours), so the glyph stays visible.
std::uint32_t ColourCodeOtherThan(ColourDepth depth, std::uint32_t rgb, std::uint32_t taken) {
    int first = 0, last = 15;
    if (depth == ColourDepth::Palette256) {
        first = 16;
        last = 255;
    } else if (depth != ColourDepth::Ansi16) {
        return rgb;
    }
    // A grey stays a grey: the nearest colour to a mid grey may be brown.
    auto isGrey = [](std::uint32_t c) {
        return ((c >> 16) & 0xFF) == ((c >> 8) & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF);
    };
    const bool grey = isGrey(rgb);
    int best = -1;
    int bestDistance = 0;
    for (int code = first; code <= last; ++code) {
        if (static_cast<std::uint32_t>(code) == taken) continue;
        const std::uint32_t shown =
            depth == ColourDepth::Palette256 ? PaletteEntryRgb(code) : VgaRgb[code];
        if (grey && !isGrey(shown)) continue;
        const int d = Distance(rgb, shown);
        if (best < 0 || d < bestDistance) {
            best = code;
            bestDistance = d;
        }
    }
    return static_cast<std::uint32_t>(best);
}

// The foreground code for text colour `fg` on background colour `bg`.
std::uint32_t ForegroundCode(ColourDepth depth, const std::uint32_t* code, const std::uint32_t* rgb,
                             int fg, int bg) {
    if (code[fg] == code[bg] && rgb[fg] != rgb[bg])
        return ColourCodeOtherThan(depth, rgb[fg], code[bg]);
    // White on light grey (the reader's author line) is unreadable in
    // xterm's and VTE's palettes, whose light grey is nearly white: the
    // text goes black there, still on the label's grey.
    if (depth == ColourDepth::Ansi16 &&
        ((code[fg] == 15 && code[bg] == 7) || (code[fg] == 7 && code[bg] == 15)))
        return 0;
    return code[fg];
}

// Each cell as the fewest bytes can show it. A cell that shows a single
// colour, whether a blank, a full block or a glyph in its own background, is
// a space on that colour: a full block drawn as U+2588 leaves the thin seams
// between rows that many fonts have, and a space on a background fills the
// whole cell in every terminal. The space also costs one byte instead of
// three and needs no foreground, so the one encoding is both the cheapest
// and the seamless one. The blink's off half is no exception: a blinking
// full block then is a space on the cell's own background.
void ComputeLooks(const TermFrame& f, ColourDepth depth, Looks* looks) {
    std::uint32_t colour[16];
    std::uint32_t rgb[16];
    for (int c = 0; c < 16; ++c) {
        rgb[c] = DacTextColourRgb(f.dac->rgb, c);
        colour[c] = ColourCode(depth, rgb[c]);
    }
    // Foreground codes by text colour and background, worked out once a frame.
    std::uint32_t foreground[16][16];
    for (int fg = 0; fg < 16; ++fg)
        for (int bg = 0; bg < 16; ++bg)
            foreground[fg][bg] = ForegroundCode(depth, colour, rgb, fg, bg);
    looks->border = colour[0];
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
            out.bg = colour[bg];
            // A full block shows its colour alone: no text to keep readable.
            const std::uint32_t shownFg = cell[0] == 0xDB ? colour[fg] : foreground[fg][bg];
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

// The cheapest way to move the cursor from (curRow, curColumn), 0 where
// unknown, to (row, column), all on the whole terminal. A line feed moves
// down only off the region's bottom line: there it would scroll.
void AppendMoveFrom(std::string& out, const TermShadow& s, int& curRow, int& curColumn, int row,
                    int column) {
    if (curRow == row && curColumn == column) return;
    // Every candidate is short enough to stay within std::string's own buffer.
    std::string best;
    auto consider = [&best](std::string candidate) {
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
    if (curRow == row && curColumn > 0) {
        if (column > curColumn) {
            unsigned n = static_cast<unsigned>(column - curColumn);
            sequence(n, n > 1, 0, false, 'C');
        } else if (column == 1) {
            consider("\r");
        } else if (s.columnAddress) {
            sequence(static_cast<unsigned>(column), true, 0, false, 'G');
        }
    }
    bool lineFeedMoves =
        curRow > 0 && s.regionBottom > 0 && curRow != s.regionBottom && curRow < s.terminalRows;
    if (lineFeedMoves && row == curRow + 1) {
        if (column == 1) consider("\r\n");
        if (column == curColumn) consider("\n");
    }
    out += best;
    curRow = row;
    curColumn = column;
}

void AppendMove(std::string& out, TermShadow& s, int row, int column) {
    AppendMoveFrom(out, s, s.cursorRow, s.cursorColumn, row, column);
}

int MoveCost(const TermShadow& s, int row, int column) {
    std::string scratch;
    int curRow = s.cursorRow;
    int curColumn = s.cursorColumn;
    AppendMoveFrom(scratch, s, curRow, curColumn, row, column);
    return static_cast<int>(scratch.size());
}

// Writing a glyph at a terminal column; the last column leaves the cursor
// there (or waiting to wrap), so its column is not to be relied on.
void AdvanceCursor(TermShadow& s, int column) {
    s.cursorColumn = column < s.terminalColumns ? column + 1 : 0;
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

std::uint32_t PaletteEntryRgb(int entry) {
    if (entry < 16 || entry > 255) return VgaRgb[entry & 0x0F];
    if (entry >= 232) {
        std::uint32_t v = static_cast<std::uint32_t>(8 + 10 * (entry - 232));
        return (v << 16) | (v << 8) | v;
    }
    static constexpr std::uint32_t Level[6] = {0, 95, 135, 175, 215, 255};
    int i = entry - 16;
    return (Level[i / 36] << 16) | (Level[(i / 6) % 6] << 8) | Level[i % 6];
}

int NearestPaletteEntry(std::uint32_t rgb) {
    int best = 16;
    int bestDistance = Distance(rgb, PaletteEntryRgb(16));
    for (int e = 17; e < 256; ++e) {
        int d = Distance(rgb, PaletteEntryRgb(e));
        if (d < bestDistance) {
            best = e;
            bestDistance = d;
        }
    }
    return best;
}

int NearestVgaColour(std::uint32_t rgb) {
    int best = 0;
    int bestDistance = Distance(rgb, VgaRgb[0]);
    for (int c = 1; c < 16; ++c) {
        int d = Distance(rgb, VgaRgb[c]);
        if (d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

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

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

namespace {

// A terminfo string without its padding ($<5>, $<50/>): delays for the
// hardware terminals of old, which no emulator needs.
std::string WithoutPadding(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '<') {
            std::size_t close = text.find('>', i);
            if (close != std::string_view::npos) {
                i = close;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

bool Is(const std::string& capability, std::string_view form) {
    return WithoutPadding(capability) == form;
}

}  // namespace

TermTraits TraitsFromEntry(const TermEntry& e, const char* colorterm, const char* tmux) {
    std::string_view ct = colorterm != nullptr ? colorterm : "";
    const bool inTmux = tmux != nullptr && *tmux != 0;
    TermTraits traits;
    if (ct == "truecolor" || ct == "24bit" || e.rgb || e.colours >= 0x1000000) {
        traits.depth = ColourDepth::TrueColour;
    } else if (e.colours >= 256) {
        traits.depth = ColourDepth::Palette256;
    }
    if (!e.found) return traits;
    traits.bce = e.bce;
    traits.columnAddress = Is(e.hpa, "\x1b[%i%p1%dG");
    traits.eraseCharacters = Is(e.ech, "\x1b[%p1%dX");
    // Every way of scrolling part of the screen works within the region.
    if (Is(e.csr, "\x1b[%i%p1%d;%p2%dr")) {
        if (Is(e.indn, "\x1b[%p1%dS") && Is(e.rin, "\x1b[%p1%dT")) {
            traits.scrolling = TermScrolling::ByCount;
        } else if (Is(e.dl, "\x1b[%p1%dM") && Is(e.il, "\x1b[%p1%dL")) {
            traits.scrolling = TermScrolling::InsertDelete;
        } else if (Is(e.dl1, "\x1b[M") && Is(e.il1, "\x1b[L")) {
            traits.scrolling = TermScrolling::InsertDeleteOne;
        } else if ((Is(e.ind, "\n") || Is(e.ind,
                                          "\x1b"
                                          "D")) &&
                   Is(e.ri, "\x1bM")) {
            traits.scrolling = TermScrolling::LineFeed;
        }
    }
    // The switches go into the fixed texts a signal handler writes; any
    // real entry's are a fraction of this.
    constexpr std::size_t LongestSwitch = 48;
    if (!e.smcup.empty() && !e.rmcup.empty() && e.smcup.size() <= LongestSwitch &&
        e.rmcup.size() <= LongestSwitch) {
        traits.enterScreen = WithoutPadding(e.smcup);
        traits.leaveScreen = WithoutPadding(e.rmcup);
        // xterm's entry saves the title on its stack as it switches, and
        // puts it back as it switches back. A multiplexer keeps no stack of
        // its own whatever the entry outside it says, and a title that
        // cannot be put back is better not set at all.
        traits.titleStack = !inTmux && traits.leaveScreen.find("\x1b[23;") != std::string::npos;
    }
    return traits;
}

bool StatusReportsTrueColour(std::string_view body) {
    if (!StartsWith(body, "1$r")) return false;
    return body.find("48:2") != std::string_view::npos ||
           body.find("48;2") != std::string_view::npos;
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

void RenderSizeNotice(TermShadow& s, int columns, int rows, std::string& out) {
    std::string size = "(now ";
    size += std::to_string(columns);
    size += " x ";
    size += std::to_string(rows);
    size += ")";
    // Keys do nothing while this shows, so it says what does.
    std::string whole = "Tessavine needs a terminal of at least 80 x 25 " + size + ".";
    const std::string how = "It goes on once the window is large enough; Ctrl-C ends it.";
    std::string lines[7];
    int count;
    if (static_cast<int>(std::max(whole.size(), how.size())) <= columns) {
        lines[0] = whole;
        lines[1] = how;
        count = 2;
    } else {
        lines[0] = "Tessavine needs a terminal";
        lines[1] = "of at least 80 x 25";
        lines[2] = size + ".";
        lines[3] = "It goes on once the";
        lines[4] = "window is large enough;";
        lines[5] = "Ctrl-C ends it.";
        count = 6;
    }
    out += "\x1b[0m\x1b[2J\x1b[?25l";
    int top = std::max(1, (rows - count) / 2 + 1);
    for (int i = 0; i < count && top + i <= std::max(rows, 1); ++i) {
        std::string& line = lines[i];
        if (columns > 0 && static_cast<int>(line.size()) > columns) line.resize(columns);
        int left = std::max(1, (columns - static_cast<int>(line.size())) / 2 + 1);
        out += "\x1b[";
        AppendNumber(out, static_cast<unsigned>(top + i));
        out.push_back(';');
        AppendNumber(out, static_cast<unsigned>(left));
        out.push_back('H');
        out += line;
    }
    InvalidateTermShadow(s);
    s.cursorShown = 0;
}
