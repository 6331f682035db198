// The interpreter, driven by one table of cases: each feeds lines to a fresh
// picture and states the whole resulting store (every cell of every row, and
// which rows exist), the cursor, the saved cursor, the pen and RowCount.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ansi/interpreter.h"
#include "ansi/rowstore.h"
#include "ansi/state.h"

namespace {

// Kept as a single char so that Esc can join it to any text. Written inside a literal, a hex
// escape takes in each hex digit that follows it, which is also why one case below has to split
// "[\x0e" from "d".
constexpr char E = '\x1b';

// Cells written with one attribute, starting at row, column and running on
// along the row. Later spans overwrite earlier ones.
struct Span {
    // Counted in the store, not on the emulated screen, with 1 as the first row. After 30 lines
    // the two numberings differ by 6.
    int row;
    // Counts from 1. A span may end at column 80 but not pass it, because spans do not wrap: the
    // overflow of an 81-character line needs a second span on the next row.
    int column;
    // Compared byte for byte, so tabs, line feeds and 0xFF stand for drawn cells here. A space is
    // the byte 0x20 and differs from an untouched cell, which reads 0.
    std::string text;
    // The low four bits are the foreground with 8 for bold, the next three are the background, and
    // 0x80 is blink. 0x1E is therefore background 1 under foreground 6 made bright, and 0x84 is
    // foreground 4 blinking.
    std::uint8_t attr;
};

// Plain copy of the interpreter's Pen, so that one comparison covers all of its fields and a case
// can list them in one line.
struct PenValues {
    // The two index fields hold the digit from the code, while the colour fields hold attribute
    // bits in a different colour order. Code 44 gives backIndex 4 but backColour 1; code 33 with
    // bold gives foreIndex 3 and foreColour 6 + 8 = 0x0E. Blink adds 0x80 to foreColour as well.
    // The attribute is foreColour + 16 * backColour, so 0x89 with background 7 makes 0xF9.
    int foreIndex, backIndex, foreColour, backColour, bold, blink, attribute;
    // Compares member by member, and EXPECT_EQ on two pens does not compile without it.
    bool operator==(const PenValues&) const = default;
};
// The pen of a fresh picture and also the one a reset code leaves behind, so cases that end with a
// reset can omit their pen.
constexpr PenValues StartPen{7, 0, 7, 0, 0, 0, 0x07};

// Cases use designated initialisers, which must follow the order of these members. A number
// without a default here would silently become 0 when omitted, so each case spells out the cursor
// and the row count.
struct InterpretCase {
    // Becomes part of the registered test name, so it has to be unique in the table and made of
    // letters, digits and underscores only.
    const char* name;
    // Each element is one call to the interpreter, and its end acts as a line end: the cursor goes
    // to column 1 of the next row. A sequence cannot continue into the next element; "ab" with an
    // unfinished "[31" leaves the following line in the old colour.
    std::vector<std::string> lines;
    std::vector<Span> cells;  // every other cell reads 0 on 0; rows without a span do not exist
    // The position after the last line end, not where the last character went. A line of 80
    // characters first wraps to row 2 and then ends, which gives row 3. cursorRow counts in the
    // store and screenRow within the 25-row screen, so the top of the screen is store row
    // cursorRow - screenRow + 1. After 30 lines that is 31 - 25 + 1 = 7.
    int cursorRow, cursorColumn, screenRow;
    // Starts at 1 and grows when drawing reaches a lower row, including the row a wrap lands on:
    // 80 characters on row 1 give 2. Empty lines, moves and erases do not raise it, a clear does
    // not lower it, and it stops at 1500 even when the cursor is further down.
    int rowCount;
    // The state after the last line. The pen carries over from line to line, so a case that
    // changes colour and does not reset has to state it.
    PenValues pen = StartPen;
    // The defaults are the home position, which is also where a restore without an earlier save
    // goes. Saving records the store row and the screen row together, so both return on restore.
    int savedRow = 1, savedColumn = 1, savedScreenRow = 1;
};

// The bracket belongs to the argument rather than being added here, which lets cases try another
// introducer, a lone escape, or an escape followed directly by a second one.
std::string Esc(const std::string& rest) {
    return std::string(1, E) + rest;
}

// The count must not be negative, since the cast would turn it into a huge size. Large counts are
// intended: 65546 empty lines take the cursor row to its stop at 32767.
std::vector<std::string> Repeat(int count, const std::string& line) {
    return std::vector<std::string>(static_cast<std::size_t>(count), line);
}

// Puts the lines under test after a long lead-in. The first list is taken by value, so the append
// works on the function's own copy.
std::vector<std::string> Then(std::vector<std::string> first,
                              const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// Both end rows are included, giving one span for each row, all starting at column 1. Rows 1 to
// 100 give 100 spans, and a last row above the first gives none.
std::vector<Span> Column(int firstRow, int lastRow, const std::string& text, std::uint8_t attr) {
    std::vector<Span> spans;
    for (int row = firstRow; row <= lastRow; ++row) spans.push_back({row, 1, text, attr});
    return spans;
}

// The order matters because later spans win. The clear cases list full rows of blanks first and
// then the one character drawn afterwards, which would vanish if the two lists were swapped.
std::vector<Span> With(std::vector<Span> first, const std::vector<Span>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// A cleared or erased row holds spaces in the pen's attribute, not zero bytes, so it has to be
// stated as a span. This must stay above the table, which copies it during static initialisation
// in order of definition.
const std::string Spaces80(80, ' ');

// Expected values follow from the cursor rules. In the home case, 100 lines leave the cursor on
// store row 101 and screen row 25, so the screen's top is row 77. The Q lands there, and the line
// end moves to row 78, screen row 2. A clear instead returns to store row 1. A relative move that
// would leave the screen is dropped whole, not clamped: from column 4, "[4D" stays put while "[3D"
// reaches column 1.
const std::vector<InterpretCase> Cases = {
    // ---- Characters, line ends and the wrap ------------------------------
    {.name = "ThreeCharactersOnAFreshPicture",
     .lines = {"ABC"},
     .cells = {{1, 1, "ABC", 0x07}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1},
    {.name = "EmptyLineMovesDownAndCreatesNoRow",
     .lines = {""},
     .cells = {},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1},
    {.name = "EmptyLinesThenText",
     .lines = {"", "", "x"},
     .cells = {{3, 1, "x", 0x07}},
     .cursorRow = 4,
     .cursorColumn = 1,
     .screenRow = 4,
     .rowCount = 3},
    {.name = "EightyCharactersCountTheRowBelow",
     .lines = {std::string(80, 'a')},
     .cells = {{1, 1, std::string(80, 'a'), 0x07}},
     .cursorRow = 3,
     .cursorColumn = 1,
     .screenRow = 3,
     .rowCount = 2},
    {.name = "LineAfterEightyCharactersStartsTwoRowsLower",
     .lines = {std::string(80, 'a'), "b"},
     .cells = {{1, 1, std::string(80, 'a'), 0x07}, {3, 1, "b", 0x07}},
     .cursorRow = 4,
     .cursorColumn = 1,
     .screenRow = 4,
     .rowCount = 3},
    {.name = "EightyFirstCharacterWrapsToColumnOne",
     .lines = {std::string(80, 'a') + "b"},
     .cells = {{1, 1, std::string(80, 'a'), 0x07}, {2, 1, "b", 0x07}},
     .cursorRow = 3,
     .cursorColumn = 1,
     .screenRow = 3,
     .rowCount = 2},
    {.name = "ControlBytesAreDrawn",
     .lines = {"\t\b\n\r\x0e\x7f\xff"},
     .cells = {{1, 1, "\t\b\n\r\x0e\x7f\xff", 0x07}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1},
    {.name = "ScreenSlidesBelowRowTwentyFive",
     .lines = Repeat(30, "x"),
     .cells = Column(1, 30, "x", 0x07),
     .cursorRow = 31,
     .cursorColumn = 1,
     .screenRow = 25,
     .rowCount = 30},

    // ---- Absolute positions ----------------------------------------------
    {.name = "HomeAfterHundredLinesIsTopOfEmulatedScreen",
     .lines = Then(Repeat(100, "x"), {Esc("[1;1HQ")}),
     .cells = With(Column(1, 100, "x", 0x07), {{77, 1, "Q", 0x07}}),
     .cursorRow = 78,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 100},
    {.name = "ClearAfterHundredLinesGoesToStoreRowOne",
     .lines = Then(Repeat(100, "x"), {Esc("[2JQ")}),
     .cells = With(Column(1, 100, Spaces80, 0x07), {{1, 1, "Q", 0x07}}),
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 100},
    {.name = "RowAlone",
     .lines = {"abc" + Esc("[5H#")},
     .cells = {{1, 1, "abc", 0x07}, {5, 1, "#", 0x07}},
     .cursorRow = 6,
     .cursorColumn = 1,
     .screenRow = 6,
     .rowCount = 5},
    {.name = "RowAloneWithF",
     .lines = {"abc" + Esc("[12f#")},
     .cells = {{1, 1, "abc", 0x07}, {12, 1, "#", 0x07}},
     .cursorRow = 13,
     .cursorColumn = 1,
     .screenRow = 13,
     .rowCount = 12},
    {.name = "RowAndColumn",
     .lines = {Esc("[5;10H#")},
     .cells = {{5, 10, "#", 0x07}},
     .cursorRow = 6,
     .cursorColumn = 1,
     .screenRow = 6,
     .rowCount = 5},
    {.name = "RowBelowScreenKeepsRowTakesColumn",
     .lines = {"", Esc("[26;10H#")},
     .cells = {{2, 10, "#", 0x07}},
     .cursorRow = 3,
     .cursorColumn = 1,
     .screenRow = 3,
     .rowCount = 2},
    {.name = "ColumnPastEightyKeepsColumnTakesRow",
     .lines = {"abc" + Esc("[5;81H#")},
     .cells = {{1, 1, "abc", 0x07}, {5, 4, "#", 0x07}},
     .cursorRow = 6,
     .cursorColumn = 1,
     .screenRow = 6,
     .rowCount = 5},
    {.name = "EmptyColumnPartKeepsColumn",
     .lines = {"abc" + Esc("[10;H#")},
     .cells = {{1, 1, "abc", 0x07}, {10, 4, "#", 0x07}},
     .cursorRow = 11,
     .cursorColumn = 1,
     .screenRow = 11,
     .rowCount = 10},
    {.name = "TwoCharacterTextIsARowAlone",
     .lines = {"", "abc" + Esc("[;5H#")},
     .cells = {{2, 1, "#bc", 0x07}},
     .cursorRow = 3,
     .cursorColumn = 1,
     .screenRow = 3,
     .rowCount = 2},
    {.name = "NoParametersChangesNothing",
     .lines = {"abc" + Esc("[H#") + Esc("[f#")},
     .cells = {{1, 1, "abc##", 0x07}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1},
    {.name = "FurtherSemicolonsStayInColumnPart",
     .lines = {"abc" + Esc("[3;4;5H#")},
     .cells = {{1, 1, "abc", 0x07}, {3, 4, "#", 0x07}},
     .cursorRow = 4,
     .cursorColumn = 1,
     .screenRow = 4,
     .rowCount = 3},
    {.name = "RowZeroKeepsRow",
     .lines = {"", Esc("[0;7H#")},
     .cells = {{2, 7, "#", 0x07}},
     .cursorRow = 3,
     .cursorColumn = 1,
     .screenRow = 3,
     .rowCount = 2},

    // ---- Relative moves --------------------------------------------------
    {.name = "UpPastScreenTopIsDropped",
     .lines = {"", "", Esc("[3A#")},
     .cells = {{3, 1, "#", 0x07}},
     .cursorRow = 4,
     .cursorColumn = 1,
     .screenRow = 4,
     .rowCount = 3},
    {.name = "UpToScreenTop",
     .lines = {"", "", Esc("[2A#")},
     .cells = {{1, 1, "#", 0x07}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1},
    {.name = "UpWithinSlidScreen",
     .lines = Then(Repeat(30, ""), {Esc("[24A#")}),
     .cells = {{7, 1, "#", 0x07}},
     .cursorRow = 8,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 7},
    {.name = "UpPastSlidScreenTopIsDropped",
     .lines = Then(Repeat(30, ""), {Esc("[25A#")}),
     .cells = {{31, 1, "#", 0x07}},
     .cursorRow = 32,
     .cursorColumn = 1,
     .screenRow = 25,
     .rowCount = 31},
    {.name = "DownAtScreenBottomIsDropped",
     .lines = Then(Repeat(24, ""), {Esc("[B#")}),
     .cells = {{25, 1, "#", 0x07}},
     .cursorRow = 26,
     .cursorColumn = 1,
     .screenRow = 25,
     .rowCount = 25},
    {.name = "DownToScreenBottom",
     .lines = {Esc("[24B#")},
     .cells = {{25, 1, "#", 0x07}},
     .cursorRow = 26,
     .cursorColumn = 1,
     .screenRow = 25,
     .rowCount = 25},
    {.name = "DownPastScreenBottomIsDropped",
     .lines = {Esc("[25B#")},
     .cells = {{1, 1, "#", 0x07}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1},
    {.name = "ForwardToLastColumn",
     .lines = {Esc("[79C#")},
     .cells = {{1, 80, "#", 0x07}},
     .cursorRow = 3,
     .cursorColumn = 1,
     .screenRow = 3,
     .rowCount = 2},
    {.name = "ForwardPastLastColumnIsDropped",
     .lines = {Esc("[80C#")},
     .cells = {{1, 1, "#", 0x07}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1},
    {.name = "BackToFirstColumn",
     .lines = {"abc" + Esc("[3D#")},
     .cells = {{1, 1, "#bc", 0x07}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1},
    {.name = "BackPastFirstColumnIsDropped",
     .lines = {"abc" + Esc("[4D#")},
     .cells = {{1, 1, "abc#", 0x07}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1},
    {.name = "MovesWithoutCountGoOne",
     .lines = {"abc" + Esc("[B") + Esc("[B") + Esc("[C") + Esc("[D") + Esc("[D") + Esc("[A#")},
     .cells = {{1, 1, "abc", 0x07}, {2, 3, "#", 0x07}},
     .cursorRow = 3,
     .cursorColumn = 1,
     .screenRow = 3,
     .rowCount = 2},
    {.name = "CountZeroMovesNothing",
     .lines = {"", "ab" + Esc("[0A") + Esc("[0B") + Esc("[0C") + Esc("[0D#")},
     .cells = {{2, 1, "ab#", 0x07}},
     .cursorRow = 3,
     .cursorColumn = 1,
     .screenRow = 3,
     .rowCount = 2},
    {.name = "NegativeCountMovesTheOtherWay",
     .lines = {"abc" + Esc("[-2A") + Esc("[-2D#")},
     .cells = {{1, 1, "abc", 0x07}, {3, 6, "#", 0x07}},
     .cursorRow = 4,
     .cursorColumn = 1,
     .screenRow = 4,
     .rowCount = 3},
    {.name = "SpaceBeforeCountIsRead",
     .lines = Then(Repeat(9, ""), {Esc("[ 5A#")}),
     .cells = {{5, 1, "#", 0x07}},
     .cursorRow = 6,
     .cursorColumn = 1,
     .screenRow = 6,
     .rowCount = 5},
    {.name = "SpaceAfterCountMakesItZero",
     .lines = Then(Repeat(9, ""), {Esc("[5 A#")}),
     .cells = {{10, 1, "#", 0x07}},
     .cursorRow = 11,
     .cursorColumn = 1,
     .screenRow = 11,
     .rowCount = 10},
    {.name = "HexadecimalCount",
     .lines = {Esc("[$aC#")},
     .cells = {{1, 11, "#", 0x07}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1},

    // ---- Save and restore ------------------------------------------------
    {.name = "RestoreReturnsToSavedCursor",
     .lines = {Esc("[3;10Hx") + Esc("[s"), Esc("[20;70H") + Esc("[uy")},
     .cells = {{3, 10, "xy", 0x07}},
     .cursorRow = 4,
     .cursorColumn = 1,
     .screenRow = 4,
     .rowCount = 3,
     .savedRow = 3,
     .savedColumn = 11,
     .savedScreenRow = 3},
    {.name = "RestoreBeforeAnySaveGoesHome",
     .lines = {Esc("[5;10H") + Esc("[uZ")},
     .cells = {{1, 1, "Z", 0x07}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1},
    {.name = "SaveAndRestoreIgnoreParameters",
     .lines = {Esc("[2;5H") + Esc("[7s") + Esc("[9;9H") + Esc("[3u#")},
     .cells = {{2, 5, "#", 0x07}},
     .cursorRow = 3,
     .cursorColumn = 1,
     .screenRow = 3,
     .rowCount = 2,
     .savedRow = 2,
     .savedColumn = 5,
     .savedScreenRow = 2},

    // ---- Clear and erase -------------------------------------------------
    {.name = "ClearOnFreshPictureBlanksRowOne",
     .lines = {Esc("[2J")},
     .cells = {{1, 1, Spaces80, 0x07}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1},
    {.name = "ClearUsesPenAndKeepsRowCount",
     .lines = {"a", "b", "c", Esc("[44m") + Esc("[2JZ")},
     .cells = With(Column(1, 3, Spaces80, 0x17), {{1, 1, "Z", 0x17}}),
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 3,
     .pen = {7, 4, 7, 1, 0, 0, 0x17}},
    {.name = "OnlyTwoJClears",
     .lines = {"abc",
               Esc("[J") + Esc("[0J") + Esc("[1J") + Esc("[02J") + Esc("[2 J") + Esc("[ 2J")},
     .cells = {{1, 1, "abc", 0x07}},
     .cursorRow = 3,
     .cursorColumn = 1,
     .screenRow = 3,
     .rowCount = 1},
    {.name = "EraseWholeRowInPenColour",
     .lines = {Esc("[44m") + Esc("[K")},
     .cells = {{1, 1, Spaces80, 0x17}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1,
     .pen = {7, 4, 7, 1, 0, 0, 0x17}},
    {.name = "EraseAtLastColumnBlanksOneCell",
     .lines = {"abc" + Esc("[1;80H") + Esc("[44m") + Esc("[K")},
     .cells = {{1, 1, "abc", 0x07}, {1, 80, " ", 0x17}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1,
     .pen = {7, 4, 7, 1, 0, 0, 0x17}},
    {.name = "EraseFromMidRowKeepsTheLeft",
     .lines = {"abcdef" + Esc("[3D") + Esc("[K")},
     .cells = {{1, 1, "abc" + std::string(77, ' '), 0x07}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1},
    {.name = "EraseBelowRowCountMakesRowButKeepsCount",
     .lines = {Esc("[5B") + Esc("[K")},
     .cells = {{6, 1, Spaces80, 0x07}},
     .cursorRow = 7,
     .cursorColumn = 1,
     .screenRow = 7,
     .rowCount = 1},

    // ---- Graphic rendition -----------------------------------------------
    {.name = "BoldYellowOnBlue",
     .lines = {Esc("[1;33;44mX")},
     .cells = {{1, 1, "X", 0x1E}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1,
     .pen = {3, 4, 0x0E, 1, 1, 0, 0x1E}},
    {.name = "BlinkingRed",
     .lines = {Esc("[5;31mX")},
     .cells = {{1, 1, "X", 0x84}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1,
     .pen = {1, 0, 0x84, 0, 0, 1, 0x84}},
    {.name = "BoldThenBlink",
     .lines = {Esc("[1;5mX")},
     .cells = {{1, 1, "X", 0x8F}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1,
     .pen = {7, 0, 0x8F, 0, 1, 1, 0x8F}},
    {.name = "BlinkThenBoldKeepsBlink",
     .lines = {Esc("[5m") + Esc("[1mX")},
     .cells = {{1, 1, "X", 0x8F}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1,
     .pen = {7, 0, 0x8F, 0, 1, 1, 0x8F}},
    {.name = "BoldBlack",
     .lines = {Esc("[1;30mX")},
     .cells = {{1, 1, "X", 0x08}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1,
     .pen = {0, 0, 0x08, 0, 1, 0, 0x08}},
    {.name = "BlackOnBlack",
     .lines = {Esc("[30mX")},
     .cells = {{1, 1, "X", 0x00}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1,
     .pen = {0, 0, 0, 0, 0, 0, 0x00}},
    {.name = "ResetDropsBold",
     .lines = {Esc("[1m") + Esc("[0;32mX")},
     .cells = {{1, 1, "X", 0x02}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1,
     .pen = {2, 0, 0x02, 0, 0, 0, 0x02}},
    {.name = "EmptyParametersReset",
     .lines = {Esc("[1;5;31;42m") + Esc("[mX")},
     .cells = {{1, 1, "X", 0x07}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1},
    {.name = "LeadingEmptyFieldResetsFirst",
     .lines = {Esc("[31m") + Esc("[;1mX")},
     .cells = {{1, 1, "X", 0x0F}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1,
     .pen = {7, 0, 0x0F, 0, 1, 0, 0x0F}},
    {.name = "TrailingEmptyFieldResetsLast",
     .lines = {Esc("[1;31;mX")},
     .cells = {{1, 1, "X", 0x07}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1},
    {.name = "UnlistedCodesChangeNothing",
     .lines = {Esc("[1;31m") + Esc("[22;25;39;49;2;38;48mX")},
     .cells = {{1, 1, "X", 0x0C}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1,
     .pen = {1, 0, 0x0C, 0, 1, 0, 0x0C}},
    {.name = "BackgroundsAreNeverBright",
     .lines = {Esc("[1;41mX")},
     .cells = {{1, 1, "X", 0x4F}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1,
     .pen = {7, 1, 0x0F, 4, 1, 0, 0x4F}},
    {.name = "EverythingAtOnce",
     .lines = {Esc("[1;5;34;47mX")},
     .cells = {{1, 1, "X", 0xF9}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1,
     .pen = {4, 7, 0x89, 7, 1, 1, 0xF9}},
    {.name = "CodesCompareOnTheirLowSixteenBits",
     .lines = {Esc("[65566;-65535mX")},
     .cells = {{1, 1, "X", 0x08}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1,
     .pen = {0, 0, 0x08, 0, 1, 0, 0x08}},
    {.name = "NegativeCodeMatchesNothing",
     .lines = {Esc("[31m") + Esc("[-1;-30mX")},
     .cells = {{1, 1, "X", 0x04}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1,
     .pen = {1, 0, 0x04, 0, 0, 0, 0x04}},
    {.name = "CodeWhoseLowBitsAreZeroResets",
     .lines = {Esc("[31m") + Esc("[-65536mX")},
     .cells = {{1, 1, "X", 0x07}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1},
    {.name = "PenCarriesToLaterLines",
     .lines = {Esc("[32m"), "g"},
     .cells = {{2, 1, "g", 0x02}},
     .cursorRow = 3,
     .cursorColumn = 1,
     .screenRow = 3,
     .rowCount = 2,
     .pen = {2, 0, 0x02, 0, 0, 0, 0x02}},

    // ---- Sequences that do nothing or are cut short ----------------------
    {.name = "PrivateModesAreConsumed",
     .lines = {"a" + Esc("[?7hb") + Esc("[=7hc") + Esc("[\x0e") + "d"},
     .cells = {{1, 1, "abcd", 0x07}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1},
    {.name = "NonFinalRunsOnToNextFinal",
     .lines = {"", "abc" + Esc("[6nHi")},
     .cells = {{2, 1, "ibc", 0x07}},
     .cursorRow = 3,
     .cursorColumn = 1,
     .screenRow = 3,
     .rowCount = 2},
    {.name = "FinalsAreCaseSensitive",
     .lines = {Esc("[31mab") + Esc("[1a2F3Mmc")},
     .cells = {{1, 1, "ab", 0x04}, {1, 3, "c", 0x07}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1},
    {.name = "SequenceCutByLineEndHasNoEffect",
     .lines = {"ab" + Esc("[31"), "cd" + Esc(""), "e" + Esc("["), "f" + Esc("[12;4xyz"), "g"},
     .cells = {{1, 1, "ab", 0x07},
               {2, 1, "cd", 0x07},
               {3, 1, "e", 0x07},
               {4, 1, "f", 0x07},
               {5, 1, "g", 0x07}},
     .cursorRow = 6,
     .cursorColumn = 1,
     .screenRow = 6,
     .rowCount = 5},
    {.name = "AnyByteIntroducesASequence",
     .lines = {Esc("X31mA")},
     .cells = {{1, 1, "A", 0x04}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1,
     .pen = {1, 0, 0x04, 0, 0, 0, 0x04}},
    {.name = "EscapeAsIntroducerIsSkipped",
     .lines = {Esc("[31m") + Esc(Esc("[32mA"))},
     .cells = {{1, 1, "A", 0x07}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1},
    {.name = "EscapeInsideSequenceIsCollected",
     .lines = {Esc("[3") + Esc("[5BA")},
     .cells = {{1, 1, "A", 0x07}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1},

    // ---- Beyond the store's last row -------------------------------------
    {.name = "LastRowCountsButRowBelowIsDropped",
     .lines = Then(Repeat(1499, ""), {std::string(81, 'z')}),
     .cells = {{1500, 1, std::string(80, 'z'), 0x07}},
     .cursorRow = 1502,
     .cursorColumn = 1,
     .screenRow = 25,
     .rowCount = 1500},
    {.name = "DrawingBeyondStoreIsDroppedButCounted",
     .lines = Then(Repeat(1600, ""), {"lost"}),
     .cells = {},
     .cursorRow = 1602,
     .cursorColumn = 1,
     .screenRow = 25,
     .rowCount = 1500},
    {.name = "EraseBeyondStoreIsDroppedAndClearComesBack",
     .lines = Then(Repeat(1600, ""), {Esc("[K"), Esc("[2J")}),
     .cells = {{1, 1, Spaces80, 0x07}},
     .cursorRow = 2,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1},
    {.name = "CursorRowStopsInsteadOfWrapping",
     .lines = Then(Repeat(65536 + 10, ""), {"Z"}),
     .cells = {},
     .cursorRow = 32767,
     .cursorColumn = 1,
     .screenRow = 25,
     .rowCount = 1500},
    {.name = "MovesUpFromStoppedCursorStayOutside",
     .lines = Then(Repeat(40000, ""), {Esc("[24A#"), Esc("[1;1H#"), Esc("[24A#") + Esc("[1H#")}),
     .cells = {},
     .cursorRow = 32744,
     .cursorColumn = 1,
     .screenRow = 2,
     .rowCount = 1500},
    {.name = "SaveBeyondStoreRestoresThere",
     .lines = Then(Repeat(2000, ""), {Esc("[s"), Esc("[1;1H") + Esc("[u#")}),
     .cells = {},
     .cursorRow = 2002,
     .cursorColumn = 1,
     .screenRow = 25,
     .rowCount = 1500,
     .savedRow = 2001,
     .savedColumn = 1,
     .savedScreenRow = 25},
};

// The interpreter's cursor, pen and rows are globals, so the fixture gives each case a fresh start
// and no case depends on the order in which they run.
class InterpretTable : public ::testing::TestWithParam<InterpretCase> {
  protected:
    // The engine is reset before the picture begins. The table relies on the result: cursor at 1,
    // 1, the start pen and no rows in the store.
    void SetUp() override {
        ResetAnsiEngine();
        BeginPicture();
    }
    // Runs even when an ASSERT has ended the test body early, so a failing case does not pass its
    // rows or pen on to the next test.
    void TearDown() override { ResetAnsiEngine(); }
};

// Gives a cell as character and attribute in hex, such as "41/07" for an A in the start pen. The
// same text serves for the comparison and the failure message. Cells are byte pairs, so column 80
// lies at bytes 158 and 159.
std::string CellText(const std::uint8_t* row, int column) {
    char text[32];
    // Hex keeps control bytes and 0xFF readable in a message, where the raw characters would not
    // be.
    std::snprintf(text, sizeof text, "%02X/%02X", row[2 * (column - 1)], row[2 * (column - 1) + 1]);
    return text;
}

// Replays the spans into an expected store, compares it with the real one row by row, and then
// checks the cursor, counters and pen. Apart from the span check, failures do not stop the test,
// so one run shows everything that is off in a case.
TEST_P(InterpretTable, RendersAsStated) {
    const InterpretCase& c = GetParam();
    // All lines go in before anything is checked; the cursor, pen and store carry over between the
    // calls.
    for (const std::string& line : c.lines) InterpretAnsiLine(line);

    // A key in this map means that the row must exist, and a missing key means that it must not.
    // Its presence therefore counts as much as its bytes.
    std::map<int, std::vector<std::uint8_t>> expected;
    for (const Span& span : c.cells) {
        // Creates the entry on first use, so even a span with empty text would demand that its row
        // exists.
        auto& row = expected[span.row];
        // Fills with zeros only when the row is new. For a second span on the same row the size is
        // already right and the earlier cells stay.
        row.resize(StoreRowBytes, 0);
        for (std::size_t i = 0; i < span.text.size(); ++i) {
            int column = span.column + static_cast<int>(i);
            // Guards the expected row itself: column 81 would write at byte 160, past the 80
            // cells. It reports a mistake in the table and leaves the test at once, before the
            // write.
            ASSERT_LE(column, 80) << "span runs off its row";
            // char may be signed, so the cast is what turns the byte 0xFF into 255 instead of a
            // negative value.
            row[2 * (column - 1)] = static_cast<std::uint8_t>(span.text[i]);
            row[2 * (column - 1) + 1] = span.attr;
        }
    }
    // Limits the output to five bad rows. A picture that is shifted by one row would otherwise
    // report up to 1500 of them.
    int wrongRows = 0;
    // Walks the whole store and not just the expected rows, so that a row created by mistake is
    // found too.
    for (int n = 1; n <= MaxRows && wrongRows < 5; ++n) {
        // Uses count because indexing the map would insert the row and so change the expectation.
        bool shouldExist = expected.count(n) != 0;
        // A row is created on demand, and a null pointer in the table marks one that has not been
        // made. A missing row and a row of zeros would look alike through their contents alone, so
        // existence is checked separately.
        bool exists = RowTable[n] != nullptr;
        if (shouldExist != exists) {
            ADD_FAILURE() << "row " << n << (exists ? " exists" : " does not exist");
            ++wrongRows;
            // The contents would differ as well, and a second report for the same row would add
            // nothing.
            continue;
        }
        // Also called for rows that do not exist, which must read as a full row of zero bytes.
        const std::uint8_t* actual = ReadRow(n);
        std::vector<std::uint8_t> zero(StoreRowBytes, 0);
        // Both branches are existing vectors, so this binds without a copy, and the map is indexed
        // only when the key is there.
        const std::vector<std::uint8_t>& want = shouldExist ? expected[n] : zero;
        // One comparison settles a matching row. The cells are formatted as text only after a
        // mismatch, which keeps 1500 rows in each case cheap.
        if (std::memcmp(actual, want.data(), StoreRowBytes) != 0) {
            for (int column = 1; column <= 80; ++column) {
                if (CellText(actual, column) != CellText(want.data(), column)) {
                    ADD_FAILURE() << "row " << n << " column " << column << ": "
                                  << CellText(actual, column) << ", expected "
                                  << CellText(want.data(), column);
                    // The first differing cell is enough to locate the fault, and the row then
                    // counts once however many cells are wrong.
                    break;
                }
            }
            ++wrongRows;
        }
    }

    // The cursor row can lie outside the store: 1600 empty lines and one more leave it at 1602
    // while the store ends at 1500. It is therefore checked as a plain number and not used to look
    // up a row.
    EXPECT_EQ(CursorRow, c.cursorRow);
    EXPECT_EQ(CursorColumn, c.cursorColumn);
    EXPECT_EQ(ScreenRow, c.screenRow);
    EXPECT_EQ(RowCount, c.rowCount);
    EXPECT_EQ(SavedRow, c.savedRow);
    EXPECT_EQ(SavedColumn, c.savedColumn);
    EXPECT_EQ(SavedScreenRow, c.savedScreenRow);
    // The values are matched to members by position, so this order must stay the same as in
    // PenValues.
    PenValues pen{Pen.ForeIndex, Pen.BackIndex, Pen.ForeColour, Pen.BackColour,
                  Pen.Bold,      Pen.Blink,     Pen.Attribute};
    // The test library has no printer for this struct and would show raw bytes, so the message
    // writes the fields out in the order the table uses.
    EXPECT_EQ(pen, c.pen) << "pen is {" << pen.foreIndex << ", " << pen.backIndex << ", "
                          << pen.foreColour << ", " << pen.backColour << ", " << pen.bold << ", "
                          << pen.blink << ", " << pen.attribute << "}";
}

// Without the name function the cases would be numbered and a failure would have to be counted out
// in the table. Duplicate or malformed names stop the test program when it registers its tests.
INSTANTIATE_TEST_SUITE_P(Ansi, InterpretTable, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- ParamValue ----------------------------------------------------------

struct ParamCase {
    // Only the parameter text, without escape, introducer or final letter. Separators are not
    // split here, so "1;2" counts as malformed and gives 0.
    const char* text;
    // Sixteen bits wide and signed, which is why large inputs come back changed: 32768 reads as
    // -32768.
    std::int16_t value;
};

// Leading spaces, one sign and a "$" for hexadecimal are accepted, in that order; any other stray
// character makes the whole value 0. The number is read in 32 bits and then cut to its low
// sixteen, so 65537 gives 1. A decimal outside the signed 32-bit range gives 0 instead: cutting
// -2147483649 would have left -1. Hexadecimal may use all 32 bits, so $FFFFFFFF is -1 and its
// negation 1.
const std::vector<ParamCase> ParamCases = {
    {"", 0},
    {"7", 7},
    {"0042", 42},
    {"   12", 12},
    {"12 ", 0},
    {"1 2", 0},
    {"+5", 5},
    {"-5", -5},
    {" -7", -7},
    {"- 7", 0},
    {"+", 0},
    {"-", 0},
    {"+-1", 0},
    {"$1F", 31},
    {"$1f", 31},
    {"-$10", -16},
    {"$", 0},
    {"$G", 0},
    {"1F", 0},
    {"0x10", 0},
    {"32767", 32767},
    {"32768", -32768},
    {"65537", 1},
    {"-65535", 1},
    {"2147483647", -1},
    {"2147483648", 0},
    {"-2147483648", 0},
    {"-2147483649", 0},
    {"99999999999999999999999", 0},
    {"$FFFFFFFF", -1},
    {"$0000000012345", 0x2345},
    {"$100000000", 0},
    {"-$FFFFFFFF", 1},
    {"1;2", 0},
    {"6n", 0},
    {"?7", 0},
};

// Needs no fixture, since the result is expected to depend on the text alone. All rows share one
// assertion, so the message carries the text to show which row failed, and the loop goes on to the
// others.
TEST(ParamValue, ReadsWhatItsTextSpells) {
    for (const ParamCase& c : ParamCases) {
        EXPECT_EQ(ParamValue(c.text), c.value) << "text \"" << c.text << "\"";
    }
}

}  // namespace
