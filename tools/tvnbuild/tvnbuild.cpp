/*
 * Turns a manifest and its source files into the bytes of one container, with a report line or
 * more for each section. Text is converted to code page 437 lines; a picture is either kept as it
 * is or drawn into a grid of cells and encoded anew, then given a plan for where its separator
 * lands and drawn again to prove it. Drawing goes through the ANSI interpreter's shared state,
 * which RenderLines resets before and after use, so two renderings must not run at once. Failures
 * come back as false with a Problem or an error text, and the first one ends the build. The
 * finished container is read back and compared before BuildIssue reports success.
 */
#include "tools/tvnbuild/tvnbuild.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "ansi/interpreter.h"
#include "ansi/rowstore.h"
#include "ansi/state.h"
#include "shell/menus.h"

namespace {

// Holds the escape byte and the bracket, so callers add only the numbers and the final letter.
const std::string Esc = "\x1B[";

// ANSI colour numbers and the display's colour numbers differ in the order
// of red/blue and yellow/cyan; the mapping is its own inverse, so the one
// table turns either into the other.
constexpr int SwapColourOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// These three codes have no dots in the code page 437 font, so the foreground colour cannot be
// seen in them.
bool IsBlankGlyph(std::uint8_t ch) {
    return ch == 0x00 || ch == 0x20 || ch == 0xFF;
}

// Which attribute bits decide how a glyph looks: a blank shows only its
// background (and bit 7), a full block only its foreground (and bit 7).
std::uint8_t LookMask(std::uint8_t ch) {
    if (IsBlankGlyph(ch)) return 0xF0;
    // A full block leaves no background in sight: in 1Eh and in 4Eh it looks the same, and both
    // give 0Eh under this mask.
    if (ch == 0xDB) return 0x8F;
    return 0xFF;
}

// A cell that looks like a cell nothing has drawn on: it needs no drawing.
bool LooksUndrawn(std::uint8_t ch, std::uint8_t attr) {
    // The foreground is ignored: a space in 07h counts as undrawn, but in 17h or 87h it has to be
    // drawn.
    return IsBlankGlyph(ch) && (attr & 0xF0) == 0;
}

// Bytes that a picture line cannot carry: line ends, the end of the file,
// and the escape that would start a sequence instead of drawing.
bool Unstorable(std::uint8_t ch) {
    return ch == 0x0A || ch == 0x0D || ch == 0x1A || ch == 0x1B;
}

// The pen as the SGR codes see it: fi and bi are ANSI colour numbers, and the defaults give
// attribute 07h, the state after code 0. Bold brightens the foreground only, so a background has
// just eight colours.
struct PenModel {
    int fi = 7, bi = 0, bold = 0, blink = 0;
    std::uint8_t Attr() const {
        // Example: fi 1, bi 4 and bold give 4 + 8 = 0Ch for the foreground and 1 << 4 = 10h for
        // the background, together 1Ch.
        return static_cast<std::uint8_t>((SwapColourOrder[fi] + 8 * bold) | (blink ? 0x80 : 0) |
                                         (SwapColourOrder[bi] << 4));
    }
};

std::string SgrText(const std::vector<int>& codes) {
    // No codes must give no text at all: an empty SGR sequence counts as code 0 and would reset
    // the pen. The codes 0, 1, 33 give ESC[0;1;33m.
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
    // Equal under the mask is enough, and the pen is left untouched, even where its other bits
    // differ from the target.
    if ((pen.Attr() & mask) == (target & mask)) return "";
    const bool foreMatters = (mask & 0x0F) != 0;
    const bool backMatters = (mask & 0x70) != 0;
    const int wantBlink = (mask & 0x80) ? target >> 7 : pen.blink;
    const int fd = target & 0x0F;
    const int wantBold = fd >> 3;
    // Target 1Eh: the foreground is 14, so bold is 1 and the rest, 6, maps to ANSI 3; background 1
    // maps to ANSI 4. From the default pen that becomes ESC[1;33;44m.
    const int wantFi = SwapColourOrder[fd & 7];
    const int wantBi = SwapColourOrder[(target >> 4) & 7];

    // Without a reset: only possible when nothing has to be switched off,
    // since only code 0 clears bold and blink.
    PenModel kept = pen;
    std::vector<int> keptCodes;
    // Blink that is on and not wanted rules this way out, as does bold below; the codes are still
    // gathered but will not be used.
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

    // The second way starts from the default pen that code 0 leaves, so only what differs from 7
    // on 0 is added. Fields outside the mask fall back to their defaults here.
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
    // Equal length favours the way without a reset, which leaves the other fields alone. From red
    // on blue to 07h the reset wins: ESC[0m is 4 bytes, ESC[37;40m is 8.
    if (keptValid && keptText.size() <= resetText.size()) {
        // The pen must become the one whose text is returned, or each later SgrTo would work from
        // a wrong state.
        pen = kept;
        return keptText;
    }
    pen = reset;
    return resetText;
}

std::string Hex2(unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02Xh", value & 0xFF);
    return buffer;
}

std::string DescribeCell(std::uint8_t ch, std::uint8_t attr) {
    return "'" + EncodeUtf8(UnicodeFromCp437(ch)) + "' (" + Hex2(ch) + ") in " + Hex2(attr);
}

// Rows and columns count from 1, and a cell is two bytes, character then attribute: row 2, column
// 3 is at 160 + 4. A row outside the grid reads as an empty cell; the column is not checked and
// must be 1 to 80. The pointer holds only while the grid's cells stay unchanged.
const std::uint8_t* GridCell(const ArtGrid& grid, int row, int column) {
    static const std::uint8_t Empty[2] = {0, 0};
    if (row < 1 || row > grid.rows) return Empty;
    return grid.cells.data() + static_cast<std::size_t>(row - 1) * 160 + (column - 1) * 2;
}

const std::uint8_t* RenderedCell(const Rendering& r, int row, int column) {
    static const std::uint8_t Empty[2] = {0, 0};
    // VerifyPicture asks for the separator's row even where the picture ends above it; such a row
    // reads as empty cells.
    if (row < 1 || row > r.rowCount) return Empty;
    return r.cells.data() + static_cast<std::size_t>(row - 1) * 160 + (column - 1) * 2;
}

// What PlanSeparator decided: the row the separator will land on, how well it is covered there,
// and the line, if one is needed, that takes the cursor and pen there.
struct SeparatorPlan {
    std::string line;  // the picture's last line; empty with needed false
    bool needed = false;
    int row = 0;
    SeparatorCover cover = SeparatorCover::ExtraRow;
};

// The program draws the separator's F8h at column 1 of the row below the
// cursor that the picture leaves, in the picture's last pen. One more line
// moves the cursor up to a cell where that character cannot be seen (a
// blank, drawn over in its own background colour) and sets the pen for it.
// cursorRow/screenRow: where the line end of the picture's last line leaves
// the cursor.
SeparatorPlan PlanSeparator(const ArtGrid& look, int height, int cursorRow, int screenRow,
                            PenModel pen) {
    SeparatorPlan best;
    // Higher than every score below, so the first candidate is taken at once and best.row is
    // always set.
    int bestScore = 1000;
    std::uint8_t bestAttr = 0;
    // Example: cursor on row 40 and screen row 25 give 17. Reaching it takes 41 - 17 = 24 rows up,
    // which ends on screen row 1, and the line end then goes down one row.
    const int lowest = cursorRow + 2 - screenRow;  // an up move stays on the emulated screen
    std::vector<int> candidates;
    for (int row = cursorRow; row >= std::max(1, lowest); --row) candidates.push_back(row);
    // The row below the cursor needs no move up, only one more line end.
    candidates.push_back(cursorRow + 1);
    for (int row : candidates) {
        const std::uint8_t* cell = GridCell(look, row, 1);
        const std::uint8_t ch = cell[0], attr = cell[1];
        int score;
        std::uint8_t hide = 0;
        SeparatorCover cover;
        // hide stays 00h here, black on black, so the added row looks empty.
        if (row > height) {
            // A black row added below is better than a cell of the art
            // lost, and one row better than two.
            score = 40 + (row - height - 1);
            cover = SeparatorCover::ExtraRow;
        } else if (ch == 0xF8) {
            // The cell already shows this character. Drawing it again in the same attribute
            // changes nothing, hence the best score.
            score = 0;
            hide = attr;
            cover = SeparatorCover::Exact;
        } else if (IsBlankGlyph(ch) && !(attr & 0x80)) {
            const int back = (attr >> 4) & 7;
            score = 10;
            // The foreground takes the background's colour: a blank in 17h gives 11h, blue on
            // blue.
            hide = static_cast<std::uint8_t>(back | back << 4);
            cover = SeparatorCover::Hidden;
        } else if (ch == 0xDB && (attr & 0x8F) < 8) {
            // The block's foreground becomes both colours: 74h gives 44h. This works only below 8,
            // because a background has no bright colours while bit 7 is clear.
            const int fore = attr & 7;
            score = 20;
            hide = static_cast<std::uint8_t>(fore | fore << 4);
            cover = SeparatorCover::Hidden;
        } else if (IsBlankGlyph(ch)) {
            const int back = (attr >> 4) & 7;
            score = 30;
            // Bit 7 is kept so that the cell goes on blinking like its neighbours: 97h gives 91h.
            // With bright backgrounds the same bit makes the background colour 9 under foreground
            // 1, and the character shows.
            hide = static_cast<std::uint8_t>(0x80 | back | back << 4);
            cover = SeparatorCover::WhileBlinking;
        } else {
            // A glyph of the art is overwritten and only its colours are kept. This scores worse
            // than an added row, so it wins only when no other candidate does better.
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
    // The full mask, since the separator shows both foreground and background. SgrTo changes the
    // copy; the caller's pen stays as it was.
    const std::string sgr = SgrTo(after, bestAttr, 0xFF);
    // The cursor and pen are already where the separator needs them, so the picture gets no extra
    // line.
    if (best.row == cursorRow && sgr.empty()) return best;
    best.needed = true;
    best.line = sgr;
    // The added line ends with a line end of its own, which goes down one row. Staying on the
    // cursor's row therefore takes one row up, and the row below takes none; that line may then be
    // empty and is still needed.
    const int up = cursorRow + 1 - best.row;
    if (up > 0) best.line += Esc + std::to_string(up) + "A";
    return best;
}

PenModel PenOf(const Rendering& r) {
    PenModel pen;
    // The mask keeps the index inside the eight entries of the colour table.
    pen.fi = r.foreIndex & 7;
    pen.bi = r.backIndex & 7;
    pen.bold = r.bold ? 1 : 0;
    pen.blink = r.blink ? 1 : 0;
    return pen;
}

// A rendering seen as a grid, so that it can be encoded or compared. glyphLines stays empty: these
// rows have no source line to point at.
ArtGrid GridOf(const Rendering& r) {
    ArtGrid grid;
    grid.rows = r.rowCount;
    grid.cells = r.cells;
    return grid;
}

// A newline at the end adds no empty line, while one in the middle does: "a\n\nb\n" gives a, an
// empty line and b. An empty text gives no lines, and a CR stays in its line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The comparison minds upper and lower case, so a file ending in .ANS is not taken for .ans.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Adds spaces on the right and never cuts.
std::string Pad(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace

std::string FormatProblem(const Problem& problem) {
    return problem.file + ":" + std::to_string(problem.line) + ": " + problem.what;
}

// The same words ParseManifest accepts, so a refusal can be copied into the manifest. Each fits
// the 8 columns of the report.
const char* KindName(SectionKind kind) {
    switch (kind) {
        case SectionKind::Text:
            return "text";
        case SectionKind::Article:
            return "article";
        case SectionKind::Picture:
            return "picture";
    }
    return "?";
}

// Returns false past the last section the program reads and leaves kind unset; the manifest may
// then give such a section any kind.
bool ExpectedKind(int section, SectionKind& kind) {
    if (section <= 2) {
        kind = SectionKind::Text;
    } else if (section == 3 || (section >= 5 && section <= 10)) {
        kind = SectionKind::Article;
    } else if (section <= SectionsRead) {
        // What is left at this point is section 4 and those from 11 on.
        kind = SectionKind::Picture;
    } else {
        return false;
    }
    return true;
}

// Worded to follow both "separator at row N" in the report and "is not" in VerifyPicture's error.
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

// ---- Text and articles ------------------------------------------------------

bool ConvertTextSource(const std::string& utf8, const std::string& file, SectionKind kind,
                       int section, TextSection& out, Problem& problem) {
    out = TextSection{};
    const std::vector<std::string> sourceLines = SplitLines(utf8);
    // Sets problem and returns false in one step, so each check below can return its result
    // directly.
    auto refuse = [&](int line, const std::string& what) {
        problem = Problem{file, line, what};
        return false;
    };
    for (std::size_t i = 0; i < sourceLines.size(); ++i) {
        const int lineNumber = static_cast<int>(i) + 1;
        const std::string& source = sourceLines[i];
        // Looked up before decoding but reported after it, so a line that is also bad UTF-8 is
        // refused for that first.
        const std::size_t cr = source.find('\r');
        std::vector<char32_t> points;
        std::size_t bad = 0;
        if (!DecodeUtf8(source, points, bad)) {
            return refuse(lineNumber, "column " + std::to_string(bad + 1) + ": not UTF-8");
        }
        if (cr != std::string::npos) {
            const auto at = std::find(points.begin(), points.end(), U'\r') - points.begin();
            return refuse(lineNumber, "column " + std::to_string(at + 1) +
                                          ": CR inside the line (save the file with LF line ends)");
        }
        std::string line;
        for (std::size_t j = 0; j < points.size(); ++j) {
            const std::string at = "column " + std::to_string(j + 1) + ": ";
            const char32_t cp = points[j];
            if (cp == U'\t') return refuse(lineNumber, at + "TAB; use spaces");
            const int byte = Cp437FromUnicode(cp);
            if (byte < 0) {
                return refuse(lineNumber,
                              at + DescribeCodepoint(cp) + " has no code page 437 form");
            }
            const std::string shown = "'" + EncodeUtf8(cp) + "' is the code page 437 byte " +
                                      Hex2(static_cast<unsigned>(byte));
            // Characters such as the bullet (07h) or the right arrow (1Ah) have a code page 437
            // form that is a control code, so a successful conversion does not mean the byte can
            // be stored.
            switch (byte) {
                case 0x07:
                case 0x08:
                    return refuse(lineNumber,
                                  at + shown +
                                      ", which the reader's console acts on (bell, backspace) "
                                      "instead of drawing it; use '·' or '∙'");
                case 0x0A:
                case 0x0D:
                    return refuse(lineNumber, at + shown + ", a line end in tvn.dat");
                case 0x1A:
                    return refuse(lineNumber, at + shown +
                                                  ", Ctrl-Z, which ends tvn.dat for the program; "
                                                  "write '->'");
                default:
                    break;
            }
            line += static_cast<char>(byte);
        }
        // Counts code page 437 bytes, one for each character, and not the bytes of the source.
        if (line.size() > static_cast<std::size_t>(ContainerLineBytes)) {
            return refuse(lineNumber, std::to_string(line.size()) +
                                          " characters; a line holds at most 80 (the program "
                                          "cuts the rest)");
        }
        // ReadContainer would close the section here, and every section after it would be off by
        // one.
        if (line == std::string(1, SeparatorByte)) {
            return refuse(lineNumber,
                          "a line holding only '°' is the separator that closes a section");
        }
        if (kind == SectionKind::Article && line.size() == 80) {
            out.warnings.push_back(file + ":" + std::to_string(lineNumber) +
                                   ": 80 characters: the reader leaves a blank row after it");
        }
        out.lines.push_back(line);
    }
    if (kind != SectionKind::Article) return true;

    const int n = static_cast<int>(out.lines.size());
    if (n > ArticleMaxLines) {
        // Names the first line beyond the limit as the place of the refusal.
        return refuse(ArticleMaxLines + 1,
                      "an article holds at most 249 lines; this one has " + std::to_string(n));
    }
    const ReaderView view = ArticleReaderView(section, n);
    if (view.lastLine < n) {
        for (int k = view.lastLine + 1; k <= n; ++k) {
            // Trailing blank lines that are never shown cost the reader nothing; only the first
            // lost line with text is reported.
            if (out.lines[k - 1].find_first_not_of(' ') != std::string::npos) {
                out.warnings.push_back(file + ":" + std::to_string(k) +
                                       ": the reader stops before this line; it is never shown");
                break;
            }
        }
    }
    if (section == 3 && view.separatorShown) {
        out.warnings.push_back(file + ": short enough for the reader to show the separator '°'");
    }
    if (n + 3 > 250) {
        out.warnings.push_back(file + ": the reader can scroll past its 250 lines");
    }
    return true;
}

ReaderView ArticleReaderView(int section, int lines) {
    ReaderView view;
    const int k = lines + 1;  // the lines the program stores, separator included
    // Main-menu entry 1 opens section 3; entries 3-8 open sections 5-10.
    const int entry = section == 3 ? 1 : section - 2;
    view.scrollLimit = ArticleLimitFor(entry, k);
    // The last line the reader can reach, at least the 18 in view at the start. A scroll limit of
    // 25 gives 26, so steps is 8.
    const int bottom = std::max(18, view.scrollLimit + 1);
    view.steps = bottom - 18;
    // A short article ends before the reader's bottom, so the smaller of the two is shown.
    view.lastLine = std::min(lines, bottom);
    view.separatorShown = k <= bottom;
    return view;
}

// ---- Pictures ----------------------------------------------------------------

bool SameLook(std::uint8_t char1, std::uint8_t attr1, std::uint8_t char2, std::uint8_t attr2) {
    if (char1 == char2 && attr1 == attr2) return true;
    // A space in 17h and a 00h in 1Eh look alike: both backgrounds are blue and the foreground is
    // hidden.
    if (IsBlankGlyph(char1) && IsBlankGlyph(char2)) return (attr1 & 0xF0) == (attr2 & 0xF0);
    if (char1 == 0xDB && char2 == 0xDB) return (attr1 & 0x8F) == (attr2 & 0x8F);
    // A blank on blue and a full block in blue also look alike, but they are treated as different,
    // which errs on the strict side.
    return false;
}

// Draws the lines with the program's own interpreter and copies the outcome. The interpreter keeps
// rows, cursor and pen in global state, so the rows are freed first to start clean and again at
// the end.
Rendering RenderLines(const std::vector<std::string>& lines) {
    FreeRows();
    BeginPicture();
    for (const std::string& line : lines) {
        // Lines are cut as the program's loader cuts them, so bytes past that limit have no effect
        // on the rendering.
        InterpretAnsiLine(std::string_view(line).substr(0, LoaderLineBytes));
    }
    Rendering r;
    // A picture shorter than a screen still fills one; the rows that nothing drew on stay as the
    // zeros set next.
    r.rowCount = std::max<int>(RowCount, ScreenRows);
    r.cells.assign(static_cast<std::size_t>(r.rowCount) * 160, 0);
    for (int n = 1; n <= r.rowCount && n <= MaxRows; ++n) {
        const std::uint8_t* row = ReadRow(n);
        std::copy(row, row + 160, r.cells.begin() + static_cast<std::ptrdiff_t>(n - 1) * 160);
    }
    // Cursor and pen are what the last line leaves behind; PlanSeparator needs them to know where
    // the separator would fall.
    r.cursorRow = CursorRow;
    r.screenRow = ScreenRow;
    r.foreIndex = Pen.ForeIndex;
    r.backIndex = Pen.BackIndex;
    r.bold = Pen.Bold;
    r.blink = Pen.Blink;
    FreeRows();
    return r;
}

// Writes the grid as lines of at most ContainerLineBytes bytes, leaving out cells that look
// undrawn, and then adds the separator's line if the plan asks for one. Afterwards out holds the
// lines, the height they should draw and the separator's place; VerifyPicture proves these claims.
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
    // Stays 0 for a grid with nothing drawn, and then no row is emitted at all.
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
    // Drawing in column 80 of the last row moves the cursor to the row below, which makes the
    // picture one row taller.
    const int extra = needsDrawing(rows, 80) ? 1 : 0;
    out.height = std::min(PictureMaxRows, std::max(ScreenRows, rows + extra));

    // The pen and the open line outlive the row loop: colours carry over from row to row, and a
    // row that fills column 80 leaves its line open for the next.
    PenModel pen;
    std::string line;
    for (int row = 1; row <= emitRows; ++row) {
        // A unit is one cell with the move and colour codes it needs. Lines are broken only
        // between units, so no escape sequence is ever cut in two.
        std::vector<std::string> units;
        int column = 1;  // where the cursor is on this row
        for (int c = 1; c <= 80; ++c) {
            const bool forced = forceLastRow && row == rows && c == 1 && !needsDrawing(row, c);
            if (!needsDrawing(row, c) && !forced) continue;
            const std::uint8_t* cell = GridCell(grid, row, c);
            std::uint8_t ch = cell[0];
            // The forced cell gets 00h whatever the grid holds, which draws a black blank.
            const std::uint8_t attr = forced ? 0x00 : cell[1];
            if (Unstorable(ch)) {
                error = "row " + std::to_string(row) + ", column " + std::to_string(c) + ": " +
                        DescribeCell(ch, attr) + " cannot be carried by a picture line";
                return false;
            }
            // A space looks the same as 00h and is an ordinary character in a line.
            if (ch == 0x00) ch = 0x20;
            std::string unit;
            const int gap = c - column;
            if (gap > 0) {
                // Blanks on black look like cells nothing has drawn on, so
                // a short gap is spaces when the pen's background is black.
                if (gap <= 4 && pen.bi == 0 && pen.blink == 0) {
                    // A move right takes at least 4 bytes (ESC[3C), so up to four spaces are no
                    // longer than the move.
                    unit.append(static_cast<std::size_t>(gap), ' ');
                } else {
                    // With a coloured or blinking pen, spaces would paint the gap; the move leaves
                    // those cells alone.
                    unit += Esc + std::to_string(gap) + "C";
                }
            }
            // The mask spares codes that nobody could see: a space in 17h after a pen of 1Eh needs
            // none, as both have a blue background.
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
            // A line that has to be continued needs 3 bytes for ESC[s. Only the unit that really
            // ends a line may use them: with 80 bytes a line the others must stop at 77.
            const std::size_t limit = last ? ContainerLineBytes : ContainerLineBytes - 3;
            if (line.size() + units[i].size() <= limit) {
                line += units[i];
                continue;
            }
            // The row goes on in the next line from the saved cursor.
            line += Esc + "s";
            out.lines.push_back(line);
            // The restore must come before the unit, whose move right counts from the column where
            // the row was left.
            line = Esc + "u" + units[i];
        }
        // The line stays open and the next row's units are added to it.
        if (runsOn) continue;
        // A row with a lone F8h in column 1 and no codes would read as the separator. Saving the
        // cursor draws nothing and makes the line different.
        if (line == std::string(1, SeparatorByte)) line += Esc + "s";
        // A row without drawn cells gives an empty line, which is needed to bring the cursor down
        // one row.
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
        // Counted after the separator's line was added, so that line is included.
        out.longestLine = std::max(out.longestLine, static_cast<int>(line.size()));
    }
    return true;
}

// Checks the lines in three steps: each can be stored, together they draw the target at the given
// height, and the separator then changes its own cell and nothing else. The claimed cover is
// tested against the cell that is really drawn.
bool VerifyPicture(const std::vector<std::string>& lines, const ArtGrid& target, int height,
                   int separatorRow, SeparatorCover cover, std::string& error) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string where = "encoded line " + std::to_string(i + 1) + ": ";
        if (line.size() > static_cast<std::size_t>(ContainerLineBytes)) {
            error = where + std::to_string(line.size()) + " bytes";
            return false;
        }
        if (line == std::string(1, SeparatorByte)) {
            error = where + "only F8h, the separator";
            return false;
        }
        for (char c : line) {
            // A line end would split the line and Ctrl-Z would end the container.
            if (c == '\r' || c == '\n' || c == '\x1A') {
                error = where + "holds " + Hex2(static_cast<unsigned char>(c));
                return false;
            }
        }
    }
    const Rendering drawn = RenderLines(lines);
    if (drawn.rowCount != height) {
        error = "draws " + std::to_string(drawn.rowCount) + " rows, not " + std::to_string(height);
        return false;
    }
    for (int row = 1; row <= height; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const std::uint8_t* want = GridCell(target, row, column);
            const std::uint8_t* got = RenderedCell(drawn, row, column);
            // Compared by look and not by bytes: EncodeGrid turns 00h into a space and leaves
            // colours that cannot be seen at whatever the pen had.
            if (!SameLook(want[0], want[1], got[0], got[1])) {
                error = "row " + std::to_string(row) + ", column " + std::to_string(column) +
                        ": draws " + DescribeCell(got[0], got[1]) + " instead of " +
                        DescribeCell(want[0], want[1]);
                return false;
            }
        }
    }
    std::vector<std::string> withSeparator = lines;
    // The separator is drawn as the program draws it, as one more line of the picture, and the
    // whole is rendered afresh.
    withSeparator.emplace_back(1, SeparatorByte);
    const Rendering shown = RenderLines(withSeparator);
    // A separator below the picture adds rows; one inside it must leave the height as it was.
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
                // The foreground has four bits and the background three: 11h counts as hidden,
                // while 19h does not, since 9 is not 1.
                const bool sameColours = (after[1] & 0x0F) == ((after[1] >> 4) & 7);
                bool covered = true;
                switch (cover) {
                    case SeparatorCover::Exact:
                        covered = after[1] == want[1] && want[0] == 0xF8;
                        break;
                    case SeparatorCover::Hidden:
                    case SeparatorCover::ExtraRow:
                        // Bit 7 has to be clear, since as a bright background it would set the
                        // character off from its cell.
                        covered = sameColours && !(after[1] & 0x80);
                        break;
                    case SeparatorCover::WhileBlinking:
                        // Bit 7 is allowed here, because this cover promises to hide the character
                        // only while the cell blinks.
                        covered = sameColours;
                        break;
                    case SeparatorCover::Visible:
                        // Nothing is promised for a visible separator, so only its place was
                        // checked.
                        break;
                }
                if (!covered) {
                    error = "the separator on row " + std::to_string(row) + " is not " +
                            CoverName(cover) + ": " + DescribeCell(after[0], after[1]);
                    return false;
                }
            } else if (before[0] != after[0] || before[1] != after[1]) {
                error = "the separator line changes row " + std::to_string(row) + ", column " +
                        std::to_string(column);
                return false;
            }
        }
    }
    return true;
}

