// Palette and display effects against the scripted host's emulated DAC and
// blink switch.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "ansi/palette.h"
#include "ansi/state.h"
#include "platform/host.h"
#include "services/console.h"
#include "tests/support/scripted_machine.h"

namespace {

using Rgb = std::array<std::uint8_t, 3>;
using Dac = std::array<Rgb, 64>;

// Reads back through the host, so comparisons see what the DAC really holds and not the tables the
// palette code keeps.
Dac ReadWholeDac() {
    Dac dac{};
    for (int i = 0; i < 64; ++i) HostReadDac(i, dac[i].data());
    return dac;
}

void WriteWholeDac(const Dac& dac) {
    for (int i = 0; i < 64; ++i) HostWriteDac(i, dac[i].data());
}

// Every entry different from the VGA defaults and from each other, so a
// restore that falls back to defaults or shifts entries shows.
Dac UnusualDac() {
    Dac dac{};
    for (int i = 0; i < 64; ++i) {
        // The factors 5 and 11 are odd, so modulo 64 each component takes 64 different values, and
        // all stay within 0 to 63. Entry 0 is (1, 7, 63) and entry 1 is (6, 18, 62).
        dac[i] =
            Rgb{static_cast<std::uint8_t>((i * 5 + 1) % 64),
                static_cast<std::uint8_t>((i * 11 + 7) % 64), static_cast<std::uint8_t>((63 - i))};
    }
    return dac;
}

// Returns a copy, so a snapshot taken before an effect keeps its values when CellMemory changes.
std::vector<std::uint8_t> Screen() {
    return std::vector<std::uint8_t>(CellMemory, CellMemory + ScreenBytes);
}

void FillScreenWithPattern() {
    // At odd offsets, where the attributes lie, i * 37 + 11 is even, so no attribute starts out as
    // 7. The plain mode test relies on this to show that each attribute was really rewritten.
    for (int i = 0; i < ScreenBytes; ++i) CellMemory[i] = static_cast<std::uint8_t>(i * 37 + 11);
}

class PaletteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ScriptReset();
        ResetConsole();
        ResetAnsiEngine();
    }
    void TearDown() override { ResetAnsiEngine(); }
};

struct GreyCase {
    std::string name;
    Rgb colour;
    int grey;
};

