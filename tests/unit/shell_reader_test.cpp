// The article reader: first fill, scrolling limits and what the window shows.
#include <string>
#include <vector>

#include "platform/scripted/scripted.h"
#include "services/console.h"
#include "shell/reader.h"
#include "shell/state.h"
#include "tests/unit/shell_test_support.h"

namespace {

// Article text as the main menu leaves it: lines "line 1" .. "line k-1", the
// separator in line k, one space in every slot after it.
void LoadArticle(int k) {
    for (int i = 1; i <= ArticleSlots; ++i) ArticleLines[i] = " ";
    for (int i = 1; i < k; ++i) ArticleLines[i] = "line " + std::to_string(i);
    ArticleLines[k] = "\xF8";
}

// What window row `row` (1-19, screen rows 2-20) shows: article line n, or
// blank for n = 0.
void ExpectWindowRow(int row, int n) {
    std::string expected;
    if (n >= 1 && n <= ArticleSlots) expected = ArticleLines[n];
    const int length = static_cast<int>(expected.size());
    expected.resize(80, ' ');
    EXPECT_EQ(ScreenRowText(row + 1), expected) << "window row " << row;
    // Article text is light grey on black; cells it does not reach keep the
    // backdrop's blank or the console's.
    for (int column = 1; column <= length; ++column)
        ASSERT_EQ(ScreenAttribute(column, row + 1), 0x07) << "window row " << row;
}

using ShellReaderTest = ShellTest;

struct ScrollCase {
    const char* name;
    int k;      // lines stored, separator included
    int limit;  // ArticleLimit as the entry sets it
    std::vector<Key> keys;
    int expectedBottom;
    int expectedRow19;  // line shown on the window's last row, 0 for blank
    int lineOperations;
};

std::vector<Key> Then(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<ScrollCase> ScrollCases() {
    return {
        {"first_fill", 41, 42, {}, 18, 0, 0},
        {"up_at_the_top", 41, 42, {KeyUp, KeyPageUp, Letter('H')}, 18, 0, 0},
        {"one_down", 41, 42, {KeyDown}, 19, 0, 1},
        {"three_down_one_up", 41, 42, Then(Repeat(KeyDown, 3), {KeyUp}), 20, 21, 4},
        {"down_and_back_to_the_top", 41, 42, Then(Repeat(KeyDown, 2), Repeat(KeyUp, 5)), 18, 19, 4},
        // Entries 3-8: the separator and two blank lines come into view.
        {"down_to_the_limit", 41, 42, Repeat(KeyDown, 40), 43, 0, 25},
        // Entry 1: line k - 2 is the last to reach row 18.
        {"entry_one_limit", 41, 38, Repeat(KeyDown, 40), 39, 0, 21},
        {"entry_one_k20", 20, 17, Repeat(KeyDown, 3), 18, 0, 0},
        {"short_article", 16, 17, Repeat(KeyDown, 3), 18, 0, 0},
        {"sixteen_lines", 17, 18, Repeat(KeyDown, 3), 19, 0, 1},
        {"no_limit", 2, 0, Repeat(KeyDown, 3), 18, 0, 0},
        {"down_keys",
         41,
         42,
         {KeyPageDown, KeyRight, Letter('P'), Letter('Q'), Letter('M')},
         23,
         0,
         5},
        {"up_keys", 41, 42,
         Then(Repeat(KeyDown, 8), {KeyPageUp, KeyLeft, Letter('H'), Letter('I'), Letter('K')}), 21,
         22, 13},
        {"other_keys",
         41,
         42,
         {Letter('p'), Letter('q'), Letter('m'), Letter('h'), KeyHome, Letter(0), Letter('x')},
         18,
         0,
         0},
        // The separator in slot 250 and past it blank lines, never memory
        // beyond the last slot.
        {"longest_article", 250, 251, Repeat(KeyDown, 260), 252, 0, 234},
    };
}

class ShellScrollTest : public ShellReaderTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(ShellScrollTest, ShowsTheLinesUpToTheBottomLine) {
    const ScrollCase& c = GetParam();
    LoadArticle(c.k);
    ArticleLimit = static_cast<std::uint8_t>(c.limit);
    QueueKeys(c.keys);

    EXPECT_EQ(ScriptRunWith(ShowArticle), ScriptExhausted);

    EXPECT_EQ(BottomLine, c.expectedBottom);
    for (int row = 1; row <= 18; ++row) ExpectWindowRow(row, c.expectedBottom - 18 + row);
    ExpectWindowRow(19, c.expectedRow19);
    EXPECT_EQ(static_cast<int>(ScriptScrollNotes().size()), c.lineOperations);
}

INSTANTIATE_TEST_SUITE_P(Keys, ShellScrollTest, ::testing::ValuesIn(ScrollCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Each step moves the window's rows as a whole and writes one line.
TEST_F(ShellReaderTest, StepsAreSingleLineOperationsOnTheWindow) {
    LoadArticle(41);
    ArticleLimit = 42;
    QueueKeys({KeyDown, KeyDown, KeyUp});

    EXPECT_EQ(ScriptRunWith(ShowArticle), ScriptExhausted);

    const std::vector<ScriptScroll> expected = {
        {2, 20, ScrollDirection::Up}, {2, 20, ScrollDirection::Up}, {2, 20, ScrollDirection::Down}};
    EXPECT_EQ(ScriptScrollNotes(), expected);
}

TEST_F(ShellReaderTest, DrawsTheBackdropAndTheAuthor) {
    LoadArticle(5);
    AuthorLine = "Ferrowind, Quistel and Bellowan";

    EXPECT_EQ(ScriptRunWith(ShowArticle), ScriptExhausted);

    const int length = static_cast<int>(AuthorLine.size());
    EXPECT_EQ(ScreenText(23, 13, 12 + length), AuthorLine);
    for (int column = 13; column < 13 + length; ++column)
        EXPECT_EQ(ScreenAttribute(column, 23), 0x7F) << "column " << column;
    // Outside the text window and the author text, the reader backdrop.
    int differing = 0;
    for (int row : {1, 21, 22, 23, 24, 25}) {
        for (int column = 1; column <= 80; ++column) {
            if (row == 23 && column >= 13 && column < 13 + length) continue;
            const int cell = ((row - 1) * 80 + column - 1) * 2;
            if (CellMemory[cell] != ReaderBackdropImage[cell] ||
                CellMemory[cell + 1] != ReaderBackdropImage[cell + 1])
                ++differing;
        }
    }
    EXPECT_EQ(differing, 0);
}

struct CloseCase {
    const char* name;
    Key key;
};

class ShellCloseTest : public ShellReaderTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ShellCloseTest, PutsTheWindowBack) {
    LoadArticle(41);
    ArticleLimit = 42;
    CurrentLine = "\xF8";
    QueueKeys({KeyDown, GetParam().key, KeyDown});  // the last key is never read

    EXPECT_EQ(ScriptRunWith(ShowArticle), 0);

    EXPECT_EQ(ScriptKeysWaiting(), 1);
    EXPECT_EQ(CurrentLine, " ");
    EXPECT_EQ(TextWindow.left, 1);
    EXPECT_EQ(TextWindow.top, 1);
    EXPECT_EQ(TextWindow.right, 80);
    EXPECT_EQ(TextWindow.bottom, 25);
    EXPECT_EQ(CurrentAttribute, 0x07);
    ExpectWindowRow(18, 19);  // the screen stays as the reader left it
}

INSTANTIATE_TEST_SUITE_P(Keys, ShellCloseTest,
                         ::testing::Values(CloseCase{"enter", KeyEnter}, CloseCase{"esc", KeyEsc}),
                         [](const auto& info) { return std::string(info.param.name); });

// A line of exactly 80 characters fills its row; the line end then leaves a
// blank row below it and the rest of the fill moves down one row, so the
// window scrolls up once at its end.
TEST_F(ShellReaderTest, FullWidthLineIsFollowedByABlankRow) {
    LoadArticle(41);
    ArticleLimit = 42;
    ArticleLines[5] = std::string(80, 'w');

    EXPECT_EQ(ScriptRunWith(ShowArticle), ScriptExhausted);

    const std::vector<int> shown = {2,  3,  4,  5,  0,  6,  7,  8,  9, 10,
                                    11, 12, 13, 14, 15, 16, 17, 18, 0};
    for (int row = 1; row <= 19; ++row)
        ExpectWindowRow(row, shown[static_cast<std::size_t>(row - 1)]);
}

TEST_F(ShellReaderTest, FullWidthLineScrolledIn) {
    LoadArticle(41);
    ArticleLimit = 42;
    ArticleLines[19] = std::string(80, 'w');
    QueueKeys({KeyDown});

    EXPECT_EQ(ScriptRunWith(ShowArticle), ScriptExhausted);

    // Line 19 goes to row 18, its line end scrolls the window up once more.
    std::vector<int> shown;
    for (int n = 3; n <= 19; ++n) shown.push_back(n);
    shown.push_back(0);
    shown.push_back(0);
    for (int row = 1; row <= 19; ++row)
        ExpectWindowRow(row, shown[static_cast<std::size_t>(row - 1)]);
}

TEST_F(ShellReaderTest, EveryCallStartsAtTheFirstLine) {
    LoadArticle(41);
    ArticleLimit = 42;
    QueueKeys(Then(Repeat(KeyDown, 10), {KeyEsc}));
    ASSERT_EQ(ScriptRunWith(ShowArticle), 0);

    EXPECT_EQ(ScriptRunWith(ShowArticle), ScriptExhausted);
    EXPECT_EQ(BottomLine, 18);
    ExpectWindowRow(1, 1);
}

}  // namespace