// Accepts LF and CR LF as line ends, also mixed in one file. Ctrl-Z anywhere and a CR without its
// LF are refused with their line.
bool SplitAnsiFile(const std::string& bytes, const std::string& file,
                   std::vector<std::string>& lines, Problem& problem) {
    lines.clear();
    std::string current;
    int lineNumber = 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\x1A') {
            problem = Problem{file, lineNumber,
                              "Ctrl-Z (1Ah) ends tvn.dat for the program; remove it and any "
                              "SAUCE record after it"};
            return false;
        }
        if (c == '\r') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                // Steps onto the LF while c is still the CR, so the test below ends the line once
                // and not twice.
                ++i;
            } else {
                problem = Problem{file, lineNumber, "CR not followed by LF inside a line"};
                return false;
            }
        }
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            ++lineNumber;
            continue;
        }
        current += c;
    }
    // A last line without a line end is kept; after a final line end there is nothing left to add.
    if (!current.empty()) lines.push_back(current);
    return true;
}

// The extension chooses the way: a .art grid is parsed and encoded, a .ans file is drawn and its
// bytes kept where every line fits. Both end in VerifyPicture, so a picture that would not look
// like its source is refused.
bool BuildPictureSection(const std::string& bytes, const std::string& file, PictureSection& out,
                         Problem& problem) {
    out = PictureSection{};
    auto refuse = [&](int line, const std::string& what) {
        problem = Problem{file, line, what};
        return false;
    };
    if (EndsWith(file, ".art")) {
        ArtGrid grid;
        std::string error;
        if (!ParseArt(bytes, grid, error)) {
            // The parser's messages start with the line: "12: what".
            const std::size_t colon = error.find(": ");
            int line = 1;
            if (colon != std::string::npos && colon > 0 &&
                error.find_first_not_of("0123456789") == colon) {
                line = std::stoi(error.substr(0, colon));
                error = error.substr(colon + 2);
            }
            return refuse(line, error);
        }
        if (grid.rows > PictureMaxRows) {
            // glyphLines counts from 0, so this entry is the source line of the first row too
            // many, 1501 with a limit of 1500.
            return refuse(grid.glyphLines[PictureMaxRows],
                          std::to_string(grid.rows) + " rows; a picture holds at most 1500");
        }
        for (int row = 1; row <= grid.rows; ++row) {
            for (int column = 1; column <= 80; ++column) {
                const std::uint8_t* cell = GridCell(grid, row, column);
                // EncodeGrid refuses these too, but it knows only the grid's row; checked here,
                // the refusal can name the line in the source.
                if (Unstorable(cell[0])) {
                    return refuse(grid.glyphLines[row - 1],
                                  "column " + std::to_string(column) + ": '" +
                                      EncodeUtf8(UnicodeFromCp437(cell[0])) + "' is " +
                                      Hex2(cell[0]) +
                                      ", which a picture line cannot carry (line end, Ctrl-Z "
                                      "or escape)");
                }
                if (cell[1] & 0x80) out.bit7 = true;
            }
        }
        out.sourceRows = grid.rows;
        out.reencoded = true;
        if (!EncodeGrid(grid, out.encoded, error)) return refuse(1, error);
        if (!VerifyPicture(out.encoded.lines, grid, out.encoded.height, out.encoded.separatorRow,
                           out.encoded.cover, error)) {
            return refuse(1, "the encoded picture is not drawn as its grid: " + error);
        }
        out.lines = out.encoded.lines;
        // Only the wrap after column 80 of the last row can make the height exceed both the screen
        // and the grid.
        if (out.encoded.height > std::max(ScreenRows, grid.rows)) {
            out.warnings.push_back(file +
                                   ": a character in column 80 of the last row makes the "
                                   "picture one row taller");
        }
        return true;
    }
    if (!EndsWith(file, ".ans")) {
        return refuse(1, "a picture's source is a .art grid or a .ans file");
    }

    std::vector<std::string> lines;
    if (!SplitAnsiFile(bytes, file, lines, problem)) return false;
    bool fits = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int lineNumber = static_cast<int>(i) + 1;
        if (lines[i] == std::string(1, SeparatorByte)) {
            return refuse(lineNumber, "a line holding only F8h would close the section");
        }
        // A warning and no refusal: RenderLines cuts at the same limit, so what is checked and
        // built is what the program would draw.
        if (lines[i].size() > static_cast<std::size_t>(LoaderLineBytes)) {
            out.warnings.push_back(file + ":" + std::to_string(lineNumber) +
                                   ": the program keeps only 255 bytes of a picture line");
        }
        // One line over the container's limit is enough to have the whole picture encoded anew.
        if (lines[i].size() > static_cast<std::size_t>(ContainerLineBytes)) fits = false;
    }
    const Rendering source = RenderLines(lines);
    // A rendering that reaches the limit cannot be told from one that was cut there, so exactly
    // 1500 rows are refused as well.
    if (source.rowCount >= PictureMaxRows) {
        return refuse(static_cast<int>(lines.size()),
                      "draws down to row 1500, the last the program keeps; a taller picture "
                      "would be cut");
    }
    // Attributes are the odd bytes, hence the start at 1 and the step of 2.
    for (std::size_t i = 1; i < source.cells.size(); i += 2) {
        if (source.cells[i] & 0x80) out.bit7 = true;
    }
    // From here on the source is judged by the cells it leaves, and this grid is the target for
    // planning, encoding and verifying.
    const ArtGrid look = GridOf(source);
    out.sourceRows = source.rowCount;
    std::string error;
    if (fits) {
        const SeparatorPlan plan =
            PlanSeparator(look, source.rowCount, source.cursorRow, source.screenRow, PenOf(source));
        // The source lines go in byte for byte; at most the separator's line is added behind them.
        out.lines = lines;
        if (plan.needed) out.lines.push_back(plan.line);
        out.encoded.lines = out.lines;
        out.encoded.height = source.rowCount;
        out.encoded.separatorRow = plan.row;
        out.encoded.cover = plan.cover;
        for (const std::string& line : out.lines) {
            out.encoded.longestLine =
                std::max(out.encoded.longestLine, static_cast<int>(line.size()));
        }
    } else {
        // Only the final cells are encoded, so the order in which the source drew them and
        // anything it drew over are gone.
        out.reencoded = true;
        if (!EncodeGrid(look, out.encoded, error)) return refuse(1, error);
        out.lines = out.encoded.lines;
    }
    // The wrap from column 80 could add a row in the new encoding; such a difference is refused
    // before the cells are compared.
    if (out.encoded.height != source.rowCount) {
        return refuse(1, "the re-encoded picture is " + std::to_string(out.encoded.height) +
                             " rows tall, the source " + std::to_string(source.rowCount));
    }
    if (!VerifyPicture(out.lines, look, out.encoded.height, out.encoded.separatorRow,
                       out.encoded.cover, error)) {
        return refuse(1, std::string(out.reencoded ? "the re-encoded" : "the") +
                             " picture is not drawn as its source: " + error);
    }
    return true;
}

