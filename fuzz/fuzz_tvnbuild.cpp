// Builds a container section from an arbitrary source text, as the issue's
// builder does, and checks the promise it makes: either a refusal that names
// the source and one of its lines, or lines that the program itself (the
// shell reading tvn.dat, the viewer's copy into "DaANSI" and the picture
// loader) turns into exactly what the source says.
//
// The first input byte picks the source's kind from its low two bits: a
// text section (1 or 2), an article (3, 5-10), a picture from a .art grid or
// from a .ans file; its next bits pick the section number. The rest is the
// source.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "ansi/interpreter.h"
#include "ansi/loader.h"
#include "ansi/rowstore.h"
#include "ansi/sauce.h"
#include "ansi/state.h"
#include "fuzz_checks.h"
#include "fuzz_support.h"
#include "services/files.h"
#include "shell/container.h"
#include "shell/state.h"
#include "tests/support/scripted_machine.h"
#include "tools/art/art.h"
#include "tools/tvnbuild/tvnbuild.h"

namespace {

constexpr char SourceName[] = "fuzzed";
constexpr int ArticleSections[] = {3, 5, 6, 7, 8, 9, 10};

int Stored = 0;
bool Loaded = false;

int LinesOf(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    if (!text.empty() && text.back() != '\n') ++lines;
    return lines;
}

void CheckRefusal(const Problem& problem, const std::string& source, const std::string& file) {
    FuzzRequire(problem.file == file, "a refusal names the source");
    FuzzRequire(!problem.what.empty(), "a refusal says what is wrong");
    // An empty .art file has no line to name; the parser says 0 then.
    FuzzRequire(problem.line >= 1 || source.empty(), "a refusal names a line from 1 on");
    FuzzRequire(problem.line <= std::max(1, LinesOf(source)), "the line is in the source");
}

// What the program can read back of a container line.
void CheckContainerLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        FuzzRequire(line.size() <= ShellLineCapacity, "a container line holds at most 80 bytes");
        FuzzRequire(line != SectionSeparator, "no line but the separator is only F8h");
        FuzzRequire(line.find_first_of("\r\n\x1A") == std::string::npos,
                    "no line end or Ctrl-Z inside a line");
    }
}

std::string ContainerOf(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes + std::string(SectionSeparator) + "\r\n";
}

void OpenFirstSection() {
    OpenContainer();
    SectionCounter = 1;
    CurrentLine.assign(1, ' ');
}

void ReadFirstSection() {
    OpenFirstSection();
    SkipToSection(1);
    Stored = ReadSection();
    CloseFile(ContainerFile);
}

void ShowFirstSection() {
    OpenFirstSection();
    CreateTempAnsiFile();
    SkipToSection(1);
    CopySectionToTempFile();
    CloseFile(ContainerFile);
    CloseFile(TempAnsiFile);
    Loaded = LoadAnsiFile(TempAnsiName);
}

// Runs the program's own steps on a tvn.dat that holds the lines as section 1.
void RunProgramOn(const std::vector<std::string>& lines, void (*steps)()) {
    WriteWorkFile("tvn.dat", ContainerOf(lines));
    RemoveWorkFile("DaANSI");
    EnterFuzzWorkDirectory();
    ScriptReset();
    ResetFiles();
    ResetShell();
    const int code = ScriptRun(steps);
    if (ContainerFile.state != FileState::Closed) BindFile(ContainerFile, "");
    if (TempAnsiFile.state != FileState::Closed) BindFile(TempAnsiFile, "");
    LeaveFuzzWorkDirectory();
    FuzzRequire(code == 0, "the program reads the section without an error");
}

// ---- Text and articles ------------------------------------------------------

