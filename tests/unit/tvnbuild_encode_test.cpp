// Grids encoded into container lines of at most 80 bytes: drawn back by the
// program's interpreter they must look like the grid, be as tall, and leave
// the separator line that follows them out of sight.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tools/tvnbuild/tvnbuild.h"

namespace {

// A cell is two bytes, character then attribute, so a row of 80 takes 160. Every cell starts as a
// space in 07h, grey on black, which is the look of a screen nobody has drawn on; the tests then
// set the cells they care about.
ArtGrid Blank(int rows) {
    ArtGrid g;
    g.rows = rows;
    g.cells.assign(static_cast<std::size_t>(rows) * 160, 0);
    for (std::size_t i = 0; i < g.cells.size(); i += 2) {
        g.cells[i] = 0x20;
        g.cells[i + 1] = 0x07;
    }
    return g;
}

// Row and column count from 1: row 2, column 7 is at bytes 172 and 173. Nothing is checked, so the
// row must be within g.rows and the column within 1 to 80.
void Set(ArtGrid& g, int row, int column, std::uint8_t ch, std::uint8_t attr) {
    g.cells[static_cast<std::size_t>(row - 1) * 160 + (column - 1) * 2] = ch;
    g.cells[static_cast<std::size_t>(row - 1) * 160 + (column - 1) * 2 + 1] = attr;
}

// Rows below the last give a pair of zeros, which SameLook takes for a blank. That lets a grid of
// 3 rows be compared with a drawing of 25. The pair is static because the caller keeps the
// pointer. Columns are not checked.
const std::uint8_t* Cell(const std::vector<std::uint8_t>& cells, int rows, int row, int column) {
    static const std::uint8_t Empty[2] = {0, 0};
    if (row > rows) return Empty;
    return cells.data() + static_cast<std::size_t>(row - 1) * 160 + (column - 1) * 2;
}

// Checks the encoding on its own terms, without the builder's verifier.
void ExpectFaithful(const ArtGrid& g, const EncodedPicture& e, int height) {
    // What a container line must hold to: at most 80 bytes, not the lone F8h that closes a
    // section, and no CR, LF or Ctrl-Z, which would end the line or the file early.
    for (const std::string& line : e.lines) {
        EXPECT_LE(line.size(), 80u);
        EXPECT_NE(line, "\xF8");
        EXPECT_EQ(line.find_first_of("\r\n\x1A"), std::string::npos);
    }
    EXPECT_EQ(e.height, height);
    const Rendering drawn = RenderLines(e.lines);
    // A failed ASSERT returns from this function and not from the test that called it, and it
    // needs a void function to do so.
    ASSERT_EQ(drawn.rowCount, height);
    int differences = 0;
    // Both loops stop at five differences, so one shifted row does not bury the report under
    // thousands of failures.
    for (int row = 1; row <= height && differences < 5; ++row) {
        for (int column = 1; column <= 80 && differences < 5; ++column) {
            const std::uint8_t* want = Cell(g.cells, g.rows, row, column);
            const std::uint8_t* got = Cell(drawn.cells, drawn.rowCount, row, column);
            // Compared by look and not by bytes, since the encoder is free to pick colours that do
            // not show, such as the foreground of a blank.
            if (!SameLook(want[0], want[1], got[0], got[1])) {
                ++differences;
                ADD_FAILURE() << "row " << row << ", column " << column << ": drew " << int(got[0])
                              << "/" << int(got[1]) << " for " << int(want[0]) << "/"
                              << int(want[1]);
            }
        }
    }
    // The separator line, as the program draws it after the picture.
    std::vector<std::string> shownLines = e.lines;
    shownLines.emplace_back("\xF8");
    const Rendering shown = RenderLines(shownLines);
    // With ExtraRow the separator gets a row of its own below the picture. The picture's height
    // stays as it was; the drawing with the separator is one row taller.
    const int shownHeight = e.cover == SeparatorCover::ExtraRow ? height + 1 : height;
    ASSERT_EQ(shown.rowCount, shownHeight);
    for (int row = 1; row <= shownHeight; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const std::uint8_t* before = Cell(drawn.cells, drawn.rowCount, row, column);
            const std::uint8_t* after = Cell(shown.cells, shown.rowCount, row, column);
            // This one cell may change when the separator is drawn. All others must keep both
            // bytes exactly, which is stricter than SameLook. In an extra row, where the earlier
            // drawing has no cells, that means zeros from column 2 on.
            if (row == e.separatorRow && column == 1) {
                ASSERT_EQ(after[0], 0xF8);
                const std::uint8_t* want = Cell(g.cells, g.rows, row, column);
                // The attribute splits into foreground (bits 0 to 3), background (bits 4 to 6) and
                // blink (bit 7): 1Eh is 14 on 1. F8h is out of sight when the two colours are
                // equal.
                const int fore = after[1] & 0x0F, back = (after[1] >> 4) & 7;
                switch (e.cover) {
                    case SeparatorCover::Exact:
                        EXPECT_EQ(after[1], want[1]);
                        break;
                    // The blink bit must be clear here, because with iCE colours the same bit
                    // brightens the background. The glyph would then stand out: C4h is 4 on 4
                    // while it blinks, but 4 on 12 afterwards. WhileBlinking is the case that
                    // allows this.
                    case SeparatorCover::Hidden:
                    case SeparatorCover::ExtraRow:
                        EXPECT_EQ(fore, back);
                        EXPECT_EQ(after[1] & 0x80, 0);
                        break;
                    case SeparatorCover::WhileBlinking:
                        EXPECT_EQ(fore, back);
                        break;
                    case SeparatorCover::Visible:
                        break;
                }
            } else {
                ASSERT_EQ(before[0], after[0]) << "row " << row << ", column " << column;
                ASSERT_EQ(before[1], after[1]) << "row " << row << ", column " << column;
            }
        }
    }
    std::string error;
    // The builder's own verifier has to agree with the checks above, so a disagreement between the
    // two shows up as well.
    EXPECT_TRUE(VerifyPicture(e.lines, g, e.height, e.separatorRow, e.cover, error)) << error;
}