void PrintTo(const GreyCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes the resets from PaletteTest and the parameter from WithParamInterface, so the grey cases
// start from the same state as the plain tests.
class GreyValueTest : public PaletteTest, public ::testing::WithParamInterface<GreyCase> {};

TEST_P(GreyValueTest, MeanWithRemainderDropped) {
    const GreyCase& c = GetParam();
    const int entry = 45;
    // The colour must be in the DAC before SavePalette, which reads it and fills both SavedPalette
    // and GreyPalette. For Yellowish, (42 + 42 + 0) / 3 gives 28; for TwoThirds, 2 / 3 gives 0.
    HostWriteDac(entry, c.colour.data());
    SavePalette();
    EXPECT_EQ(SavedPalette[entry].red, c.colour[0]);
    EXPECT_EQ(SavedPalette[entry].green, c.colour[1]);
    EXPECT_EQ(SavedPalette[entry].blue, c.colour[2]);
    EXPECT_EQ(GreyPalette[entry].red, c.grey);
    EXPECT_EQ(GreyPalette[entry].green, c.grey);
    EXPECT_EQ(GreyPalette[entry].blue, c.grey);
}

INSTANTIATE_TEST_SUITE_P(
    Colours, GreyValueTest,
    ::testing::Values(GreyCase{"White", {63, 63, 63}, 63}, GreyCase{"BrightRed", {63, 0, 0}, 21},
                      GreyCase{"Yellowish", {42, 42, 0}, 28}, GreyCase{"RoundsDown", {1, 1, 0}, 0},
                      GreyCase{"Black", {0, 0, 0}, 0}, GreyCase{"TwoThirds", {0, 1, 1}, 0},
                      GreyCase{"Blue", {0, 0, 63}, 21}),
    [](const auto& info) { return info.param.name; });

TEST_F(PaletteTest, SavesEveryEntryOfTheDac) {
    const Dac dac = UnusualDac();
    WriteWholeDac(dac);
    SavePalette();
    for (int i = 0; i < 64; ++i) {
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // between macro arguments.
        EXPECT_EQ((Rgb{SavedPalette[i].red, SavedPalette[i].green, SavedPalette[i].blue}), dac[i])
            << "entry " << i;
    }
    EXPECT_EQ(ReadWholeDac(), dac) << "saving must not change the DAC";
}

TEST_F(PaletteTest, GreyThenColourRestoresTheExactPalette) {
    const Dac dac = UnusualDac();
    WriteWholeDac(dac);
    FillScreenWithPattern();
    const auto screen = Screen();
    SavePalette();

    ApplyViewMode(ModeGrey);
    const Dac grey = ReadWholeDac();
    for (int i = 0; i < 64; ++i) {
        // The mean is worked out again from the original colours and not read from GreyPalette, so
        // a wrong table cannot agree with itself. Entry 0 gives (1 + 7 + 63) / 3 = 23.
        const int mean = (dac[i][0] + dac[i][1] + dac[i][2]) / 3;
        EXPECT_EQ(grey[i], (Rgb{static_cast<std::uint8_t>(mean), static_cast<std::uint8_t>(mean),
                                static_cast<std::uint8_t>(mean)}))
            << "entry " << i;
    }
    EXPECT_EQ(Screen(), screen) << "a palette load must not touch the cells";

    // The DAC now holds greys only, so the colours can come back only from the copy made by
    // SavePalette before the switch.
    ApplyViewMode(ModeColour);
    EXPECT_EQ(ReadWholeDac(), dac);
    EXPECT_EQ(Screen(), screen);
}

TEST_F(PaletteTest, PlainRewritesOnlyAttributesAndKeepsGreyLoaded) {
    WriteWholeDac(UnusualDac());
    SavePalette();
    ApplyViewMode(ModeGrey);
    const Dac grey = ReadWholeDac();
    FillScreenWithPattern();
    const auto before = Screen();

    ApplyViewMode(ModePlain);
    // Cells are pairs with the character at the even offset and the attribute after it, hence the
    // step of 2.
    for (int i = 0; i < ScreenBytes; i += 2) {
        ASSERT_EQ(CellMemory[i], before[i]) << "character byte " << i;
        ASSERT_EQ(CellMemory[i + 1], 7) << "attribute byte " << i + 1;
    }
    // Plain mode loads no palette, so the greys from the earlier switch stay in place.
    EXPECT_EQ(ReadWholeDac(), grey);
}

TEST_F(PaletteTest, UnknownModesDoNothing) {
    const Dac dac = UnusualDac();
    for (int mode : {0, 4, 255}) {
        WriteWholeDac(dac);
        // Saving belongs inside the loop, before the DAC is blacked out: both tables then hold
        // nonzero entries, such as 23 for grey entry 0, and loading either one would differ from
        // the all-zero DAC expected below.
        SavePalette();
        // A different DAC now, so that a load of either table would show.
        WriteWholeDac(Dac{});
        FillScreenWithPattern();
        const auto screen = Screen();
        ApplyViewMode(static_cast<std::uint8_t>(mode));
        EXPECT_EQ(ReadWholeDac(), Dac{}) << "mode " << mode;
        EXPECT_EQ(Screen(), screen) << "mode " << mode;
    }
}

TEST_F(PaletteTest, BlinkSwitchLeavesCellsAlone) {
    FillScreenWithPattern();
    const auto screen = Screen();
    const Dac dac = ReadWholeDac();

    // Switching off and then on makes at least one of the two calls a real change, whatever state
    // the reset left.
    SetBlinking(0);
    EXPECT_FALSE(ScriptBlinking());
    EXPECT_EQ(Screen(), screen);
    SetBlinking(1);
    EXPECT_TRUE(ScriptBlinking());
    EXPECT_EQ(Screen(), screen);
    EXPECT_EQ(ReadWholeDac(), dac);
}

}  // namespace
