// A whole issue built from its sources: the same bytes on every build and
// from any folder, read back by the program's rules as the sources say, and
// every picture drawn by the interpreter from the container as its source is.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/sauce_fixture.h"
#include "tools/tvnbuild/tvnbuild.h"

namespace {

namespace fs = std::filesystem;

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "tvnbuild-test-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        if (made) path_ = made;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(WriteFileAtomically(path, bytes)) << path;
}

std::string ArtGridText(int rows, const std::function<std::string(int)>& glyphs,
                        const std::function<std::string(int)>& fore,
                        const std::function<std::string(int)>& back) {
    std::string text = "# fixture\nglyphs\n";
    for (int r = 1; r <= rows; ++r) text += glyphs(r) + "\n";
    text += "end\nfore\n";
    for (int r = 1; r <= rows; ++r) text += fore(r) + "\n";
    text += "end\nback\n";
    for (int r = 1; r <= rows; ++r) text += back(r) + "\n";
    return text + "end\n";
}

// A small issue with every kind of source: plain and accented text, a short
// and a tall grid, a grid that blinks, an ANSI file kept as it is and one
// that must be re-encoded, and a section after the 15 the program reads.
void WriteFixtureIssue(const std::string& dir) {
    std::string manifest = "# fixture issue\n";
    auto add = [&](int n, const char* kind, const std::string& file, const std::string& bytes) {
        manifest += std::to_string(n) + " " + kind + " " + file + "\n";
        WriteFile(dir + "/" + file, bytes);
    };
    add(1, "text", "articles/01.txt",
        "This is the data file of a fixture issue.\n° is fine here.\n");
    add(2, "text", "articles/02.txt", "");
    add(3, "article", "articles/03.txt", "Editorial, café and crème.\nSecond line.\n\n\n");
    add(4, "picture", "pictures/04.art",
        ArtGridText(
            3, [](int r) { return std::string(r, '#') + "░▒▓█▄▀"; },
            [](int r) { return std::string(1, "9AB"[r - 1]) + "......"; },
            [](int) { return std::string("0001234"); }));
    for (int n = 5; n <= 10; ++n) {
        std::string text;
        for (int i = 1; i <= 10 * n; ++i)
            text += "Line " + std::to_string(i) + " of article " + std::to_string(n) + "\n";
        add(n, "article", "articles/" + std::to_string(n) + ".txt", text);
    }
    add(11, "picture", "pictures/11.art",
        ArtGridText(
            60,
            [](int r) {
                std::string row;
                for (int c = 0; c < 80; ++c) row += (c + r) % 3 ? "▓" : "·";
                return row;
            },
            [](int r) {
                std::string row;
                for (int c = 0; c < 80; ++c) row += "0123456789ABCDEF"[(c * 7 + r) % 16];
                return row;
            },
            [](int r) {
                std::string row;
                for (int c = 0; c < 80; ++c) row += "01234567"[(c / 5 + r) % 8];
                return row;
            }));
    add(12, "picture", "pictures/12.ans",
        "\x1B[1;36mA plain short picture\r\n\r\n\x1B[0;41m red \x1B[0m\r\n");
    std::string longLines;
    for (int r = 0; r < 30; ++r) {
        for (int c = 0; c < 30; ++c)
            longLines += "\x1B[" + std::to_string(30 + (r + c) % 8) + "m\xDB";
        longLines += "\r\n";
    }
    add(13, "picture", "pictures/13.ans", longLines);
    add(14, "picture", "pictures/14.art",
        ArtGridText(
            2, [](int) { return std::string("☼ blinks, ☺ does not"); },
            [](int) { return std::string("E"); }, [](int) { return std::string("8"); }));
    add(15, "picture", "pictures/15.art",
        ArtGridText(
            1, [](int) { return std::string(); }, [](int) { return std::string(); },
            [](int) { return std::string(); }));
    add(16, "text", "articles/16.txt", "never read\n");
    WriteFile(dir + "/sections.txt", manifest);
}

bool SameLookAt(const std::vector<std::uint8_t>& a, int aRows, const std::vector<std::uint8_t>& b,
                int bRows, int row, int column) {
    static const std::uint8_t Empty[2] = {0, 0};
    const std::size_t at = static_cast<std::size_t>(row - 1) * 160 + (column - 1) * 2;
    const std::uint8_t* x = row <= aRows ? a.data() + at : Empty;
    const std::uint8_t* y = row <= bRows ? b.data() + at : Empty;
    return SameLook(x[0], x[1], y[0], y[1]);
}

