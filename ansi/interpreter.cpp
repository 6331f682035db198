// The ANSI interpreter.
//
// The cursor lives on an emulated 25-row screen that slides down the store as
// lines end. A file may hold far more lines than the store has rows, so the
// cursor row is allowed to run past the store (what lands there is dropped)
// but stops at CursorRowLimit instead of wrapping its 16 bits round into the
// store again. The stop only ever happens at screen row 25, which keeps the
// top of the emulated screen from moving back up.
#include "ansi/interpreter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// GCC on x86-64 also builds the line's entry for the processors with AVX2
// and BMI2 (x86-64-v3), which the dynamic loader picks where the program
// runs on one: the line's bits 32 bytes at a time, three-operand vector
// code and shifts that need no count register. The sanitizer build keeps to
// the other entry, so that between the two builds both are tested.
#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(TV_NARROW_LINES_ONLY)
#define TV_WIDE_LINES 1
#include <immintrin.h>
#endif

#include "ansi/interpreter_internal.h"
#include "ansi/rowstore.h"
#include "ansi/state.h"

namespace {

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
        if (screenRow < EmulatedRows) ++screenRow;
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
        const std::size_t room = static_cast<std::size_t>(EmulatedColumns + 1 - column);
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
        if (cursor.column > EmulatedColumns) cursor.NextRow();
        cursor.RaiseRowCount();
    } while (p < size && bytes[p] != Escape);
    return p;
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

// KeyMasks[n]: the low n + 1 bytes of a word, indexed by where the final
// is, which is how the line's bits give it.
constexpr std::array<std::uint64_t, MaxKnownSequenceBytes> KeyMasks = [] {
    std::array<std::uint64_t, MaxKnownSequenceBytes> masks{};
    for (std::size_t n = 0; n < MaxKnownSequenceBytes; ++n) masks[n] = ~0ull >> (56 - 8 * n);
    return masks;
}();

// The bytes from s up to and including s[last] (last 0..7) as one word, the
// first byte lowest.
inline std::uint64_t SequenceKey(const std::uint8_t* s, std::size_t last) {
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, s, sizeof word);
        return word & KeyMasks[last];
    } else {
        for (std::size_t i = 0; i <= last; ++i) word |= std::uint64_t{s[i]} << (8 * i);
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
            // Up and back are held as negative counts, so that a move adds
            // its count whichever way it goes. -32768 stays itself, which
            // takes the cursor off the screen either way, as it should.
            if (final == 'A' || final == 'D') known.count = static_cast<std::int16_t>(-known.count);
            // Along the row the count is in the row's bytes, two a cell. A
            // move of 80 or more leaves the row from anywhere, as one of 80.
            if (final == 'C' || final == 'D')
                known.count = static_cast<std::int16_t>(
                    2 * std::clamp<int>(known.count, -EmulatedColumns, EmulatedColumns));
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
    KnownSequence& other = KnownSequences[slot ^ 1];
    if (other.key == key) return &other;
    KnownSequence& first = KnownSequences[slot];
    return LearnSequence(s, length, key, first.key == EmptySequenceKey ? first : other);
}

// The slot that holds the sequence whose bytes start at s, or null when no
// slot does and the table cannot hold it either (see LearnSequence).
inline const KnownSequence* FindKnownSequence(const std::uint8_t* s, std::size_t last) {
    const std::uint64_t key = SequenceKey(s, last);
    const int slot = SequenceSlot(key);
    if (KnownSequences[slot].key == key) [[likely]]
        return &KnownSequences[slot];
    return FindOrLearnSequence(s, static_cast<int>(last) + 1, key, slot);
}