// ---- The container -------------------------------------------------------------

bool ParseManifest(const std::string& text, const std::string& file, const std::string& folder,
                   std::vector<ManifestEntry>& entries, Problem& problem) {
    entries.clear();
    const std::vector<std::string> lines = SplitLines(text);
    // Remembers the last line with an entry, so a manifest that is too short is reported where the
    // next one belongs.
    int lastLine = 1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int lineNumber = static_cast<int>(i) + 1;
        std::string line = lines[i];
        // SplitLines leaves the CR of a CR LF file in place; it is taken off here so that such a
        // manifest reads the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        lastLine = lineNumber;
        std::istringstream fields(line);
        std::string number, kind, source, more;
        fields >> number >> kind >> source;
        // An empty source means fewer than three fields, and a fourth field is refused too, so a
        // source name cannot contain a blank.
        if (source.empty() || (fields >> more)) {
            problem = Problem{file, lineNumber, "expected: number kind source"};
            return false;
        }
        ManifestEntry entry;
        entry.line = lineNumber;
        // Digits only and at most four of them, so stoi can neither throw nor overflow. Everything
        // else becomes -1, which matches no expected number.
        entry.number =
            number.find_first_not_of("0123456789") == std::string::npos && number.size() <= 4
                ? std::stoi(number)
                : -1;
        // Sections must run 1, 2, 3 without gaps or repeats: their place in the container is the
        // only number they have there.
        const int expected = static_cast<int>(entries.size()) + 1;
        if (entry.number != expected) {
            problem = Problem{file, lineNumber,
                              "section '" + number + "' where " + std::to_string(expected) +
                                  " comes next; the sections are numbered in order from 1"};
            return false;
        }
        if (kind == "text") {
            entry.kind = SectionKind::Text;
        } else if (kind == "article") {
            entry.kind = SectionKind::Article;
        } else if (kind == "picture") {
            entry.kind = SectionKind::Picture;
        } else {
            problem = Problem{file, lineNumber,
                              "kind '" + kind + "'; a section is text, article or picture"};
            return false;
        }
        SectionKind wanted;
        if (ExpectedKind(entry.number, wanted) && wanted != entry.kind) {
            problem = Problem{file, lineNumber,
                              "the program reads section " + std::to_string(entry.number) + " as " +
                                  KindName(wanted) + ", not " + KindName(entry.kind)};
            return false;
        }
        entry.source = source;
        // An absolute path is taken as it is; art/a.ans in a manifest in folder issue becomes
        // issue/art/a.ans.
        entry.path = (source[0] == '/' || folder.empty()) ? source : folder + "/" + source;
        entries.push_back(entry);
    }
    // Too few sections are refused; more than the program reads are allowed, and the report marks
    // them.
    if (static_cast<int>(entries.size()) < SectionsRead) {
        problem = Problem{file, lastLine,
                          std::to_string(entries.size()) +
                              " sections; the program reads 15, so there must be at least 15"};
        return false;
    }
    return true;
}

