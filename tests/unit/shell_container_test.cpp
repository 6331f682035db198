// Sections of the container file: finding them, reading them into the
// article lines and copying them into the picture file.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "services/files.h"
#include "shell/container.h"
#include "shell/state.h"
#include "tests/unit/shell_test_support.h"

namespace {

// A line ends a section only when this one byte is all it holds. The same byte with a space beside
// it, or doubled, is content, as the cases below check.
const std::string Separator = "\xF8";
// Put into the article slots before a read; a slot that still holds it afterwards was not written.
const std::string Untouched = "untouched";

class ShellContainerTest : public ShellTest {
  protected:
    // Opens the container as the menus do and moves to section n.
    static void OpenAt(int n) {
        // Must run inside ScriptRunWith, since a container that cannot be opened ends the run with
        // a run-time error.
        OpenContainer();
        // The skip only counts forward from this value, so it has to match the read position: a
        // newly opened container stands at section 1. A count left by an earlier walk would make
        // the skip stop at the wrong place.
        SectionCounter = 1;
        SkipToSection(n);
    }
};

struct ReadCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::string container;
    int section;
    SectionLines expected;  // the stored lines, separator included
};

// Shared by the read and the copy tests. Each expected list ends in Separator even where the
// container has none left, because the end of the data closes a section too.
std::vector<ReadCase> ReadCases() {
    // Twenty characters over the 80 that a line keeps. The "after" that follows it in the case
    // shows that the excess is dropped and does not come back as a line of its own.
    const std::string hundred(100, 'h');
    return {
        {"plain",
         ContainerBytes({{"a"}, {"b"}, {"one", "two"}, {"next"}}),
         3,
         {"one", "two", Separator}},
        {"first_section", ContainerBytes({{"x", "y"}, {"z"}}), 1, {"x", "y", Separator}},
        {"empty_section", ContainerBytes({{"a"}, {"b"}, {}, {"next"}}), 3, {Separator}},
        {"blank_lines_are_content",
         ContainerBytes({{"a"}, {"b"}, {"", " ", ""}}),
         3,
         {"", " ", "", Separator}},
        {"separator_with_space_is_content",
         ContainerBytes({{"a"}, {"b"}, {"\xF8 ", " \xF8", "\xF8\xF8", "end"}}),
         3,
         {"\xF8 ", " \xF8", "\xF8\xF8", "end", Separator}},
        // A separator look-alike in a skipped section must not count as its end.
        {"look_alikes_in_skipped_sections",
         ContainerBytes({{"\xF8 ", "\xF8\xF8"}, {"\xF8\t"}, {"three"}}),
         3,
         {"three", Separator}},
        {"empty_sections_skipped", ContainerBytes({{}, {}, {"three"}}), 3, {"three", Separator}},
        {"long_line_cut_to_80",
         ContainerBytes({{"a"}, {"b"}, {hundred, "after"}}),
         3,
         {std::string(80, 'h'), "after", Separator}},
        // A separator past column 80 is cut off with the rest of its line.
        {"separator_after_80_columns",
         ContainerBytes({{"a"}, {"b"}, {std::string(80, 'c') + "\xF8", "after"}}),
         3,
         {std::string(80, 'c'), "after", Separator}},
        {"section_five_of_fifteen",
         ContainerBytes(NumberedIssue()),
         5,
         {"s5 1", "s5 2", Separator}},
        {"trailing_bytes_ignored",
         ContainerBytes({{"a"}, {"b"}, {"c"}}, "junk\r\n"),
         3,
         {"c", Separator}},
        // The end of the data closes the section that is being read.
        {"truncated_inside_section",
         ContainerBytes({{"a"}, {"b"}}) + "x\r\ny\r\n",
         3,
         {"x", "y", Separator}},
        {"truncated_without_line_end",
         ContainerBytes({{"a"}, {"b"}}) + "x\r\ny",
         3,
         {"x", "y", Separator}},
        {"truncated_before_section", ContainerBytes({{"a"}}), 3, {Separator}},
        {"section_far_past_the_end", ContainerBytes({{"a"}, {"b"}}), 15, {Separator}},
        {"empty_file", "", 3, {Separator}},
        {"ctrl_z_ends_the_data",
         ContainerBytes({{"a"}, {"b"}}) + "x\r\nhalf\x1Arest\r\n\xF8\r\n",
         3,
         {"x", "half", Separator}},
    };
}

