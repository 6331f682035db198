// What the interpreter's two files share: the emulated screen's limits, the
// pen packed in a byte, and the full rules' reading and performing of a
// sequence, which the fast paths hand every form they do not know.
// Nothing outside ansi/interpreter*.cpp includes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ansi/state.h"

constexpr char Escape = 0x1B;
// The emulated screen the cursor moves on.
constexpr int EmulatedRows = 25;
constexpr int EmulatedColumns = 80;
// See interpreter.cpp: the cursor row stops here rather than wrap round.
constexpr int CursorRowLimit = INT16_MAX;

// The pen packed into one byte: the attribute itself. Its bits hold the
// display colours of foreground (0-2) and background (4-6), Bold (3) and
// Blink (7), and ColourMap's first eight entries swap bits 0 and 2 of an
// index both ways, so every field of the pen follows from the byte and a
// colour code is two bit operations on it, taken from a table.
constexpr std::uint8_t PackPen(const PenState& pen) {
    return pen.Attribute;
}

constexpr std::uint8_t SwapColourBits(unsigned colour) {
    return static_cast<std::uint8_t>((colour & 2) | (colour & 1) << 2 | (colour & 4) >> 2);
}

constexpr PenState UnpackPen(std::uint8_t packed) {
    PenState pen{};
    pen.ForeIndex = SwapColourBits(packed & 7);
    pen.BackIndex = SwapColourBits((packed >> 4) & 7);
    pen.Bold = (packed >> 3) & 1;
    pen.Blink = (packed >> 7) & 1;
    pen.ForeColour = static_cast<std::uint8_t>(packed & 0x8F);
    pen.BackColour = static_cast<std::uint8_t>((packed >> 4) & 7);
    pen.Attribute = packed;
    return pen;
}

inline constexpr std::array<PenState, 256> PackedPens = [] {
    std::array<PenState, 256> pens{};
    for (std::size_t packed = 0; packed < 256; ++packed)
        pens[packed] = UnpackPen(static_cast<std::uint8_t>(packed));
    return pens;
}();

// What each code below 48 does to the packed pen: the bits it keeps, then
// the bits it sets. Every code from 48 up (and so every negative one) keeps
// the pen as it is.
struct CodeEffect {
    std::uint8_t keep;
    std::uint8_t set;
};
inline constexpr int CodesWithEffects = 48;

// One more entry, for every code from 48 up.
inline constexpr std::array<CodeEffect, CodesWithEffects + 1> CodeEffects = [] {
    std::array<CodeEffect, CodesWithEffects + 1> effects{};
    for (CodeEffect& effect : effects) effect = {0xFF, 0};
    effects[0] = {0, PackPen(StartPen)};
    effects[1] = {0xFF, 0x08};
    effects[5] = {0xFF, 0x80};
    for (unsigned i = 0; i < 8; ++i) {
        effects[30 + i] = {static_cast<std::uint8_t>(~7u), SwapColourBits(i)};
        effects[40 + i] = {static_cast<std::uint8_t>(~0x70u),
                           static_cast<std::uint8_t>(SwapColourBits(i) << 4)};
    }
    return effects;
}();

inline std::uint8_t ApplyPacked(std::uint8_t packed, unsigned code) {
    const CodeEffect effect = CodeEffects[code < CodesWithEffects ? code : CodesWithEffects];
    return static_cast<std::uint8_t>((packed & effect.keep) | effect.set);
}

// What the actions other than colour changes look at: the parameter text,
// its number of ';', and the values of its first field and of its last.
struct Parameters {
    std::string_view text;
    int semicolons;
    std::int16_t first;
    std::int16_t last;
};

// What the full rules make of the sequence whose parameters start at
// bytes[start]: where its final is (`size` when the line ends first), the
// pen it gives if that final is 'm', and what the other finals look at.
struct FullReading {
    std::size_t final;
    std::uint8_t pen;
    Parameters params;
};

// One pass over the parameters: each field's code is applied, as the field
// ends, to a copy of the pen (empty fields count: ESC[m and ESC[;1m both
// start with a reset); the first field's value is kept for the other finals.
FullReading ReadSequence(const std::uint8_t* bytes, std::size_t start, std::size_t size,
                         std::uint8_t pen);

// Does what a sequence that ends in `final` does, other than a colour change.
void PerformSequence(char final, const Parameters& p);