// Every section is closed by a line holding only the separator, the last one too, so an empty
// section is that line alone. The lines must already fit: nothing is checked here.
std::string AssembleContainer(const std::vector<std::vector<std::string>>& sections) {
    std::string bytes;
    for (const auto& section : sections) {
        for (const std::string& line : section) {
            bytes += line;
            bytes += "\r\n";
        }
        bytes += SeparatorByte;
        bytes += "\r\n";
    }
    return bytes;
}

// Reads at most count sections by the program's rules. Lines left at the end without a separator
// to close them are dropped.
std::vector<std::vector<std::string>> ReadContainer(const std::string& bytes, int count) {
    std::vector<std::vector<std::string>> sections;
    std::size_t position = 0;
    // Ctrl-Z ends the data as the physical end does.
    const std::size_t end = std::min(bytes.size(), bytes.find('\x1A'));
    std::vector<std::string> current;
    while (static_cast<int>(sections.size()) < count && position < end) {
        std::string line;
        while (position < end && bytes[position] != '\r') {
            // Bytes past the limit are read but not kept, so a line that is too long comes back
            // shorter and BuildIssue's comparison notices it.
            if (line.size() < static_cast<std::size_t>(ContainerLineBytes)) {
                line += bytes[position];
            }
            ++position;
        }
        if (position < end) {
            ++position;  // the CR
            // The LF is skipped only directly after a CR; an LF elsewhere stays in its line.
            if (position < end && bytes[position] == '\n') ++position;
        }
        if (line == std::string(1, SeparatorByte)) {
            sections.push_back(current);
            // Emptied for the next section, so that two separators in a row give an empty section.
            current.clear();
        } else {
            current.push_back(line);
        }
    }
    return sections;
}

