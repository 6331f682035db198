// The ANSI interpreter.
//
// The cursor lives on an emulated 25-row screen that slides down the store as
// lines end. A file may hold far more lines than the store has rows, so the
// cursor row is allowed to run past the store (what lands there is dropped)
// but stops at CursorRowLimit instead of wrapping its 16 bits round into the
// store again. The stop only ever happens at screen row 25, which keeps the
// top of the emulated screen from moving back up.
#include "ansi/interpreter.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ansi/rowstore.h"
#include "ansi/state.h"

const std::uint8_t ColourMap[16] = {0x00, 0x04, 0x02, 0x06, 0x01, 0x05, 0x03, 0x07,
                                    0x08, 0x0C, 0x0A, 0x0E, 0x09, 0x0D, 0x0B, 0x0F};

namespace {

constexpr char Escape = 0x1B;
constexpr int ScreenRows = 25;
constexpr int ScreenColumns = 80;
constexpr int CursorRowLimit = INT16_MAX;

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

// The cursor and RowCount as a line works on them: held in locals while the
// line runs and written back before anything else looks at them (the other
// sequences and the line's end), so that drawing one run after another
// does not go through memory.
struct LocalCursor {
    int row;
    int column;
    int screenRow;
    int rowCount;

    static LocalCursor Load() { return {CursorRow, CursorColumn, ScreenRow, RowCount}; }
    void Store() const {
        CursorRow = static_cast<std::int16_t>(row);
        CursorColumn = static_cast<std::int16_t>(column);
        ScreenRow = static_cast<std::uint8_t>(screenRow);
        RowCount = static_cast<std::int16_t>(rowCount);
    }
    // Column 1 of the next row, sliding the emulated screen once the cursor
    // is on its bottom row.
    void NextRow() {
        column = 1;
        if (screenRow < ScreenRows) ++screenRow;
        if (row < CursorRowLimit) ++row;
    }
    // RowCount follows the cursor row, up to the store's last row.
    void RaiseRowCount() { RaiseRowCountTo(row); }
    void RaiseRowCountTo(int drawn) {
        const int reached = drawn < MaxRows ? drawn : MaxRows;
        if (rowCount < reached) rowCount = reached;
    }
};

// The store row under the cursor, looked up again only when the cursor has
// moved to another row; a screen clear forgets it, since the rows it covers
// owe their spaces before anything is drawn on them.
struct RowCache {
    int row = 0;
    std::uint8_t* cells = nullptr;
    std::uint8_t* For(int n) {
        if (n != row) {
            row = n;
            cells = n >= 1 && n <= MaxRows ? RowForWriting(n) : nullptr;
        }
        return cells;
    }
    void Forget() { row = 0; }
};

#if defined(__SSE2__)
// WindowPrefixes[n]: the 32 bytes of a window of 16 cells, 0xFF in the
// bytes of its first n cells.
alignas(16) constexpr auto WindowPrefixes = [] {
    std::array<std::array<std::uint8_t, 32>, 17> prefixes{};
    for (std::size_t n = 0; n <= 16; ++n)
        for (std::size_t b = 0; b < 2 * n; ++b) prefixes[n][b] = 0xFF;
    return prefixes;
}();
#endif

// Draws the run of ordinary characters that starts at bytes[p], up to the
// next ESC or the end of the line, a row's worth at a time; returns where the
// run ends. Characters beyond the store are dropped, but they still count
// towards RowCount (capped at the store's last row) and move the cursor, so
// the store holds exactly the top of the picture the file describes.
// RowCount follows CursorRow after each character; within a row's worth only
// the last character can change it, so it is raised once.
std::size_t DrawRun(const std::uint8_t* bytes, std::size_t p, std::size_t size, std::uint8_t attr,
                    RowCache& rows, LocalCursor& cursor) {
    do {
        const int column = cursor.column;
        std::uint8_t* cells = rows.For(cursor.row);
        std::size_t q = p;
        const std::size_t room = static_cast<std::size_t>(ScreenColumns + 1 - column);
        const std::size_t limit = size - p < room ? size : p + room;
        if (cells != nullptr) {
            std::uint8_t* cell = cells + 2 * (column - 1);
            while (q < limit && bytes[q] != Escape) {
                cell[0] = bytes[q];
                cell[1] = attr;
                cell += 2;
                ++q;
            }
        } else {
            while (q < limit && bytes[q] != Escape) ++q;
        }
        cursor.column = column + static_cast<int>(q - p);
        p = q;
        if (cursor.column > ScreenColumns) cursor.NextRow();
        cursor.RaiseRowCount();
    } while (p < size && bytes[p] != Escape);
    return p;
}

// Puts the cursor on row r of the emulated screen, when r is on it.
void MoveToScreenRow(int r) {
    if (r < 1 || r > ScreenRows) return;
    int row = CursorRow + r - ScreenRow;
    if (row > CursorRowLimit) row = CursorRowLimit;
    CursorRow = static_cast<std::int16_t>(row);
    ScreenRow = static_cast<std::uint8_t>(r);
}

// What the actions other than colour changes look at: the parameter text,
// its number of ';', and the values of its first field and of its last.
struct Parameters {
    std::string_view text;
    int semicolons;
    std::int16_t first;
    std::int16_t last;
};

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
    if (c >= 1 && c <= ScreenColumns) CursorColumn = static_cast<std::int16_t>(c);
}

