// Feeds arbitrary lines to the interpreter and checks the engine's state
// after each. The first byte, times 256, gives a number of empty lines to
// run first, so that inputs reach the store's last rows and the point where
// the cursor row stops counting.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ansi/interpreter.h"
#include "ansi/rowstore.h"
#include "ansi/state.h"
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ResetAnsiEngine();
    BeginPicture();
    if (size == 0) return 0;
    const int leadingLines = data[0] * 256;
    for (int i = 0; i < leadingLines; ++i) InterpretAnsiLine("");

    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    for (;;) {
        const std::size_t end = rest.find('\n');
        InterpretAnsiLine(rest.substr(0, end));
        CheckEngineState();
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    for (int n = 1; n <= MaxRows; ++n) {
        const std::uint8_t* row = ReadRow(n);
        FuzzRequire(row != nullptr, "every row readable");
    }
    ResetAnsiEngine();
    return 0;
}
