// The earlier interpreter's own files, compiled inside a namespace of their
// own so that they link beside today's. Every standard header they include is
// included first, outside it; the files themselves come from the history,
// with the include path that finds their own headers before today's.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#if __has_include(<source_location>)
#include <source_location>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bench/baseline.h"

namespace Baseline {

#include "ansi/interpreter.cpp"
#include "ansi/rowstore.cpp"
#include "ansi/state.cpp"

// The earlier row store took its blocks through the file layer's heap calls;
// here the C library's, which is what those called.
void* HeapAllocate(std::size_t bytes, Where) {
    void* block = std::malloc(bytes);
    if (block == nullptr) std::abort();
    return block;
}

void HeapRelease(void* block) {
    std::free(block);
}

void InterpretBytes(std::string_view bytes) {
    BeginPicture();
    std::size_t p = 0;
    while (p < bytes.size()) {
        const void* cr = std::memchr(bytes.data() + p, '\r', bytes.size() - p);
        const std::size_t end =
            cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - bytes.data())
                          : bytes.size();
        InterpretAnsiLine(bytes.substr(p, end - p));
        p = end + 1;
        if (p < bytes.size() && bytes[p] == '\n') ++p;
    }
    FreeRows();
}

}  // namespace Baseline
