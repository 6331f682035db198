// Arbitrary bytes as the name of a file that cannot be opened, and the line
// that explains the failure to the reader: whatever the name holds, the line
// is valid UTF-8 without a control character (C0, DEL or C1), so that no
// name can send the reader's terminal a command. The names stay inside an
// empty private directory ('/' becomes '_'), so nothing real is opened.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "services/explain.h"
#include "services/files.h"

namespace {

TextFile File;

bool Printable(const std::string& line) {
    for (std::size_t i = 0; i < line.size();) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F) return false;
            ++i;
            continue;
        }
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (length == 0 || c > 0xF4 || i + length > line.size()) return false;
        std::uint32_t value = c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto d = static_cast<unsigned char>(line[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            value = (value << 6) | (d & 0x3F);
        }
        const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        if (value >= 0x80 && value <= 0x9F) return false;
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzDefaultTimeout(argc, argv);
    CreateFuzzWorkDirectory(argc, argv, "explain");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string name(reinterpret_cast<const char*>(data), size > 255 ? 255 : size);
    for (char& c : name)
        if (c == '/') c = '_';
    EnterFuzzWorkDirectory();
    BindFile(File, name);
    OpenForReading(File, IoCheck::Off);
    const int code = PendingIoError;
    const std::string line = ExplainRunError(code);
    TakeIoError();
    LeaveFuzzWorkDirectory();
    if (code == 0) {
        // "." and ".." are folders; anything else here does not exist.
        std::fprintf(stderr, "fuzz_explain: '%s' opened\n", name.c_str());
        std::abort();
    }
    if (line.empty() || !Printable(line)) {
        std::fprintf(stderr, "fuzz_explain: unsafe or missing line for code %d\n", code);
        std::abort();
    }
    return 0;
}