// Lines up to this long are read from a copy followed by ESC bytes, so that
// 16 bytes can be read from any place in the line (runs are drawn and bits
// found 16 bytes at a time) and sequences are read without a bounds check:
// the padding's ESC ends every run and every parameter text at the line's end.
constexpr std::size_t PaddedLineBytes = 256;
constexpr std::size_t LinePadding = 16;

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
            attr = pen;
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
// where its bytes are neither a digit, ':' nor ';'. Found for the whole line at
// once, so that where a run or a sequence's parameters end is a look at a
// word rather than a search that the next step would have to wait for.
// Room for the words of the longest line and its padding, and one more, in
// which the last piece of a line that ends near a word's end may leave its
// bits; no search looks past the word that holds the line's end.
constexpr std::size_t LineBitWords = (PaddedLineBytes + LinePadding) / 64 + 2;
struct LineBits {
    std::uint64_t escapes[LineBitWords];
    std::uint64_t nonPlain[LineBitWords];
};

#if defined(__SSE2__)
// The smallest unit of memory protection on the processors with SSE2.
constexpr std::uintptr_t PageBytes = 4096;

// Sixteen bytes from p on, some of which may lie past the end of the object
// p points into (see CopyLine): outside the address checker's view, since
// the bytes past the end are read but never used.
__attribute__((no_sanitize_address)) inline __m128i ReadPiece(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Where the line's pieces of pieceBytes (16 or 32) are read from. Every
// piece that holds some of the line is read whole, so the last one reads on
// past the line's end; what follows the line in memory is never looked at,
// since EndLine sets its bits as the padding's and stores the padding over
// it in the copy. Memory is protected a page at a time, so that read is
// safe while it stays on the page of the line's last byte; near a page's
// end the pieces come from the copy, the line and a padding put there first.
inline const std::uint8_t* PiecesSource(const std::uint8_t* line, std::size_t size,
                                        std::uint8_t* copy, std::size_t pieceBytes) {
    if (((reinterpret_cast<std::uintptr_t>(line) + size - 1) & (PageBytes - 1)) <=
        PageBytes - pieceBytes) [[likely]]
        return line;
    if (size > 0) std::memcpy(copy, line, size);
    std::memset(copy + size, Escape, pieceBytes);
    return copy;
}

// From the line's end on, every byte counts as the padding's ESC; the copy
// gets the padding after the line.
inline void EndLine(std::size_t size, std::uint8_t* copy, LineBits& bits) {
    const std::uint64_t beyond = ~0ull << (size % 64);
    bits.escapes[size / 64] |= beyond;
    bits.nonPlain[size / 64] |= beyond;
    std::memset(copy + size, Escape, LinePadding);
}
#endif

// Copies the line (size up to PaddedLineBytes) into `copy` with the ESC
// padding after it, and fills the bits of the copy's bytes up to and
// including the padding's first ESC, every bit from the line's end to the
// end of that word set as the padding's. With SSE2 the bits come from the
// line's own 16-byte pieces as they are copied, so nothing is read back
// from the copy while its stores are on their way; each word is stored
// whole, so that reading it back waits for no merging of narrower stores.
// `copy` has room for PaddedLineBytes and two paddings.
[[gnu::always_inline]] inline void CopyLine(const std::uint8_t* line, std::size_t size,
                                            std::uint8_t* copy, LineBits& bits) {
#if defined(__SSE2__)
    const __m128i escape = _mm_set1_epi8(Escape);
    // '0' to ';' moved to the bottom of the signed bytes, where one compare
    // finds them. ':' counts as plain here: it ends no sequence, and a form
    // that holds it is read by the full rules when it is learnt.
    const __m128i toBottom = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
    const __m128i aboveSemicolon = _mm_set1_epi8(static_cast<char>(0x80 + ';' - '0' + 1));
    const auto escapesOf = [&](__m128i v) {
        return static_cast<std::uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, escape))));
    };
    const auto plainOf = [&](__m128i v) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpgt_epi8(aboveSemicolon, _mm_add_epi8(v, toBottom)))));
    };
    const std::size_t pieces = (size + 15) / 16;
    const std::uint8_t* from = PiecesSource(line, size, copy, 16);
    std::size_t piece = 0;
    for (; piece + 4 <= pieces; piece += 4) {
        const std::uint8_t* in = from + 16 * piece;
        auto* to = reinterpret_cast<__m128i*>(copy + 16 * piece);
        const __m128i v0 = ReadPiece(in), v1 = ReadPiece(in + 16);
        const __m128i v2 = ReadPiece(in + 32), v3 = ReadPiece(in + 48);
        _mm_storeu_si128(to, v0);
        _mm_storeu_si128(to + 1, v1);
        _mm_storeu_si128(to + 2, v2);
        _mm_storeu_si128(to + 3, v3);
        bits.escapes[piece / 4] =
            escapesOf(v0) | escapesOf(v1) << 16 | escapesOf(v2) << 32 | escapesOf(v3) << 48;
        bits.nonPlain[piece / 4] =
            ~(plainOf(v0) | plainOf(v1) << 16 | plainOf(v2) << 32 | plainOf(v3) << 48);
    }
    std::uint64_t escapes = 0, plain = 0;
    unsigned shift = 0;
    for (; piece < pieces; ++piece, shift += 16) {
        const __m128i v = ReadPiece(from + 16 * piece);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + 16 * piece), v);
        escapes |= escapesOf(v) << shift;
        plain |= plainOf(v) << shift;
    }
    bits.escapes[piece / 4] = escapes;
    bits.nonPlain[piece / 4] = ~plain;
    EndLine(size, copy, bits);
