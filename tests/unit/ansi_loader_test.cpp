// The picture loader against real files, each test in a fresh directory of
// its own: how lines reach the interpreter, the completed rows, a picture
// that cannot be opened, and a file far taller than the store.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ansi/loader.h"
#include "ansi/rowstore.h"
#include "ansi/state.h"
#include "services/files.h"
#include "services/heap.h"
#include "tests/support/scripted_machine.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << name;
}

class LoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ScriptReset();
        ResetAnsiEngine();
        previous = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "tv-ansi-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        fs::current_path(directory);
    }
    void TearDown() override {
        ResetAnsiEngine();
        HeapSetLimit(-1);
        fs::current_path(previous);
        fs::remove_all(directory);
    }
    fs::path previous, directory;
};

// What rows 1..RowCount of a loaded picture hold: text from column 1 on one
// attribute; every other cell, in every other row, 0 on 0.
struct RowText {
    std::string text;
    std::uint8_t attr;
};

struct LoadCase {
    const char* name;
    std::string bytes;
    std::map<int, RowText> rows;
    int rowCount;
    int cursorRow;
};

std::string Lines(int count, const std::string& line) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line + "\r\n";
    return text;
}

std::string Letters(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

std::map<int, RowText> Wrapped(int firstRow, const std::string& text, std::uint8_t attr) {
    std::map<int, RowText> rows;
    for (std::size_t i = 0; i < text.size(); i += 80) rows[firstRow++] = {text.substr(i, 80), attr};
    return rows;
}

std::map<int, RowText> Plus(std::map<int, RowText> rows, int row, RowText more) {
    rows[row] = std::move(more);
    return rows;
}

std::map<int, RowText> Each(int firstRow, int lastRow, const std::string& text) {
    std::map<int, RowText> rows;
    for (int n = firstRow; n <= lastRow; ++n) rows[n] = {text, 0x07};
    return rows;
}

const std::string LineFeedText = [] {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "xyz\n";
    return text;
}();

const std::vector<LoadCase> LoadCases = {
    {"EmptyFile", "", {}, 25, 2},
    {"CtrlZFirst", "\032ABC\r\nDEF\r\n", {}, 25, 2},
    {"RowsOneToTen", Lines(10, "ten"), Each(1, 10, "ten"), 25, 11},
    {"TallPictureKeepsItsCount", Lines(40, "t"), Each(1, 40, "t"), 40, 41},
    {"RowThirtyAfterLineEnds", Lines(29, "") + "x\r\n", {{30, {"x", 0x07}}}, 30, 31},
    {"RowThirtyAfterMoves", "\x1b[24B\r\n" + Lines(4, "") + "x", {{30, {"x", 0x07}}}, 30, 31},
    {"LongLineIsCut", Letters(300) + "\r\nZ\r\n",
     Plus(Wrapped(1, Letters(255), 0x07), 5, {"Z", 0x07}), 25, 6},
    {"LineFeedsAloneAreCharacters", "ab\ncd\nef\n", {{1, {"ab\ncd\nef\n", 0x07}}}, 25, 2},
    {"LineFeedsAloneMakeOneCutLine", LineFeedText, Wrapped(1, LineFeedText.substr(0, 255), 0x07),
     25, 5},
    {"CtrlZEndsTheFile", "AB\r\nCD\032EF\r\nGH\r\n", {{1, {"AB", 0x07}}, {2, {"CD", 0x07}}}, 25, 3},
    {"LastLineWithoutLineEnd", "ab\r\n\x1b[1;31mcd", {{1, {"ab", 0x07}}, {2, {"cd", 0x0C}}}, 25, 3},
    {"LineFeedAfterCarriageReturnBelongsToIt",
     "a\r\r\nb\n\r\nc",
     {{1, {"a", 0x07}}, {3, {"b\n", 0x07}}, {4, {"c", 0x07}}},
     25,
     5},
};

class LoadTable : public LoaderTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTable, FillsTheStore) {
    const LoadCase& c = GetParam();
    WriteFile("DaANSI", c.bytes);
    ASSERT_TRUE(LoadAnsiFile("DaANSI"));
    EXPECT_EQ(RowCount, c.rowCount);
    EXPECT_EQ(CursorRow, c.cursorRow);
    for (int n = 1; n <= MaxRows; ++n) {
        ASSERT_EQ(RowTable[n] != nullptr, n <= c.rowCount) << "row " << n;
        std::vector<std::uint8_t> want(StoreRowBytes, 0);
        auto it = c.rows.find(n);
        if (it != c.rows.end()) {
            for (std::size_t i = 0; i < it->second.text.size(); ++i) {
                want[2 * i] = static_cast<std::uint8_t>(it->second.text[i]);
                want[2 * i + 1] = it->second.attr;
            }
        }
        const std::uint8_t* row = ReadRow(n);
        EXPECT_EQ(std::vector<std::uint8_t>(row, row + StoreRowBytes), want) << "row " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Ansi, LoadTable, ::testing::ValuesIn(LoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoaderTest, PictureThatCannotBeOpenedIsFalse) {
    fs::create_directory("folder");
    for (const char* name : {"missing", "nowhere/DaANSI", "folder"}) {
        SCOPED_TRACE(name);
        ResetAnsiEngine();
        EXPECT_FALSE(LoadAnsiFile(name));
        EXPECT_EQ(RowCount, 1);
        EXPECT_EQ(CursorRow, 1);
        EXPECT_EQ(ScreenRow, 1);
        for (int n = 0; n <= MaxRows; ++n) ASSERT_EQ(RowTable[n], nullptr) << "row " << n;
        // The failure was taken by the loader, not left for the next file operation.
        EXPECT_EQ(TakeIoError(), 0);
    }
}

TEST_F(LoaderTest, NothingOfThePreviousPictureCarriesOver) {
    WriteFile("first", "\x1b[5;31;44mblink\x1b[12;30H\x1b[s\x1b[7A");
    ASSERT_TRUE(LoadAnsiFile("first"));
    ASSERT_EQ(Pen.Attribute, 0x94);
    FreeRows();

    // The restore goes to the fresh picture's saved cursor, not to row 12.
    WriteFile("second", "\x1b[44mX\r\n\x1b[u\x1b[CY");
    ASSERT_TRUE(LoadAnsiFile("second"));
    EXPECT_EQ(ReadRow(1)[0], 'X');
    EXPECT_EQ(ReadRow(1)[1], 0x17);
    EXPECT_EQ(ReadRow(1)[2], 'Y');
    EXPECT_EQ(ReadRow(1)[3], 0x17);
    FreeRows();

    WriteFile("third", "\x1b[1mZ");
    ASSERT_TRUE(LoadAnsiFile("third"));
    EXPECT_EQ(ReadRow(1)[0], 'Z');
    EXPECT_EQ(ReadRow(1)[1], 0x0F);
}

void LoadPicture() {
    LoadAnsiFile("DaANSI");
}

TEST_F(LoaderTest, ExhaustedHeapEndsTheLoad) {
    struct {
        const char* name;
        std::string bytes;
        long blocks;
    } cases[] = {
        // A heap block holds 25 rows.
        {"while drawing", Lines(30, "x"), 1},
        {"while completing", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptReset();
        ResetAnsiEngine();
        WriteFile("DaANSI", c.bytes);
        HeapSetLimit(c.blocks);
        EXPECT_EQ(ScriptRun(LoadPicture), ErrorHeapOverflow);
        EXPECT_EQ(ScriptStandardOutput().rfind("Runtime error 203 at ", 0), 0u);
        HeapSetLimit(-1);
    }
}

// Far more lines than the store has rows, and more than a 16-bit row number
// can count: the store keeps exactly what the first MaxRows rows drew, and no
// more than MaxRows rows are ever allocated.
TEST_F(LoaderTest, MillionLineFileKeepsItsFirstRows) {
    constexpr int LineCount = 1000000;
    // Until line MaxRows + 25 the emulated screen still reaches into the store;
    // from there on nothing may land in it again, however the cursor moves.
    constexpr int LastReachingLine = MaxRows + 24;
    // Mostly plain lines, so that the emulated screen keeps sliding down, with
    // now and then a move back to its top or up from its bottom row.
    const std::string beyond[] = {"\x1b[1;1H#\x1b[K", "\x1b[24A#", "\x1b[44m\x1b[K",
                                  std::string(81, '#')};
    {
        std::ofstream out("DaANSI", std::ios::binary);
        for (int i = 1; i <= LineCount; ++i) {
            if (i <= MaxRows) {
                out << static_cast<char>('a' + i % 26);
            } else if (i > LastReachingLine) {
                out << (i % 50 < 4 ? beyond[i % 50] : "#");
            }
            out << "\r\n";
        }
        ASSERT_TRUE(out.good());
    }
    HeapSetLimit(MaxRows);
    static bool loaded;
    loaded = false;
    ASSERT_EQ(ScriptRun([] { loaded = LoadAnsiFile("DaANSI"); }), 0) << ScriptStandardOutput();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(RowCount, MaxRows);
    for (int n = 1; n <= MaxRows; ++n) {
        std::vector<std::uint8_t> want(StoreRowBytes, 0);
        want[0] = static_cast<std::uint8_t>('a' + n % 26);
        want[1] = 0x07;
        const std::uint8_t* row = ReadRow(n);
        ASSERT_NE(RowTable[n], nullptr) << "row " << n;
        ASSERT_EQ(std::vector<std::uint8_t>(row, row + StoreRowBytes), want) << "row " << n;
    }
}

}  // namespace
