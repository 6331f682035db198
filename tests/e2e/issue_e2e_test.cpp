// The real issue, as built from issue/: every entry of both menus opens in
// the terminal edition and shows what its source holds.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ansi/loader.h"
#include "ansi/rowstore.h"
#include "ansi/state.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/scripted_machine.h"

namespace {

// Sends key strokes to the running program and compares its screen, cell by cell, with the issue's
// own files. Article windows are checked against the source text, and pictures against rows that
// the ANSI engine, called from the test itself, renders from the file the program wrote. Both
// tests walk the menus in order, so each step relies on the entry that the step before left lit,
// and both finish through the same check of a clean exit.
const std::string IssueDir = std::string(TESSAVINE_SOURCE_DIR) + "/issue";

// A file that cannot be opened gives an empty list and no error here; the caller's check for at
// least 18 lines is what reports it.
std::vector<std::string> ArticleLines(const std::string& file) {
    std::ifstream in(IssueDir + "/articles/" + file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The rows a picture file draws, rendered here by the engine itself.
std::string PictureFile;
// Carries the result out of RenderPictureFile, which is handed to ScriptRun as a plain function
// without arguments; PictureFile carries the path in.
std::vector<std::uint8_t> RenderedRows;
void RenderPictureFile() {
    LoadAnsiFile(PictureFile);
    RenderedRows.clear();
    for (int row = 1; row <= 25; ++row) {
        const std::uint8_t* cells = ReadRow(row);
        // Each row is copied out, so the comparison can still read the cells after FreeRows.
        RenderedRows.insert(RenderedRows.end(), cells, cells + StoreRowBytes);
    }
    FreeRows();
}

class IssueTest : public TerminalTest {
  protected:
    void SetUp() override {
        TerminalTest::SetUp();
        // copy_file throws when the source is missing or the target already exists, so a test
        // never runs without its issue.
        std::filesystem::copy_file(IssueDir + "/tvn.dat", dir + "/tvn.dat");
    }

    bool MenuShows(const std::vector<ShownLabel>& labels) {
        // A match seen while output is still arriving may not last, so the screen is compared a
        // second time after it has settled.
        bool shown = WaitUntil(term, [&] { return MenuScreenMismatch(term, labels).empty(); });
        Settle(term);
        return shown && MenuScreenMismatch(term, labels).empty();
    }

    // Empty when the screen shows the first 25 rows of the picture that the
    // program has just written to "DaANSI".
    std::string PictureMismatch() {
        // PictureShown calls this on every poll, so the engine is reset and the file rendered
        // afresh each time; a file caught half written is simply read again on the next poll.
        ScriptReset();
        ResetAnsiEngine();
        PictureFile = dir + "/DaANSI";
        ScriptRun(RenderPictureFile);
        for (int row = 1; row <= 25; ++row) {
            for (int column = 1; column <= 80; ++column) {
                // Two bytes per cell, character then attribute, 80 cells to a row: row 2, column 3
                // gives (80 + 2) * 2 = 164. This holds only while StoreRowBytes is 160.
                std::size_t cell = static_cast<std::size_t>(((row - 1) * 80 + column - 1) * 2);
                std::string why = CellMismatch(term, column, row,
                                               LookOf(RenderedRows[cell], RenderedRows[cell + 1]));
                if (!why.empty()) return why;
            }
        }
        return "";
    }

    // Esc in the main menu ends the run normally. In the sanitizer build that
    // end runs the leak check, whose report would reach the terminal (and
    // change the exit code).
    void ExpectCleanEnd() {
        ASSERT_TRUE(MenuShows(MainMenuLook(MenuEntryLit())));
        SendBytes(term, "\x1b");
        EXPECT_EQ(WaitForExit(term, 20000), 0);
        Pump(term, 50);
        EXPECT_EQ(term.terminalBytes.find("Sanitizer"), std::string::npos) << term.terminalBytes;
    }
    // Falls back to 1 when no entry matches, so ExpectCleanEnd then waits for the menu with entry
    // 1 lit and fails there if it does not come.
    int MenuEntryLit() {
        for (int e = 1; e <= 10; ++e)
            if (MenuScreenMismatch(term, MainMenuLook(e)).empty()) return e;
        return 1;
    }
    bool PictureShown() {
        bool shown = WaitUntil(term, [&] { return PictureMismatch().empty(); });
        // The comma expression records the first differing cell as a failure and still yields
        // false for the caller.
        return shown || (ADD_FAILURE() << PictureMismatch(), false);
    }
};

struct ArticleEntry {
    int entry;
    const char* file;
    const char* author;
};

TEST_F(IssueTest, EveryArticleOpensWithItsAuthorAndItsFirstLines) {
    const ArticleEntry articles[] = {
        {1, "03-editorial.txt", "Ferrowind"},
        {3, "05-interview-quabbe.txt", "Plimsky"},
        {4, "06-oxal-illustrated.txt", "Ferrowind and Quistel"},
        {5, "07-yeb-advertisements.txt", "Ferrowind and Quistel"},
        {6, "08-torv-combustion.txt", "Ferrowind, Quistel and Bellowan"},
        {7, "09-urek-acquisition.txt", "..."},
        {8, "10-nqr-conspiracy.txt", "Ferrowind and Quistel"},
    };
    ASSERT_TRUE(Start());
    int at = 1;
    for (const ArticleEntry& a : articles) {
        SCOPED_TRACE(a.file);
        // The highlight stays on an article's entry after it is closed, so only the difference is
        // sent: from entry 1 to entry 3 that is two Downs.
        for (; at < a.entry; ++at) SendBytes(term, "\x1b[B");
        ASSERT_TRUE(MenuShows(MainMenuLook(a.entry)));
        SendBytes(term, "\r");
        std::vector<std::string> lines = ArticleLines(a.file);
        ASSERT_GE(lines.size(), 18u);
        auto windowShowsTheStart = [&] {
            if (!ShowsAt(13, 23, a.author)) return false;
            for (int i = 0; i < 18; ++i) {
                std::u32string text = DecodeUtf8(lines[static_cast<std::size_t>(i)]);
                for (int column = 1; column <= 80; ++column) {
                    // Columns past the end of a line must be blank, so remains of the menu beneath
                    // would show up as a mismatch.
                    char32_t c = column <= static_cast<int>(text.size()) ? text[column - 1] : U' ';
                    if (!CellMismatch(term, column, i + 2, LookOf(Cp437Byte(c), 0x07)).empty())
                        return false;
                }
            }
            return true;
        };
        EXPECT_TRUE(WaitUntil(term, windowShowsTheStart));
        SendBytes(term, "\x1b");
    }
    ASSERT_TRUE(MenuShows(MainMenuLook(8)));
    ExpectCleanEnd();
}

TEST_F(IssueTest, ContributorsAndEveryPickShowTheirPictures) {
    ASSERT_TRUE(Start());
    SendBytes(term, "\x1b[B");
    ASSERT_TRUE(MenuShows(MainMenuLook(2)));
    SendBytes(term, "\r");
    EXPECT_TRUE(PictureShown()) << "Contributors";
    SendBytes(term, "\x1b");
    ASSERT_TRUE(MenuShows(MainMenuLook(2)));

    // Seven Downs, from entry 2 to entry 9.
    for (int i = 2; i < 9; ++i) SendBytes(term, "\x1b[B");
    ASSERT_TRUE(MenuShows(MainMenuLook(9)));
    SendBytes(term, "\r");
    ASSERT_TRUE(MenuShows(PicksMenuLook(1)));
    for (int pick = 1; pick <= 5; ++pick) {
        SCOPED_TRACE("pick " + std::to_string(pick));
        SendBytes(term, "\r");
        EXPECT_TRUE(PictureShown());
        SendBytes(term, "\x1b");
        // The picks menu comes back with the same entry lit.
        ASSERT_TRUE(MenuShows(PicksMenuLook(pick)));
        // No Down follows the fifth pick. After the others, a lost or doubled Down shows up in the
        // next round, when the menu comes back with the wrong entry lit.
        if (pick < 5) SendBytes(term, "\x1b[B");
    }
    SendBytes(term, "\x1b");
    ASSERT_TRUE(MenuShows(MainMenuLook(9)));
    ExpectCleanEnd();
}

}  // namespace