void CheckText(const std::string& source, SectionKind kind, int section) {
    TextSection out;
    Problem problem;
    if (!ConvertTextSource(source, SourceName, kind, section, out, problem)) {
        CheckRefusal(problem, source, SourceName);
        return;
    }
    FuzzRequire(static_cast<int>(out.lines.size()) == LinesOf(source), "a line for every line");
    if (kind == SectionKind::Article) {
        FuzzRequire(out.lines.size() <= 249, "an article fits the reader's 249 lines");
    }
    CheckContainerLines(out.lines);
    for (const std::string& line : out.lines) {
        // The reader's console acts on these instead of drawing them.
        FuzzRequire(line.find_first_of("\x07\x08") == std::string::npos, "no bell or backspace");
    }

    RunProgramOn(out.lines, ReadFirstSection);
    const int kept = std::min(static_cast<int>(out.lines.size()), 249);
    FuzzRequire(Stored == kept + 1, "the program stores every line and the separator");
    for (int i = 1; i <= kept; ++i) {
        FuzzRequire(ArticleLines[i] == out.lines[static_cast<std::size_t>(i - 1)],
                    "the program reads each line as built");
    }
}

// ---- Pictures ----------------------------------------------------------------

struct Look {
    int rows = 0;
    std::vector<std::uint8_t> cells;  // rows * 160
    const std::uint8_t* Cell(int row, int column) const {
        static const std::uint8_t Undrawn[2] = {0, 0};
        if (row < 1 || row > rows) return Undrawn;
        return cells.data() + static_cast<std::size_t>(row - 1) * 160 + (column - 1) * 2;
    }
};

// What the viewer shows of the row store: RowCount rows, but never less than
// a screenful, and a row drawn on below RowCount shows what was drawn.
Look RowStoreLook() {
    Look look;
    look.rows = std::max<int>(RowCount, 25);
    look.cells.resize(static_cast<std::size_t>(look.rows) * 160);
    for (int n = 1; n <= look.rows; ++n) {
        const std::uint8_t* row = ReadRow(n);
        std::copy(row, row + 160, look.cells.begin() + static_cast<std::ptrdiff_t>(n - 1) * 160);
    }
    return look;
}

// Two cells look alike in every display mode when they are the same, or both
// blanks on the same background (and blink bit), or both full blocks in the
// same foreground (and blink bit).
bool LookAlike(const std::uint8_t* a, const std::uint8_t* b) {
    auto blank = [](std::uint8_t c) { return c == 0x00 || c == 0x20 || c == 0xFF; };
    if (a[0] == b[0] && a[1] == b[1]) return true;
    if (blank(a[0]) && blank(b[0])) return (a[1] & 0xF0) == (b[1] & 0xF0);
    if (a[0] == 0xDB && b[0] == 0xDB) return (a[1] & 0x8F) == (b[1] & 0x8F);
    return false;
}

// The picture the viewer gets from the built lines, against what the source
// looks like: the same in every cell but the separator's, which lands where
// the builder says and is hidden as it says.
void CheckShownPicture(const PictureSection& out, const Look& source, int height) {
    const EncodedPicture& e = out.encoded;
    FuzzRequire(e.height == height, "the picture keeps the source's height");
    RunProgramOn(out.lines, ShowFirstSection);
    FuzzRequire(Loaded, "the viewer's copy loads");
    const Look shown = RowStoreLook();
    FuzzRequire(shown.rows == std::max(height, e.separatorRow), "the viewer shows the height");
    for (int row = 1; row <= shown.rows; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const std::uint8_t* got = shown.Cell(row, column);
            const std::uint8_t* want = source.Cell(row, column);
            if (row != e.separatorRow || column != 1) {
                if (!LookAlike(got, want)) {
                    std::fprintf(stderr, "row %d, column %d: shown %02X/%02X, source %02X/%02X\n",
                                 row, column, got[0], got[1], want[0], want[1]);
                }
                FuzzRequire(LookAlike(got, want), "every cell looks as in the source");
                continue;
            }
            FuzzRequire(got[0] == 0xF8, "the separator lands where the builder says");
            const bool sameColours = (got[1] & 0x0F) == ((got[1] >> 4) & 7);
            switch (e.cover) {
                case SeparatorCover::Exact:
                    FuzzRequire(want[0] == 0xF8 && want[1] == got[1], "the separator matches");
                    break;
                case SeparatorCover::Hidden:
                case SeparatorCover::ExtraRow:
                    FuzzRequire(sameColours && (got[1] & 0x80) == 0, "the separator is hidden");
                    break;
                case SeparatorCover::WhileBlinking:
                    FuzzRequire(sameColours, "the separator is hidden while blinking");
                    break;
                case SeparatorCover::Visible:
                    break;
            }
        }
    }
    FreeRows();
}