// Draws every picture section of the built container as the program would
// (section copied with its separator line, then loaded) and compares it
// with its source drawn from the source: the grid of an .art file, or the
// interpreter's own drawing of an .ans file. Unless rowBelowAllowed, the
// separator must hide inside the picture rather than add a black row.
void ExpectPicturesMatchSources(const std::string& manifestPath, const std::string& container,
                                bool rowBelowAllowed) {
    std::string manifest;
    ASSERT_TRUE(ReadFileBytes(manifestPath, manifest));
    std::vector<ManifestEntry> entries;
    Problem problem;
    const std::string folder = fs::path(manifestPath).parent_path().string();
    ASSERT_TRUE(ParseManifest(manifest, manifestPath, folder, entries, problem))
        << FormatProblem(problem);
    const auto sections = ReadContainer(container, static_cast<int>(entries.size()));
    ASSERT_EQ(sections.size(), entries.size());
    int pictures = 0;
    for (const ManifestEntry& entry : entries) {
        if (entry.kind != SectionKind::Picture) continue;
        ++pictures;
        SCOPED_TRACE(entry.source);
        std::string bytes;
        ASSERT_TRUE(ReadFileBytes(entry.path, bytes));
        std::vector<std::uint8_t> want;
        int wantRows = 0;
        if (entry.path.size() > 4 && entry.path.substr(entry.path.size() - 4) == ".art") {
            ArtGrid grid;
            std::string error;
            ASSERT_TRUE(ParseArt(bytes, grid, error)) << error;
            want = grid.cells;
            wantRows = grid.rows;
        } else {
            std::vector<std::string> lines;
            ASSERT_TRUE(SplitAnsiFile(bytes, entry.path, lines, problem));
            const Rendering source = RenderLines(lines);
            want = source.cells;
            wantRows = source.rowCount;
        }
        std::vector<std::string> copied = sections[entry.number - 1];
        for (const std::string& line : copied) ASSERT_LE(line.size(), 80u);
        const int pictureRows = RenderLines(copied).rowCount;
        copied.emplace_back("\xF8");
        const Rendering shown = RenderLines(copied);
        EXPECT_GE(shown.rowCount, std::max(25, wantRows));
        EXPECT_LE(shown.rowCount, std::max(25, wantRows + 1));
        if (!rowBelowAllowed) {
            EXPECT_EQ(shown.rowCount, pictureRows) << "the separator adds a row below the picture";
        }
        int separators = 0;
        for (int row = 1; row <= shown.rowCount; ++row) {
            for (int column = 1; column <= 80; ++column) {
                if (SameLookAt(want, wantRows, shown.cells, shown.rowCount, row, column)) continue;
                // The one cell the separator line may take: an F8h that
                // cannot be seen, drawn in its own background colour.
                const std::uint8_t* cell =
                    shown.cells.data() + static_cast<std::size_t>(row - 1) * 160;
                const bool hiddenSeparator =
                    column == 1 && cell[0] == 0xF8 && (cell[1] & 0x0F) == ((cell[1] >> 4) & 7);
                EXPECT_TRUE(hiddenSeparator) << "row " << row << ", column " << column;
                ++separators;
            }
        }
        EXPECT_LE(separators, 1);
    }
    EXPECT_GE(pictures, 6);
}

TEST(TvnBuildIssue, RebuildGivesTheSameBytesFromAnyFolder) {
    TempFolder a, b;
    ASSERT_FALSE(a.Path().empty());
    WriteFixtureIssue(a.Path());
    WriteFixtureIssue(b.Path() + "/somewhere/else");
    BuildResult first, second, moved;
    Problem problem;
    ASSERT_TRUE(BuildIssue(a.Path() + "/sections.txt", first, problem)) << FormatProblem(problem);
    ASSERT_TRUE(BuildIssue(a.Path() + "/sections.txt", second, problem)) << FormatProblem(problem);
    ASSERT_TRUE(BuildIssue(b.Path() + "/somewhere/else/sections.txt", moved, problem))
        << FormatProblem(problem);
    EXPECT_EQ(first.container, second.container);
    EXPECT_EQ(first.container, moved.container);
    EXPECT_EQ(first.report, second.report);
}

