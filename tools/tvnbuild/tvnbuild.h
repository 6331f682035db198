// tvnbuild: builds the issue's data file, tvn.dat, from its sources.
//
// The program reads tvn.dat with fixed rules: CR LF lines cut at 80
// characters, sections closed by a line holding only F8h, Ctrl-Z as the end
// of the file, articles of at most 249 lines, pictures as ANSI text drawn by
// its own interpreter. Everything here exists to make sure that what the
// program reads is exactly what the sources say, and to refuse, with file and
// line, anything it would read differently.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ansi/sauce.h"
#include "platform/host.h"  // ScreenRows, the rows a picture fills before it scrolls
#include "tools/art/art.h"

inline constexpr int ContainerLineBytes = 80;
inline constexpr int ArticleMaxLines = 249;
inline constexpr int PictureMaxRows = 1500;
inline constexpr int SectionsRead = 15;
inline constexpr char SeparatorByte = '\xF8';

// A refusal: "file:line: what".
struct Problem {
    std::string file;
    int line = 0;
    std::string what;
};
std::string FormatProblem(const Problem& problem);

enum class SectionKind { Text, Article, Picture };
const char* KindName(SectionKind kind);
// The kind the program expects in a section; false for sections it never
// reads (16 on), where any kind is fine.
bool ExpectedKind(int section, SectionKind& kind);

// ---- Text and articles ------------------------------------------------------

struct TextSection {
    std::vector<std::string> lines;  // code page 437, without line ends
    std::vector<std::string> warnings;
};

// Converts a UTF-8 source (LF line ends) to the section's lines. An article
// also gets the article checks (at most 249 lines, the reader's warnings);
// section is the section number, which decides the reader's scroll limit.
bool ConvertTextSource(const std::string& utf8, const std::string& file, SectionKind kind,
                       int section, TextSection& out, Problem& problem);

// What the reader shows of an article section of n lines (the reader's
// scroll rules for the main menu entry that opens the section).
struct ReaderView {
    int scrollLimit = 0;  // the entry's ArticleLimit, as the 8-bit value
    int lastLine = 0;     // highest line number that can reach the screen
    int steps = 0;        // how far Down can scroll
    bool separatorShown = false;
};
ReaderView ArticleReaderView(int section, int lines);

// ---- Pictures ----------------------------------------------------------------

// A picture as the program's interpreter draws it, completed as the loader
// completes it (at least 25 rows).
struct Rendering {
    int rowCount = 0;
    std::vector<std::uint8_t> cells;  // rowCount * 160
    int cursorRow = 0;                // after the last line end
    int screenRow = 0;
    std::uint8_t foreIndex = 7, backIndex = 0, bold = 0, blink = 0;
};
// Runs the program's interpreter over the lines, each whole, on a fresh
// picture; leaves the row store empty. The lines of a container are never
// longer than 80 bytes, so the loader's cut at 255 never reaches them; a
// source's lines are drawn whole because that is how the scene draws them.
Rendering RenderLines(const std::vector<std::string>& lines);

// Whether two cells look the same in every display mode of the viewer: the
// same bytes; or two blanks (00h, 20h, FFh) on the same background with the
// same bit 7; or two full blocks in the same foreground with the same bit 7.
bool SameLook(std::uint8_t char1, std::uint8_t attr1, std::uint8_t char2, std::uint8_t attr2);

// How well the separator line that the program draws after a picture is
// hidden.
enum class SeparatorCover {
    Exact,          // it lands on a F8h of the same colours
    Hidden,         // invisible in colour and grey modes (a ° in plain mode)
    WhileBlinking,  // invisible while bit 7 blinks, seen with bright backgrounds
    Visible,        // it overwrites a visible cell
    ExtraRow,       // it lands below the picture and makes it one row taller
};
const char* CoverName(SeparatorCover cover);

