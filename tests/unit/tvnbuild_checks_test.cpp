// What tvnbuild refuses, one small bad source each, and what it accepts at
// the edges of the rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sauce_fixture.h"
#include "tools/tvnbuild/tvnbuild.h"

namespace {

std::string Lines(int count, const std::string& line) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line + "\n";
    return text;
}

// Nothing is put between the copies. The piece is a string rather than a char because "é" takes
// two bytes in UTF-8: Repeat("é", 81) is 162 bytes but 81 characters, which is how the tests tell
// a character limit from a byte limit.
std::string Repeat(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

// One source that must be refused, with the line (counted from 1) and the message expected for it.
// The name becomes part of the test's name, so it must be unique in its suite and hold nothing but
// letters, digits and underscores.
struct BadText {
    const char* name;
    SectionKind kind;
    std::string source;
    int line;
    const char* what;  // the message, whole
};

class TextRefused : public ::testing::TestWithParam<BadText> {};

TEST_P(TextRefused, NamesFileLineAndReason) {
    const BadText& c = GetParam();
    TextSection out;
    Problem problem;
    // ASSERT rather than EXPECT, because the fields of problem mean nothing if the source was
    // accepted. The same section number, 5, serves the Text and the Article cases, so these
    // refusals depend on the kind and the source alone.
    ASSERT_FALSE(ConvertTextSource(c.source, "a.txt", c.kind, 5, out, problem));
    EXPECT_EQ(problem.file, "a.txt");
    EXPECT_EQ(problem.line, c.line);
    // The message is compared whole, column number included, so a change of wording in tvnbuild
    // has to be made in the table below as well.
    EXPECT_EQ(problem.what, c.what);
}

// Columns in the messages count characters from 1: in "bad \xE9t\xE9" four good characters come
// first, so the stray byte is at column 5. The hex escape ends at the 't', which is not a hex
// digit. A line limit is reported at the first line too many, 250 for an article.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextRefused,
    ::testing::Values(
        BadText{"SeparatorLine", SectionKind::Article, "one\n°\nthree\n", 2,
                "a line holding only '°' is the separator that closes a section"},
        BadText{"CtrlZ", SectionKind::Article, "a→b\n", 1,
                "column 2: '→' is the code page 437 byte 1Ah, Ctrl-Z, which ends tvn.dat for the "
                "program; write '->'"},
        BadText{"CrInLine", SectionKind::Article, "fine\nwin\r\n", 2,
                "column 4: CR inside the line (save the file with LF line ends)"},
        BadText{"LfGlyph", SectionKind::Text, "x◙\n", 1,
                "column 2: '◙' is the code page 437 byte 0Ah, a line end in tvn.dat"},
        BadText{"CrGlyph", SectionKind::Text, "♪\n", 1,
                "column 1: '♪' is the code page 437 byte 0Dh, a line end in tvn.dat"},
        BadText{"Bell", SectionKind::Article, "• item\n", 1,
                "column 1: '•' is the code page 437 byte 07h, which the reader's console acts on "
                "(bell, backspace) instead of drawing it; use '·' or '∙'"},
        BadText{"Tab", SectionKind::Article, "a\tb\n", 1, "column 2: TAB; use spaces"},
        BadText{"NoCp437Form", SectionKind::Article, "smørrebrød\n", 1,
                "column 3: U+00F8 'ø' has no code page 437 form"},
        BadText{"ControlCharacter", SectionKind::Text, "a\x01\n", 1,
                "column 2: U+0001 (a control character) has no code page 437 form"},
        BadText{"NotUtf8", SectionKind::Article, "ok\nbad \xE9t\xE9\n", 2, "column 5: not UTF-8"},
        BadText{"TooLong", SectionKind::Text, std::string(81, 'x') + "\n", 1,
                "81 characters; a line holds at most 80 (the program cuts the rest)"},
        // Counted in code page 437 characters, not in UTF-8 bytes.
        BadText{"TooLongAccented", SectionKind::Article, Repeat("é", 81) + "\n", 1,
                "81 characters; a line holds at most 80 (the program cuts the rest)"},
        BadText{"TooManyLines", SectionKind::Article, Lines(250, "line"), 250,
                "an article holds at most 249 lines; this one has 250"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextSource, ConvertsToCp437AtTheEdgesOfTheRules) {
    TextSection out;
    Problem problem;
    // Five lines, each at the edge of a rule: exactly 80 characters (160 bytes of UTF-8), a degree
    // sign saved from being the separator by one trailing space, an empty line, glyphs above 7Fh,
    // and a last line without LF.
    const std::string source = Repeat("é", 80) + "\n" + "° \n" + "\n" + "ß½█\n" + "last";
    ASSERT_TRUE(ConvertTextSource(source, "a.txt", SectionKind::Article, 5, out, problem))
        << FormatProblem(problem);
    // The checks below index up to lines[4], so a wrong count has to end the test here.
    ASSERT_EQ(out.lines.size(), 5u);
    // 82h is 'é' in code page 437. The 160 bytes read become 80 bytes stored, one for each
    // character.
    EXPECT_EQ(out.lines[0], std::string(80, '\x82'));
    EXPECT_EQ(out.lines[1], "\xF8 ");  // the separator's character and more is content
    EXPECT_EQ(out.lines[2], "");
    EXPECT_EQ(out.lines[3], "\xE1\xAB\xDB");
    EXPECT_EQ(out.lines[4], "last");  // no final LF: still a line
    // Exactly one warning: the full 80-character line earns it, and the degree sign with a space,
    // the empty line and the missing final LF pass without a word.
    ASSERT_EQ(out.warnings.size(), 1u);
    EXPECT_EQ(out.warnings[0], "a.txt:1: 80 characters: the reader leaves a blank row after it");
}

TEST(TextSource, LineCountsFollowTheFinalLineEnd) {
    // An LF ends a line; it does not separate two. So "a" and "a\n" are both one line, "\n" is one
    // empty line, and "a\n\n" is "a" and an empty line. Only the empty source has no lines at all.
    const struct {
        std::string source;
        std::size_t lines;
    } cases[] = {{"", 0}, {"\n", 1}, {"a", 1}, {"a\n", 1}, {"a\n\n", 2}, {"a\n\n\n", 3}};
    for (const auto& c : cases) {
        // A fresh section for each case, so that a count cannot be left over from the case before.
        TextSection out;
        Problem problem;
        ASSERT_TRUE(ConvertTextSource(c.source, "a.txt", SectionKind::Article, 5, out, problem));
        EXPECT_EQ(out.lines.size(), c.lines) << "'" << c.source << "'";
    }
}

// 249 is the last length an article may have; the refused cases hold the 250 beside it. The limit
// belongs to the Article kind: a Text section of 400 lines passes.
TEST(TextSource, ArticleOf249LinesAndLongTextSectionsAreAccepted) {
    TextSection out;
    Problem problem;
    EXPECT_TRUE(ConvertTextSource(Lines(249, "x"), "a.txt", SectionKind::Article, 5, out, problem));
    EXPECT_TRUE(ConvertTextSource(Lines(400, "x"), "a.txt", SectionKind::Text, 1, out, problem));
}

TEST(TextSource, EditorialWarnsWhenItsLastLineIsNeverShown) {
    TextSection out;
    Problem problem;
    ASSERT_TRUE(ConvertTextSource(Lines(40, "text") + "not blank\n", "e.txt", SectionKind::Article,
                                  3, out, problem));
    ASSERT_EQ(out.warnings.size(), 1u);
    EXPECT_EQ(out.warnings[0], "e.txt:41: the reader stops before this line; it is never shown");

    ASSERT_TRUE(ConvertTextSource(Lines(40, "text") + "\n\n", "e.txt", SectionKind::Article, 3, out,
                                  problem));
    EXPECT_TRUE(out.warnings.empty());
}

// One article length and the view expected for it. The lines field leaves out the separator, so k
// in the table's comments is lines + 1. The separator field says whether the reader gets to see
// the separator line itself.
struct ReaderCase {
    int section, lines;
    int limit, lastLine, steps;
    bool separator;
};

TEST(ReaderView, FollowsTheEntriesScrollLimits) {
    const ReaderCase cases[] = {
        // 40 lines and the separator: k = 41.
        {5, 40, 42, 40, 25, true},   // limit k + 1: line k + 2 reaches row 18
        {3, 40, 38, 39, 21, false},  // limit k - 3: line k - 2 is the last shown
        {3, 19, 17, 18, 0, false},   // k = 20: no step down at all
        {5, 15, 17, 15, 0, true},    // k = 16: the first fill shows everything
        {5, 16, 18, 16, 1, true},    // k = 17: exactly one step
        // Section 3 with fewer than three lines stored: the entry's limit
        // stops at 0 instead of wrapping round, so nothing scrolls.
        {3, 2, 0, 2, 0, true},
        {3, 1, 0, 1, 0, true},
        {3, 0, 0, 0, 0, true},
        {10, 249, 251, 249, 234, true},  // the longest article scrolls past its 250 slots
    };
    for (const ReaderCase& c : cases) {
        // In the table, steps is k - 16 for sections other than 3 and k - 20 for section 3, not
        // below 0: 249 lines give 250 - 16 = 234, and 40 lines in section 3 give 41 - 20 = 21. A
        // change to either scroll rule must keep these sums.
        const ReaderView v = ArticleReaderView(c.section, c.lines);
        EXPECT_EQ(v.scrollLimit, c.limit) << c.section << "/" << c.lines;
        EXPECT_EQ(v.lastLine, c.lastLine) << c.section << "/" << c.lines;
        EXPECT_EQ(v.steps, c.steps) << c.section << "/" << c.lines;
        EXPECT_EQ(v.separatorShown, c.separator) << c.section << "/" << c.lines;
    }
}

struct BadPicture {
    const char* name;
    // The extension decides how the source is read: .ans as a drawn ANSI file, .art as a grid of
    // blocks. Another extension is refused, even with an empty source.
    const char* file;
    std::string source;
    int line;
    const char* what;
};

class PictureRefused : public ::testing::TestWithParam<BadPicture> {};

TEST_P(PictureRefused, NamesFileLineAndReason) {
    const BadPicture& c = GetParam();
    PictureSection out;
    Problem problem;
    ASSERT_FALSE(BuildPictureSection(c.source, c.file, out, problem));
    EXPECT_EQ(problem.file, c.file);
    EXPECT_EQ(problem.line, c.line);
    EXPECT_EQ(problem.what, c.what);
}

std::string ArtOfRows(int rows, const std::string& glyphs) {
    return "glyphs\n" + Lines(rows, glyphs) + "end\nfore\n" + Lines(rows, "F") + "end\nback\n" +
           Lines(rows, "1") + "end\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureRefused,
    ::testing::Values(
        BadPicture{"AnsLoneCr", "p.ans", "ab\r\ncd\ref\r\n", 2,
                   "CR not followed by LF inside a line"},
        BadPicture{"AnsSeparatorLine", "p.ans", "top\r\n\xF8\r\nbottom\r\n", 2,
                   "a line holding only F8h would close the section"},
        BadPicture{"AnsTooTall", "p.ans", Repeat("x\r\n", 1501), 1501,
                   "draws down to row 1500, the last the program keeps; a taller picture would be "
                   "cut"},
        BadPicture{"ArtTooTall", "p.art", ArtOfRows(1501, "x"), 1502,
                   "1501 rows; a picture holds at most 1500"},
        BadPicture{"ArtEscapeGlyph", "p.art",
                   "glyphs\nok\nab←\nend\nfore\nF\nF\nend\nback\n1\n1\nend\n", 3,
                   "column 3: '←' is 1Bh, which a picture line cannot carry (line end, Ctrl-Z or "
                   "escape)"},
        BadPicture{"ArtParseError", "p.art", "glyphs\nab\n", 1, "block has no 'end' line"},
        BadPicture{"OtherExtension", "p.png", "", 1,
                   "a picture's source is a .art grid or a .ans file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureSource, AnsiFileOfShortLinesIsKeptAsItIs) {
    // Three line ends in one source: CRLF, LF alone, and none at the end. Each line is well under
    // 80 bytes, so the bytes can go into the container unchanged, escapes included.
    const std::string source = "\x1B[1;33mhello\r\n\x1B[44m  blue\nno line end";
    PictureSection out;
    Problem problem;
    ASSERT_TRUE(BuildPictureSection(source, "p.ans", out, problem)) << FormatProblem(problem);
    EXPECT_FALSE(out.reencoded);
    // A lower bound, because the builder may add a line of its own after the three from the
    // source.
    ASSERT_GE(out.lines.size(), 3u);
    EXPECT_EQ(out.lines[0], "\x1B[1;33mhello");
    EXPECT_EQ(out.lines[1], "\x1B[44m  blue");  // LF alone ends a line too
    EXPECT_EQ(out.lines[2], "no line end");
    // At most one line more: the one that hides the separator.
    EXPECT_LE(out.lines.size(), 4u);
}

TEST(PictureSource, AnsiFileOf1499RowsIsAccepted) {
    PictureSection out;
    Problem problem;
    ASSERT_TRUE(BuildPictureSection(Repeat("x\r\n", 1499), "p.ans", out, problem))
        << FormatProblem(problem);
    EXPECT_EQ(out.encoded.height, 1499);
}

TEST(PictureSource, AnsiFileWithLongLinesIsReencoded) {
    // One row drawn in 40 colour changes: far more than 80 bytes.
    std::string row;
    // Each turn adds six bytes, ESC [ two digits m #, so the row is 240 bytes for 40 cells. The
    // colour runs from 31 to 37 and back to 31, so two neighbours always differ. The row fits the
    // screen's width; its length in bytes is what forces the new encoding.
    for (int i = 0; i < 40; ++i) row += "\x1B[" + std::to_string(31 + i % 7) + "m#";
    PictureSection out;
    Problem problem;
    ASSERT_TRUE(BuildPictureSection(row + "\r\nend\r\n", "p.ans", out, problem))
        << FormatProblem(problem);
    EXPECT_TRUE(out.reencoded);
    for (const std::string& line : out.lines) EXPECT_LE(line.size(), 80u);
}

// A scene file's SAUCE record is read, not drawn; where it asks for what
// the viewer does not do, one plain line says what the reader will see.
struct SauceNoticeCase {
    const char* name;
    SauceFields fields;
    std::vector<std::string> says;  // one notice each, in this order
};

// Sets the fields the notices depend on and leaves the rest as SauceFields has them. In flags, 1
// asks for iCE colours and 4 for 9-dot letters, as the summary test shows. The default font is one
// that draws no notice.
SauceFields Sauce(std::uint16_t width, std::uint16_t height, std::uint8_t flags,
                  const char* font = "IBM VGA") {
    SauceFields f;
    f.width = width;
    f.height = height;
    f.flags = flags;
    f.font = font;
    return f;
}

class SauceNotices : public ::testing::TestWithParam<SauceNoticeCase> {};

TEST_P(SauceNotices, OnePlainLineForEachThingTheViewerDoesNotDo) {
    const SauceNoticeCase& c = GetParam();
    PictureSection out;
    Problem problem;
    ASSERT_TRUE(
        BuildPictureSection("\x1B[1;31mart\r\n" + SauceTail(c.fields), "p.ans", out, problem))
        << FormatProblem(problem);
    EXPECT_TRUE(out.sauce.present);
    // The loop below indexes both lists, so their sizes must agree first. For a case with an empty
    // list this is the real check: the record must cause no warning.
    ASSERT_EQ(out.warnings.size(), c.says.size());
    for (std::size_t i = 0; i < c.says.size(); ++i) {
        // rfind with position 0 can match at the start and nowhere else, so this asks whether the
        // warning begins with the prefix. The next check accepts its text anywhere, which lets the
        // cases give fragments.
        EXPECT_EQ(out.warnings[i].rfind("p.ans: SAUCE ", 0), 0u) << out.warnings[i];
        EXPECT_NE(out.warnings[i].find(c.says[i]), std::string::npos) << out.warnings[i];
    }
    // The record is not drawn: the section is the art alone.
    EXPECT_EQ(out.lines.front(), "\x1B[1;31mart");
}

// A width or height of 0 means not given and draws no notice. One line of art still counts as 25
// rows, the height of the screen. In the last case four notices are expected although flag 4 is
// set too: 9-dot letters get none.
INSTANTIATE_TEST_SUITE_P(
    Cases, SauceNotices,
    ::testing::Values(
        SauceNoticeCase{"PlainEightyColumns", Sauce(80, 25, 0), {}},
        SauceNoticeCase{"NoWidthOrHeightGiven", Sauce(0, 0, 0), {}},
        SauceNoticeCase{"Wider", Sauce(132, 25, 0), {"width 132: the viewer is 80 columns wide"}},
        SauceNoticeCase{
            "Narrower", Sauce(40, 25, 0), {"width 40: the reader sees the piece at the left"}},
        SauceNoticeCase{"OtherFont",
                        Sauce(80, 25, 0, "Amiga Topaz 1"),
                        {"font \"Amiga Topaz 1\": the viewer draws the VGA's code page 437 font"}},
        SauceNoticeCase{"IceColours", Sauce(80, 25, 1), {"until they press F3; say \"press F3\""}},
        SauceNoticeCase{"TallerThanTheStore",
                        Sauce(80, 60000, 0),
                        {"height 60000 rows, more than the 1500 the viewer keeps; the art itself "
                         "draws 25 rows"}},
        SauceNoticeCase{"EverythingAtOnce",
                        Sauce(160, 2000, 1 | 4, "IBM EGA43"),
                        {"width 160", "font \"IBM EGA43\"", "iCE colours", "height 2000"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SauceSummary, GivesEveryFieldWithoutAControl) {
    SauceFields f = Sauce(80, 29, 1 | 4);
    // The title holds an ESC, which the summary must show as '?' so that printing it cannot send a
    // control sequence to the console. The printable characters after it stay.
    f.title = "Tide\x1B]0;x";
    f.author = "Quabbe";
    f.group = "Mimic";
    f.comments = {"one"};
    const std::string file = "x" + SauceTail(f);
    const SceneFile scene = ReadSceneFile(file);
    EXPECT_EQ(SauceSummary(scene.sauce),
              "SAUCE: title \"Tide?]0;x\", author \"Quabbe\", group \"Mimic\", date 2026-12-25, "
              "80 x 29, iCE colours, 9-dot letters, font \"IBM VGA\", 1 comment line");
}

TEST(PictureSource, CtrlZEndsTheArtAndWhatFollowsIsSaid) {
    PictureSection out;
    Problem problem;
    ASSERT_TRUE(
        BuildPictureSection("top\r\nmid\x1A"
                            "dropped",
                            "p.ans", out, problem))
        << FormatProblem(problem);
    EXPECT_EQ(out.lines[0], "top");
    EXPECT_EQ(out.lines[1], "mid");
    ASSERT_EQ(out.warnings.size(), 1u);
    EXPECT_EQ(out.warnings[0],
              "p.ans:2: 7 bytes after the Ctrl-Z that ends the art are not drawn; the reader sees "
              "the art up to the Ctrl-Z");
}

struct BadManifest {
    const char* name;
    std::string text;
    int line;
    const char* what;
};

// Writes a manifest line for each number from first to last, with the kind that ExpectedKind gives
// for it, so the cases stay valid apart from the one fault they add. Section 4, for example,
// becomes "4 picture s4".
std::string Sections(int first, int last) {
    std::string text;
    for (int n = first; n <= last; ++n) {
        SectionKind kind = SectionKind::Text;
        ExpectedKind(n, kind);
        text += std::to_string(n) + " " + KindName(kind) + " s" + std::to_string(n) + "\n";
    }
    return text;
}

class ManifestRefused : public ::testing::TestWithParam<BadManifest> {};

TEST_P(ManifestRefused, NamesLineAndReason) {
    std::vector<ManifestEntry> entries;
    Problem problem;
    ASSERT_FALSE(ParseManifest(GetParam().text, "sections.txt", "issue", entries, problem));
    EXPECT_EQ(problem.file, "sections.txt");
    EXPECT_EQ(problem.line, GetParam().line);
    EXPECT_EQ(problem.what, GetParam().what);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestRefused,
    ::testing::Values(
        BadManifest{"FewerThan15", "# fourteen\n" + Sections(1, 14), 15,
                    "14 sections; the program reads 15, so there must be at least 15"},
        BadManifest{"WrongKind", Sections(1, 3) + "4 article s4\n" + Sections(5, 15), 4,
                    "the program reads section 4 as picture, not article"},
        BadManifest{"Gap", Sections(1, 2) + "4 picture s4\n", 3,
                    "section '4' where 3 comes next; the sections are numbered in order from 1"},
        BadManifest{"UnknownKind", "1 poem s1\n", 1,
                    "kind 'poem'; a section is text, article or picture"},
        BadManifest{"MissingField", "1 text\n", 1, "expected: number kind source"},
        BadManifest{"ExtraField", "1 text a b\n", 1, "expected: number kind source"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Manifest, ResolvesPathsAndTakesAnyKindAfterSection15) {
    std::vector<ManifestEntry> entries;
    Problem problem;
    const std::string text = "\n# comment\n" + Sections(1, 15) + "16 picture extra.ans\r\n";
    ASSERT_TRUE(ParseManifest(text, "sections.txt", "issue", entries, problem))
        << FormatProblem(problem);
    ASSERT_EQ(entries.size(), 16u);
    EXPECT_EQ(entries[3].path, "issue/s4");
    EXPECT_EQ(entries[3].kind, SectionKind::Picture);
    EXPECT_EQ(entries[3].line, 6);
    EXPECT_EQ(entries[15].path, "issue/extra.ans");
}

}  // namespace