class ShellReadSectionTest : public ShellContainerTest,
                             public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ShellReadSectionTest, StoresTheSectionAndItsSeparator) {
    const ReadCase& c = GetParam();
    WriteFileBytes("tvn.dat", c.container);
    for (std::string& line : ArticleLines) line = Untouched;

    int k = 0;
    ASSERT_EQ(ScriptRunWith([&] {
                  OpenAt(c.section);
                  k = ReadSection();
                  CloseFile(ContainerFile);
              }),
              0);

    // The count includes the separator: "one", "two" and the separator give 3. This has to be an
    // ASSERT, because the loop below would index past the end of c.expected if k were larger.
    ASSERT_EQ(k, static_cast<int>(c.expected.size()));
    for (int i = 1; i <= k; ++i) EXPECT_EQ(ArticleLines[i], c.expected[i - 1]) << "line " << i;
    // The longest expected list has five entries, so slot k + 1 exists in every case.
    EXPECT_EQ(ArticleLines[k + 1], Untouched);
    EXPECT_EQ(CurrentLine, Separator);
    // Reading a section does not advance the counter. It also reaches the requested number when
    // the data ends early: section 15 of a container with two still counts up to 15.
    EXPECT_EQ(SectionCounter, c.section);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShellReadSectionTest, ::testing::ValuesIn(ReadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The copy of a section is the same walk as the read, written out with CR LF.
class ShellCopySectionTest : public ShellContainerTest,
                             public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ShellCopySectionTest, WritesTheSectionAndItsSeparator) {
    const ReadCase& c = GetParam();
    WriteFileBytes("tvn.dat", c.container);
    // Longer than any expected copy, so old bytes would remain at the end if creating the file did
    // not empty it.
    WriteFileBytes("DaANSI", std::string(5000, 'o'));  // an earlier, longer picture

    ASSERT_EQ(ScriptRunWith([&] {
                  OpenAt(c.section);
                  CreateTempAnsiFile();
                  CopySectionToTempFile();
                  CloseFile(ContainerFile);
                  CloseFile(TempAnsiFile);
              }),
              0);

    std::string expected;
    // The separator gets its CR LF like the other lines, and so does a last line that had none:
    // "x\r\ny" is copied as "x\r\ny\r\n" and then the separator line.
    for (const std::string& line : c.expected) expected += line + "\r\n";
    EXPECT_EQ(ReadFileBytes("DaANSI"), expected);
    EXPECT_EQ(CurrentLine, Separator);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShellCopySectionTest, ::testing::ValuesIn(ReadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The copy runs until CurrentLine is the separator. If the skip left the separator there, a copy
// after it would stop before reading a line.
TEST_F(ShellContainerTest, SkipResetsTheLineAfterEachSection) {
    WriteFileBytes("tvn.dat", ContainerBytes(NumberedIssue()));
    ASSERT_EQ(ScriptRunWith([] { OpenAt(7); }), 0);
    EXPECT_EQ(SectionCounter, 7);
    EXPECT_EQ(CurrentLine, " ");
}

TEST_F(ShellContainerTest, SkipToTheFirstSectionReadsNothing) {
    WriteFileBytes("tvn.dat", ContainerBytes({{"first"}}));
    CurrentLine = "kept";
    int k = 0;
    ASSERT_EQ(ScriptRunWith([&] {
                  OpenAt(1);
                  // Checked inside the run, because ReadSection replaces CurrentLine right
                  // afterwards.
                  EXPECT_EQ(CurrentLine, "kept");
                  k = ReadSection();
              }),
              0);
    EXPECT_EQ(k, 2);
    EXPECT_EQ(ArticleLines[1], "first");
}

struct LongCase {
    int lines;  // lines before the separator
    // The lines plus one for the separator, but never more than 250: 248 lines give 249, while 249
    // and 600 lines both give 250.
    int expectedK;
};

class ShellLongSectionTest : public ShellContainerTest,
                             public ::testing::WithParamInterface<LongCase> {};

// The last slot always takes the separator; what does not fit before it is
// read and dropped, so the next section is still found where it starts.
TEST_P(ShellLongSectionTest, KeepsWhatFitsAndFindsTheNextSection) {
    const LongCase& c = GetParam();
    WriteFileBytes(
        "tvn.dat",
        ContainerBytes({{"a"}, {"b"}, NumberedLines("line", c.lines), {"next section"}}));
    int k = 0;
    ASSERT_EQ(ScriptRunWith([&] {
                  OpenAt(3);
                  k = ReadSection();
                  // ReadSection left the separator in CurrentLine and the counter at 3, so this
                  // skip counts section 3 as finished without reading a line. It lands on section
                  // 4 only if ReadSection consumed the lines that did not fit as well.
                  SkipToSection(4);
                  CurrentLine = " ";
                  ReadSection();  // overwrites line 1 only
                  CloseFile(ContainerFile);
              }),
              0);
    ASSERT_EQ(k, c.expectedK);
    EXPECT_EQ(ArticleLines[1], "next section");
    EXPECT_EQ(ArticleLines[2], Separator);
    for (int i = 3; i < k; ++i) EXPECT_EQ(ArticleLines[i], "line " + std::to_string(i));
    EXPECT_EQ(ArticleLines[k], Separator);
}

// The lengths lie around the limit: 249 lines and the separator fill the slots exactly, and 250 is
// the first length that loses a line.
INSTANTIATE_TEST_SUITE_P(Lengths, ShellLongSectionTest,
                         ::testing::Values(LongCase{248, 249}, LongCase{249, 250},
                                           LongCase{250, 250}, LongCase{600, 250}));

TEST_F(ShellContainerTest, ClearArticleLinesBlanksEverySlot) {
    for (std::string& line : ArticleLines) line = Untouched;
    ClearArticleLines();
    // A cleared slot holds one space, not an empty string.
    for (int i = 1; i <= ArticleSlots; ++i) ASSERT_EQ(ArticleLines[i], " ") << "line " << i;
}

TEST_F(ShellContainerTest, MissingContainerIsRunTimeErrorTwo) {
    const int code = ScriptRunWith([] { OpenContainer(); });
    EXPECT_EQ(code, 2);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test; what follows "at" is left open.
    EXPECT_EQ(ScriptStandardOutput().rfind("Runtime error 002 at ", 0), 0u)
        << ScriptStandardOutput();
}

TEST_F(ShellContainerTest, CopyReplacesASymbolicLinkInsteadOfWritingThroughIt) {
    WriteFileBytes("tvn.dat", ContainerBytes({{"a"}, {"b"}, {"picture line"}}));
    WriteFileBytes("victim", "precious\r\n");
    ASSERT_EQ(symlink("victim", "DaANSI"), 0);

    ASSERT_EQ(ScriptRunWith([] {
                  OpenAt(3);
                  CreateTempAnsiFile();
                  CopySectionToTempFile();
                  CloseFile(ContainerFile);
                  CloseFile(TempAnsiFile);
              }),
              0);

    EXPECT_EQ(ReadFileBytes("victim"), "precious\r\n");
    struct stat info {};
    // lstat looks at the name itself. With stat, a link still in place would be followed to
    // "victim" and pass as a regular file.
    ASSERT_EQ(lstat("DaANSI", &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(ReadFileBytes("DaANSI"), CopiedBytes({"picture line"}));
}

TEST_F(ShellContainerTest, UncreatablePictureFileIsARunTimeError) {
    WriteFileBytes("tvn.dat", ContainerBytes({{"a"}, {"b"}, {"picture line"}}));
    ASSERT_EQ(mkdir("DaANSI", 0755), 0);  // a directory where the file belongs

    // The run goes on through the copy and both closes, so the test holds whichever of these calls
    // reports the failure.
    const int code = ScriptRunWith([] {
        OpenAt(3);
        CreateTempAnsiFile();
        CopySectionToTempFile();
        CloseFile(ContainerFile);
        CloseFile(TempAnsiFile);
    });
    // Any nonzero code will do; the test does not fix which error number a directory in the file's
    // place gives.
    EXPECT_NE(code, 0);
    EXPECT_EQ(ScriptStandardOutput().rfind("Runtime error ", 0), 0u) << ScriptStandardOutput();
}

}  // namespace