TEST(TvnBuildIssue, ReadsBackSectionByTheProgramsRules) {
    TempFolder dir;
    WriteFixtureIssue(dir.Path());
    BuildResult built;
    Problem problem;
    ASSERT_TRUE(BuildIssue(dir.Path() + "/sections.txt", built, problem)) << FormatProblem(problem);
    const std::string& bytes = built.container;
    EXPECT_EQ(bytes.find('\x1A'), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 3), "\xF8\r\n");
    // Every line ends in CR LF; no CR or LF stands alone.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            EXPECT_EQ(bytes[i + 1], '\n') << i;
        }
        if (bytes[i] == '\n') {
            EXPECT_EQ(bytes[i - 1], '\r') << i;
        }
    }
    const auto sections = ReadContainer(bytes, 16);
    ASSERT_EQ(sections.size(), 16u);
    EXPECT_EQ(sections[0], (std::vector<std::string>{"This is the data file of a fixture issue.",
                                                     "\xF8 is fine here."}));
    EXPECT_TRUE(sections[1].empty());
    EXPECT_EQ(sections[2], (std::vector<std::string>{"Editorial, caf\x82 and cr\x8Ame.",
                                                     "Second line.", "", ""}));
    EXPECT_EQ(sections[9].size(), 100u);
    EXPECT_EQ(sections[9][99], "Line 100 of article 10");
    EXPECT_EQ(sections[15], (std::vector<std::string>{"never read"}));
    // A short ANSI file is kept as it is.
    EXPECT_EQ(sections[11][0], "\x1B[1;36mA plain short picture");
}

TEST(TvnBuildIssue, EveryPictureSectionDrawsAsItsSource) {
    TempFolder dir;
    WriteFixtureIssue(dir.Path());
    BuildResult built;
    Problem problem;
    ASSERT_TRUE(BuildIssue(dir.Path() + "/sections.txt", built, problem)) << FormatProblem(problem);
    ExpectPicturesMatchSources(dir.Path() + "/sections.txt", built.container, true);
}

// A source that is gone, or a folder in its place (which reads as no bytes
// at all, and an empty source would be a valid section), is refused.
struct UnreadableCase {
    const char* name;
    const char* source;
    bool folder;
    int manifestLine;
};

