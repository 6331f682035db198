// The layout of the two built-in backdrops that the menus and the reader
// draw over, and the operations that show them.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "services/console.h"
#include "shell/backdrops.h"
#include "tests/unit/shell_test_support.h"

namespace {

std::uint8_t CharAt(const std::uint8_t* image, int column, int row) {
    return image[((row - 1) * 80 + column - 1) * 2];
}

std::uint8_t AttrAt(const std::uint8_t* image, int column, int row) {
    return image[((row - 1) * 80 + column - 1) * 2 + 1];
}

// One rule of a layout: every cell of a rectangle holds one of the allowed
// characters (any, when empty) in the given attribute.
struct AreaRule {
    const char* what;
    int firstColumn, lastColumn, firstRow, lastRow;
    std::set<std::uint8_t> characters;
    std::uint8_t attribute;
};

void ExpectArea(const std::uint8_t* image, const AreaRule& rule) {
    int wrong = 0;
    for (int row = rule.firstRow; row <= rule.lastRow; ++row) {
        for (int column = rule.firstColumn; column <= rule.lastColumn; ++column) {
            const bool characterOk =
                rule.characters.empty() || rule.characters.count(CharAt(image, column, row)) > 0;
            if (!characterOk || AttrAt(image, column, row) != rule.attribute) {
                if (wrong++ < 3)
                    ADD_FAILURE() << rule.what << ": column " << column << " row " << row
                                  << " holds " << int{CharAt(image, column, row)} << " on "
                                  << int{AttrAt(image, column, row)};
            }
        }
    }
    EXPECT_EQ(wrong, 0) << rule.what;
}

std::string RowText(const std::uint8_t* image, int row, int firstColumn, int lastColumn) {
    std::string text;
    for (int column = firstColumn; column <= lastColumn; ++column)
        text += static_cast<char>(CharAt(image, column, row));
    return text;
}

// Some visible character in the area: the text is there, not just colour.
bool HasText(const std::uint8_t* image, int row, int firstColumn, int lastColumn) {
    for (int column = firstColumn; column <= lastColumn; ++column) {
        const std::uint8_t c = CharAt(image, column, row);
        if (c != 0x00 && c != 0x20 && c != 0xFF) return true;
    }
    return false;
}

const std::set<std::uint8_t> Blank = {0x20};
const std::set<std::uint8_t> Blocks = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};
const std::set<std::uint8_t> Shades = {0xB0, 0xB1, 0xB2};

TEST(ShellMenuBackdropTest, KeepsThePanelAndTheSignature) {
    for (const AreaRule& rule : {
             AreaRule{"label panel", 58, 80, 1, 23, Blank, 0x0F},
             AreaRule{"signature line 1", 60, 75, 24, 24, {}, 0x07},
             AreaRule{"signature line 2", 60, 79, 25, 25, {}, 0x07},
         })
        ExpectArea(MenuBackdropImage, rule);
    EXPECT_TRUE(HasText(MenuBackdropImage, 24, 60, 75));
    EXPECT_TRUE(HasText(MenuBackdropImage, 25, 60, 79));
    // The signature runs from column 60 exactly to columns 75 and 79.
    for (const auto& [row, end] : {std::pair{24, 75}, std::pair{25, 79}}) {
        EXPECT_NE(CharAt(MenuBackdropImage, 60, row), 0x20) << "row " << row;
        EXPECT_NE(CharAt(MenuBackdropImage, end, row), 0x20) << "row " << row;
        EXPECT_EQ(RowText(MenuBackdropImage, row, end + 1, 80).find_first_not_of(' '),
                  std::string::npos)
            << "row " << row;
    }
}

TEST(ShellMenuBackdropTest, PictureFillsItsArea) {
    // A picture, not a blank screen: most rows of its area draw something.
    int rowsWithArt = 0;
    for (int row = 1; row <= 25; ++row) {
        const int right = row <= 21 ? 57 : 44;
        bool drawn = false;
        for (int column = 1; column <= right; ++column)
            drawn = drawn || CharAt(MenuBackdropImage, column, row) != 0x20 ||
                    (AttrAt(MenuBackdropImage, column, row) & 0x70) != 0;
        rowsWithArt += drawn ? 1 : 0;
    }
    EXPECT_GE(rowsWithArt, 20);
}

