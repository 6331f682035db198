// The text-grid art format and the code page 437 table under it.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tools/art/art.h"

namespace {

// Row and column count from 1 and are not checked against the grid, so assert the row count before
// asking for a cell.
std::uint8_t CharAt(const ArtGrid& g, int row, int column) {
    return g.cells[static_cast<std::size_t>(row - 1) * 160 + (column - 1) * 2];
}
std::uint8_t AttrAt(const ArtGrid& g, int row, int column) {
    return g.cells[static_cast<std::size_t>(row - 1) * 160 + (column - 1) * 2 + 1];
}

TEST(ArtFormat, ParsesGlyphsColoursPaddingAndRepeats) {
    const std::string text =
        "# a comment before the blocks\n"
        "glyphs\n"
        "█▀é°A\n"
        "#not a comment inside a block\n"
        "end\n"
        "\n"
        "fore\n"
        "F.4\n"
        ".a\n"
        "end\n"
        "back\n"
        "19.\n"
        "\n"
        "end\n";
    ArtGrid g;
    std::string error;
    ASSERT_TRUE(ParseArt(text, g, error)) << error;
    // The empty line inside 'back' is a row of its own, all padding, which gives that block two
    // lines like the other two. The empty line between the blocks adds nothing.
    ASSERT_EQ(g.rows, 2);
    ASSERT_EQ(g.cells.size(), 320u);
    EXPECT_EQ(g.glyphLines, (std::vector<int>{3, 4}));

    EXPECT_EQ(CharAt(g, 1, 1), 0xDB);
    EXPECT_EQ(CharAt(g, 1, 2), 0xDF);
    EXPECT_EQ(CharAt(g, 1, 3), 0x82);
    EXPECT_EQ(CharAt(g, 1, 4), 0xF8);
    EXPECT_EQ(CharAt(g, 1, 5), 'A');
    EXPECT_EQ(CharAt(g, 1, 6), 0x20);  // padded
    EXPECT_EQ(CharAt(g, 2, 1), '#');

    EXPECT_EQ(AttrAt(g, 1, 1), 0x1F);  // fore F, back 1
    EXPECT_EQ(AttrAt(g, 1, 2), 0x9F);  // '.' repeats F; back 9 = blue + bit 7
    EXPECT_EQ(AttrAt(g, 1, 3), 0x94);  // back '.' repeats 9
    EXPECT_EQ(AttrAt(g, 1, 4), 0x07);  // padding: fore 7, back 0
    EXPECT_EQ(AttrAt(g, 2, 1), 0x07);  // a leading '.' takes 7 and 0
    EXPECT_EQ(AttrAt(g, 2, 2), 0x0A);
    EXPECT_EQ(AttrAt(g, 2, 80), 0x07);
}

TEST(ArtFormat, AcceptsCrLfLines) {
    ArtGrid g;
    std::string error;
    // A carriage return kept as part of the line would be a third colour digit and make the parser
    // refuse the text.
    ASSERT_TRUE(
        ParseArt("glyphs\r\nab\r\nend\r\nfore\r\n12\r\nend\r\nback\r\n34\r\nend\r\n", g, error))
        << error;
    EXPECT_EQ(CharAt(g, 1, 2), 'b');
    EXPECT_EQ(AttrAt(g, 1, 2), 0x42);
}

struct BadArt {
    const char* name;
    std::string text;
    const char* error;  // the whole expected message, line included
};

class ArtFormatRefuses : public ::testing::TestWithParam<BadArt> {};

TEST_P(ArtFormatRefuses, WithLineAndReason) {
    ArtGrid g;
    std::string error;
    EXPECT_FALSE(ParseArt(GetParam().text, g, error));
    EXPECT_EQ(error, GetParam().error);
    // A refused text leaves no rows behind, even when the trouble comes after a complete 'glyphs'
    // block.
    EXPECT_EQ(g.rows, 0);
}

const std::string Fore1 = "fore\n7\nend\n";
const std::string Back1 = "back\n0\nend\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ArtFormatRefuses,
    ::testing::Values(
        BadArt{"NoEnd", "glyphs\nab\n", "1: block has no 'end' line"},
        BadArt{"NoBack", "glyphs\nab\nend\n" + Fore1, "6: no 'back' block"},
        BadArt{"RowCountsDiffer", "glyphs\na\nb\nend\n" + Fore1 + Back1,
               "5: 1 lines, but 'glyphs' has 2"},
        BadArt{"NotHex", "glyphs\na\nend\nfore\n7G\nend\n" + Back1,
               "5: column 2: 'G' is not a colour (0-9, A-F or '.')"},
        BadArt{"TrailingSpaceInColours", "glyphs\na\nend\n" + Fore1 + "back\n0 \nend\n",
               "8: column 2: ' ' is not a colour (0-9, A-F or '.')"},
        BadArt{"TooWide", "glyphs\n" + std::string(81, 'x') + "\nend\n" + Fore1 + Back1,
               "2: 81 characters, a row holds at most 80"},
        BadArt{"TooManyColours",
               "glyphs\na\nend\nfore\n" + std::string(81, '7') + "\nend\n" + Back1,
               "5: 81 colour digits, a row holds at most 80"},
        BadArt{"NoCp437Form", "glyphs\nabø\nend\n" + Fore1 + Back1,
               "2: column 3: U+00F8 'ø' has no code page 437 form"},
        BadArt{"Tab", "glyphs\na\tb\nend\n" + Fore1 + Back1,
               "2: column 2: U+0009 (TAB) has no code page 437 form"},
        BadArt{"BadUtf8", "glyphs\nab\xC3(\nend\n" + Fore1 + Back1, "2: column 3: invalid UTF-8"},
        BadArt{"OverlongUtf8", "glyphs\n\xC0\xA0\nend\n" + Fore1 + Back1,
               "2: column 1: invalid UTF-8"},
        BadArt{"SecondBlock", "glyphs\na\nend\nglyphs\n", "4: a second 'glyphs' block"},
        BadArt{"StrayLine", "glyphs\na\nend\nhello\n",
               "4: expected 'glyphs', 'fore' or 'back', found 'hello'"},
        BadArt{"NoRows", "glyphs\nend\nfore\nend\nback\nend\n", "1: the grid has no rows"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every byte but 00h (drawn as a blank, and written as U+0020 which is 20h)
// must come back from its Unicode form: a slip in the table shows as a
// byte that another byte's code point steals.
TEST(Cp437, EveryByteRoundTripsThroughUnicode) {
    for (int b = 1; b < 256; ++b) {
        const char32_t cp = UnicodeFromCp437(static_cast<std::uint8_t>(b));
        EXPECT_EQ(Cp437FromUnicode(cp), b) << "byte " << b;
    }
    EXPECT_EQ(UnicodeFromCp437(0), U' ');
    EXPECT_EQ(Cp437FromUnicode(U' '), 0x20);
}

TEST(Cp437, KnownFormsAndStrangers) {
    // Several code points may share a byte (ß and β both give E1h), so the round trip holds from
    // the byte side alone. A result of -1 means no form: tab and U+007F are refused as code points
    // although the bytes 09h and 7Fh have glyphs, as ⌂ shows for 7Fh.
    const struct {
        char32_t cp;
        int byte;
    } cases[] = {
        {U'°', 0xF8}, {U'█', 0xDB}, {U'░', 0xB0}, {U'é', 0x82},      {U'ß', 0xE1}, {U'β', 0xE1},
        {U'▶', 0x10}, {U'►', 0x10}, {U'◀', 0x11}, {U'\u00A0', 0xFF}, {U'⌂', 0x7F}, {U'→', 0x1A},
        {U'←', 0x1B}, {U'♪', 0x0D}, {U'•', 0x07}, {U'\t', -1},       {U'\r', -1},  {0x7F, -1},
        {0, -1},      {U'ø', -1},   {U'€', -1},   {0x1F600, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp437FromUnicode(c.cp), c.byte)
            << "U+" << std::hex << static_cast<unsigned>(c.cp);
    }
}

TEST(ArtFormat, FormatThenParseGivesTheSameGrid) {
    // A constant seed gives the same grid on every run, so a failure can be repeated.
    std::mt19937 random(2026);
    ArtGrid g;
    g.rows = 7;
    g.cells.resize(7 * 160);
    for (std::size_t i = 0; i < g.cells.size(); i += 2) {
        // The result lies in 1 to 255. A 00h would be written as a space and come back as 20h, and
        // the grids would differ.
        g.cells[i] = static_cast<std::uint8_t>(1 + random() % 255);  // 00h has no glyph
        // Attributes take the full range, so backgrounds 8 to F, which set bit 7, go through the
        // format too.
        g.cells[i + 1] = static_cast<std::uint8_t>(random() % 256);
    }
    ArtGrid back;
    std::string error;
    ASSERT_TRUE(ParseArt(FormatArt(g), back, error)) << error;
    EXPECT_EQ(back.rows, g.rows);
    EXPECT_EQ(back.cells, g.cells);
}

}  // namespace
