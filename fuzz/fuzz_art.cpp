// Parses arbitrary text as a text-grid art file. A refusal must say which
// line of the text is wrong; a grid must be whole and must come back
// unchanged when written out and parsed again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_checks.h"
#include "tools/art/art.h"

namespace {

// Lines as the parser counts them: a last line without its LF counts too.
int LinesOf(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    if (!text.empty() && text.back() != '\n') ++lines;
    return lines;
}

void CheckRefusal(const std::string& text, const std::string& error) {
    const std::size_t colon = error.find(": ");
    FuzzRequire(colon != std::string::npos && colon > 0, "a refusal starts with its line");
    FuzzRequire(error.find_first_not_of("0123456789") == colon, "the line is a number");
    FuzzRequire(colon + 2 < error.size(), "a refusal says what is wrong");
    FuzzRequire(colon <= 9, "a line number of sane length");
    const int line = std::stoi(error.substr(0, colon));
    // An empty text has no line to name; the parser says 0 then.
    FuzzRequire(line >= 1 || text.empty(), "lines count from 1");
    FuzzRequire(line <= LinesOf(text), "the line is in the text");
}

void CheckGrid(const ArtGrid& grid, int lines) {
    FuzzRequire(grid.rows >= 1, "a grid has rows");
    FuzzRequire(grid.cells.size() == static_cast<std::size_t>(grid.rows) * 160, "160 bytes a row");
    FuzzRequire(grid.glyphLines.size() == static_cast<std::size_t>(grid.rows),
                "a glyph line for every row");
    int previous = 0;
    for (int line : grid.glyphLines) {
        FuzzRequire(line > previous && line <= lines, "glyph lines in order, in the text");
        previous = line;
    }
    for (std::size_t i = 0; i < grid.cells.size(); i += 2) {
        // No source character stands for 00h: it shows as a blank, which is 20h.
        FuzzRequire(grid.cells[i] != 0x00, "no cell holds 00h");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ArtGrid grid;
    std::string error;
    if (!ParseArt(text, grid, error)) {
        CheckRefusal(text, error);
        return 0;
    }
    FuzzRequire(error.empty(), "no message for a grid that parses");
    CheckGrid(grid, LinesOf(text));

    const std::string written = FormatArt(grid);
    ArtGrid again;
    std::string againError;
    FuzzRequire(ParseArt(written, again, againError), "a written grid parses");
    FuzzRequire(again.rows == grid.rows, "the same rows come back");
    FuzzRequire(again.cells == grid.cells, "the same cells come back");
    FuzzRequire(FormatArt(again) == written, "writing is stable");
    return 0;
}
