// The two built-in backdrops keep the layout the menus and the reader write
// into: the areas they draw over, the author label, the title bar.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "shell/backdrops.h"

namespace {

struct Area {
    const char* what;
    int top, bottom, left, right;  // 1-based, inclusive
    int ch;                        // -1: any character
    int attr;                      // -1: any attribute
};

// Cells are two bytes and rows 160, both counted from 1: row 23, column 3 starts at 22 * 160 + 2 *
// 2 = 3524. A negative ch or attr skips that half of the cell.
void ExpectArea(const std::uint8_t* image, const Area& a) {
    for (int row = a.top; row <= a.bottom; ++row) {
        for (int column = a.left; column <= a.right; ++column) {
            const std::uint8_t* cell = image + (row - 1) * 160 + (column - 1) * 2;
            if (a.ch >= 0) {
                EXPECT_EQ(cell[0], a.ch) << a.what << " at row " << row << ", column " << column;
            }
            if (a.attr >= 0) {
                EXPECT_EQ(cell[1], a.attr) << a.what << " at row " << row << ", column " << column;
            }
        }
    }
}

// Takes the character bytes and drops the attributes. Codes above 127 are kept as they are, so a
// comparison with plain text works for ASCII characters.
std::string RowText(const std::uint8_t* image, int row, int left, int right) {
    std::string text;
    for (int column = left; column <= right; ++column) {
        text += static_cast<char>(image[(row - 1) * 160 + (column - 1) * 2]);
    }
    return text;
}

TEST(Backdrops, MenuKeepsTheMenuAreaAndSignature) {
    // The signature lines leave the character open, so their wording may change as long as the
    // attribute and the extent stay.
    const Area areas[] = {
        {"menu labels area", 1, 23, 58, 80, 0x20, 0x0F},
        {"first signature line", 24, 24, 60, 75, -1, 0x07},
        {"second signature line", 25, 25, 60, 79, -1, 0x07},
    };
    for (const Area& a : areas) ExpectArea(MenuBackdropImage, a);
    // The signature runs exactly to columns 75 and 79.
    for (int row : {24, 25}) {
        const int end = row == 24 ? 75 : 79;
        const std::string text = RowText(MenuBackdropImage, row, 60, end);
        EXPECT_NE(text.front(), ' ') << "row " << row;
        EXPECT_NE(text.back(), ' ') << "row " << row;
        // Finding no character other than a space means that the rest of the row is blank: columns
        // 76 to 80 in row 24, column 80 alone in row 25.
        EXPECT_EQ(RowText(MenuBackdropImage, row, end + 1, 80).find_first_not_of(' '),
                  std::string::npos)
            << "row " << row;
    }
}

TEST(Backdrops, MenuPictureFillsItsArea) {
    // A picture, not a blank screen: most rows of its area draw something.
    int rowsWithArt = 0;
    for (int row = 1; row <= 25; ++row) {
        // The picture stops short of the menu labels at column 58, and lower down short of the
        // signature at column 60.
        const int right = row <= 21 ? 57 : 44;
        bool drawn = false;
        for (int column = 1; column <= right; ++column) {
            const std::uint8_t* cell = MenuBackdropImage + (row - 1) * 160 + (column - 1) * 2;
            // A space counts as drawn when its background is not black: attribute 0x1F masked with
            // 0x70 gives 0x10, while 0x0F gives 0. Bit 7 is outside the mask, so it does not turn
            // a black space into art.
            drawn = drawn || cell[0] != 0x20 || (cell[1] & 0x70) != 0;
        }
        rowsWithArt += drawn ? 1 : 0;
    }
    EXPECT_GE(rowsWithArt, 20);
}

TEST(Backdrops, ReaderKeepsTitleBarWindowAndPanel) {
    // These areas cover all 25 rows except columns 1 and 80 of rows 22 to 24, which the loop below
    // takes because more than one character is allowed there.
    const Area areas[] = {
        {"title bar, left end", 1, 1, 1, 1, 0xDB, 0x01},
        {"title text", 1, 1, 2, 37, -1, 0x1F},
        {"title bar, right part", 1, 1, 38, 80, 0xDB, 0x01},
        {"text window", 2, 20, 1, 80, 0x20, 0x0F},
        {"panel top edge", 21, 21, 1, 80, 0xDC, 0x0F},
        {"panel", 22, 22, 2, 79, 0xDB, 0x07},
        {"panel left of the label", 23, 23, 2, 2, 0xDB, 0x07},
        {"author label", 23, 23, 3, 12, -1, 0x7F},
        {"panel after the label", 23, 23, 13, 79, 0xDB, 0x07},
        {"panel", 24, 24, 2, 79, 0xDB, 0x07},
        {"shadow", 25, 25, 1, 80, 0xDF, 0x08},
    };
    for (const Area& a : areas) ExpectArea(ReaderBackdropImage, a);
    for (int row = 22; row <= 24; ++row) {
        for (int column : {1, 80}) {
            const std::uint8_t ch = ReaderBackdropImage[(row - 1) * 160 + (column - 1) * 2];
            // B0h to B2h are the light, medium and dark shades of code page 437. Any of them
            // passes, and the attribute is left open.
            EXPECT_TRUE(ch >= 0xB0 && ch <= 0xB2)
                << "shaded end cell at row " << row << ", column " << column;
        }
    }
    EXPECT_NE(RowText(ReaderBackdropImage, 1, 2, 37).find("Tessavine #2"), std::string::npos);
    // The author's name follows the label directly, so the label ends in a
    // space and says something.
    const std::string label = RowText(ReaderBackdropImage, 23, 3, 12);
    EXPECT_EQ(label.back(), ' ');
    EXPECT_NE(label.find_first_not_of(' '), std::string::npos);
}

}  // namespace
