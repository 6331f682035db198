// The installed program, as a reader meets it: started in any folder it
// opens the issue installed with it and writes its picture file into the
// user's cache, nothing into the folder; in a folder that holds a tvn.dat it
// reads that one. The installation under test is named by TV_INSTALLED_ROOT
// (the prefix within a DESTDIR, e.g. /tmp/x/usr); tests/install/ makes one
// with `make install` and runs these tests on it.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/e2e/e2e_support.h"

namespace {

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class InstalledTest : public TerminalTest {
  protected:
    void SetUp() override {
        const char* root = std::getenv("TV_INSTALLED_ROOT");
        if (root == nullptr || *root == '\0')
            GTEST_SKIP() << "no installation named (TV_INSTALLED_ROOT)";
        installed = root;
        TerminalTest::SetUp();
        char pattern[] = "/tmp/tessavine-home-XXXXXX";
        home = mkdtemp(pattern);
        // The folder the reader starts in must stay as it is; the program may
        // not even look into the folder the installation was made from.
        term.environment = {"HOME=" + home, "XDG_CACHE_HOME"};
    }
    void TearDown() override {
        TerminalTest::TearDown();
        std::error_code ignored;
        if (!home.empty()) std::filesystem::remove_all(home, ignored);
    }
    bool StartInstalled() {
        if (!StartTerminal(term, installed + "/bin/tessavine", dir)) return false;
        initialModes = term.modesAtStart;
        return true;
    }
    // The reader shows the article's first lines and its author.
    ::testing::AssertionResult ArticleShown(const std::vector<std::string>& lines,
                                            const std::string& author) {
        std::string why;
        const bool shown = WaitUntil(term, [&] {
            if (!ShowsAt(13, 23, author)) {
                why = "row 23 shows " + ScreenRowUtf8(term, 23);
                return false;
            }
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const std::u32string text = DecodeUtf8(lines[i]);
                for (int column = 1; column <= 80; ++column) {
                    const char32_t c =
                        column <= static_cast<int>(text.size()) ? text[column - 1] : U' ';
                    why = CellMismatch(term, column, static_cast<int>(i) + 2,
                                       LookOf(Cp437Byte(c), 0x07));
                    if (!why.empty()) return false;
                }
            }
            return true;
        });
        if (shown) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << why;
    }
    // Opens the contributors' picture, waits until it is shown (the menu
    // gone and the picture file complete), and closes it again.
    void ShowThePicture(const std::string& pictureFile) {
        SendBytes(term, "\x1b[B");
        ASSERT_TRUE(MainMenuShown(2));
        SendBytes(term, "\r");
        ASSERT_TRUE(WaitUntil(term, [&] {
            return MenuScreenMismatch(term, MainMenuLook(2)) != "" &&
                   std::filesystem::exists(pictureFile);
        }));
        Settle(term);
        SendBytes(term, "\x1b");
        ASSERT_TRUE(MainMenuShown(2));
    }
    void EndNormally() {
        SendBytes(term, "\x1b");
        EXPECT_EQ(WaitForExit(term), 0);
        EXPECT_FALSE(term.altScreen);
        EXPECT_TRUE(ModesRestored());
    }

    std::string installed;
    std::string home;
};

TEST_F(InstalledTest, StartedAnywhereItReadsTheInstalledIssueAndWritesOnlyIntoTheCache) {
    ASSERT_TRUE(StartInstalled());
    ASSERT_TRUE(MainMenuShown(1));
    SendBytes(term, "\r");
    std::vector<std::string> lines;
    std::ifstream in(std::string(TESSAVINE_SOURCE_DIR) + "/issue/articles/03-editorial.txt");
    for (std::string line; lines.size() < 18 && std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_TRUE(ArticleShown(lines, "Ferrowind"));
    SendBytes(term, "\x1b");
    ASSERT_TRUE(MainMenuShown(1));

    const std::string cache = home + "/.cache/tessavine";
    ShowThePicture(cache + "/DaANSI");
    EndNormally();
    EXPECT_EQ(Entries(dir), std::vector<std::string>{});
    EXPECT_EQ(Entries(cache), std::vector<std::string>{"DaANSI"});
    // The folders it made are the user's alone.
    struct stat st {};
    ASSERT_EQ(stat(cache.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((home + "/.cache").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(InstalledTest, AFolderWithItsOwnIssueIsReadAndTheCacheFolderIsTheOneNamed) {
    ASSERT_TRUE(WriteContainer(dir, SmallIssue()));
    const std::string named = home + "/elsewhere/cache";
    term.environment = {"HOME=" + home, "XDG_CACHE_HOME=" + named};
    ASSERT_TRUE(StartInstalled());
    ASSERT_TRUE(MainMenuShown(1));
    SendBytes(term, "\r");
    std::vector<std::string> lines;
    for (int n = 1; n <= 18; ++n) lines.push_back(ArticleLineText("Editorial", n));
    EXPECT_TRUE(ArticleShown(lines, "Ferrowind"));
    SendBytes(term, "\x1b");
    ASSERT_TRUE(MainMenuShown(1));
    ShowThePicture(named + "/tessavine/DaANSI");
    EndNormally();
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"tvn.dat"});
    EXPECT_EQ(Entries(home), std::vector<std::string>{"elsewhere"});
    // The picture file holds the folder's own picture, not the installed one.
    std::ifstream picture(named + "/tessavine/DaANSI", std::ios::binary);
    std::string first;
    std::getline(picture, first);
    EXPECT_EQ(first, PictureLineText(ContributorsTag, 1) + "\r");
}

TEST_F(InstalledTest, TheInstalledIssueMissingIsExplainedAsTheInstallations) {
    const std::string issue = installed + "/share/tessavine/tvn.dat";
    const std::string away = issue + ".away";
    ASSERT_EQ(std::rename(issue.c_str(), away.c_str()), 0);
    struct PutBack {
        std::string from, to;
        ~PutBack() { std::rename(from.c_str(), to.c_str()); }
    } putBack{away, issue};
    ASSERT_TRUE(StartInstalled());
    ASSERT_TRUE(MainMenuShown(1));
    SendBytes(term, "\r");
    EXPECT_EQ(WaitForExit(term), 2);
    EXPECT_NE(term.terminalBytes.find("tessavine: " + issue + ": no such file or directory in " +
                                      installed +
                                      "/share/tessavine (the issue installed with "
                                      "the magazine is missing; install the magazine again, or "
                                      "run it in a folder that holds a tvn.dat)"),
              std::string::npos)
        << term.terminalBytes;
    EXPECT_EQ(Entries(dir), std::vector<std::string>{});
}

}  // namespace