TEST(ShellMenuBackdropTest, NothingIsDrawnOutsideThePictureAndTheSignature) {
    // The picture owns columns 1-57 of rows 1-21 and 1-44 of rows 22-25, the
    // signature its two lines; every other cell is a blank on black, so that
    // nothing of the art shows beside the menus' labels or under the
    // signature.
    int wrong = 0;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const bool picture = column <= (row <= 21 ? 57 : 44);
            const bool signature =
                column >= 60 && ((row == 24 && column <= 75) || (row == 25 && column <= 79));
            if (picture || signature) continue;
            const std::uint8_t c = CharAt(MenuBackdropImage, column, row);
            const std::uint8_t a = AttrAt(MenuBackdropImage, column, row);
            if (c != 0x20 || (a & 0xF0) != 0) {
                if (wrong++ < 5)
                    ADD_FAILURE() << "column " << column << " row " << row << " holds " << int{c}
                                  << " on " << int{a};
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(ShellReaderBackdropTest, KeepsTheWindowAndThePanel) {
    for (const AreaRule& rule : {
             AreaRule{"title", 2, 37, 1, 1, {}, 0x1F},
             AreaRule{"title bar start", 1, 1, 1, 1, Blocks, 0x01},
             AreaRule{"title bar rest", 38, 80, 1, 1, Blocks, 0x01},
             AreaRule{"text window", 1, 80, 2, 20, Blank, 0x0F},
             AreaRule{"panel top edge", 1, 80, 21, 21, {0xDC}, 0x0F},
             AreaRule{"panel", 2, 79, 22, 22, {0xDB}, 0x07},
             AreaRule{"panel before the label", 2, 2, 23, 23, {0xDB}, 0x07},
             AreaRule{"author label", 3, 12, 23, 23, {}, 0x7F},
             AreaRule{"author field", 13, 79, 23, 23, {0xDB}, 0x07},
             AreaRule{"panel bottom", 2, 79, 24, 24, {0xDB}, 0x07},
             AreaRule{"panel bottom edge", 1, 80, 25, 25, {0xDF}, 0x08},
         })
        ExpectArea(ReaderBackdropImage, rule);
    for (int row = 22; row <= 24; ++row) {
        EXPECT_EQ(Shades.count(CharAt(ReaderBackdropImage, 1, row)), 1u) << "row " << row;
        EXPECT_EQ(Shades.count(CharAt(ReaderBackdropImage, 80, row)), 1u) << "row " << row;
    }
    EXPECT_NE(RowText(ReaderBackdropImage, 1, 2, 37).find("Tessavine #2"), std::string::npos);
    // The author text follows the label directly, so the label ends in a
    // space and says something.
    const std::string label = RowText(ReaderBackdropImage, 23, 3, 12);
    EXPECT_EQ(label.back(), ' ');
    EXPECT_TRUE(HasText(ReaderBackdropImage, 23, 3, 12));
}

using ShellShowBackdropTest = ScriptedTest;

TEST_F(ShellShowBackdropTest, CopiesTheWholeImageAndNothingElse) {
    for (const auto& [show, image] : {std::pair{&ShowMenuBackdrop, MenuBackdropImage},
                                      std::pair{&ShowReaderBackdrop, ReaderBackdropImage}}) {
        std::memset(CellMemory, 0x5A, ScreenBytes);
        SetTextWindow(3, 4, 50, 20);
        MoveCursor(7, 8);
        CurrentAttribute = 0x4E;

        show();

        EXPECT_EQ(std::memcmp(CellMemory, image, ScreenBytes), 0);
        EXPECT_EQ(CurrentAttribute, 0x4E);
        EXPECT_EQ(TextWindow.left, 3);
        EXPECT_EQ(TextWindow.bottom, 20);
        EXPECT_EQ(CursorX(), 7);
        EXPECT_EQ(CursorY(), 8);
    }
}

}  // namespace
