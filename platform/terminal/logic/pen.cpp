// The pen and the cursor's moves: every colour and every move is weighed in
// bytes, since a frame is mostly these between the glyphs.
#include "platform/terminal/logic/pen.h"

#include <charconv>
#include <cstring>
#include <utility>

namespace drawing {

namespace {

void AppendRgb(std::string& out, std::uint32_t rgb) {
    AppendNumber(out, (rgb >> 16) & 0xFF);
    out.push_back(';');
    AppendNumber(out, (rgb >> 8) & 0xFF);
    out.push_back(';');
    AppendNumber(out, rgb & 0xFF);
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

}  // namespace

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

void AdvanceCursor(TermShadow& s, int column) {
    s.cursorColumn = column < s.terminalColumns ? column + 1 : 0;
}

}  // namespace drawing