struct EncodedPicture {
    std::vector<std::string> lines;  // each at most 80 bytes
    int height = 0;                  // rows the picture draws (at least 25)
    int separatorRow = 0;            // row of the separator's F8h, column 1; the
                                     // viewer shows down to the lower of the two
    SeparatorCover cover = SeparatorCover::Exact;
    int longestLine = 0;
};

// Encodes a grid into lines of at most 80 bytes that the interpreter draws
// as the grid looks. The picture keeps the grid's height (a character in
// column 80 of the last row adds one, as the interpreter counts it).
bool EncodeGrid(const ArtGrid& grid, EncodedPicture& out, std::string& error);

// Checks that lines draw the target (looks, and the viewer's height), and
// that the separator drawn after them changes nothing but the cell the
// encoding chose for it, hidden there as cover says. On failure error names
// the first difference.
bool VerifyPicture(const std::vector<std::string>& lines, const ArtGrid& target, int height,
                   int separatorRow, SeparatorCover cover, std::string& error);

// Splits an ANSI file into the lines of its art as the scene's viewers read
// it: up to the first Ctrl-Z (a SAUCE record after it is read, not drawn),
// each line whole, CR LF or LF line ends; refuses a CR alone. scene, when
// given, gets the file's record and how its art ended.
bool SplitAnsiFile(const std::string& bytes, const std::string& file,
                   std::vector<std::string>& lines, Problem& problem, SceneFile* scene = nullptr);

// The report's line of a SAUCE record's fields, and its plain lines on what
// the reader will see where the record asks for what the viewer does not
// do (another width, another font, iCE colours, more than 1500 rows).
// drawnRows: the rows the art itself draws.
std::string SauceSummary(const SauceRecord& sauce);
std::vector<std::string> SauceNotices(const SauceRecord& sauce, const std::string& file,
                                      int drawnRows);

struct PictureSection {
    std::vector<std::string> lines;
    int sourceRows = 0;  // grid rows, or the rendered rows of an ANSI file
    bool reencoded = false;
    bool bit7 = false;  // some cell blinks (or has a bright background)
    EncodedPicture encoded;
    SauceRecord sauce;  // an .ans file's record, if it has one
    std::vector<std::string> warnings;
};
// Builds a picture section from an .art grid or an .ans file.
bool BuildPictureSection(const std::string& bytes, const std::string& file, PictureSection& out,
                         Problem& problem);

// ---- The container -------------------------------------------------------------

struct ManifestEntry {
    int number = 0;
    SectionKind kind = SectionKind::Text;
    std::string source;  // as written in the manifest
    std::string path;    // resolved against the manifest's folder
    int line = 0;        // the manifest line
};
bool ParseManifest(const std::string& text, const std::string& file, const std::string& folder,
                   std::vector<ManifestEntry>& entries, Problem& problem);

// The container's bytes: every section's lines, each closed by the separator.
std::string AssembleContainer(const std::vector<std::vector<std::string>>& sections);

// Reads sections as the program does (lines cut at 80, a line of only F8h
// closes a section, Ctrl-Z or the end of the data ends the file). Reads at
// most count sections; a section not closed before the end is left out.
std::vector<std::vector<std::string>> ReadContainer(const std::string& bytes, int count);

struct BuildResult {
    std::string container;
    std::vector<std::string> report;  // one or more lines per section
};
// Reads the manifest and every source and builds the container in memory.
bool BuildIssue(const std::string& manifestPath, BuildResult& result, Problem& problem);

// Writes a file whole (through a temporary name, renamed over the target).
bool WriteFileAtomically(const std::string& path, const std::string& bytes);
// Reads a regular file whole, up to SourceLimitBytes; anything else (a
// folder, a pipe, a device) is refused without waiting on it. why, when
// given, gets the reason of a refusal.
inline constexpr std::size_t SourceLimitBytes = 16 * 1024 * 1024;
bool ReadFileBytes(const std::string& path, std::string& bytes, std::string* why = nullptr);