// Vertical moves stay on the emulated screen; a move that would leave it is
// dropped whole rather than shortened to the edge.
void MoveVertically(int delta) {
    int target = ScreenRow + delta;
    if (target < 1 || target > ScreenRows) return;
    MoveToScreenRow(target);
}

void MoveHorizontally(int delta) {
    int target = CursorColumn + delta;
    if (target < 1 || target > ScreenColumns) return;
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

// The pen packed into one byte: ForeIndex in bits 0-2, BackIndex in bits
// 3-5, Bold in bit 6, Blink in bit 7. Every other field of the pen follows
// from these four, so a colour code is two bit operations on the byte, taken
// from a table, and the attribute is a lookup.
constexpr std::uint8_t PackPen(const PenState& pen) {
    return static_cast<std::uint8_t>((pen.ForeIndex & 7) | (pen.BackIndex & 7) << 3 |
                                     (pen.Bold & 1) << 6 | (pen.Blink & 1) << 7);
}

constexpr PenState UnpackPen(std::uint8_t packed) {
    PenState pen{};
    pen.ForeIndex = packed & 7;
    pen.BackIndex = (packed >> 3) & 7;
    pen.Bold = (packed >> 6) & 1;
    pen.Blink = (packed >> 7) & 1;
    constexpr std::uint8_t colours[16] = {0x00, 0x04, 0x02, 0x06, 0x01, 0x05, 0x03, 0x07,
                                          0x08, 0x0C, 0x0A, 0x0E, 0x09, 0x0D, 0x0B, 0x0F};
    pen.ForeColour =
        static_cast<std::uint8_t>(colours[pen.ForeIndex + 8 * pen.Bold] | (pen.Blink ? 0x80 : 0));
    pen.BackColour = colours[pen.BackIndex];
    pen.Attribute = static_cast<std::uint8_t>(pen.ForeColour + 16 * pen.BackColour);
    return pen;
}

constexpr std::array<PenState, 256> PackedPens = [] {
    std::array<PenState, 256> pens{};
    for (std::size_t packed = 0; packed < 256; ++packed)
        pens[packed] = UnpackPen(static_cast<std::uint8_t>(packed));
    return pens;
}();

constexpr std::array<std::uint8_t, 256> PackedAttributes = [] {
    std::array<std::uint8_t, 256> attributes{};
    for (std::size_t packed = 0; packed < 256; ++packed)
        attributes[packed] = PackedPens[packed].Attribute;
    return attributes;
}();

// What each code below 48 does to the packed pen: the bits it keeps, then
// the bits it sets. Every code from 48 up (and so every negative one) keeps
// the pen as it is.
struct CodeEffect {
    std::uint8_t keep;
    std::uint8_t set;
};
constexpr int CodesWithEffects = 48;

// One more entry, for every code from 48 up.
constexpr std::array<CodeEffect, CodesWithEffects + 1> CodeEffects = [] {
    std::array<CodeEffect, CodesWithEffects + 1> effects{};
    for (CodeEffect& effect : effects) effect = {0xFF, 0};
    effects[0] = {0, PackPen(StartPen)};
    effects[1] = {0xFF, 0x40};
    effects[5] = {0xFF, 0x80};
    for (std::size_t i = 0; i < 8; ++i) {
        effects[30 + i] = {static_cast<std::uint8_t>(~7u), static_cast<std::uint8_t>(i)};
        effects[40 + i] = {static_cast<std::uint8_t>(~0x38u), static_cast<std::uint8_t>(i << 3)};
    }
    return effects;
}();

inline std::uint8_t ApplyPacked(std::uint8_t packed, unsigned code) {
    const CodeEffect effect = CodeEffects[code < CodesWithEffects ? code : CodesWithEffects];
    return static_cast<std::uint8_t>((packed & effect.keep) | effect.set);
}

// Clears and erasures blank in the pen's attribute, so the pen is put back
// before them.
inline void SyncPen(std::uint8_t packed, bool& changed) {
    Pen = PackedPens[packed];
    changed = false;
}

// The sequences the table of known ones holds: 8 bytes after the introducer
// at most, the final included, so that their bytes are one word.
constexpr int MaxKnownSequenceBytes = 8;
constexpr int KnownSequenceSlotBits = std::countr_zero(static_cast<unsigned>(KnownSequenceSlots));
static_assert(KnownSequenceSlots == 1 << KnownSequenceSlotBits);

// KeyMasks[n]: the low n bytes of a word.
constexpr std::array<std::uint64_t, MaxKnownSequenceBytes + 1> KeyMasks = [] {
    std::array<std::uint64_t, MaxKnownSequenceBytes + 1> masks{};
    for (std::size_t n = 1; n <= MaxKnownSequenceBytes; ++n) masks[n] = ~0ull >> (64 - 8 * n);
    return masks;
}();

// The first `length` bytes from s (1..8) as one word, the first byte lowest.
inline std::uint64_t SequenceKey(const std::uint8_t* s, int length) {
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, s, sizeof word);
        return word & KeyMasks[static_cast<std::size_t>(length)];
    } else {
        for (int i = 0; i < length; ++i) word |= std::uint64_t{s[i]} << (8 * i);
        return word;
    }
}

