// Whole lines straight from the read buffer.
//
// ReadLine's rules for the lines that lie wholly in the buffer, without a
// copy of each into a string: a line is the bytes before its CR or Ctrl-Z,
// and it is whole here when that byte is in the buffer, and, after a CR,
// the byte that may be its LF as well. Anything else (a line that goes on
// into the next load, a CR last in the buffer) is left to ReadLine.
#include <cstddef>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "services/files_internal.h"

namespace {

#if defined(__SSE2__)
// Bit i set where bytes[i] is a CR or a Ctrl-Z, for 16 bytes.
unsigned LineEndMask(const unsigned char* bytes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(CarriageReturn)),
                                      _mm_cmpeq_epi8(v, _mm_set1_epi8(EndOfText)));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

// Where the first CR or Ctrl-Z lies in bytes[0..n), or n; for the short
// distances of a line, 16 bytes at a time from the first.
std::size_t FindLineEnd(const unsigned char* bytes, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const unsigned mask = LineEndMask(bytes + i);
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    for (; i < n; ++i)
        if (bytes[i] == CarriageReturn || bytes[i] == EndOfText) return i;
    return n;
}

}  // namespace

bool ReadLineInBuffer(TextFile& f, std::string_view& s, std::size_t capacity) {
    if (PendingIoError != 0 || f.state != FileState::Reading) return false;
    const unsigned char* bytes = f.buffer;
    const std::size_t start = f.bufferStart, end = f.bufferEnd;
    const std::size_t stop = start + FindLineEnd(bytes + start, end - start);
    if (stop == end) return false;
    std::size_t next = stop;  // a Ctrl-Z is never consumed
    if (bytes[stop] == CarriageReturn) {
        if (stop + 1 == end) return false;
        next = stop + (bytes[stop + 1] == LineFeed ? 2 : 1);
    }
    const std::size_t length = stop - start;
    s = std::string_view(reinterpret_cast<const char*>(bytes + start),
                         length < capacity ? length : capacity);
    f.bufferStart = next;
    return true;
}

void CopyPlainLines(TextFile& from, TextFile& to, std::size_t capacity, char ch, Where where) {
    if (PendingIoError != 0 || from.state != FileState::Reading) return;
    const unsigned char* bytes = from.buffer;
    const std::size_t start = from.bufferStart, end = from.bufferEnd;
    const auto only = static_cast<unsigned char>(ch);
    // The line that starts at `line` ends at the CR or Ctrl-Z at k: true
    // when it goes across as it is.
    std::size_t line = start;
    auto plain = [&](std::size_t k) {
        if (bytes[k] != CarriageReturn || k + 1 == end || bytes[k + 1] != LineFeed) return false;
        if (k - line > capacity || (k - line == 1 && bytes[line] == only)) return false;
        line = k + 2;
        return true;
    };
    std::size_t i = start;
    bool going = true;
#if defined(__SSE2__)
    // Every line end of 16 bytes at once; an LF is never among them, so the
    // next block may start on the LF of a CR LF.
    for (; going && i + 16 <= end; i += 16) {
        for (unsigned mask = LineEndMask(bytes + i); mask != 0; mask &= mask - 1) {
            if (!plain(i + static_cast<std::size_t>(__builtin_ctz(mask)))) {
                going = false;
                break;
            }
        }
    }
#endif
    for (; going && i < end; ++i)
        if ((bytes[i] == CarriageReturn || bytes[i] == EndOfText) && !plain(i)) going = false;
    if (line == start) return;
    from.bufferStart = line;
    WriteText(to, std::string_view(reinterpret_cast<const char*>(bytes + start), line - start),
              where);
}
