// The full rules of a sequence, read a byte at a time: what the fast paths
// hand over when a form is not one they know, and what ParamValue and
// ApplySgr offer the rest of the engine.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ansi/interpreter.h"
#include "ansi/interpreter_internal.h"
#include "ansi/rowstore.h"
#include "ansi/state.h"

const std::uint8_t ColourMap[16] = {0x00, 0x04, 0x02, 0x06, 0x01, 0x05, 0x03, 0x07,
                                    0x08, 0x0C, 0x0A, 0x0E, 0x09, 0x0D, 0x0B, 0x0F};

namespace {

// What a byte does inside an escape sequence.
enum ByteClass : std::uint8_t { Collected, Final, FieldEnd };

constexpr std::array<std::uint8_t, 256> ByteClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    const char finals[] = {0x0E, 'A', 'B', 'C', 'D', 'H', 'J', 'K', 'f', 'h', 'm', 's', 'u'};
    for (char ch : finals) classes[static_cast<unsigned char>(ch)] = Final;
    classes[';'] = FieldEnd;
    return classes;
}();

// A parameter field read a byte at a time, by ParamValue's rules: leading
// spaces, an optional sign, an optional '$', then digits of the base that
// gives, and nothing after them.
struct FieldReader {
    enum Stage : std::uint8_t { Leading, Signed, Dollar, Decimal, Hex, Refused };
    Stage stage = Leading;
    bool negative = false;
    std::uint64_t value = 0;
};

int HexDigit(std::uint8_t ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

// Hexadecimal spells a 32-bit pattern; decimal a signed 32-bit number,
// whose negative side reaches one further than its positive side.
void Feed(FieldReader& r, std::uint8_t ch) {
    switch (r.stage) {
        case FieldReader::Leading:
            if (ch == ' ') return;
            if (ch == '+' || ch == '-') {
                r.negative = ch == '-';
                r.stage = FieldReader::Signed;
                return;
            }
            [[fallthrough]];
        case FieldReader::Signed:
            if (ch == '$') {
                r.stage = FieldReader::Dollar;
            } else if (ch >= '0' && ch <= '9') {
                r.value = ch - '0';
                r.stage = FieldReader::Decimal;
            } else {
                r.stage = FieldReader::Refused;
            }
            return;
        case FieldReader::Decimal:
            if (ch >= '0' && ch <= '9') {
                r.value = r.value * 10 + (ch - '0');
                if (r.value <= (r.negative ? 0x80000000ull : 0x7FFFFFFFull)) return;
            }
            r.stage = FieldReader::Refused;
            return;
        case FieldReader::Dollar:
        case FieldReader::Hex: {
            int digit = HexDigit(ch);
            if (digit >= 0) {
                r.value =
                    (r.stage == FieldReader::Hex ? r.value * 16 : 0) + static_cast<unsigned>(digit);
                r.stage = FieldReader::Hex;
                if (r.value <= 0xFFFFFFFFull) return;
            }
            r.stage = FieldReader::Refused;
            return;
        }
        case FieldReader::Refused:
            return;
    }
}

// The low 16 bits of what the field spelt, or 0 when it spelt no number.
std::int16_t FieldValue(const FieldReader& r) {
    if (r.stage != FieldReader::Decimal && r.stage != FieldReader::Hex) return 0;
    auto bits = static_cast<std::uint32_t>(r.value);
    if (r.negative) bits = 0u - bits;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits & 0xFFFFu));
}

// Puts the cursor on row r of the emulated screen, when r is on it.
void MoveToScreenRow(int r) {
    if (r < 1 || r > EmulatedRows) return;
    int row = CursorRow + r - ScreenRow;
    if (row > CursorRowLimit) row = CursorRowLimit;
    CursorRow = static_cast<std::int16_t>(row);
    ScreenRow = static_cast<std::uint8_t>(r);
}

// ParamValue of the whole parameter text: a ';' makes it spell no number.
std::int16_t WholeValue(const Parameters& p) {
    return p.semicolons == 0 ? p.first : 0;
}

void CursorPosition(const Parameters& p) {
    // One or two characters are a row number alone.
    if (p.text.size() == 1 || p.text.size() == 2) {
        MoveToScreenRow(WholeValue(p));
        CursorColumn = 1;
        return;
    }
    // The column part is everything after the first ';': a second ';' in it
    // makes it spell no number.
    MoveToScreenRow(p.first);
    int c = p.semicolons == 1 ? p.last : 0;
    if (c >= 1 && c <= EmulatedColumns) CursorColumn = static_cast<std::int16_t>(c);
}

// Vertical moves stay on the emulated screen; a move that would leave it is
// dropped whole rather than shortened to the edge.
void MoveVertically(int delta) {
    int target = ScreenRow + delta;
    if (target < 1 || target > EmulatedRows) return;
    MoveToScreenRow(target);
}

