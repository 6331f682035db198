// A picture section built from an .art grid or an .ans file: encoded where
// needed, verified, and its separator placed.
#include <algorithm>

#include "ansi/interpreter.h"
#include "ansi/rowstore.h"
#include "ansi/state.h"
#include "tools/tvnbuild/internal.h"
#include "tools/tvnbuild/tvnbuild.h"

using namespace tvnbuild;

bool BuildPictureSection(const std::string& bytes, const std::string& file, PictureSection& out,
                         Problem& problem) {
    out = PictureSection{};
    auto refuse = [&](int line, const std::string& what) {
        problem = Problem{file, line, what};
        return false;
    };
    if (EndsWith(file, ".art")) {
        ArtGrid grid;
        std::string error;
        if (!ParseArt(bytes, grid, error)) {
            // The parser's messages start with the line: "12: what".
            const std::size_t colon = error.find(": ");
            int line = 1;
            if (colon != std::string::npos && colon > 0 &&
                error.find_first_not_of("0123456789") == colon) {
                line = std::stoi(error.substr(0, colon));
                error = error.substr(colon + 2);
            }
            return refuse(line, error);
        }
        if (grid.rows > PictureMaxRows) {
            // The index counts from 0, so this is the source line of the first row too many.
            return refuse(grid.glyphLines[PictureMaxRows],
                          std::to_string(grid.rows) + " rows; a picture holds at most 1500");
        }
        for (int row = 1; row <= grid.rows; ++row) {
            for (int column = 1; column <= 80; ++column) {
                const std::uint8_t* cell = GridCell(grid, row, column);
                // EncodeGrid refuses these characters too, but knows only the grid row; checking
                // here lets the problem name the line of the source file.
                if (Unstorable(cell[0])) {
                    return refuse(grid.glyphLines[row - 1],
                                  "column " + std::to_string(column) + ": '" +
                                      EncodeUtf8(UnicodeFromCp437(cell[0])) + "' is " +
                                      Hex2(cell[0]) +
                                      ", which a picture line cannot carry (line end, Ctrl-Z "
                                      "or escape)");
                }
                if (cell[1] & 0x80) out.bit7 = true;
            }
        }
        out.sourceRows = grid.rows;
        out.reencoded = true;
        if (!EncodeGrid(grid, out.encoded, error)) return refuse(1, error);
        if (!VerifyPicture(out.encoded.lines, grid, out.encoded.height, out.encoded.separatorRow,
                           out.encoded.cover, error)) {
            return refuse(1, "the encoded picture is not drawn as its grid: " + error);
        }
        out.lines = out.encoded.lines;
        // EncodeGrid raises a short grid to ScreenRows, which is no cause for a warning. Only a
        // height above both values means that the last row's 80th cell added a row.
        if (out.encoded.height > std::max(ScreenRows, grid.rows)) {
            out.warnings.push_back(file +
                                   ": a character in column 80 of the last row makes the "
                                   "picture one row taller");
        }
        return true;
    }
    if (!EndsWith(file, ".ans")) {
        return refuse(1, "a picture's source is a .art grid or a .ans file");
    }

    std::vector<std::string> lines;
    SceneFile scene;
    if (!SplitAnsiFile(bytes, file, lines, problem, &scene)) return false;
    out.sauce = scene.sauce;
    bool fits = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int lineNumber = static_cast<int>(i) + 1;
        if (lines[i] == std::string(1, SeparatorByte)) {
            return refuse(lineNumber, "a line holding only F8h would close the section");
        }
        // One line that is too long has the whole picture encoded again. The loop still goes on,
        // since a later line may hold only the separator.
        if (lines[i].size() > static_cast<std::size_t>(ContainerLineBytes)) fits = false;
    }
    if (scene.strayBytes > 0) {
        out.warnings.push_back(file + ":" + std::to_string(std::max<std::size_t>(lines.size(), 1)) +
                               ": " + std::to_string(scene.strayBytes) +
                               " bytes after the Ctrl-Z that ends the art are not drawn; the "
                               "reader sees the art up to the Ctrl-Z");
    }
    const Rendering source = RenderLines(lines);
    // A picture that just fills the last row is refused as well, because its row count cannot be
    // told from that of a taller one cut there. An .art grid, whose rows are counted before
    // drawing, may have the full number.
    if (source.rowCount >= PictureMaxRows) {
        return refuse(static_cast<int>(lines.size()),
                      "draws down to row 1500, the last the program keeps; a taller picture "
                      "would be cut");
    }
    // Cells are pairs of character and attribute, so the odd offsets are the attributes.
    for (std::size_t i = 1; i < source.cells.size(); i += 2) {
        if (source.cells[i] & 0x80) out.bit7 = true;
    }
    for (const std::string& notice : SauceNotices(out.sauce, file, source.rowCount)) {
        out.warnings.push_back(notice);
    }
    const ArtGrid look = GridOf(source);
    out.sourceRows = source.rowCount;
    std::string error;
    if (fits) {
        // The plan starts from the cursor and pen that the source's last line leaves, so its line
        // has to be appended directly after that line.
        const SeparatorPlan plan =
            PlanSeparator(look, source.rowCount, source.cursorRow, source.screenRow, PenOf(source));
        out.lines = lines;
        if (plan.needed) out.lines.push_back(plan.line);
        // EncodeGrid is not called on this path, so the fields that the checks below and the
        // caller read are filled in by hand.
        out.encoded.lines = out.lines;
        out.encoded.height = source.rowCount;
        out.encoded.separatorRow = plan.row;
        out.encoded.cover = plan.cover;
        for (const std::string& line : out.lines) {
            out.encoded.longestLine =
                std::max(out.encoded.longestLine, static_cast<int>(line.size()));
        }
    } else {
        out.reencoded = true;
        if (!EncodeGrid(look, out.encoded, error)) return refuse(1, error);
        out.lines = out.encoded.lines;
    }
    // Always equal when the lines were kept. EncodeGrid works out its own height, though, and adds
    // a row when column 80 of the last row needs drawing, so a re-encoded picture can differ.
    if (out.encoded.height != source.rowCount) {
        return refuse(1, "the re-encoded picture is " + std::to_string(out.encoded.height) +
                             " rows tall, the source " + std::to_string(source.rowCount));
    }
    // The reference is look, taken from the source before a separator line was added or anything
    // was encoded again.
    if (!VerifyPicture(out.lines, look, out.encoded.height, out.encoded.separatorRow,
                       out.encoded.cover, error)) {
        return refuse(1, std::string(out.reencoded ? "the re-encoded" : "the") +
                             " picture is not drawn as its source: " + error);
    }
    return true;
}