bool Storable(std::uint8_t c) {
    return c != 0x0A && c != 0x0D && c != 0x1A && c != 0x1B;
}

void CheckArtPicture(const std::string& source) {
    const std::string file = std::string(SourceName) + ".art";
    PictureSection out;
    Problem problem;
    const bool built = BuildPictureSection(source, file, out, problem);

    ArtGrid grid;
    std::string error;
    const bool parsed = ParseArt(source, grid, error);
    bool carried = parsed && grid.rows <= 1500;
    for (std::size_t i = 0; carried && i < grid.cells.size(); i += 2) {
        carried = Storable(grid.cells[i]);
    }
    if (!built) {
        CheckRefusal(problem, source, file);
        if (carried) std::fprintf(stderr, "refused: %s\n", FormatProblem(problem).c_str());
        FuzzRequire(!carried, "every grid a picture line can carry is built");
        return;
    }
    FuzzRequire(carried, "only grids a picture line can carry are built");
    CheckContainerLines(out.lines);

    Look look;
    look.rows = grid.rows;
    look.cells = grid.cells;
    // A character in column 80 of the last row moves the cursor to a row of
    // its own, which the picture then has.
    const std::uint8_t* corner = look.Cell(grid.rows, 80);
    const bool cornerBlank = corner[0] == 0x00 || corner[0] == 0x20 || corner[0] == 0xFF;
    const bool cornerDrawn = !cornerBlank || (corner[1] & 0xF0) != 0;
    const int height = std::min(1500, std::max(25, grid.rows + (cornerDrawn ? 1 : 0)));
    CheckShownPicture(out, look, height);
}

// The art's lines as the scene's viewers read them, each kept whole: CR LF
// or LF ends.
std::vector<std::string> AnsiLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        if (bytes[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += bytes[i];
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

void CheckAnsiPicture(const std::string& source) {
    const std::string file = std::string(SourceName) + ".ans";
    PictureSection out;
    Problem problem;
    if (!BuildPictureSection(source, file, out, problem)) {
        CheckRefusal(problem, source, file);
        return;
    }
    CheckContainerLines(out.lines);

    // The art ends at its Ctrl-Z or its SAUCE record (fuzz_scene holds the
    // split to its promises); what is before is drawn line by line, whole.
    const SceneFile scene = ReadSceneFile(source);
    FuzzRequire(scene.art.find('\x1A') == std::string_view::npos, "the art stops at a Ctrl-Z");
    ResetAnsiEngine();
    BeginPicture();
    for (const std::string& line : AnsiLines(std::string(scene.art))) InterpretAnsiLine(line);
    const Look look = RowStoreLook();
    FreeRows();
    CheckShownPicture(out, look, look.rows);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    CreateFuzzWorkDirectory(argc, argv, "tvnbuild");
    FuzzDefaultTimeout(argc, argv);
    ScriptReset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
    ResetAnsiEngine();
    switch (data[0] & 3) {
        case 0:
            CheckText(source, SectionKind::Text, 1 + ((data[0] >> 2) & 1));
            break;
        case 1:
            CheckText(source, SectionKind::Article, ArticleSections[(data[0] >> 2) % 7]);
            break;
        case 2:
            CheckArtPicture(source);
            break;
        default:
            CheckAnsiPicture(source);
            break;
    }
    FreeRows();
    ResetAnsiEngine();
    return 0;
}