class UnreadableSource : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableSource, IsNamedWithItsManifestLine) {
    const UnreadableCase& c = GetParam();
    TempFolder dir;
    WriteFixtureIssue(dir.Path());
    const std::string path = dir.Path() + "/" + c.source;
    fs::remove(path);
    if (c.folder) fs::create_directory(path);
    BuildResult built;
    Problem problem;
    ASSERT_FALSE(BuildIssue(dir.Path() + "/sections.txt", built, problem));
    EXPECT_EQ(problem.file, dir.Path() + "/sections.txt");
    EXPECT_EQ(problem.line, c.manifestLine);
    EXPECT_EQ(problem.what, path + " cannot be read: " +
                                (c.folder ? "a folder, not a file" : "no such file or directory"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableSource,
    ::testing::Values(UnreadableCase{"MissingPicture", "pictures/13.ans", false, 14},
                      UnreadableCase{"FolderPicture", "pictures/13.ans", true, 14},
                      UnreadableCase{"FolderArticle", "articles/7.txt", true, 8},
                      UnreadableCase{"FolderText", "articles/02.txt", true, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A pipe at a source's name is refused at once, not waited on, and a scene
// file with its SAUCE record builds, the record in the report.
TEST(TvnBuildIssue, PipeAtASourceIsRefusedWithoutWaiting) {
    TempFolder dir;
    WriteFixtureIssue(dir.Path());
    const std::string path = dir.Path() + "/pictures/13.ans";
    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    BuildResult built;
    Problem problem;
    ASSERT_FALSE(BuildIssue(dir.Path() + "/sections.txt", built, problem));
    EXPECT_EQ(problem.what, path + " cannot be read: not a regular file");
}

TEST(TvnBuildIssue, ReportsTheSauceRecordOfAScenePicture) {
    TempFolder dir;
    WriteFixtureIssue(dir.Path());
    SauceFields f;
    f.title = "Tidepool";
    f.author = "Quabbe";
    f.height = 3;
    f.flags = 1;
    WriteFile(dir.Path() + "/pictures/12.ans",
              "\x1B[5;44m bright \x1B[0m\r\n" + std::string(300, 'w') + SauceTail(f));
    BuildResult built;
    Problem problem;
    ASSERT_TRUE(BuildIssue(dir.Path() + "/sections.txt", built, problem)) << FormatProblem(problem);
    std::size_t at = 0;
    while (at < built.report.size() && built.report[at].rfind(" 12 picture", 0) != 0) ++at;
    ASSERT_LT(at + 2, built.report.size());
    EXPECT_NE(built.report[at].find("re-encoded"), std::string::npos) << built.report[at];
    EXPECT_EQ(built.report[at + 1],
              "      SAUCE: title \"Tidepool\", author \"Quabbe\", group none, date 2026-12-25, 80 "
              "x 3, iCE colours, letter spacing not given, font \"IBM VGA\"");
    EXPECT_NE(built.report[at + 2].find("press F3"), std::string::npos) << built.report[at + 2];
    ExpectPicturesMatchSources(dir.Path() + "/sections.txt", built.container, true);
}

// The report gives the rows the viewer really shows: a separator that finds
// no hiding place inside the picture makes it one row taller.
struct ReportCase {
    const char* name;
    int rows;
    std::string lastRowGlyphs;
    std::string expected;  // part of section 15's report line
};

class ReportedHeight : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportedHeight, CountsTheSeparatorsRow) {
    const ReportCase& c = GetParam();
    TempFolder dir;
    WriteFixtureIssue(dir.Path());
    // Column 1 holds letters on red all the way down, unless the last row
    // starts otherwise.
    WriteFile(
        dir.Path() + "/pictures/15.art",
        ArtGridText(
            c.rows, [&](int r) { return r == c.rows ? c.lastRowGlyphs : std::string(79, 'X'); },
            [](int) { return std::string("F"); }, [](int) { return std::string("4"); }));
    BuildResult built;
    Problem problem;
    ASSERT_TRUE(BuildIssue(dir.Path() + "/sections.txt", built, problem)) << FormatProblem(problem);
    std::string line;
    for (const std::string& l : built.report) {
        if (l.rfind(" 15 picture", 0) == 0) line = l;
    }
    EXPECT_NE(line.find(c.expected), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportedHeight,
    ::testing::Values(
        ReportCase{"SeparatorBelowOneScreen", 25, std::string(79, 'X'),
                   "viewer: 26 rows, scrolls 1; separator at row 26 adds a row below the picture"},
        ReportCase{"SeparatorBelowTallPicture", 30, std::string(79, 'X'),
                   "viewer: 31 rows, scrolls 6; separator at row 31 adds a row below"},
        ReportCase{"SeparatorOnABlankInTheLastRow", 25, " " + std::string(78, 'X'),
                   "viewer: 25 rows, one screen; separator at row 25 hidden"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Container, ReadsLikeTheProgram) {
    const std::string bytes = std::string("one\r\n") + std::string(100, 'x') + "\r\n" +
                              "\xF8 \r\n\xF8\xF8\r\n\xF8\r\n" +  // content, content, separator
                              "\xF8\r\n" +                       // an empty section
                              "lf\nalone\r\n\xF8\r\n" + "cut\r\n\x1A\xF8\r\n";
    const auto sections = ReadContainer(bytes, 15);
    ASSERT_EQ(sections.size(), 3u);  // the fourth is cut by the Ctrl-Z
    EXPECT_EQ(sections[0],
              (std::vector<std::string>{"one", std::string(80, 'x'), "\xF8 ", "\xF8\xF8"}));
    EXPECT_TRUE(sections[1].empty());
    EXPECT_EQ(sections[2], (std::vector<std::string>{"lf\nalone"}));
    EXPECT_EQ(ReadContainer(bytes, 1).size(), 1u);
    EXPECT_EQ(AssembleContainer({{"a", ""}, {}}), "a\r\n\r\n\xF8\r\n\xF8\r\n");
}

// The issue in the tree, once all its sources exist.
TEST(TvnBuildIssue, TheIssueBuildsTheSameTwiceAndEveryPictureMatches) {
    const fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path();
    const std::string manifestPath = (root / "issue" / "sections.txt").string();
    std::string manifest;
    if (!ReadFileBytes(manifestPath, manifest)) GTEST_SKIP() << "no " << manifestPath;
    std::vector<ManifestEntry> entries;
    Problem problem;
    ASSERT_TRUE(ParseManifest(manifest, manifestPath, (root / "issue").string(), entries, problem))
        << FormatProblem(problem);
    for (const ManifestEntry& entry : entries) {
        if (!fs::exists(entry.path)) GTEST_SKIP() << entry.path << " is not written yet";
    }
    BuildResult first, second;
    ASSERT_TRUE(BuildIssue(manifestPath, first, problem)) << FormatProblem(problem);
    ASSERT_TRUE(BuildIssue(manifestPath, second, problem)) << FormatProblem(problem);
    EXPECT_EQ(first.container, second.container);
    // No picture of the issue may end up a row taller than it was drawn.
    ExpectPicturesMatchSources(manifestPath, first.container, false);
}

}  // namespace