struct GridCase {
    const char* name;
    // A function rather than a grid, so that each grid is built when its test runs and not when
    // the cases are registered; the tallest takes 240,000 bytes.
    std::function<ArtGrid()> make;
    int height;
    SeparatorCover cover;
    int separatorRow;  // 0: not checked
};

class EncodeGridCase : public ::testing::TestWithParam<GridCase> {};

TEST_P(EncodeGridCase, DrawsTheGrid) {
    const GridCase& c = GetParam();
    const ArtGrid g = c.make();
    EncodedPicture e;
    std::string error;
    ASSERT_TRUE(EncodeGrid(g, e, error)) << error;
    ExpectFaithful(g, e, c.height);
    EXPECT_EQ(e.cover, c.cover);
    if (c.separatorRow) {
        EXPECT_EQ(e.separatorRow, c.separatorRow);
    }
}

// A picture shorter than the screen counts as 25 rows. With 10 rows drawn, the separator can hide
// in the blank row 11.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeGridCase,
    ::testing::Values(
        GridCase{"EmptyRow", [] { return Blank(1); }, 25, SeparatorCover::Hidden, 2},
        GridCase{"ShortPictureHidesSeparatorBelowIt",
                 [] {
                     ArtGrid g = Blank(10);
                     for (int r = 1; r <= 10; ++r) Set(g, r, 1, 'X', 0x1E);
                     return g;
                 },
                 25, SeparatorCover::Hidden, 11},
        GridCase{"EveryCellItsOwnColours",
                 [] {
                     // 80 colour changes on one row: needs continued lines.
                     ArtGrid g = Blank(3);
                     // 37 is odd, so c * 37 modulo 256 gives 80 different attributes for the 80
                     // columns: 37 for column 1, 3 for column 7.
                     for (int c = 1; c <= 80; ++c) {
                         Set(g, 2, c, static_cast<std::uint8_t>('A' + c % 26),
                             static_cast<std::uint8_t>((c * 37) & 0xFF));
                     }
                     return g;
                 },
                 25, SeparatorCover::Hidden, 0},
        GridCase{"ColumnEightyOnInnerRowsAddsNothing",
                 [] {
                     ArtGrid g = Blank(30);
                     for (int r = 1; r <= 29; ++r) Set(g, r, 80, '|', 0x0C);
                     Set(g, 30, 5, 'e', 0x07);
                     return g;
                 },
                 30, SeparatorCover::Hidden, 0},
        GridCase{"ColumnEightyOnTheLastRowAddsARow",
                 [] {
                     ArtGrid g = Blank(30);
                     // Drawing column 80 moves the cursor on to the next row. On the last row that
                     // opens row 31; on inner rows, as in the case before, the next row exists
                     // anyway.
                     Set(g, 30, 80, '|', 0x0C);
                     return g;
                 },
                 31, SeparatorCover::Hidden, 0},
        GridCase{"EmptyBottomRowsStillCount",
                 [] {
                     ArtGrid g = Blank(40);
                     Set(g, 1, 1, '*', 0x0E);
                     return g;
                 },
                 40, SeparatorCover::Hidden, 0},
        GridCase{"RowOfOnlyTheSeparatorCharacter",
                 [] {
                     ArtGrid g = Blank(3);
                     // Written plainly, this row would be a line of F8h alone and would close the
                     // section, so the encoder has to write it some other way. The separator
                     // itself can then land on the one in row 2 and match it exactly.
                     Set(g, 1, 1, 0xF8, 0x07);
                     Set(g, 2, 1, 0xF8, 0x07);
                     return g;
                 },
                 25, SeparatorCover::Exact, 2},
        GridCase{"SeparatorLandsOnAMatchingDegreeSign",
                 [] {
                     ArtGrid g = Blank(30);
                     for (int r = 1; r <= 30; ++r) {
                         for (int c = 1; c <= 79; ++c) Set(g, r, c, 0xB1, 0x13);
                     }
                     // Every other cell in column 1 is a shaded glyph, so this is the one place
                     // where the separator changes nothing. The fill stops at column 79 to keep
                     // the last row from adding a row.
                     Set(g, 28, 1, 0xF8, 0x1E);
                     return g;
                 },
                 30, SeparatorCover::Exact, 28},
        GridCase{"NoBlankNearTheBottomAddsARow",
                 [] {
                     ArtGrid g = Blank(30);
                     for (int r = 1; r <= 30; ++r) {
                         for (int c = 1; c <= 79; ++c) Set(g, r, c, 'X', 0x4F);
                     }
                     return g;
                 },
                 30, SeparatorCover::ExtraRow, 31},
        GridCase{"BlinkingBlanksOnly",
                 [] {
                     ArtGrid g = Blank(30);
                     for (int r = 1; r <= 30; ++r) {
                         // C0h is background 4 with the blink bit set. A separator in 4 on 4 is
                         // hidden there for as long as the bit means blinking, hence
                         // WhileBlinking.
                         for (int c = 1; c <= 79; ++c) Set(g, r, c, 0x20, 0xC0);
                     }
                     return g;
                 },
                 30, SeparatorCover::WhileBlinking, 30},
        GridCase{"BlocksAndBlanksWithFreeColours",
                 [] {
                     ArtGrid g = Blank(4);
                     for (int c = 1; c <= 80; ++c) {
                         // Each row varies the bits that do not show: the background under a full
                         // block, the foreground of a blank. In column 3 the block gets 39h, which
                         // looks the same as 09h.
                         Set(g, 1, c, 0xDB, static_cast<std::uint8_t>(0x09 | (c % 8) << 4));
                         Set(g, 2, c, 0x20, static_cast<std::uint8_t>((c % 16) | 0x50));
                         Set(g, 3, c, 0xFF, static_cast<std::uint8_t>(0xA0 | (c % 16)));
                         Set(g, 4, c, 0xDB, static_cast<std::uint8_t>(0x8C | (c % 8) << 4));
                     }
                     return g;
                 },
                 25, SeparatorCover::Hidden, 0},
        GridCase{"TallestPicture",
                 [] {
                     ArtGrid g = Blank(1500);
                     for (int r = 1; r <= 1500; r += 7) Set(g, r, 1 + r % 80, 'o', 0x0B);
                     // Column 80 of the last row is drawn, yet the height stays 1500 and not 1501,
                     // because the program keeps no more rows than that.
                     Set(g, 1500, 80, '!', 0x0F);
                     return g;
                 },
                 1500, SeparatorCover::Hidden, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Grids of every kind of cell at random, each seed a different mix.
class EncodeRandomGrid : public ::testing::TestWithParam<unsigned> {};

TEST_P(EncodeRandomGrid, DrawsTheGrid) {
    // The seed is the test's parameter, so a seed that fails gives the same numbers when it is run
    // again. It picks 1 to 70 rows and a blank share of 0 to 89 percent, which leaves every mix
    // some drawn cells.
    std::mt19937 random(GetParam());
    const int rows = 1 + static_cast<int>(random() % 70);
    const int blankShare = static_cast<int>(random() % 90);
    ArtGrid g = Blank(rows);
    // Blanks, blocks, shades, the separator's F8h and some control codes. 0Ah, 0Dh, 1Ah and 1Bh
    // must stay out of this list: EncodeGrid refuses them and the ASSERT below would fail.
    const std::uint8_t glyphs[] = {0x20, 0xDB, 0xDC, 0xDF, 0xB0, 0xB1, 0xB2, 0xFF, 0xF8,
                                   'a',  '#',  0x01, 0x07, 0x09, 0x1F, 0x7F, 0xFA};
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= 80; ++c) {
            if (static_cast<int>(random() % 100) < blankShare) continue;
            Set(g, r, c, glyphs[random() % sizeof glyphs], static_cast<std::uint8_t>(random()));
        }
    }
    EncodedPicture e;
    std::string error;
    ASSERT_TRUE(EncodeGrid(g, e, error)) << error;
    // The height passed in is the encoder's own, so this proves that it matches the drawing.
    // Whether it is the right height is worked out from the grid below.
    ExpectFaithful(g, e, e.height);
    const std::uint8_t lastChar = g.cells[static_cast<std::size_t>(rows) * 160 - 2];
    const std::uint8_t lastAttr = g.cells[static_cast<std::size_t>(rows) * 160 - 1];
    // The last cell, column 80 of the last row, needs no drawing if it is a blank on black without
    // blink; F0h covers the background and blink bits. If it is drawn, the cursor moves on: 30
    // rows become 31, while 10 rows still give 25.
    const bool lastColumnDrawn = (lastChar != 0x20 && lastChar != 0xFF) || (lastAttr & 0xF0) != 0;
    EXPECT_EQ(e.height, std::max(25, rows + (lastColumnDrawn ? 1 : 0)));
}