#else
    const std::size_t last = size / 64;
    if (size > 0) std::memcpy(copy, line, size);
    std::memset(copy + size, Escape, LinePadding);
    for (std::size_t word = 0; word <= last; ++word) {
        std::uint64_t escapes = 0, nonPlain = 0;
        for (unsigned i = 0; i < 64 && 64 * word + i < size + LinePadding; ++i) {
            const std::uint8_t ch = copy[64 * word + i];
            escapes |= std::uint64_t{ch == Escape} << i;
            nonPlain |= std::uint64_t{!(static_cast<unsigned>(ch - '0') <= unsigned{';' - '0'})}
                        << i;
        }
        bits.escapes[word] = escapes;
        bits.nonPlain[word] = nonPlain;
    }
#endif
}

#if defined(TV_WIDE_LINES)
__attribute__((target("avx2"), no_sanitize_address)) inline __m256i ReadWidePiece(
    const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// What CopyLine compares each byte with, 32 at a time.
struct WideBytes {
    __m256i escape;
    __m256i toBottom;
    __m256i aboveSemicolon;
};

// A 32-byte piece's bits, as CopyLine's for 16 bytes.
__attribute__((target("avx2"), always_inline)) inline std::uint64_t WideEscapes(
    __m256i v, const WideBytes& with) {
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, with.escape)));
}
__attribute__((target("avx2"), always_inline)) inline std::uint64_t WidePlain(
    __m256i v, const WideBytes& with) {
    return static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_cmpgt_epi8(with.aboveSemicolon, _mm256_add_epi8(v, with.toBottom))));
}

// CopyLine with AVX2: the same copy and bits, from 32-byte pieces, the
// last of which reads on past the line's end as CopyLine's does.
__attribute__((target("avx2"), always_inline)) inline void CopyWideLine(const std::uint8_t* line,
                                                                        std::size_t size,
                                                                        std::uint8_t* copy,
                                                                        LineBits& bits) {
    // Made once a line, for every piece.
    const WideBytes with{_mm256_set1_epi8(Escape), _mm256_set1_epi8(static_cast<char>(0x80 - '0')),
                         _mm256_set1_epi8(static_cast<char>(0x80 + ';' - '0' + 1))};
    const std::size_t pieces = (size + 31) / 32;
    const std::uint8_t* from = PiecesSource(line, size, copy, 32);
    std::size_t piece = 0;
    for (; piece + 2 <= pieces; piece += 2) {
        const __m256i v0 = ReadWidePiece(from + 32 * piece);
        const __m256i v1 = ReadWidePiece(from + 32 * piece + 32);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(copy + 32 * piece), v0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(copy + 32 * piece + 32), v1);
        bits.escapes[piece / 2] = WideEscapes(v0, with) | WideEscapes(v1, with) << 32;
        bits.nonPlain[piece / 2] = ~(WidePlain(v0, with) | WidePlain(v1, with) << 32);
    }
    std::uint64_t escapes = 0, plain = 0;
    if (piece < pieces) {
        const __m256i v = ReadWidePiece(from + 32 * piece);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(copy + 32 * piece), v);
        escapes = WideEscapes(v, with);
        plain = WidePlain(v, with);
    }
    bits.escapes[piece / 2] = escapes;
    bits.nonPlain[piece / 2] = ~plain;
    EndLine(size, copy, bits);
}
#endif

