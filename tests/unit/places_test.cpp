// Where the installed program looks for its issue and writes its picture
// file, worked out from made-up environments; and a build's own program,
// which keeps to the current folder.
#include <gtest/gtest.h>

#include "services/places.h"

namespace {

TEST(PlacesTest, TheCacheFolderFollowsTheXdgRule) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* folder;
    };
    const Case cases[] = {
        {"/c", "/home/me", "/c/tessavine"},
        {"/c/", "/home/me", "/c/tessavine"},
        {nullptr, "/home/me", "/home/me/.cache/tessavine"},
        {"", "/home/me/", "/home/me/.cache/tessavine"},
        // Only an absolute path counts; a relative one would land in
        // whatever folder the magazine was started in.
        {"cache", "/home/me", "/home/me/.cache/tessavine"},
        {"./", "/", "/.cache/tessavine"},
        {nullptr, "", ""},
        {nullptr, "relative/home", ""},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CacheFolderFor(c.xdg, c.home), c.folder)
            << (c.xdg ? c.xdg : "(unset)") << ", " << (c.home ? c.home : "(unset)");
}

TEST(PlacesTest, TheInstalledIssueIsFoundBesideTheProgram) {
    EXPECT_EQ(DataFolderFor("/usr/bin", "../share/tessavine", "/usr/share/tessavine"),
              "/usr/share/tessavine");
    EXPECT_EQ(DataFolderFor("/tmp/root/usr/bin/", "../share/tessavine", "/usr/share/tessavine"),
              "/tmp/root/usr/share/tessavine");
    EXPECT_EQ(DataFolderFor("/opt/tv/games", "../../share/tessavine", "/x"),
              "/opt/share/tessavine");
    // Where the program's own folder is not known: the path it was built for.
    EXPECT_EQ(DataFolderFor("", "../share/tessavine", "/usr/share/tessavine"),
              "/usr/share/tessavine");
    EXPECT_EQ(DataFolderFor("bin", "../share/tessavine", "/usr/share/tessavine"),
              "/usr/share/tessavine");
}

TEST(PlacesTest, ABuildsOwnProgramKeepsToTheCurrentFolder) {
    ASSERT_FALSE(InstalledEdition());
    EXPECT_EQ(IssueFilePath("tvn.dat"), "tvn.dat");
    EXPECT_EQ(PictureFilePath("DaANSI"), "DaANSI");
}

}  // namespace