// Range leaves out its end, so the seeds are 1 to 40.
INSTANTIATE_TEST_SUITE_P(Seeds, EncodeRandomGrid, ::testing::Range(1u, 41u));

// A row whose 80th cell is drawn has already moved the cursor to the next
// row, so the encoder ends it without a line end and carries on there. That
// must draw exactly what an up move after the 80th cell would, at the top of
// the screen and at its bottom, where the row store scrolls.
TEST(EncodeGrid, RowRunningOnAfterColumnEightyDrawsAsAnUpMoveWould) {
    // 77 letters and the three bytes of ESC [s fill a line to exactly 80 bytes. The next line
    // restores the saved cursor with ESC [u, which undoes the line end between them, and its AAA
    // fills columns 78 to 80.
    const std::string full(77, 'A');
    // With 0 or 3 rows before it the full row is near the top; with 24 it is row 25, the last on
    // the screen, and with 40 the screen has scrolled already.
    for (int rowsBefore : {0, 3, 24, 40}) {
        std::vector<std::string> runOn(static_cast<std::size_t>(rowsBefore), "x");
        std::vector<std::string> upMove = runOn;
        runOn.push_back(full + "\x1B[s");
        runOn.push_back("\x1B[uAAA\x1B[1;33mB");
        upMove.push_back(full + "\x1B[s");
        // After column 80 the cursor is on the next row. The up move takes it back, and the line
        // end brings it down again, so B starts on the row that the run-on form reaches directly.
        upMove.push_back("\x1B[uAAA\x1B[A");
        upMove.push_back("\x1B[1;33mB");
        const Rendering a = RenderLines(runOn);
        const Rendering b = RenderLines(upMove);
        EXPECT_EQ(a.rowCount, b.rowCount) << rowsBefore;
        EXPECT_EQ(a.cells, b.cells) << rowsBefore;
        // Equal cells are not enough: a cursor left elsewhere would shift whatever is drawn next.
        EXPECT_EQ(a.cursorRow, b.cursorRow) << rowsBefore;
        EXPECT_EQ(a.screenRow, b.screenRow) << rowsBefore;
        // And a line end straight after the 80th cell would skip a row.
        std::vector<std::string> skipped(static_cast<std::size_t>(rowsBefore), "x");
        skipped.push_back(std::string(80, 'A'));
        skipped.push_back("\x1B[1;33mB");
        EXPECT_NE(RenderLines(skipped).cells, a.cells) << rowsBefore;
    }
}