// The position of a nonzero word's lowest set bit. GCC widens
// std::countr_zero's int with one more instruction, on the chain from one
// position to the next; `rep bsf` is tzcnt where the processor has it and
// bsf where not, the same for a word that is not 0.
inline std::size_t LowestBit(std::uint64_t bits) {
#if defined(__x86_64__) && defined(__GNUC__)
    std::uint64_t n;
    asm("rep bsfq %1, %0" : "=r"(n) : "rm"(bits) : "cc");
    return n;
#else
    return static_cast<unsigned>(std::countr_zero(bits));
#endif
}
// The first position at or after q whose bit is set; there is one, the
// padding's first ESC, at the line's end at the latest. The words' first
// two, which lines of up to 128 bytes need alone, are read at their own
// places, so that the read does not wait for q.
inline std::size_t NextMarked(const std::uint64_t* words, std::size_t q) {
    if (q < 64) {
        const std::uint64_t bits = words[0] >> q;
        if (bits != 0) return q + LowestBit(bits);
        if (words[1] != 0) return 64 + LowestBit(words[1]);
    } else if (q < 128) {
        const std::uint64_t bits = words[1] >> (q - 64);
        if (bits != 0) return q + LowestBit(bits);
    }
    std::size_t word = q / 64;
    const std::uint64_t bits = words[word] >> (q % 64);
    if (bits != 0) return q + LowestBit(bits);
    for (;;) {
        const std::uint64_t next = words[++word];
        if (next != 0) return 64 * word + LowestBit(next);
    }
}

// Where a run on a row outside the store is drawn, so that drawing needs
// no test for it: what lands here is never read.
// It has the room after its last cell that a block of the store has.
alignas(16) std::uint8_t DiscardedRow[StoreRowBytes + RowSlackBytes];

// Store row n ready for writing, or DiscardedRow outside the store.
inline std::uint8_t* RowToDrawOn(int n) {
    std::uint8_t* cells = RowForWriting(n);
    return cells != nullptr ? cells : DiscardedRow;
}

