// The display every pixel host emulates: its clock, the retrace, what the
// program sets, and when a new frame (or which rows of one) must be shown.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/vga/display.h"

namespace {

// Checks the emulated display against instants handed in by the caller, in nanoseconds, so frames,
// blink halves and the retrace are tested without waiting on a real clock. A VgaDisplay is reset
// before use and, where time matters, opened at the instant its frames count from. The text cells
// live outside it, in Cells, and are passed in where an answer depends on them. Cells starts as 80
// by 25 'x' characters in light grey on black. The last two tests use no display: they record a
// VgaScreen in a ShownFrame, change the screen and ask whether, or in which rows, the two differ.
struct Cells {
    std::uint8_t bytes[4000];
    Cells() {
        for (int i = 0; i < 2000; ++i) {
            bytes[i * 2] = 'x';
            bytes[i * 2 + 1] = 0x07;
        }
    }
    // Column and row count from 1, and a row is 160 bytes. Column 5 of row 5 has its attribute at
    // 4 * 160 + 4 * 2 + 1 = 649, one byte after its character.
    std::uint8_t& attribute(int column, int row) {
        return bytes[(row - 1) * 160 + (column - 1) * 2 + 1];
    }
    std::uint8_t& character(int column, int row) {
        return bytes[(row - 1) * 160 + (column - 1) * 2];
    }
};

TEST(VgaDisplayTest, FramesOfTheEmulatedDisplay) {
    EXPECT_EQ(VgaFrameAt(0), 0);
    EXPECT_EQ(VgaFrameAt(-5), 0);
    EXPECT_EQ(VgaFrameStart(1) / 1000, 14268);  // 14.268 ms
    for (std::int64_t k : {1, 2, 70, 1000, 123456}) {
        // A frame's start is its first instant: one nanosecond earlier still belongs to the frame
        // before. Rounding the start down would break this for frames that do not begin on a whole
        // nanosecond.
        EXPECT_EQ(VgaFrameAt(VgaFrameStart(k)), k);
        EXPECT_EQ(VgaFrameAt(VgaFrameStart(k) - 1), k - 1);
    }
    // One second holds about 70.09 frames, so frame 70 is the one under way.
    EXPECT_EQ(VgaFrameAt(1'000'000'000), 70);
}

TEST(VgaDisplayTest, StartsAsAPcAndKeepsWhatTheProgramSets) {
    VgaDisplay d;
    ResetVgaDisplay(d);
    std::uint8_t rgb[3];
    ReadVgaDac(d, 20, rgb);  // brown
    EXPECT_EQ(rgb[0], 42);
    EXPECT_EQ(rgb[1], 21);
    EXPECT_EQ(rgb[2], 0);
    const std::uint8_t grey[3] = {30, 30, 0x7F};
    WriteVgaDac(d, 20, grey);
    ReadVgaDac(d, 20, rgb);
    EXPECT_EQ(rgb[2], 0x3F) << "the DAC keeps six bits";
    // rgb still holds 30, 30, 63 from the read above, so a sum of 0 shows that a read past the
    // last entry writes black instead of leaving the buffer as it was.
    ReadVgaDac(d, 64, rgb);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0) << "no entry 64";

    Cells cells;
    const VgaScreen s = VgaScreenAt(d, cells.bytes, 0);
    EXPECT_TRUE(s.blinking);
    EXPECT_EQ(s.cursorFirst, 6);
    EXPECT_EQ(s.cursorLast, 7);
    EXPECT_EQ(s.cursorColumn, 1);
    EXPECT_EQ(s.cursorRow, 1);
    SetVgaBlinking(d, false);
    // Bit 5 of the first line hides the cursor, and the value is kept as set, not masked.
    SetVgaCursorShape(d, 0x20, 0);
    SetVgaCursorPosition(d, 80, 25);
    const VgaScreen t = VgaScreenAt(d, cells.bytes, 0);
    EXPECT_FALSE(t.blinking);
    EXPECT_EQ(t.cursorFirst, 0x20);
    EXPECT_EQ(t.cursorColumn, 80);
    EXPECT_EQ(t.cursorRow, 25);
}

TEST(VgaDisplayTest, TheBlinkHalfShowsOnlyWhereSomethingBlinks) {
    VgaDisplay d;
    ResetVgaDisplay(d);
    OpenVgaDisplay(d, 1'000);
    Cells cells;
    const VgaInstant offHalf = 1'000 + VgaFrameStart(16);  // frames 16-31 are off
    // The underline cursor blinks.
    EXPECT_TRUE(VgaScreenAt(d, cells.bytes, offHalf).blinkOff);
    EXPECT_FALSE(VgaScreenAt(d, cells.bytes, offHalf - 1).blinkOff);
    // Blink changes are absolute instants on the caller's clock, so the opening instant of 1,000
    // is added to the frame's start. Asked exactly at a change, the answer is the following one:
    // frame 32, not 16.
    EXPECT_EQ(NextVgaBlinkChange(d, cells.bytes, 1'000), 1'000 + VgaFrameStart(16));
    EXPECT_EQ(NextVgaBlinkChange(d, cells.bytes, offHalf), 1'000 + VgaFrameStart(32));
    // Cursor hidden, nothing blinking: no half, and no change to wait for.
    SetVgaCursorShape(d, 0x20, 0);
    EXPECT_FALSE(VgaScreenAt(d, cells.bytes, offHalf).blinkOff);
    EXPECT_EQ(NextVgaBlinkChange(d, cells.bytes, offHalf), -1);
    // Attribute 87h is light grey on black with bit 7 set. The cell holds an 'x', so there is ink
    // to disappear, and the off half counts again although the cursor is hidden.
    cells.attribute(5, 5) = 0x87;
    EXPECT_TRUE(VgaScreenAt(d, cells.bytes, offHalf).blinkOff);
    SetVgaBlinking(d, false);  // bit 7 is a bright background now
    EXPECT_FALSE(VgaScreenAt(d, cells.bytes, offHalf).blinkOff);
}

TEST(VgaDisplayTest, ARetraceUnderWayWithNothingDrawnReturnsAtOnce) {
    VgaDisplay d;
    ResetVgaDisplay(d);
    OpenVgaDisplay(d, 0);
    Cells cells;
    EXPECT_FALSE(VgaRetraceUnderWay(d, cells.bytes, 0)) << "none presented yet";
    const VgaInstant frame3 = VgaFrameStart(3);
    EXPECT_EQ(NextVgaRetrace(d, VgaFrameStart(2) + 5), frame3);
    // The retrace is presented 100 ns into frame 3, and its length is counted from there, not from
    // the frame's start. The end is exclusive: it is over at exactly frame3 + 100 +
    // VgaRetraceLength.
    NoteVgaRetrace(d, cells.bytes, frame3 + 100);
    EXPECT_EQ(d.retracesShown, 1);
    EXPECT_TRUE(VgaRetraceUnderWay(d, cells.bytes, frame3 + 200));
    // It lasts a millisecond from when it was presented.
    EXPECT_TRUE(VgaRetraceUnderWay(d, cells.bytes, frame3 + 100 + VgaRetraceLength - 1));
    EXPECT_FALSE(VgaRetraceUnderWay(d, cells.bytes, frame3 + 100 + VgaRetraceLength));
    EXPECT_FALSE(VgaRetraceUnderWay(d, cells.bytes, VgaFrameStart(4))) << "another frame";

    // Anything drawn since it began makes the wait a wait.
    struct Drawing {
        const char* what;
        void (*draw)(VgaDisplay&, Cells&);
    };
    const Drawing drawings[] = {
        {"a cell", [](VgaDisplay&, Cells& c) { c.character(1, 1) = 'y'; }},
        {"a scroll", [](VgaDisplay& v, Cells&) { NoteVgaDrawn(v); }},
        {"a colour",
         [](VgaDisplay& v, Cells&) {
             const std::uint8_t rgb[3] = {1, 2, 3};
             WriteVgaDac(v, 7, rgb);
         }},
        {"the blink switch", [](VgaDisplay& v, Cells&) { SetVgaBlinking(v, false); }},
        {"the cursor's shape", [](VgaDisplay& v, Cells&) { SetVgaCursorShape(v, 0, 15); }},
        {"the cursor's place", [](VgaDisplay& v, Cells&) { SetVgaCursorPosition(v, 2, 2); }},
    };
    // Each change gets a display of its own, because one change already ends the retrace and would
    // hide whether the next one does. The check before the change proves that the change, not the
    // clock, ended it.
    for (const Drawing& drawing : drawings) {
        VgaDisplay v;
        ResetVgaDisplay(v);
        OpenVgaDisplay(v, 0);
        Cells c;
        NoteVgaRetrace(v, c.bytes, frame3);
        ASSERT_TRUE(VgaRetraceUnderWay(v, c.bytes, frame3 + 10));
        drawing.draw(v, c);
        EXPECT_FALSE(VgaRetraceUnderWay(v, c.bytes, frame3 + 10)) << drawing.what;
    }
    // A DAC write to an entry that does not exist draws nothing.
    VgaDisplay v;
    ResetVgaDisplay(v);
    OpenVgaDisplay(v, 0);
    NoteVgaRetrace(v, cells.bytes, frame3);
    const std::uint8_t rgb[3] = {1, 2, 3};
    WriteVgaDac(v, 64, rgb);
    EXPECT_TRUE(VgaRetraceUnderWay(v, cells.bytes, frame3 + 10));
}

TEST(VgaDisplayTest, OnlyAChangeOrTheBlinkOfSomethingThatBlinksNeedsAFrame) {
    Cells c;
    VgaDac dac;
    SetPowerOnDac(dac);
    VgaScreen s;
    s.cells = c.bytes;
    s.dac = dac;
    ShownFrame shown{};
    EXPECT_TRUE(FrameDiffers(shown, s)) << "nothing shown yet";
    RecordShownFrame(shown, s);
    EXPECT_FALSE(FrameDiffers(shown, s));
    // The cursor of a default VgaScreen is hidden and no cell has bit 7, so the half alone alters
    // no dot.
    s.blinkOff = true;
    EXPECT_FALSE(FrameDiffers(shown, s)) << "nothing blinks";
    // Byte 100 is the character of column 51 in row 1, and byte 101 below is its attribute. The
    // screen looks at the live cells while the record keeps what was shown, so the edit is seen
    // without touching s.
    c.bytes[100] = 'y';
    EXPECT_TRUE(FrameDiffers(shown, s));
    RecordShownFrame(shown, s);
    c.bytes[101] = 0x87;
    RecordShownFrame(shown, s);
    s.blinkOff = false;
    EXPECT_TRUE(FrameDiffers(shown, s)) << "a blinking cell changes with the half";
    RecordShownFrame(shown, s);
    // No cell here uses entry 20, yet the frame differs: the DAC is compared as a whole, not by
    // the colours in use.
    dac[20][0] = 1;
    EXPECT_TRUE(FrameDiffers(shown, s));
    RecordShownFrame(shown, s);
    s.blinking = false;
    EXPECT_TRUE(FrameDiffers(shown, s));
    RecordShownFrame(shown, s);
    s.cursorFirst = 6;
    s.cursorLast = 7;
    EXPECT_TRUE(FrameDiffers(shown, s));
}

TEST(VgaDisplayTest, TheRowsThatChangedAreTheOnesToDraw) {
    // The answer is one span from the first to the last changed row, so changes in rows 3 and 20
    // take in the rows between. The blink half gives 4 to 17: the cursor is in row 4 and the
    // blinking cell in row 17.
    struct Case {
        const char* what;
        void (*change)(Cells&, VgaScreen&, VgaDac&);
        int top, bottom;  // top > bottom: none
    };
    const Case cases[] = {
        {"nothing", [](Cells&, VgaScreen&, VgaDac&) {}, 1, 0},
        {"one cell", [](Cells& c, VgaScreen&, VgaDac&) { c.character(40, 12) = 'y'; }, 12, 12},
        {"two rows apart",
         [](Cells& c, VgaScreen&, VgaDac&) {
             c.attribute(1, 3) = 0x1F;
             c.character(80, 20) = 'z';
         },
         3, 20},
        {"a colour: every row", [](Cells&, VgaScreen&, VgaDac& dac) { dac[1][2] = 0; }, 1, 25},
        {"the blink switch: every row", [](Cells&, VgaScreen& s, VgaDac&) { s.blinking = false; },
         1, 25},
        {"the cursor moved: where it was and where it is",
         [](Cells&, VgaScreen& s, VgaDac&) { s.cursorRow = 9; }, 4, 9},
        {"the cursor's shape", [](Cells&, VgaScreen& s, VgaDac&) { s.cursorFirst = 0x20; }, 4, 4},
        {"the blink half: the blinking row and the cursor's",
         [](Cells&, VgaScreen& s, VgaDac&) { s.blinkOff = true; }, 4, 17},
    };
    for (const Case& c : cases) {
        Cells cells;
        cells.attribute(10, 17) = 0x8E;  // blinks
        VgaDac dac;
        SetPowerOnDac(dac);
        VgaScreen s;
        s.cells = cells.bytes;
        s.dac = dac;
        s.cursorFirst = 6;
        s.cursorLast = 7;
        s.cursorColumn = 30;
        s.cursorRow = 4;
        ShownFrame shown{};
        int top = 0, bottom = 0;
        ChangedScreenRows(shown, s, &top, &bottom);
        EXPECT_EQ(top, 1) << "nothing shown yet: " << c.what;
        EXPECT_EQ(bottom, 25) << "nothing shown yet: " << c.what;
        RecordShownFrame(shown, s);
        // The record holds the screen as it was before this change, so the rows found next come
        // from this change alone.
        c.change(cells, s, dac);
        ChangedScreenRows(shown, s, &top, &bottom);
        // When nothing changed, only top > bottom is promised, not particular values.
        if (c.top > c.bottom) {
            EXPECT_GT(top, bottom) << c.what;
        } else {
            EXPECT_EQ(top, c.top) << c.what;
            EXPECT_EQ(bottom, c.bottom) << c.what;
        }
    }
}

}  // namespace
