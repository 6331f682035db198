// The pixel screen: every expectation is a pixel of the 720x400 frame, so a
// fault in the font's order, the 9th column, the colour path through the DAC,
// the blink or the cursor shows as a wrong dot.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/vga/screen.h"

namespace {

// Renders small text screens into a 720x400 frame and compares single dots with the colours below,
// written as 0xRRGGBB. Picture owns the cells, the DAC and the frame, and its VgaScreen points at
// the first two, so a test edits them, calls Render and reads the result back through Dot or At.
// The frame keeps the dots of the last rendering: a later edit shows only after another one.
// GlyphDot reads the font directly and supplies the expected shape. The blink phase and the
// cursor's lines are also checked on their own, without a frame.
constexpr std::uint32_t Black = 0x000000, Blue = 0x0000AA, Red = 0xAA0000, Brown = 0xAA5500,
                        LightGrey = 0xAAAAAA, BrightBlue = 0x5555FF, Yellow = 0xFFFF55,
                        White = 0xFFFFFF;

// The screen member points into this very object, so a copied Picture would go on drawing the
// cells and DAC of the one it was copied from. Tests that need the same text build a new Picture
// and copy the cells alone.
struct Picture {
    std::uint8_t cells[4000] = {};
    VgaDac dac;
    VgaScreen screen;
    // The filler 11h is neither a DAC colour's usual byte here nor an opaque alpha, so a pixel
    // that was not drawn fails the alpha check in At.
    std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(VgaFrameBytes, 0x11);