// Renders a line of the copy, then performs the line end: the cursor, the
// row it draws on and the pen in locals, the ends of runs and parameters
// from the line's bits, and with SSE2 every run drawn in blends of up to 16
// cells that start at its first cell (the row store leaves room for the 16
// cells after a row's last).
[[gnu::always_inline]] inline void RenderPaddedLine(const std::uint8_t* bytes, std::size_t size,
                                                    const LineBits& bits) {
    // The pen is worked on packed, which is the attribute the characters
    // take, and put back at the line's end (and before the actions that
    // look at it); the pen always holds to its invariants, so putting back
    // one that no colour sequence changed changes nothing.
    std::uint8_t pen = PackPen(Pen);
#if defined(__SSE2__)
    // The attribute in every byte, for the blends: made again when the pen
    // changes rather than for every run, since a picture's runs between
    // moves and saved places often share one pen.
    __m128i attrs = _mm_set1_epi8(static_cast<char>(pen));
#endif
    LocalCursor cursor = LocalCursor::Load();
    // The cursor's column as the offset of its cell in the row, which is how
    // drawing and moves along the row use it; cursor.column is brought up
    // to date only where something else looks at it.
    std::ptrdiff_t at = 2 * (cursor.column - 1);
    // The cursor row's cells: null until a run is drawn on the row, and
    // again whenever the cursor leaves it or an action may have changed what
    // the store holds, so that the next run looks the row up. A null is one
    // test where comparing rows would hold one more value in a register.
    std::uint8_t* cells = nullptr;
    std::size_t p = 0;
    for (;;) {
        if (bytes[p] != Escape) {
            // A run of characters, up to the next ESC (the padding's first
            // one at the line's end).
            const std::size_t end = NextMarked(bits.escapes, p);
            if (cells == nullptr) [[unlikely]] {
                // Something is about to be drawn on the row, so RowCount
                // counts it now.
                cursor.RaiseRowCount();
                cells = RowToDrawOn(cursor.row);
            }
            const std::size_t length = end - p;
            if (length <= 8 && at + 2 * static_cast<std::ptrdiff_t>(length) < StoreRowBytes) {
                // A short run that ends before the row does, busy art's: one
                // blend of 8 cells, and the next position is where the run
                // ends, not a sum that waits on the room left in the row.
#if defined(__SSE2__)
                {
                    const __m128i text =
                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + p));
                    const __m128i low = _mm_load_si128(
                        reinterpret_cast<const __m128i*>(WindowPrefixes[length].data()));
                    auto* out = reinterpret_cast<__m128i*>(cells + at);
                    _mm_storeu_si128(
                        out, _mm_or_si128(_mm_and_si128(low, _mm_unpacklo_epi8(text, attrs)),
                                          _mm_andnot_si128(low, _mm_loadu_si128(out))));
                }
#else
                {
                    std::uint8_t* out = cells + at;
                    for (std::size_t k = 0; k < length; ++k) {
                        out[2 * k] = bytes[p + k];
                        out[2 * k + 1] = pen;
                    }
                }
#endif
                at += 2 * static_cast<std::ptrdiff_t>(length);
                p = end;
            } else {
                int cell = static_cast<int>(at >> 1);
                for (;;) {
                    const std::size_t left = end - p;
                    const int room = EmulatedColumns - cell;
                    int taken = left < 16 ? static_cast<int>(left) : 16;
                    taken = taken < room ? taken : room;
#if defined(__SSE2__)
                    {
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
                    {
                        std::uint8_t* out = cells + 2 * cell;
                        for (int k = 0; k < taken; ++k) {
                            out[2 * k] = bytes[p + static_cast<std::size_t>(k)];
                            out[2 * k + 1] = pen;
                        }
                    }
#endif
                    p += static_cast<std::size_t>(taken);
                    cell += taken;
                    if (cell == EmulatedColumns) {
                        // The wrap: RowCount counts the row below the 80th
                        // character at once.
                        cursor.NextRow();
                        cursor.RaiseRowCount();
                        cell = 0;
                        if (p == end) {
                            at = 0;
                            cells = nullptr;
                            break;
                        }
                        cells = RowToDrawOn(cursor.row);
                        continue;
                    }
                    if (p == end) {
                        at = 2 * cell;
                        break;
                    }
                }
            }
        }
        // The introducer is skipped unseen; the sequence starts after it.
        // This also ends the line once the run has reached its end.
        const std::size_t start = p + 2;
        if (start >= size) break;  // cut by the end of the line: no effect
        // The forms art uses over and over: plain parameters (digits, ':'
        // and ';') and a final, 8 bytes at most, looked up by their bytes. The
        // padding's ESC ends the parameters at the line's end, and is no
        // final, so a sequence cut there goes to the full rules.
        const std::size_t finalAt = NextMarked(bits.nonPlain, start);
        const std::size_t last = finalAt - start;
        const KnownSequence* known =
            last < MaxKnownSequenceBytes ? FindKnownSequence(bytes + start, last) : nullptr;
        if (known != nullptr) {
            p = finalAt + 1;
            const std::uint8_t final = bytes[finalAt];
            if (final == 'm') {
                pen = static_cast<std::uint8_t>((pen & known->keep) | known->set);
#if defined(__SSE2__)
                attrs = _mm_set1_epi8(static_cast<char>(pen));
#endif
            } else if (final <= 'B') {
                // Up and down stay on the emulated screen; a move that
                // would leave it is dropped whole.
                const int target = cursor.screenRow + known->count;
                if (target >= 1 && target <= EmulatedRows) {
                    const int row = cursor.row + target - cursor.screenRow;
                    cursor.row = row < CursorRowLimit ? row : CursorRowLimit;
                    cursor.screenRow = target;
                    cells = nullptr;
                }
            } else if (final <= 'D') {
                const std::ptrdiff_t target = at + known->count;
                if (static_cast<std::size_t>(target) < StoreRowBytes) at = target;
            } else if (final == 's') {
                SavedRow = static_cast<std::int16_t>(cursor.row);
                SavedColumn = static_cast<std::int16_t>((at >> 1) + 1);
                SavedScreenRow = static_cast<std::uint16_t>(cursor.screenRow);
            } else {
                cursor.row = SavedRow;
                at = 2 * (SavedColumn - 1);
                cursor.screenRow = static_cast<std::uint8_t>(SavedScreenRow);
                cells = nullptr;
            }
            continue;
        }
        const FullReading reading = ReadSequence(bytes, start, size, pen);
        if (reading.final >= size) break;  // cut by the end of the line: no effect
        const char final = static_cast<char>(bytes[reading.final]);
        if (final == 'm') {
            pen = reading.pen;
#if defined(__SSE2__)
            attrs = _mm_set1_epi8(static_cast<char>(pen));
#endif
        } else {
            // Clears and erasures blank in the pen's attribute.
            Pen = PackedPens[pen];
            cursor.column = static_cast<int>((at >> 1) + 1);
            cursor.Store();
            PerformSequence(final, reading.params);
            cursor = LocalCursor::Load();
            at = 2 * (cursor.column - 1);
            // A clear leaves the rows it covers owing their spaces, and the
            // others may move the cursor to another row.
            cells = nullptr;
        }
        p = reading.final + 1;
    }
    Pen = PackedPens[pen];
    cursor.NextRow();
    cursor.Store();
}