void MoveHorizontally(int delta) {
    int target = CursorColumn + delta;
    if (target < 1 || target > EmulatedColumns) return;
    CursorColumn = static_cast<std::int16_t>(target);
}

// One select-graphic-rendition code applied to a pen; the code is taken as
// unsigned, so a negative one matches none of the cases.
void ApplyCode(PenState& pen, unsigned value) {
    if (value - 30u < 18u && value - 38u >= 2u) {
        // A colour, what pictures change most; foreground and background
        // come in no order, so the choice between them is made without a
        // branch.
        const bool fore = value < 38;
        const auto index = static_cast<std::uint8_t>(value - (fore ? 30 : 40));
        const auto foreColour = static_cast<std::uint8_t>(
            ColourMap[(index + (pen.Bold ? 8 : 0)) & 15] | (pen.Blink ? 0x80 : 0));
        pen.ForeIndex = fore ? index : pen.ForeIndex;
        pen.ForeColour = fore ? foreColour : pen.ForeColour;
        pen.BackIndex = fore ? pen.BackIndex : index;
        pen.BackColour = fore ? pen.BackColour : ColourMap[index];
    } else if (value == 0) {
        pen = StartPen;
    } else if (value == 1) {
        pen.ForeColour = ColourMap[(pen.ForeIndex & 7) + 8] | (pen.Blink ? 0x80 : 0);
        pen.Bold = 1;
    } else if (value == 5) {
        pen.ForeColour = ColourMap[(pen.ForeIndex & 7) + (pen.Bold ? 8 : 0)] | 0x80;
        pen.Blink = 1;
    }
    pen.Attribute = static_cast<std::uint8_t>(pen.ForeColour + 16 * pen.BackColour);
}

void ClearScreen() {
    ClearRows(RowCount, Pen.Attribute);
    CursorRow = 1;
    CursorColumn = 1;
    ScreenRow = 1;
}

void EraseToRowEnd() {
    if (CursorRow < 1 || CursorRow > MaxRows) return;
    EnsureRow(CursorRow);
    BlankToRowEnd(CursorRow, CursorColumn, Pen.Attribute);
}

int Count(const Parameters& p) {
    return p.text.empty() ? 1 : WholeValue(p);
}

}  // namespace

void PerformSequence(char final, const Parameters& p) {
    switch (final) {
        case 'H':
        case 'f':
            CursorPosition(p);
            break;
        case 'A':
            MoveVertically(-Count(p));
            break;
        case 'B':
            MoveVertically(Count(p));
            break;
        case 'C':
            MoveHorizontally(Count(p));
            break;
        case 'D':
            MoveHorizontally(-Count(p));
            break;
        case 's':
            SavedRow = CursorRow;
            SavedColumn = CursorColumn;
            SavedScreenRow = ScreenRow;
            break;
        case 'u':
            CursorRow = SavedRow;
            CursorColumn = SavedColumn;
            ScreenRow = static_cast<std::uint8_t>(SavedScreenRow);
            break;
        case 'J':
            if (p.text == "2") ClearScreen();
            break;
        case 'K':
            EraseToRowEnd();
            break;
        default:  // 'h' and 0x0E are recognised and ignored
            break;
    }
}

FullReading ReadSequence(const std::uint8_t* bytes, std::size_t start, std::size_t size,
                         std::uint8_t pen) {
    std::size_t q = start;
    std::int16_t first = 0;
    int semicolons = 0;
    FieldReader field;
    for (; q < size; ++q) {
        const std::uint8_t byteKind = ByteClasses[bytes[q]];
        if (byteKind == Final) break;
        if (byteKind == FieldEnd) {
            const std::int16_t code = FieldValue(field);
            pen = ApplyPacked(pen, static_cast<std::uint16_t>(code));
            first = semicolons == 0 ? code : first;
            ++semicolons;
            field = FieldReader{};
        } else {
            Feed(field, bytes[q]);
        }
    }
    if (q >= size) return {size, pen, {}};
    const std::int16_t last = FieldValue(field);
    const std::string_view text(reinterpret_cast<const char*>(bytes) + start, q - start);
    return {q,
            ApplyPacked(pen, static_cast<std::uint16_t>(last)),
            {text, semicolons, semicolons == 0 ? last : first, last}};
}

void ApplySgr(std::int16_t code) {
    ApplyCode(Pen, static_cast<std::uint16_t>(code));
}

std::int16_t ParamValue(std::string_view text) {
    FieldReader field;
    for (char ch : text) Feed(field, static_cast<std::uint8_t>(ch));
    return FieldValue(field);
}