// Works out what the sequence s[0..length-1] does (plain parameters, the
// final last) by the full rules and puts it in `slot`; null, and the slot
// left alone, when the final is one the table does not hold (the moves that
// need the cursor's store, clears, erasures, and bytes that end nothing).
[[gnu::noinline]] const KnownSequence* LearnSequence(const std::uint8_t* s, int length,
                                                     std::uint64_t key, KnownSequence& slot) {
    const std::uint8_t final = s[length - 1];
    const std::string_view text(reinterpret_cast<const char*>(s),
                                static_cast<std::size_t>(length - 1));
    KnownSequence known{key, 0xFF, 0, 0};
    switch (final) {
        case 'm': {
            // One code after another on the packed pen is again some bits
            // kept and some set: (pen & k1 | s1) & k2 | s2 keeps k1 & k2 and
            // sets s1 & k2 | s2. Empty fields count, as code 0.
            std::size_t from = 0;
            for (;;) {
                const std::size_t semicolon = text.find(';', from);
                const auto code = static_cast<std::uint16_t>(ParamValue(
                    text.substr(from, semicolon == std::string_view::npos ? std::string_view::npos
                                                                          : semicolon - from)));
                const CodeEffect effect =
                    CodeEffects[code < CodesWithEffects ? code : CodesWithEffects];
                known.keep = static_cast<std::uint8_t>(known.keep & effect.keep);
                known.set = static_cast<std::uint8_t>((known.set & effect.keep) | effect.set);
                if (semicolon == std::string_view::npos) break;
                from = semicolon + 1;
            }
            break;
        }
        case 'A':
        case 'B':
        case 'C':
        case 'D':
            // No parameters count 1; a ';' makes the text spell no number.
            known.count = text.empty() ? std::int16_t{1} : ParamValue(text);
            break;
        case 's':
        case 'u':
            break;
        default:
            return nullptr;
    }
    slot = known;
    return &slot;
}

// The slot a key looks in first, from the top bits of the key times an odd
// constant; the other slot of its pair is the second place it may be, so two
// forms that share a slot both stay.
inline int SequenceSlot(std::uint64_t key) {
    return static_cast<int>((key * 0x9E3779B97F4A7C15ull) >> (64 - KnownSequenceSlotBits));
}