// Renders one line: lines up to PaddedLineBytes from the padded copy with
// the line's bits, longer ones by the full rules' reading.
[[gnu::always_inline]] inline void InterpretLine(std::string_view line) {
    const std::size_t size = line.size();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    if (size > PaddedLineBytes) {
        RenderLongLine(bytes, size);
        return;
    }
    std::uint8_t copy[PaddedLineBytes + 2 * LinePadding];
    LineBits bits;
    CopyLine(bytes, size, copy, bits);
    RenderPaddedLine(copy, size, bits);
}

#if defined(TV_WIDE_LINES)
void InterpretNarrowLine(std::string_view line) {
    InterpretLine(line);
}

// InterpretLine's steps again rather than InterpretLine itself: the copy's
// AVX2 can be compiled only into a function built for it, and GCC will not
// put it into InterpretLine on the way.
__attribute__((target("arch=x86-64-v3"))) void InterpretWideLine(std::string_view line) {
    const std::size_t size = line.size();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    if (size > PaddedLineBytes) {
        RenderLongLine(bytes, size);
        return;
    }
    std::uint8_t copy[PaddedLineBytes + 2 * LinePadding];
    LineBits bits;
    CopyWideLine(bytes, size, copy, bits);
    RenderPaddedLine(copy, size, bits);
}
#endif

}  // namespace

#if defined(TV_WIDE_LINES)
// Run by the dynamic loader, before any constructor, to choose the entry;
// a C name, since the loader's attribute names it by its symbol.
extern "C" void (*ResolveInterpretAnsiLine())(std::string_view) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v3") ? InterpretWideLine : InterpretNarrowLine;
}
void InterpretAnsiLine(std::string_view line) __attribute__((ifunc("ResolveInterpretAnsiLine")));
#else
void InterpretAnsiLine(std::string_view line) {
    InterpretLine(line);
}
#endif