    Picture() {
        SetPowerOnDac(dac);
        for (int i = 0; i < 2000; ++i) {
            cells[i * 2] = ' ';
            cells[i * 2 + 1] = 0x07;
        }
        screen.cells = cells;
        screen.dac = dac;
    }
    // Column and row count from 1: column 3 of row 2 is cell 82, with its character at byte 164
    // and its attribute at byte 165.
    void Put(int column, int row, std::uint8_t character, std::uint8_t attribute) {
        cells[((row - 1) * 80 + column - 1) * 2] = character;
        cells[((row - 1) * 80 + column - 1) * 2 + 1] = attribute;
    }
    // The result refers to the frame itself, so the next rendering overwrites it. Keep a copy to
    // compare two renderings.
    const std::vector<std::uint8_t>& Render() {
        RenderVgaFrame(screen, frame.data());
        return frame;
    }
    // 0xRRGGBB at frame pixel (x, y); alpha must be opaque.
    std::uint32_t At(int x, int y) const {
        const std::uint8_t* p = &frame[static_cast<std::size_t>(y) * VgaFrameStride + x * 4];
        EXPECT_EQ(p[3], 255) << "alpha at " << x << "," << y;
        return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
    // Dot (dx, dy) of cell (column, row).
    std::uint32_t Dot(int column, int row, int dx, int dy) const {
        // A cell is 9 dots wide and 16 lines high, while dx and dy count from 0. Dot 8 of column 3
        // is x = 2 * 9 + 8 = 26.
        return At((column - 1) * 9 + dx, (row - 1) * 16 + dy);
    }
};

// Bit 7 is the leftmost dot. The font stores eight dots a line, so dx runs from 0 to 7; the ninth
// column is not in the font and each test works it out itself.
bool GlyphDot(std::uint8_t character, int dx, int dy) {
    return (VgaFont[character][dy] & (0x80 >> dx)) != 0;
}

TEST(VgaFont, IsCodePage437InOrder) {
    // Shapes that only the CP437 order puts at these places.
    for (int row = 0; row < 16; ++row) {
        EXPECT_EQ(VgaFont[0xDB][row], 0xFF) << "full block, row " << row;
        EXPECT_EQ(VgaFont[0x20][row], 0x00) << "space, row " << row;
        EXPECT_EQ(VgaFont[0xB3][row] & 0x18, 0x18) << "vertical line, row " << row;
        if (row < 6 || row > 9) {
            EXPECT_EQ(VgaFont[0xDC][row], row > 9 ? 0xFF : 0x00) << "lower half block, row " << row;
        }
    }
    int fullRows = 0;
    for (int row = 0; row < 16; ++row) fullRows += VgaFont[0xC4][row] == 0xFF;
    EXPECT_GE(fullRows, 1) << "C4h is the horizontal line";
}

TEST(VgaScreen, GlyphIsDrawnDotForDotWithBackgroundInTheNinthColumn) {
    Picture p;
    p.Put(3, 2, 'A', 0x1E);  // yellow on blue
    p.Render();
    int inked = 0;
    for (int dy = 0; dy < 16; ++dy) {
        for (int dx = 0; dx < 8; ++dx) {
            const bool on = GlyphDot('A', dx, dy);
            inked += on;
            EXPECT_EQ(p.Dot(3, 2, dx, dy), on ? Yellow : Blue) << dx << "," << dy;
        }
        EXPECT_EQ(p.Dot(3, 2, 8, dy), Blue) << "9th column, line " << dy;
    }
    // The expected dots come from the same font the renderer uses, so a blank 'A' would pass the
    // loop. This count rules that out.
    EXPECT_GT(inked, 10);
    // The neighbours are untouched light grey on black spaces.
    EXPECT_EQ(p.Dot(2, 2, 8, 5), Black);
    EXPECT_EQ(p.Dot(4, 2, 0, 5), Black);
}

TEST(VgaScreen, NinthColumnRepeatsTheEighthOnlyForLineGraphics) {
    struct Case {
        std::uint8_t character;
        bool repeats;
    };
    // Only C0h to DFh repeat the eighth dot. C0h and DFh are the ends of that range, BFh and E0h
    // lie just outside it, and DBh - 20h is BBh, a line character that still does not repeat.
    const Case cases[] = {
        {0xC4, true},  {0xC0, true},  {0xDB, true},  {0xDF, true},  {0xC5, true},
        {0x41, false}, {0xBF, false}, {0xB2, false}, {0xE0, false}, {0xDB - 0x20, false},
    };
    for (const Case& c : cases) {
        Picture p;
        p.Put(10, 5, c.character, 0x4E);  // yellow on red
        p.Render();
        int repeatedDots = 0;
        for (int dy = 0; dy < 16; ++dy) {
            const bool eighth = GlyphDot(c.character, 7, dy);
            const bool ninth = c.repeats && eighth;
            repeatedDots += ninth;
            EXPECT_EQ(p.Dot(10, 5, 7, dy), eighth ? Yellow : Red);
            EXPECT_EQ(p.Dot(10, 5, 8, dy), ninth ? Yellow : Red)
                << "character " << std::hex << int(c.character) << " line " << std::dec << dy;
        }
        // Without ink in the eighth column, a repeated and an empty ninth column look the same,
        // and the case would prove nothing.
        if (c.repeats) {
            EXPECT_GT(repeatedDots, 0) << std::hex << int(c.character);
        }
    }
}

TEST(VgaScreen, AttributeBitSevenBlinksOrBrightensTheBackground) {
    struct Case {
        std::uint8_t attribute;
        bool blinking, blinkOff;
        std::uint32_t fg, bg;
    };
    // 9Eh is yellow (Eh) on background 1, blue, with bit 7 set. With blinking off, bit 7 joins the
    // background and makes it 9, bright blue. In the off half the foreground takes the
    // background's colour.
    const Case cases[] = {
        {0x9E, true, false, Yellow, Blue},         // blink, on half
        {0x9E, true, true, Blue, Blue},            // blink, off half: no foreground
        {0x1E, true, true, Yellow, Blue},          // no bit 7: never blinks
        {0x9E, false, false, Yellow, BrightBlue},  // bright background
        {0x9E, false, true, Yellow, BrightBlue},   // ... and nothing blinks
        {0xF0, false, true, Black, White},        {0xF0, true, false, Black, LightGrey},
        {0xF0, true, true, LightGrey, LightGrey},
    };
    for (const Case& c : cases) {
        Picture p;
        p.Put(1, 1, 0xDB, c.attribute);  // full block: every dot is foreground
        p.Put(2, 1, ' ', c.attribute);   // every dot is background
        p.screen.blinking = c.blinking;
        p.screen.blinkOff = c.blinkOff;
        p.Render();
        for (int dy : {0, 7, 15}) {
            for (int dx : {0, 4, 8}) {
                EXPECT_EQ(p.Dot(1, 1, dx, dy), c.fg) << std::hex << int(c.attribute) << " blinking "
                                                     << c.blinking << " off " << c.blinkOff;
                EXPECT_EQ(p.Dot(2, 1, dx, dy), c.bg) << std::hex << int(c.attribute) << " blinking "
                                                     << c.blinking << " off " << c.blinkOff;
            }
        }
    }
}

TEST(VgaScreen, BlinkChangesEverySixteenFrames) {
    EXPECT_FALSE(VgaBlinkOffAt(0));
    EXPECT_FALSE(VgaBlinkOffAt(15));
    EXPECT_TRUE(VgaBlinkOffAt(16));
    EXPECT_TRUE(VgaBlinkOffAt(31));
    EXPECT_FALSE(VgaBlinkOffAt(32));
    // The next change is strictly later than the frame asked about, so frame 16, itself a change,
    // gives 32.
    EXPECT_EQ(VgaNextBlinkChange(0), 16);
    EXPECT_EQ(VgaNextBlinkChange(15), 16);
    EXPECT_EQ(VgaNextBlinkChange(16), 32);
    EXPECT_NEAR(VgaFramesPerSecond, 70.0866, 0.0001);
}

TEST(VgaScreen, CursorCoversTheShapesScanLines) {
    struct Case {
        std::uint8_t first, last;
        bool shown;
        int top, bottom;
    };
    const Case cases[] = {
        {6, 7, true, 13, 14},                         // the BIOS underline
        {0x20, 7, false, 0, 0},                       // bit 5 hides it
        {0x26, 7, false, 0, 0}, {0, 7, true, 0, 14},  // a block in the 8-line form
        {0, 15, true, 0, 15},                         // lines of the 16-line cell
        {14, 15, true, 14, 15}, {7, 6, false, 0, 0},  // start below end: none
        {12, 31, true, 12, 15},
    };
    for (const Case& c : cases) {
        // Neither -1 is a valid line, so a shown cursor whose lines were not filled in fails
        // below. For a hidden one the two values are not looked at.
        int top = -1, bottom = -1;
        ASSERT_EQ(VgaCursorLines(c.first, c.last, &top, &bottom), c.shown)
            << int(c.first) << "," << int(c.last);
        if (c.shown) {
            EXPECT_EQ(top, c.top) << int(c.first) << "," << int(c.last);
            EXPECT_EQ(bottom, c.bottom) << int(c.first) << "," << int(c.last);
        }
        for (bool off : {false, true}) {
            Picture p;
            // A space in yellow on red leaves the whole cell red, so each yellow dot comes from
            // the cursor, which is drawn in the cell's foreground across all nine columns.
            p.Put(5, 3, ' ', 0x4E);
            p.screen.cursorFirst = c.first;
            p.screen.cursorLast = c.last;
            p.screen.cursorColumn = 5;
            p.screen.cursorRow = 3;
            p.screen.blinkOff = off;
            p.Render();
            for (int dy = 0; dy < 16; ++dy) {
                const bool covered = c.shown && !off && dy >= c.top && dy <= c.bottom;
                for (int dx = 0; dx < 9; ++dx)
                    ASSERT_EQ(p.Dot(5, 3, dx, dy), covered ? Yellow : Red)
                        << int(c.first) << "," << int(c.last) << " off " << off << " line " << dy;
            }
        }
    }
}

TEST(VgaScreen, DefaultAndGreyPalettesGiveTheExactColours) {
    const std::uint32_t colour[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                      0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                      0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    // Each DAC entry made the grey of the mean of its red, green and blue.
    const std::uint32_t grey[16] = {0x000000, 0x393939, 0x393939, 0x717171, 0x393939, 0x717171,
                                    0x555555, 0xAAAAAA, 0x555555, 0x8E8E8E, 0x8E8E8E, 0xC6C6C6,
                                    0x8E8E8E, 0xC6C6C6, 0xC6C6C6, 0xFFFFFF};
    Picture p;
    for (int c = 0; c < 16; ++c) p.Put(c + 1, 1, 0xDB, static_cast<std::uint8_t>(c));
    p.screen.blinking = false;
    p.Render();
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(p.Dot(c + 1, 1, 3, 3), colour[c]) << "colour " << c;
        EXPECT_EQ(DacTextColourRgb(p.dac, c), colour[c]) << "colour " << c;
    }
    // Changing all 64 entries reaches the 16 that text uses wherever they lie in the DAC.
    for (int i = 0; i < 64; ++i) {
        const std::uint8_t g =
            static_cast<std::uint8_t>((p.dac[i][0] + p.dac[i][1] + p.dac[i][2]) / 3);
        p.dac[i][0] = p.dac[i][1] = p.dac[i][2] = g;
    }
    p.Render();
    for (int c = 0; c < 16; ++c) EXPECT_EQ(p.Dot(c + 1, 1, 3, 3), grey[c]) << "grey " << c;
}

TEST(VgaScreen, DacWriteRecoloursExactlyTheCellsThatUseTheEntry) {
    Picture p;
    // 7 and 13 are odd, so both products run through all 256 byte values before repeating. 2000
    // cells therefore hold every character and every attribute, and so every text colour as ink
    // and as paper.
    for (int i = 0; i < 2000; ++i) {
        p.cells[i * 2] = static_cast<std::uint8_t>(i * 7);
        p.cells[i * 2 + 1] = static_cast<std::uint8_t>(i * 13);
    }
    p.screen.blinking = false;
    const std::vector<std::uint8_t> before = p.Render();
    struct Case {
        int entry;
        bool used;  // by a text colour
    };
    for (const Case& c : {Case{20, true}, Case{6, false}, Case{63, true}, Case{8, false}}) {
        Picture q;
        std::memcpy(q.cells, p.cells, sizeof q.cells);
        q.screen.blinking = false;
        // The entry's colour before the change, scaled from six bits to eight with rounding: 42
        // becomes 170, AAh. The 16 text colours differ from one another, so a pixel of this colour
        // was drawn through this entry.
        std::uint32_t old = (std::uint32_t{(q.dac[c.entry][0] * 255u + 31) / 63} << 16) |
                            (std::uint32_t{(q.dac[c.entry][1] * 255u + 31) / 63} << 8) |
                            ((q.dac[c.entry][2] * 255u + 31) / 63);
        q.dac[c.entry][0] = 1;  // a colour no other entry has
        q.dac[c.entry][1] = 2;
        q.dac[c.entry][2] = 3;
        q.Render();
        // 1, 2 and 3 scaled the same way: 286 / 63 = 4, 541 / 63 = 8 and 796 / 63 = 12, or 0Ch.
        const std::uint32_t fresh = 0x04080C;
        int changed = 0;
        for (int y = 0; y < VgaFrameHeight; ++y) {
            for (int x = 0; x < VgaFrameWidth; ++x) {
                const std::uint8_t* b =
                    &before[static_cast<std::size_t>(y) * VgaFrameStride + x * 4];
                const std::uint32_t was =
                    (std::uint32_t{b[0]} << 16) | (std::uint32_t{b[1]} << 8) | b[2];
                const std::uint32_t now = q.At(x, y);
                // An entry that no text colour uses must leave the whole frame alone, even where
                // its old colour happens to match a pixel.
                if (was == old && c.used) {
                    ASSERT_EQ(now, fresh) << "entry " << c.entry << " at " << x << "," << y;
                } else {
                    ASSERT_EQ(now, was) << "entry " << c.entry << " at " << x << "," << y;
                }
                changed += now != was;
            }
        }
        if (c.used) {
            EXPECT_GT(changed, 1000) << "entry " << c.entry;
        }
    }
}

TEST(VgaScreen, RowsAloneAreRedrawnAndBlinkIsNoticed) {
    Picture p;
    p.Put(1, 4, 'X', 0x07);
    RenderVgaRows(p.screen, 4, 4, p.frame.data());
    EXPECT_EQ(p.frame[0], 0x11) << "row 1 left alone";
    EXPECT_EQ(p.frame[static_cast<std::size_t>(4 * 16) * VgaFrameStride], 0x11)
        << "row 5 left alone";
    EXPECT_EQ(p.Dot(80, 4, 8, 15), Black);

    struct Case {
        std::uint8_t character, attribute;
        bool blinking;
        std::uint8_t cursorFirst;
        bool blinks;
    };
    // A screen blinks only if the two halves would look different. A space has no ink to lose, and
    // 80h is black on black, so neither counts although bit 7 is set. A first line of 20h hides
    // the cursor, which leaves the cell alone to decide.
    const Case cases[] = {
        {'X', 0x87, true, 0x20, true},  {'X', 0x87, false, 0x20, false},
        {' ', 0x87, true, 0x20, false}, {'X', 0x80, true, 0x20, false},  // ink as paper
        {'X', 0x07, true, 0x20, false}, {'X', 0x07, true, 6, true},      // the cursor
    };
    for (const Case& c : cases) {
        Picture q;
        q.Put(40, 12, c.character, c.attribute);
        q.screen.blinking = c.blinking;
        q.screen.cursorFirst = c.cursorFirst;
        q.screen.cursorLast = 7;
        EXPECT_EQ(VgaScreenBlinks(q.screen), c.blinks)
            << c.character << " " << std::hex << int(c.attribute) << " " << c.blinking;
    }
}

}  // namespace
