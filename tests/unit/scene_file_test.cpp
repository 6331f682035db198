// Scene files as the scene makes them: lines that run through the wrap, a
// Ctrl-Z and a SAUCE record after the art, LF or CR LF line ends. Each
// fixture is built into a picture section by tvnbuild and opened by the
// viewer from its file, and both must draw the cells the source says, worked
// out by hand from the interpreter's rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ansi/sauce.h"
#include "ansi/state.h"
#include "keyboard/keystate.h"
#include "platform/scripted/scripted.h"
#include "services/files.h"
#include "shell/pictures.h"
#include "tests/support/sauce_fixture.h"
#include "tests/support/scripted_screen.h"
#include "tools/tvnbuild/tvnbuild.h"

// The console's start-up, declared here: its header's screen size clashes
// with the builder's own.
void StartConsole();
void ResetConsole();

namespace {

const std::string Esc = "\x1B[";

// ---- The record and the art apart ---------------------------------------------------

TEST(ReadSceneFile, ReadsTheRecordAndCutsTheArtAtTheCtrlZ) {
    SauceFields f;
    f.title = "Tidepool";
    f.author = "Quabbe";
    f.group = "Mimic";
    f.fileSize = 9;
    f.height = 29;
    f.flags = 0x01 | 0x04;  // iCE colours, 9-dot letters
    f.comments = {"drawn for the second issue", "thanks to everyone"};
    const std::string file = "art\r\nmore" + SauceTail(f);
    const SceneFile scene = ReadSceneFile(file);
    EXPECT_EQ(scene.art, "art\r\nmore");
    EXPECT_TRUE(scene.ctrlZ);
    EXPECT_EQ(scene.strayBytes, 0u);
    const SauceRecord& s = scene.sauce;
    ASSERT_TRUE(s.present);
    EXPECT_EQ(s.title, "Tidepool");
    EXPECT_EQ(s.author, "Quabbe");
    EXPECT_EQ(s.group, "Mimic");
    EXPECT_EQ(s.date, "20261225");
    EXPECT_EQ(s.fileSize, 9u);
    EXPECT_EQ(SauceWidth(s), 80);
    EXPECT_EQ(SauceHeight(s), 29);
    EXPECT_TRUE(SauceIceColours(s));
    EXPECT_EQ(SauceLetterSpacing(s), 9);
    EXPECT_EQ(s.font, "IBM VGA");
    EXPECT_TRUE(SauceFontIsVga(s));
    ASSERT_TRUE(s.commentsFound);
    EXPECT_EQ(s.comments,
              (std::vector<std::string>{"drawn for the second issue", "thanks to everyone"}));
}

struct SceneCase {
    const char* name;
    std::string file;
    std::string art;
    bool sauce;
    bool commentsFound;
    std::size_t strayBytes;
};

SauceFields WithComments(int announced, std::vector<std::string> given) {
    SauceFields f;
    f.comments = std::move(given);
    f.announcedComments = announced;
    return f;
}

class ReadSceneFileCase : public ::testing::TestWithParam<SceneCase> {};

TEST_P(ReadSceneFileCase, TakesTheRecordOnlyAsAHint) {
    const SceneCase& c = GetParam();
    const SceneFile scene = ReadSceneFile(c.file);
    EXPECT_EQ(scene.art, c.art);
    EXPECT_EQ(scene.sauce.present, c.sauce);
    EXPECT_EQ(scene.sauce.commentsFound, c.commentsFound);
    EXPECT_EQ(scene.strayBytes, c.strayBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSceneFileCase,
    ::testing::Values(
        SceneCase{"NoRecord", "plain\r\ntext", "plain\r\ntext", false, false, 0},
        SceneCase{"CtrlZWithoutRecord", "top\x1Atail", "top", false, false, 4},
        SceneCase{"PaddingAfterCtrlZ", std::string("top\x1A\0\0\x1A", 7), "top", false, false, 0},
        SceneCase{"RecordWithoutCtrlZ", "art" + SauceTail({}).substr(1), "art", true, false, 0},
        SceneCase{"RecordWithoutComments", "art" + SauceTail({}), "art", true, false, 0},
        // A count that reaches before the file's start, or a block that is
        // not where the count says, leaves the comments unread; the art
        // still ends at its Ctrl-Z.
        SceneCase{"CommentCountBeyondTheFile", "art" + SauceTail(WithComments(255, {})), "art",
                  true, false, 0},
        SceneCase{"CommentBlockElsewhere", "art" + SauceTail(WithComments(2, {"one"})), "art", true,
                  false, 69},
        SceneCase{"ShorterThanARecord", "SAUCE00 short", "SAUCE00 short", false, false, 0},
        SceneCase{"RecordAlone", SauceTail({}).substr(1), "", true, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadSceneFile, LyingSizesAreOnlyHints) {
    for (std::uint16_t height : {0, 60000}) {
        SauceFields f;
        f.height = height;
        f.fileSize = 0xFFFFFFFF;
        f.width = 0;
        const std::string file = "x" + SauceTail(f);
        const SceneFile scene = ReadSceneFile(file);
        EXPECT_EQ(scene.art, "x");
        EXPECT_EQ(SauceHeight(scene.sauce), height);
        EXPECT_EQ(SauceWidth(scene.sauce), 0);
    }
}

TEST(SauceText, ControlsNeverReachATitle) {
    EXPECT_EQ(SauceTextUtf8("\x1B]0;x\x07 caf\x82 \xDB"), "?]0;x? café █");
}

TEST(SplitSceneLines, CrLfLfAndCrAloneEndALine) {
    int loneCr = -1;
    EXPECT_EQ(SplitSceneLines("a\r\nb\nc\rd\r\n", &loneCr),
              (std::vector<std::string_view>{"a", "b", "c", "d"}));
    EXPECT_EQ(loneCr, 3);
    EXPECT_EQ(SplitSceneLines("a\n\nb", &loneCr), (std::vector<std::string_view>{"a", "", "b"}));
    EXPECT_EQ(loneCr, 0);
    EXPECT_TRUE(SplitSceneLines("").empty());
}

// ---- Drawn cell for cell --------------------------------------------------------------

// What a fixture must draw: text runs in one attribute; every other cell
// is one nothing drew on.
struct Span {
    int row, column;
    std::string text;
    std::uint8_t attr;
};

struct DrawCase {
    const char* name;
    std::string file;
    std::vector<Span> spans;
    bool ice;
    const char* title;  // the window title while the viewer shows it
};

using Cells = std::vector<std::uint8_t>;

Cells Expected(const DrawCase& c, int rows) {
    Cells cells(static_cast<std::size_t>(rows) * 160, 0);
    for (const Span& s : c.spans) {
        for (std::size_t i = 0; i < s.text.size(); ++i) {
            const std::size_t at = static_cast<std::size_t>(s.row - 1) * 160 +
                                   (static_cast<std::size_t>(s.column) - 1 + i) * 2;
            cells[at] = static_cast<std::uint8_t>(s.text[i]);
            cells[at + 1] = s.attr;
        }
    }
    return cells;
}

// The first difference between what is drawn and what is wanted over rows
// 1..rows, or "". One cell may differ if it is the separator's, hidden in
// its own colour in column 1.
std::string Difference(const Cells& want, const std::uint8_t* got, int gotRows, int rows,
                       bool separatorAllowed) {
    int separators = 0;
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const std::size_t at = static_cast<std::size_t>(row - 1) * 160 + (column - 1) * 2;
            const std::uint8_t w0 = want[at], w1 = want[at + 1];
            const std::uint8_t g0 = row <= gotRows ? got[at] : 0;
            const std::uint8_t g1 = row <= gotRows ? got[at + 1] : 0;
            if (SameLook(w0, w1, g0, g1)) continue;
            if (separatorAllowed && column == 1 && g0 == 0xF8 && (g1 & 0x0F) == ((g1 >> 4) & 7) &&
                ++separators == 1)
                continue;
            return "row " + std::to_string(row) + ", column " + std::to_string(column) + ": drew " +
                   std::to_string(g0) + "/" + std::to_string(g1) + " for " + std::to_string(w0) +
                   "/" + std::to_string(w1);
        }
    }
    return "";
}

std::string Row(int count, char c) {
    return std::string(static_cast<std::size_t>(count), c);
}

// A line of exactly 1,000 bytes: 960 letters, twelve full rows, with a
// colour change (5 bytes each) before each of the first eight rows.
std::string ThousandByteLine() {
    std::string line;
    for (int r = 1; r <= 12; ++r) {
        if (r <= 8) line += Esc + std::to_string(30 + r % 8) + "m";
        line += Row(80, static_cast<char>('A' + r - 1));
    }
    return line;
}

std::vector<Span> ThousandByteSpans() {
    // ESC[3Nm from the start pen: colour N of the ANSI order on black.
    const std::uint8_t colour[8] = {0x00, 0x04, 0x02, 0x06, 0x01, 0x05, 0x03, 0x07};
    std::vector<Span> spans;
    for (int r = 1; r <= 12; ++r) {
        spans.push_back(
            {r, 1, Row(80, static_cast<char>('A' + r - 1)), colour[std::min(r, 8) % 8]});
    }
    spans.push_back({14, 1, "end", 0x07});
    return spans;
}

SauceFields Titled(std::uint8_t flags, std::vector<std::string> comments) {
    SauceFields f;
    f.title = "Tidepool";
    f.author = "Quabbe";
    f.group = "Mimic";
    f.flags = flags;
    f.comments = std::move(comments);
    return f;
}

const DrawCase DrawCases[] = {
    {"ThousandByteLineFillsTwelveRows", ThousandByteLine() + "\r\n" + Esc + "0mend\r\n",
     ThousandByteSpans(), false, "thousand.ans - Tessavine"},
    // A full row with no line end goes straight on in the next row; a line
    // end after a full row moves down once more.
    {"RowsOfEightyWithAndWithoutALineEnd",
     Row(80, '-') + "next\r\n" + Row(80, '=') + "\r\nafter\r\n",
     {{1, 1, Row(80, '-'), 0x07},
      {2, 1, "next", 0x07},
      {3, 1, Row(80, '='), 0x07},
      {5, 1, "after", 0x07}},
     false,
     "rows.ans - Tessavine"},
    // 100 letters wrap into row 2; the cursor is saved there, goes up into
    // row 1 and back, on past column 80 again, back two, and home.
    {"CursorMovesAndTheSavedCursorAcrossTheWrap",
     Row(100, 'a') + Esc + "s" + Esc + "A" + "UP" + Esc + "u" + Esc + "5C" + "R" + Row(60, 'b') +
         Esc + "2D" + "X" + Esc + "1;1H" + "H\r\n",
     {{1, 1, "H", 0x07},
      {1, 2, Row(19, 'a'), 0x07},
      {1, 21, "UP", 0x07},
      {1, 23, Row(58, 'a'), 0x07},
      {2, 1, Row(20, 'a'), 0x07},
      {2, 26, "R", 0x07},
      {2, 27, Row(54, 'b'), 0x07},
      {3, 1, "bbbb", 0x07},
      {3, 5, "X", 0x07},
      {3, 6, "b", 0x07}},
     false,
     "moves.ans - Tessavine"},
    {"SauceWithCommentBlock",
     Esc + "1;33;44mTidepool" + Esc + "0m\r\n" + SauceTail(Titled(0, {"a comment", "another"})),
     {{1, 1, "Tidepool", 0x1E}},
     false,
     "Tidepool by Quabbe / Mimic - Tessavine"},
    {"SauceWithoutCommentBlock",
     "by the sea\r\n" + SauceTail(Titled(0, {})),
     {{1, 1, "by the sea", 0x07}},
     false,
     "Tidepool by Quabbe / Mimic - Tessavine"},
    // Blink on a blue background: attribute bit 7, shown as a bright
    // background because the record asks for iCE colours.
    {"IceColours",
     Esc + "5;44m bright " + Esc + "0m\r\n" + SauceTail(Titled(0x01, {})),
     {{1, 1, " bright ", 0x97}},
     true,
     "Tidepool by Quabbe / Mimic - Tessavine"},
    {"CtrlZInTheMiddleOfTheArt",
     "top\r\nmid\x1A"
     "dropped\r\nnever\r\n",
     {{1, 1, "top", 0x07}, {2, 1, "mid", 0x07}},
     false,
     "ctrlz.ans - Tessavine"},
    {"LfAndCrLf",
     "one\ntwo\r\nthree\n" + Row(80, '#') + "\nfour",
     {{1, 1, "one", 0x07},
      {2, 1, "two", 0x07},
      {3, 1, "three", 0x07},
      {4, 1, Row(80, '#'), 0x07},
      {6, 1, "four", 0x07}},
     false,
     "ends.ans - Tessavine"},
};

void PrintTo(const DrawCase& c, std::ostream* os) {
    *os << c.name;
}

const char* FileNameOf(const DrawCase& c) {
    const std::string name = c.name;
    if (name == "ThousandByteLineFillsTwelveRows") return "thousand.ans";
    if (name == "RowsOfEightyWithAndWithoutALineEnd") return "rows.ans";
    if (name == "CursorMovesAndTheSavedCursorAcrossTheWrap") return "moves.ans";
    if (name == "CtrlZInTheMiddleOfTheArt") return "ctrlz.ans";
    if (name == "LfAndCrLf") return "ends.ans";
    return "sauce.ans";
}

class SceneDrawing : public ScriptedFileTest, public ::testing::WithParamInterface<DrawCase> {
  protected:
    void SetUp() override {
        ScriptedFileTest::SetUp();
        ResetKeyboard();
        ResetAnsiEngine();
        ResetConsole();
        ResetFiles();
    }
    void TearDown() override {
        ResetKeyboard();
        ResetAnsiEngine();
        ScriptedFileTest::TearDown();
    }
};

TEST_P(SceneDrawing, TvnbuildCarriesItCellForCell) {
    const DrawCase& c = GetParam();
    PictureSection picture;
    Problem problem;
    ASSERT_TRUE(BuildPictureSection(c.file, FileNameOf(c), picture, problem))
        << FormatProblem(problem);
    std::vector<std::string> copied = picture.lines;
    for (const std::string& line : copied) ASSERT_LE(line.size(), 80u) << line;
    copied.emplace_back("\xF8");  // the program draws the separator after it
    const Rendering shown = RenderLines(copied);
    const Cells want = Expected(c, shown.rowCount);
    EXPECT_EQ(Difference(want, shown.cells.data(), shown.rowCount, shown.rowCount, true), "");
    EXPECT_EQ(picture.sauce.present, std::string(c.title).find(" by ") != std::string::npos);
}

TEST_P(SceneDrawing, TheViewerOpensItCellForCell) {
    const DrawCase& c = GetParam();
    WriteFileBytes(FileNameOf(c), c.file);
    const std::vector<std::string> names{FileNameOf(c)};
    std::vector<std::string> problems;
    // No key comes: the viewer shows the file and waits.
    EXPECT_EQ(ScriptRunWith([&] {
                  StartConsole();
                  StartFiles();
                  problems = ViewPictureFiles(names);
              }),
              ScriptExhausted);
    EXPECT_TRUE(problems.empty());
    const Cells want = Expected(c, 25);
    EXPECT_EQ(Difference(want, ScriptPresentedCells(), 25, 25, false), "");
    EXPECT_EQ(ScriptBlinking(), !c.ice);
    EXPECT_EQ(BrightBackgrounds, c.ice);
    ASSERT_FALSE(ScriptTitles().empty());
    EXPECT_EQ(ScriptTitles().back(), c.title);
    // Viewing writes nothing into the folder.
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{FileNameOf(c)});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SceneDrawing, ::testing::ValuesIn(DrawCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Files that cannot be shown ---------------------------------------------------------

class PictureFiles : public ScriptedFileTest {};

TEST_F(PictureFiles, EachFileInTurnAndThenTheEnd) {
    WriteFileBytes("one.ans", "first\r\n");
    WriteFileBytes("two.nfo", "second\n");
    const std::vector<std::string> names{"one.ans", "missing.ans", "two.nfo"};
    // Esc and then Enter, each pressed and released.
    ScriptQueueScanEvent({0x01});
    ScriptQueueScanEvent({0x81});
    ScriptQueueScanEvent({0x1C});
    ScriptQueueScanEvent({0x9C});
    std::vector<std::string> problems;
    EXPECT_EQ(ScriptRunWith([&] {
                  StartConsole();
                  StartFiles();
                  problems = ViewPictureFiles(names);
              }),
              0);
    EXPECT_EQ(problems, std::vector<std::string>{"missing.ans: no such file or directory"});
    EXPECT_EQ(ScriptTitles(), (std::vector<std::string>{"one.ans - Tessavine",
                                                        "two.nfo - Tessavine", "Tessavine #2"}));
    EXPECT_FALSE(ScriptScanHandlerInstalled());
    EXPECT_TRUE(ScriptBlinking());
}

// Whatever a file holds is shown as its code page 437 cells (no byte is a
// control on the screen), and a name from outside reaches the title without
// its controls.
TEST_F(PictureFiles, ABinaryFileShowsWhatItHolds) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        if (i != 0x1A && i != 0x1B && i != '\r' && i != '\n') bytes.push_back(static_cast<char>(i));
    }
    const std::string name = "odd\x1B]0;x\x07.bin";
    WriteFileBytes(name, bytes);
    std::vector<std::string> problems;
    EXPECT_EQ(ScriptRunWith([&] {
                  StartConsole();
                  StartFiles();
                  problems = ViewPictureFiles({name});
              }),
              ScriptExhausted);
    EXPECT_TRUE(problems.empty());
    // 252 bytes: three full rows and 12 cells of a fourth, byte for byte.
    const std::uint8_t* cells = ScriptPresentedCells();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        ASSERT_EQ(cells[2 * i], static_cast<std::uint8_t>(bytes[i])) << i;
        ASSERT_EQ(cells[2 * i + 1], 0x07) << i;
    }
    ASSERT_FALSE(ScriptTitles().empty());
    EXPECT_EQ(ScriptTitles().back(), "odd?]0;x?.bin - Tessavine");
}

