// The article reader as a user sees it in a real terminal: the backdrop, the
// author panel, the 19-row text window that scrolls one line per key, and the
// way back to the menu.
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

const char* const Down = "\x1b[B";
const char* const Up = "\x1b[A";
const char* const PageDown = "\x1b[6~";
const char* const PageUp = "\x1b[5~";
const char* const Right = "\x1b[C";
const char* const Left = "\x1b[D";

// The keys with ESC spelt out, for failure messages.
std::string Printable(const std::string& keys) {
    std::string text;
    for (char c : keys) text += c == '\x1b' ? std::string("ESC") : std::string(1, c);
    return text;
}

std::string Times(const std::string& keys, int n) {
    std::string all;
    for (int i = 0; i < n; ++i) all += keys;
    return all;
}

// One article of the fixture issue and how many lines it has.
struct Article {
    FixtureArticle entry;
    int lines;
};

Article ArticleOfEntry(int entry, const FixtureSizes& sizes) {
    for (const FixtureArticle& a : FixtureArticles) {
        if (a.entry == entry) {
            int lines = sizes.articleLines[a.section] > 0 ? sizes.articleLines[a.section] : 40;
            return Article{a, lines};
        }
    }
    return Article{FixtureArticles[0], 0};
}

// The text of article line n as the reader shows it: the section's lines,
// then its separator, then blank lines.
std::string ShownLine(const Article& a, int n) {
    if (n >= 1 && n <= a.lines) return ArticleLineText(a.entry.name, n);
    if (n == a.lines + 1) return "\xF8";
    return "";
}

class ReaderTest : public TerminalTest {
  protected:
    void SetUp() override {
        TerminalTest::SetUp();
        sizes.articleLines[3] = 30;   // entry 1
        sizes.articleLines[8] = 15;   // entry 6: fits the window with its separator
        sizes.articleLines[10] = 16;  // entry 8: one step down
        ASSERT_TRUE(WriteContainer(dir, SmallIssue(sizes)));
    }

    // Empty when the screen shows the reader with line `bottom` on window row
    // 18 and, on window row 19, line `row19` (0: blank), else what differs.
    std::string ReaderMismatch(const Article& a, int bottom, int row19) {
        for (int row = 1; row <= 25; ++row) {
            bool window = row >= 2 && row <= 20;
            std::string text;
            if (window) {
                int w = row - 1;
                if (w <= 18) {
                    text = ShownLine(a, bottom - 18 + w);
                } else if (row19 != 0) {
                    text = ShownLine(a, row19);
                }
            }
            for (int column = 1; column <= 80; ++column) {
                int cell = ((row - 1) * 80 + (column - 1)) * 2;
                std::uint8_t ch = ReaderBackdropImage[cell];
                std::uint8_t attr = ReaderBackdropImage[cell + 1];
                if (window) {
                    ch = column <= static_cast<int>(text.size())
                             ? static_cast<std::uint8_t>(text[column - 1])
                             : ' ';
                    attr = 0x07;
                }
                std::string author = a.entry.author;
                if (row == 23 && column >= 13 && column < 13 + static_cast<int>(author.size())) {
                    ch = static_cast<std::uint8_t>(author[column - 13]);
                    attr = 0x7F;
                }
                std::string why = CellMismatch(term, column, row, LookOf(ch, attr));
                if (!why.empty()) return why;
            }
        }
        return "";
    }