// Full-bleed grids: every row drawn to column 80, with an empty row and a
// row that holds only its 80th cell among them. Drawn as the grid, as tall,
// and without an up move anywhere but the separator's own last line.
TEST(EncodeGrid, FullBleedRowsUseColumnEighty) {
    for (int rows : {3, 25, 31}) {
        ArtGrid g = Blank(rows);
        for (int r = 1; r <= rows; ++r) {
            for (int c = 1; c <= 80; ++c) {
                const std::uint8_t shade[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF};
                Set(g, r, c, shade[(r * 3 + c / 7) % 6],
                    static_cast<std::uint8_t>(((r + c / 9) % 8) << 4 | (9 + c / 20)));
            }
        }
        // Row 2 becomes the empty row, and the loop below leaves row rows - 1 with nothing but its
        // 80th cell. With 3 rows both are row 2, which is then simply empty.
        for (int c = 1; c <= 80; ++c) Set(g, 2, c, 0x20, 0x07);
        for (int c = 1; c <= 79; ++c) Set(g, rows - 1, c, 0x20, 0x07);
        EncodedPicture e;
        std::string error;
        ASSERT_TRUE(EncodeGrid(g, e, error)) << error;
        ExpectFaithful(g, e, std::max(25, rows + 1));
        // Writing i + 1 < size leaves out the last line, where an up move is allowed, and does not
        // wrap round if there are no lines.
        for (std::size_t i = 0; i + 1 < e.lines.size(); ++i) {
            EXPECT_EQ(e.lines[i].find("\x1B[A"), std::string::npos) << rows << ": line " << i + 1;
        }
    }
}