// Where a key that is not in the slot it looks in first may be: the other
// slot of the pair, or nowhere yet, when it is learnt into the pair (an
// empty slot of it, or else the second one).
[[gnu::noinline]] const KnownSequence* FindOrLearnSequence(const std::uint8_t* s, int length,
                                                           std::uint64_t key, int slot) {
    // Key 0 marks an empty slot; only a NUL right after the introducer
    // gives it, and a NUL ends no sequence, so it goes the long way.
    if (key == 0) return nullptr;
    KnownSequence& other = KnownSequences[slot ^ 1];
    if (other.key == key) return &other;
    KnownSequence& first = KnownSequences[slot];
    return LearnSequence(s, length, key, first.key == 0 ? first : other);
}

// The slot that holds the sequence whose bytes start at s, or null when no
// slot does and the table cannot hold it either (see LearnSequence).
inline const KnownSequence* FindKnownSequence(const std::uint8_t* s, int length) {
    const std::uint64_t key = SequenceKey(s, length);
    const int slot = SequenceSlot(key);
    if (KnownSequences[slot].key == key && key != 0) return &KnownSequences[slot];
    return FindOrLearnSequence(s, length, key, slot);
}

// Lines up to this long are read from a copy followed by ESC bytes, so that
// 16 bytes can be read from any place in the line (runs are drawn and bits
// found 16 bytes at a time) and sequences are read without a bounds check:
// the padding's ESC ends every run and every parameter text at the line's end.
constexpr std::size_t PaddedLineBytes = 256;
constexpr std::size_t LinePadding = 16;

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
[[gnu::noinline]] FullReading ReadSequence(const std::uint8_t* bytes, std::size_t start,
                                           std::size_t size, std::uint8_t pen) {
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

// Renders a line too long for the copy, bytes[0..size-1], then performs the
// line end: every sequence by the full rules.
void RenderLongLine(const std::uint8_t* bytes, std::size_t size) {
    // The pen is worked on packed and put back once, at the line's end, if
    // a colour sequence changed it; until then characters take the pen's own
    // attribute.
    std::uint8_t pen = PackPen(Pen);
    std::uint8_t attr = Pen.Attribute;
    bool penChanged = false;
    RowCache rows;
    LocalCursor cursor = LocalCursor::Load();
    std::size_t p = 0;
    while (p < size) {
        if (bytes[p] != Escape) {
            p = DrawRun(bytes, p, size, attr, rows, cursor);
            continue;
        }
        // The introducer is skipped unseen; the sequence starts after it.
        const std::size_t start = p + 2;
        if (start >= size) break;  // cut by the end of the line: no effect
        const FullReading reading = ReadSequence(bytes, start, size, pen);
        if (reading.final >= size) break;  // cut by the end of the line: no effect
        const char final = static_cast<char>(bytes[reading.final]);
        if (final == 'm') {
            pen = reading.pen;
            attr = PackedAttributes[pen];
            penChanged = true;
        } else {
            if (penChanged && (final == 'J' || final == 'K')) SyncPen(pen, penChanged);
            cursor.Store();
            PerformSequence(final, reading.params);
            cursor = LocalCursor::Load();
            if (final == 'J') rows.Forget();
        }
        p = reading.final + 1;
    }
    if (penChanged) Pen = PackedPens[pen];
    cursor.NextRow();
    cursor.Store();
}

// A line's bits, a bit a byte, 64 bytes a word: where its ESC bytes are, and
// where its bytes are neither a digit nor ';'. Found for the whole line at
// once, so that where a run or a sequence's parameters end is a look at a
// word rather than a search that the next step would have to wait for.
// Room for the words of the longest line and its padding, and a word of 0
// after them.
constexpr std::size_t LineBitWords = (PaddedLineBytes + LinePadding) / 64 + 2;
struct LineBits {
    std::uint64_t escapes[LineBitWords];
    std::uint64_t nonPlain[LineBitWords];
};

// Copies the line (size up to PaddedLineBytes) into `copy` with the ESC
// padding after it, and fills the bits of the copy's bytes up to and
// including the padding's first ESC, and 0 in the word after that one. With
// SSE2 the bits come from the line's own 16-byte pieces as they are copied,
// the last piece read as the 16 bytes that end the line, so nothing is read
// back from the copy while its stores are on their way; each word is stored
// whole, so that reading it back waits for no merging of narrower stores.
inline void CopyLine(const std::uint8_t* line, std::size_t size, std::uint8_t* copy,
                     LineBits& bits) {
    const std::size_t last = size / 64;
    bits.escapes[last + 1] = 0;
    bits.nonPlain[last + 1] = 0;
#if defined(__SSE2__)
    const __m128i escape = _mm_set1_epi8(Escape);
    const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
    const __m128i semicolon = _mm_set1_epi8(';');
    const auto escapesOf = [&](__m128i v) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, escape)));
    };
    const auto nonPlainOf = [&](__m128i v) {
        const __m128i digit = _mm_sub_epi8(v, zero);
        const __m128i plain = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(digit, nine), digit),
                                           _mm_cmpeq_epi8(v, semicolon));
        return static_cast<unsigned>(~_mm_movemask_epi8(plain)) & 0xFFFFu;
    };
    const std::size_t whole = size / 16;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + size), escape);
    if (size < 16) {
        if (size > 0) std::memcpy(copy, line, size);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(copy));
        bits.escapes[0] = escapesOf(v);
        bits.nonPlain[0] = nonPlainOf(v);
        return;
    }
    std::uint64_t escapes = 0, nonPlain = 0;
    for (std::size_t chunk = 0; chunk < whole; ++chunk) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 16 * chunk));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + 16 * chunk), v);
        const unsigned shift = 16 * (chunk % 4);
        escapes |= std::uint64_t{escapesOf(v)} << shift;
        nonPlain |= std::uint64_t{nonPlainOf(v)} << shift;
        if (chunk % 4 == 3) {
            bits.escapes[chunk / 4] = escapes;
            bits.nonPlain[chunk / 4] = nonPlain;
            escapes = nonPlain = 0;
        }
    }
    // The last chunk: its first `ending` bytes are the line's last ones, as
    // the tail's top lanes hold them, the rest the padding's ESC.
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + size - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + size - 16), tail);
    const unsigned ending = static_cast<unsigned>(size % 16);
    const unsigned kept = (1u << ending) - 1;
    const unsigned padding = 0xFFFFu & ~kept;
    const unsigned shift = 16 * (whole % 4);
    escapes |= std::uint64_t{((escapesOf(tail) >> (16 - ending)) & kept) | padding} << shift;
    nonPlain |= std::uint64_t{((nonPlainOf(tail) >> (16 - ending)) & kept) | padding} << shift;
    bits.escapes[last] = escapes;
    bits.nonPlain[last] = nonPlain;
