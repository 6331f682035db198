// A scene file as the viewer reads one named on the command line: the SAUCE
// record and its comments split from the art, the art drawn whole into the
// store, the record's texts made into a title. Checks that the split keeps to
// the bytes it was given, that the art holds no Ctrl-Z, that no title text
// carries a control character or broken UTF-8, and the engine's own
// promises after the drawing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ansi/loader.h"
#include "ansi/rowstore.h"
#include "ansi/sauce.h"
#include "ansi/state.h"
#include "fuzz_checks.h"
#include "tests/support/scripted_machine.h"

namespace {

std::string_view Art;

void LoadArt() {
    LoadAnsiText(Art);
}

// Well-formed UTF-8 with nothing below 20h and no DEL.
bool SafeText(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return false;
        const std::size_t length = c < 0x80                 ? 1
                                   : c >= 0xC2 && c <= 0xDF ? 2
                                   : c >= 0xE0 && c <= 0xEF ? 3
                                                            : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ScriptReset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const SceneFile scene = ReadSceneFile(bytes);
    FuzzRequire(scene.art.data() == bytes.data(), "the art starts the file");
    FuzzRequire(scene.art.size() <= bytes.size(), "the art lies within the file");
    FuzzRequire(scene.art.find('\x1A') == std::string_view::npos, "no Ctrl-Z in the art");
    const SauceRecord& s = scene.sauce;
    if (s.present) {
        FuzzRequire(size >= SauceRecordBytes, "a record needs its 128 bytes");
        FuzzRequire(scene.art.size() + SauceRecordBytes <= size, "the art ends before the record");
        FuzzRequire(!s.commentsFound || s.comments.size() == s.commentCount,
                    "comments as many as announced");
    }
    for (const std::string* field : {&s.title, &s.author, &s.group, &s.date, &s.font}) {
        FuzzRequire(SafeText(SauceTextUtf8(*field)), "a title text carries no control");
    }
    std::size_t total = 0;
    for (std::string_view line : SplitSceneLines(scene.art)) {
        FuzzRequire(line.find_first_of("\r\n") == std::string_view::npos, "lines hold no line end");
        total += line.size();
    }
    FuzzRequire(total <= scene.art.size(), "lines come from the art");

    ResetAnsiEngine();
    Art = scene.art;
    FuzzRequire(ScriptRun(LoadArt) == 0, "drawing ends normally");
    CheckEngineState();
    FuzzRequire(RowCount >= 25, "at least one screenful");
    for (int n = 1; n <= RowCount; ++n) {
        FuzzRequire(RowTable[n] != nullptr, "every row up to RowCount exists");
    }
    ResetAnsiEngine();
    return 0;
}