TEST(EncodeGrid, RefusesWhatNoLineCanCarry) {
    // LF, CR, Ctrl-Z and ESC would act as controls inside a line instead of being drawn. The error
    // has to name the cell, so that the artist can find it.
    for (std::uint8_t ch : {0x0A, 0x0D, 0x1A, 0x1B}) {
        ArtGrid g = Blank(2);
        Set(g, 2, 7, ch, 0x07);
        EncodedPicture e;
        std::string error;
        EXPECT_FALSE(EncodeGrid(g, e, error)) << int(ch);
        EXPECT_NE(error.find("row 2, column 7"), std::string::npos) << error;
    }
}

// The verifier is what stands between a faulty encoder and a spoilt issue:
// each of these faults must be caught.
TEST(VerifyPicture, CatchesFaultyEncodings) {
    ArtGrid g = Blank(30);
    for (int r = 1; r <= 30; ++r) {
        for (int c = 1; c <= 60; ++c) Set(g, r, c, 0xB2, static_cast<std::uint8_t>(0x10 + r % 16));
    }
    EncodedPicture e;
    std::string error;
    ASSERT_TRUE(EncodeGrid(g, e, error)) << error;
    // The sound encoding must pass first; otherwise the refusals below would prove nothing about
    // the faults.
    ASSERT_TRUE(VerifyPicture(e.lines, g, e.height, e.separatorRow, e.cover, error)) << error;

    const struct {
        const char* name;
        // Each fault changes the lines, the height or the separator row in place. The 1800 glyphs
        // of the grid need at least 23 lines of 80 bytes, so the fixed positions used here exist.
        std::function<void(std::vector<std::string>&, int&, int&)> fault;
    } faults[] = {
        {"a glyph changed", [](auto& lines, int&, int&) { lines[3][lines[3].size() - 1] = 'x'; }},
        {"a line dropped", [](auto& lines, int&, int&) { lines.erase(lines.begin() + 5); }},
        {"a line over 80 bytes", [](auto& lines, int&, int&) { lines[0] += std::string(80, ' '); }},
        {"a line that is the separator",
         [](auto& lines, int&, int&) { lines.insert(lines.begin() + 2, "\xF8"); }},
        {"the pen left visible", [](auto& lines, int&, int&) { lines.back() += "\x1B[0;1;37m"; }},
        {"the wrong height", [](auto&, int& height, int&) { height += 1; }},
        {"the separator claimed elsewhere", [](auto&, int&, int& row) { row -= 1; }},
    };
    for (const auto& f : faults) {
        // Fresh copies for each fault, so that one is not caught because of another made before
        // it.
        std::vector<std::string> lines = e.lines;
        int height = e.height, row = e.separatorRow;
        f.fault(lines, height, row);
        EXPECT_FALSE(VerifyPicture(lines, g, height, row, e.cover, error)) << f.name;
    }
}

// 00h, 20h and FFh are all blanks: their background and blink bit count, their foreground does
// not, so 17h equals 1Ch but not 97h. For the full block DBh it is the other way round: foreground
// and blink count, so 1Eh equals 4Eh but not 9Eh.
TEST(SameLook, BlanksAndBlocksCompareByWhatShows) {
    const struct {
        std::uint8_t c1, a1, c2, a2;
        bool same;
    } cases[] = {
        {'A', 0x1E, 'A', 0x1E, true},    {'A', 0x1E, 'A', 0x1F, false},
        {0x20, 0x17, 0x00, 0x1C, true},  {0x20, 0x17, 0xFF, 0x10, true},
        {0x20, 0x17, 0x20, 0x97, false}, {0x20, 0x17, 0x20, 0x27, false},
        {0xDB, 0x1E, 0xDB, 0x4E, true},  {0xDB, 0x1E, 0xDB, 0x9E, false},
        {0xDB, 0x0E, 0x20, 0xE0, false}, {0x00, 0x00, 0x20, 0x07, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameLook(c.c1, c.a1, c.c2, c.a2), c.same)
            << int(c.c1) << "/" << int(c.a1) << " vs " << int(c.c2) << "/" << int(c.a2);
    }
}

}  // namespace