#else
    if (size > 0) std::memcpy(copy, line, size);
    std::memset(copy + size, Escape, LinePadding);
    for (std::size_t word = 0; word <= last; ++word) {
        std::uint64_t escapes = 0, nonPlain = 0;
        for (unsigned i = 0; i < 64 && 64 * word + i < size + LinePadding; ++i) {
            const std::uint8_t ch = copy[64 * word + i];
            escapes |= std::uint64_t{ch == Escape} << i;
            nonPlain |= std::uint64_t{!(static_cast<unsigned>(ch - '0') < 10u || ch == ';')} << i;
        }
        bits.escapes[word] = escapes;
        bits.nonPlain[word] = nonPlain;
    }
#endif
}

// The words' first two, which lines of up to 128 bytes need alone: held
// apart, they are looked at without a read from memory.
struct NearWords {
    std::uint64_t first;
    std::uint64_t second;
};

// The first position at or after q whose bit is set; there is one, the
// padding's first ESC, at the line's end at the latest.
inline std::size_t NextMarked(const std::uint64_t* words, NearWords near, std::size_t q) {
    if (q < 64) {
        const std::uint64_t bits = near.first >> q;
        if (bits != 0) return q + static_cast<std::size_t>(std::countr_zero(bits));
        if (near.second != 0) return 64 + static_cast<std::size_t>(std::countr_zero(near.second));
    } else if (q < 128) {
        const std::uint64_t bits = near.second >> (q - 64);
        if (bits != 0) return q + static_cast<std::size_t>(std::countr_zero(bits));
    }
    std::size_t word = q / 64;
    const std::uint64_t bits = words[word] >> (q % 64);
    if (bits != 0) return q + static_cast<std::size_t>(std::countr_zero(bits));
    for (;;) {
        const std::uint64_t next = words[++word];
        if (next != 0) return 64 * word + static_cast<std::size_t>(std::countr_zero(next));
    }
}