TEST_F(PictureFiles, WhatCannotBeShownIsSaidInOneLine) {
    ASSERT_EQ(mkdir("folder", 0755), 0);
    ASSERT_EQ(mkfifo("pipe", 0644), 0);
    WriteFileBytes("huge.ans", std::string(16 * 1024 * 1024 + 1, 'x'));
    WriteFileBytes("locked.ans", "secret");
    chmod("locked.ans", 0);
    const bool root = geteuid() == 0;
    const struct {
        const char* name;
        const char* line;
    } cases[] = {
        {"nothing-here.ans", "nothing-here.ans: no such file or directory"},
        {"folder", "folder: is a folder, not a file"},
        {"pipe", "pipe: is a named pipe (FIFO), not a regular file"},
        {"/dev/zero", "/dev/zero: is a character device, not a regular file"},
        {"huge.ans", "huge.ans: larger than 16 MB; no picture the viewer can show is that large"},
        {"locked.ans", root ? "" : "locked.ans: permission denied"},
        {"bad\x1B]0;name", "bad\x1B]0;name: no such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string want = c.line;
        // The name comes back without its control character.
        if (want.find('\x1B') != std::string::npos) want = "bad?]0;name: no such file or directory";
        EXPECT_EQ(PictureFileProblem(c.name), want);
    }
    EXPECT_EQ(PendingIoError, 0);
}

}  // namespace