    ::testing::AssertionResult ReaderShows(const Article& a, int bottom, int row19) {
        std::string why;
        if (WaitUntil(term, [&] { return (why = ReaderMismatch(a, bottom, row19)).empty(); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "reader at line " << bottom << " (row 19: " << row19 << "): " << why;
    }

    void OpenFromMenu(int entry, int from) {
        for (int e = from; e < entry; ++e) SendBytes(term, Down);
        for (int e = from; e > entry; --e) SendBytes(term, Up);
        ASSERT_TRUE(MainMenuShown(entry));
        SendBytes(term, "\r");
    }

    FixtureSizes sizes;
};

// Every kind of line-down and line-up key, one at a time, and the ends of the
// article: the window must always show the lines the reader is at, with the
// rest of the screen untouched.
TEST_F(ReaderTest, ScrollsLineByLineToTheEndAndBackWithEveryKey) {
    const Article quabbe = ArticleOfEntry(3, sizes);  // 40 lines: k 41, the limit 42
    struct Step {
        std::string keys;
        int bottom;
        int row19;
    };
    const std::vector<Step> steps = {
        {Up, 18, 0},  // at the top already
        {Down, 19, 0},
        {PageDown, 20, 0},
        {"P", 21, 0},
        {Right, 22, 0},
        {"M", 23, 0},
        {"Q", 24, 0},
        {Up, 23, 24},
        {PageUp, 22, 23},
        {"H", 21, 22},
        {Left, 20, 21},
        {"K", 19, 20},
        {"I", 18, 19},
        // Lower-case letters and unknown keys do nothing; the Down after them
        // shows they were read.
        {"pqmhikx\x1b[F\x1b[H" + std::string(Down), 19, 0},
        {Times(Down, 2) + Up, 20, 21},  // rows 1-18 show lines 3-20
        // To the end: line k + 2 on row 18, the separator and two blank
        // lines in view, and no step further.
        {Times(Down, 23), 43, 0},
        {Times(Down, 3), 43, 0},
        {Up, 42, 43},
        {Times(Up, 30), 18, 19},
    };
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MainMenuShown(1));
    OpenFromMenu(3, 1);
    ASSERT_TRUE(ReaderShows(quabbe, 18, 0));
    for (const Step& step : steps) {
        SCOPED_TRACE("after " + Printable(step.keys));
        SendBytes(term, step.keys);
        ASSERT_TRUE(ReaderShows(quabbe, step.bottom, step.row19));
    }
    // Nothing more arrives once the last step is shown.
    Settle(term, 200);
    EXPECT_TRUE(ReaderShows(quabbe, 18, 19));
}

// On every kind of terminal, with whatever way of scrolling its entry
// has: the window's lines move, and never land on one another.
TEST_F(ReaderTest, ScrollsRightOnEveryKindOfTerminal) {
    const Article quabbe = ArticleOfEntry(3, sizes);
    struct Step {
        std::string keys;
        int bottom;
        int row19;
    };
    const std::vector<Step> steps = {
        {Down, 19, 0},          {Times(Down, 3), 22, 0},  {Up, 21, 22},
        {Times(Up, 2), 19, 20}, {Times(Down, 24), 43, 0}, {Times(Up, 30), 18, 19},
    };
    for (const TerminalType& type : ScrollingTerminals) {
        SCOPED_TRACE(type.term);
        BecomeTerminal(type);
        ASSERT_TRUE(Start());
        ASSERT_TRUE(MainMenuShown(1));
        OpenFromMenu(3, 1);
        ASSERT_TRUE(ReaderShows(quabbe, 18, 0));
        for (const Step& step : steps) {
            SCOPED_TRACE("after " + Printable(step.keys));
            SendBytes(term, step.keys);
            ASSERT_TRUE(ReaderShows(quabbe, step.bottom, step.row19));
        }
        EXPECT_EQ(term.countedScrollsIgnored, 0);
        SendBytes(term, "\x1b");
        ASSERT_TRUE(MainMenuShown(3));
        SendBytes(term, "\x1b");
        EXPECT_EQ(WaitForExit(term), 0);
    }
}

// Esc and Enter both close the reader; the menu comes back repainted in full
// with the same entry lit, and the next article starts at its first line
// with nothing of the one before below its end.
TEST_F(ReaderTest, EscAndEnterReturnToTheMenuAndTheNextArticleStartsAfresh) {
    const Article quabbe = ArticleOfEntry(3, sizes);
    const Article torv = ArticleOfEntry(6, sizes);  // 15 lines
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MainMenuShown(1));
    OpenFromMenu(3, 1);
    ASSERT_TRUE(ReaderShows(quabbe, 18, 0));
    SendBytes(term, Times(Down, 10));
    ASSERT_TRUE(ReaderShows(quabbe, 28, 0));

    SendBytes(term, "\x1b");
    ASSERT_TRUE(MainMenuShown(3));
    SendBytes(term, "\r");
    ASSERT_TRUE(ReaderShows(quabbe, 18, 0));
    SendBytes(term, "\r");
    ASSERT_TRUE(MainMenuShown(3));

    OpenFromMenu(6, 3);
    ASSERT_TRUE(ReaderShows(torv, 18, 0));
    SendBytes(term, Times(Down, 3) + Up);  // 15 lines and the separator fit: no step
    Settle(term, 200);
    ASSERT_TRUE(ReaderShows(torv, 18, 0));
    SendBytes(term, "\r");
    ASSERT_TRUE(MainMenuShown(6));

    SendBytes(term, "\x1b");
    EXPECT_EQ(WaitForExit(term), 0);
    EXPECT_FALSE(term.altScreen);
    EXPECT_TRUE(ModesRestored());
    EXPECT_EQ(term.standardOutput, "");
}

// How far each entry's article scrolls: three lines short of the section's
// end for the first entry, two blank lines past the separator for the
// others, and not at all when the article fits.
struct LimitCase {
    int entry;
    int lastBottom;  // the line on window row 18 once Down does nothing more
    const char* close;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << "entry " << c.entry;
}

class ReaderLimitTest : public ReaderTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ReaderLimitTest, StopsAtTheEntrysLimit) {
    const LimitCase& c = GetParam();
    const Article a = ArticleOfEntry(c.entry, sizes);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MainMenuShown(1));
    OpenFromMenu(c.entry, 1);
    ASSERT_TRUE(ReaderShows(a, 18, 0));
    SendBytes(term, Times(Down, 60));
    ASSERT_TRUE(ReaderShows(a, c.lastBottom, 0));
    Settle(term, 200);
    EXPECT_TRUE(ReaderShows(a, c.lastBottom, 0));
    SendBytes(term, Times(Up, 60));
    ASSERT_TRUE(ReaderShows(a, 18, c.lastBottom > 18 ? 19 : 0));
    SendBytes(term, c.close);
    ASSERT_TRUE(MainMenuShown(c.entry));
}

INSTANTIATE_TEST_SUITE_P(Entries, ReaderLimitTest,
                         ::testing::Values(LimitCase{1, 29, "\r"},    // 30 lines: limit k - 3
                                           LimitCase{3, 43, "\x1b"},  // 40 lines: limit k + 1
                                           LimitCase{6, 18, "\r"},    // 15 lines: fits
                                           LimitCase{8, 19, "\x1b"},  // 16 lines: one step
                                           LimitCase{7, 43, "\r"}),   // author "..."
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                             return "Entry" + std::to_string(info.param.entry);
                         });

}  // namespace