// Renders a line of the copy, then performs the line end: the cursor, the
// row it draws on and the pen in locals, the ends of runs and parameters
// from the line's bits, and with SSE2 every run drawn in blends of up to 16
// cells that start at its first cell (the row store leaves room for the 16
// cells after a row's last).
void RenderPaddedLine(const std::uint8_t* bytes, std::size_t size, const LineBits& bits) {
    const NearWords nearEscapes{bits.escapes[0], bits.escapes[1]};
    const NearWords nearNonPlain{bits.nonPlain[0], bits.nonPlain[1]};
    // The pen is worked on packed and put back at the line's end (and before
    // the actions that look at it); the pen always holds to its invariants,
    // so putting back one that no colour sequence changed changes nothing.
    std::uint8_t pen = PackPen(Pen);
    std::uint8_t attr = Pen.Attribute;
    LocalCursor cursor = LocalCursor::Load();
    // The row `cells` belongs to (0: none yet). Something has been drawn on
    // it, so RowCount counts it; that is settled when the cursor draws on
    // another row and before anything looks at RowCount, not after every run.
    int cellsRow = 0;
    std::uint8_t* cells = nullptr;
    std::size_t p = 0;
    for (;;) {
        if (bytes[p] != Escape) {
            // A run of characters, up to the next ESC (the padding's first
            // one at the line's end).
            const std::size_t end = NextMarked(bits.escapes, nearEscapes, p);
            if (cursor.row != cellsRow) {
                cursor.RaiseRowCountTo(cellsRow);
                cellsRow = cursor.row;
                cells = RowForWriting(cellsRow);
            }
#if defined(__SSE2__)
            const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
#endif
            int cell = cursor.column - 1;
            const std::size_t length = end - p;
            if (length <= 8 && static_cast<int>(length) < ScreenColumns - cell) {
                // A short run that ends before the row does, busy art's: one
                // blend of 8 cells, and the next position is where the run
                // ends, not a sum that waits on the room left in the row.
#if defined(__SSE2__)
                if (cells != nullptr) {
                    const __m128i text =
                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + p));
                    const __m128i low = _mm_load_si128(
                        reinterpret_cast<const __m128i*>(WindowPrefixes[length].data()));
                    auto* out = reinterpret_cast<__m128i*>(cells + 2 * cell);
                    _mm_storeu_si128(
                        out, _mm_or_si128(_mm_and_si128(low, _mm_unpacklo_epi8(text, attrs)),
                                          _mm_andnot_si128(low, _mm_loadu_si128(out))));
                }
#else
                if (cells != nullptr) {
                    std::uint8_t* out = cells + 2 * cell;
                    for (std::size_t k = 0; k < length; ++k) {
                        out[2 * k] = bytes[p + k];
                        out[2 * k + 1] = attr;
                    }
                }
#endif
                cursor.column = cell + 1 + static_cast<int>(length);
                p = end;
            } else {
                for (;;) {
                    const std::size_t left = end - p;
                    const int room = ScreenColumns - cell;
                    int taken = left < 16 ? static_cast<int>(left) : 16;
                    taken = taken < room ? taken : room;
#if defined(__SSE2__)
                    if (cells != nullptr) {
                        // The run's cells of the 16 from `cell` on take the
                        // characters, the others keep what they hold.
                        const __m128i text =
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + p));
                        const auto* mask = reinterpret_cast<const __m128i*>(
                            WindowPrefixes[static_cast<std::size_t>(taken)].data());
                        const __m128i low = _mm_load_si128(mask);
                        auto* out = reinterpret_cast<__m128i*>(cells + 2 * cell);
                        _mm_storeu_si128(
                            out, _mm_or_si128(_mm_and_si128(low, _mm_unpacklo_epi8(text, attrs)),
                                              _mm_andnot_si128(low, _mm_loadu_si128(out))));
                        // Runs of up to 8 cells, busy art's, leave the second 8 alone.
                        if (taken > 8) {
                            const __m128i high = _mm_load_si128(mask + 1);
                            _mm_storeu_si128(
                                out + 1,
                                _mm_or_si128(_mm_and_si128(high, _mm_unpackhi_epi8(text, attrs)),
                                             _mm_andnot_si128(high, _mm_loadu_si128(out + 1))));
                        }
                    }
#else
                    if (cells != nullptr) {
                        std::uint8_t* out = cells + 2 * cell;
                        for (int k = 0; k < taken; ++k) {
                            out[2 * k] = bytes[p + static_cast<std::size_t>(k)];
                            out[2 * k + 1] = attr;
                        }
                    }
#endif
                    p += static_cast<std::size_t>(taken);
                    cell += taken;
                    if (cell == ScreenColumns) {
                        // The wrap: RowCount counts the row below the 80th
                        // character at once.
                        cursor.NextRow();
                        cursor.RaiseRowCount();
                        cell = 0;
                        if (p == end) break;
                        cellsRow = cursor.row;
                        cells = RowForWriting(cellsRow);
                        continue;
                    }
                    if (p == end) {
                        cursor.column = cell + 1;
                        break;
                    }
                }
            }
        }
        // The introducer is skipped unseen; the sequence starts after it.
        // This also ends the line once the run has reached its end.
        const std::size_t start = p + 2;
        if (start >= size) break;  // cut by the end of the line: no effect
        // The forms art uses over and over: plain parameters (digits and
        // ';') and a final, 8 bytes at most, looked up by their bytes. The
        // padding's ESC ends the parameters at the line's end, and is no
        // final, so a sequence cut there goes to the full rules.
        const std::size_t finalAt = NextMarked(bits.nonPlain, nearNonPlain, start);
        const int length = static_cast<int>(finalAt - start) + 1;
        const KnownSequence* known =
            length <= MaxKnownSequenceBytes ? FindKnownSequence(bytes + start, length) : nullptr;
        if (known != nullptr) {
            p = finalAt + 1;
            const std::uint8_t final = bytes[finalAt];
            if (final == 'm') {
                pen = static_cast<std::uint8_t>((pen & known->keep) | known->set);
                attr = PackedAttributes[pen];
            } else if (final <= 'B') {
                // Up and down stay on the emulated screen; a move that
                // would leave it is dropped whole.
                const int target = cursor.screenRow + (final == 'A' ? -known->count : known->count);
                if (target >= 1 && target <= ScreenRows) {
                    const int row = cursor.row + target - cursor.screenRow;
                    cursor.row = row < CursorRowLimit ? row : CursorRowLimit;
                    cursor.screenRow = target;
                }
            } else if (final <= 'D') {
                const int target = cursor.column + (final == 'C' ? known->count : -known->count);
                if (target >= 1 && target <= ScreenColumns) cursor.column = target;
            } else if (final == 's') {
                SavedRow = static_cast<std::int16_t>(cursor.row);
                SavedColumn = static_cast<std::int16_t>(cursor.column);
                SavedScreenRow = static_cast<std::uint16_t>(cursor.screenRow);
            } else {
                cursor.row = SavedRow;
                cursor.column = SavedColumn;
                cursor.screenRow = static_cast<std::uint8_t>(SavedScreenRow);
            }
            continue;
        }
        const FullReading reading = ReadSequence(bytes, start, size, pen);
        if (reading.final >= size) break;  // cut by the end of the line: no effect
        const char final = static_cast<char>(bytes[reading.final]);
        if (final == 'm') {
            pen = reading.pen;
            attr = PackedAttributes[pen];
        } else {
            // Clears and erasures blank in the pen's attribute.
            Pen = PackedPens[pen];
            cursor.RaiseRowCountTo(cellsRow);
            cursor.Store();
            PerformSequence(final, reading.params);
            cursor = LocalCursor::Load();
            // A clear leaves the rows it covers owing their spaces.
            if (final == 'J') cellsRow = 0;
        }
        p = reading.final + 1;
    }
    Pen = PackedPens[pen];
    cursor.RaiseRowCountTo(cellsRow);
    cursor.NextRow();
    cursor.Store();
}

}  // namespace

void InterpretAnsiLine(std::string_view line) {
    const std::size_t size = line.size();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    if (size > PaddedLineBytes) {
        RenderLongLine(bytes, size);
        return;
    }
    std::uint8_t copy[PaddedLineBytes + LinePadding];
    LineBits bits;
    CopyLine(bytes, size, copy, bits);
    RenderPaddedLine(copy, size, bits);
}

void ApplySgr(std::int16_t code) {
    ApplyCode(Pen, static_cast<std::uint16_t>(code));
}

std::int16_t ParamValue(std::string_view text) {
    FieldReader field;
    for (char ch : text) Feed(field, static_cast<std::uint8_t>(ch));
    return FieldValue(field);
}