bool ReadFileBytes(const std::string& path, std::string& bytes) {
    // Plain reads, because a stream reads a folder (or a failing disk) as an
    // empty file without a word, and an empty source is a valid section.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened leaves bytes as they were; a read that fails later empties
    // them.
    if (fd < 0) return false;
    bytes.clear();
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        // A signal can interrupt a read before any data arrives; that is no failure, so the same
        // read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            bytes.clear();
            return false;
        }
        // 0 is the end of the file. A read may also return less than the chunk before that, so
        // only 0 ends the loop.
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
    // Several build trees may write issue/tvn.dat at the same moment: each
    // writes its own temporary file, and the last rename wins whole.
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    {
        // The temporary file lies beside its target, so the rename stays within one file system,
        // where it replaces the old file in one step.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << bytes;
        // Buffered bytes may fail only when they are written out; flushing shows a full disk
        // before the old file is replaced.
        if (!out.flush()) {
            out.close();
            std::remove(temporary.c_str());
            return false;
        }
    }
    // Reached after the block has closed the stream. Until this call succeeds the old file is
    // untouched, and on failure the temporary one is removed.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// Each section is read, built and reported in the manifest's order, which is also its order in the
// container. The container is filled only after all of them passed; on false the result may hold
// an unfinished report.
bool BuildIssue(const std::string& manifestPath, BuildResult& result, Problem& problem) {
    result = BuildResult{};
    std::string manifest;
    if (!ReadFileBytes(manifestPath, manifest)) {
        problem = Problem{manifestPath, 0, "cannot be read"};
        return false;
    }
    const std::size_t slash = manifestPath.find_last_of('/');
    // The sources are looked up from the manifest's own folder: issue/list.txt gives issue, and a
    // bare file name gives an empty folder, which leaves the names as written.
    const std::string folder = slash == std::string::npos ? "" : manifestPath.substr(0, slash);
    std::vector<ManifestEntry> entries;
    if (!ParseManifest(manifest, manifestPath, folder, entries, problem)) return false;

    std::vector<std::vector<std::string>> sections;
    std::size_t width = 0;
    // Found before the loop so that every summary pads its source name to the same column.
    for (const ManifestEntry& entry : entries) width = std::max(width, entry.source.size());
    for (const ManifestEntry& entry : entries) {
        std::string bytes;
        if (!ReadFileBytes(entry.path, bytes)) {
            problem = Problem{manifestPath, entry.line, entry.path + " cannot be read"};
            return false;
        }
        // At most 4 digits, a space, 8 columns of kind and the closing zero make 14 of the 16
        // bytes.
        char head[16];
        std::snprintf(head, sizeof head, "%3d %-8s", entry.number, KindName(entry.kind));
        std::string summary = std::string(head) + Pad(entry.source, width) + "  ";
        std::vector<std::string> warnings;
        SectionKind read;
        const bool isRead = ExpectedKind(entry.number, read);
        if (entry.kind == SectionKind::Picture) {
            PictureSection picture;
            if (!BuildPictureSection(bytes, entry.path, picture, problem)) return false;
            // Refers into picture, so it is usable only inside this branch.
            const EncodedPicture& e = picture.encoded;
            summary += std::to_string(picture.sourceRows) + " rows, " +
                       std::to_string(picture.lines.size()) + " lines (longest " +
                       std::to_string(e.longestLine) + ")";
            if (EndsWith(entry.source, ".ans")) {
                summary += picture.reencoded ? ", re-encoded" : ", as it is";
            }
            // With the separator below the picture the viewer shows that row too.
            const int shown = std::max(e.height, e.separatorRow);
            summary += "; viewer: " + std::to_string(shown) + " rows";
            summary += shown > ScreenRows ? ", scrolls " + std::to_string(shown - ScreenRows)
                                          : ", one screen";
            if (picture.bit7) summary += ", uses bit 7";
            summary +=
                "; separator at row " + std::to_string(e.separatorRow) + " " + CoverName(e.cover);
            warnings = picture.warnings;
            // The lines must be added for every entry, read by the program or not, so that the
            // positions here keep matching the section numbers.
            sections.push_back(picture.lines);
        } else {
            TextSection text;
            if (!ConvertTextSource(bytes, entry.path, entry.kind, entry.number, text, problem)) {
                return false;
            }
            const int n = static_cast<int>(text.lines.size());
            summary += std::to_string(n) + " lines";
            // The reader's figures depend on the menu entry, which an article beyond the sections
            // read does not have.
            if (entry.kind == SectionKind::Article && isRead) {
                const ReaderView view = ArticleReaderView(entry.number, n);
                summary += "; reader: lines 1-" + std::to_string(view.lastLine) + ", " +
                           std::to_string(view.steps) + " steps down" +
                           (view.separatorShown ? ", then the separator" : "");
            }
            warnings = text.warnings;
            sections.push_back(text.lines);
        }
        if (!isRead) summary += "; never read by the program";
        result.report.push_back(summary);
        for (const std::string& w : warnings) result.report.push_back("      warning: " + w);
    }
    result.container = AssembleContainer(sections);

    // What the program will read back must be exactly what was meant.
    const auto readBack = ReadContainer(result.container, static_cast<int>(sections.size()));
    if (readBack != sections) {
        problem = Problem{manifestPath, 0, "the container does not read back as built"};
        return false;
    }
    return true;
}
