// The window edition where the display is not what it should be: none at
// all (a remote shell without X forwarding), one that is named but not
// there, and a screen smaller than the window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/e2e/fixture.h"
#include "tests/window/x11_display.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Ended {
    int status = -1;  // exit code, or -1 when it had to be stopped
    double seconds = 0;
    std::string standardError;
};

// Runs the window edition in dir with DISPLAY as given (null: unset) and no
// Wayland display, and waits up to 5 s for it to end.
Ended RunWithoutScreen(const std::string& dir, const char* display) {
    Ended ended;
    int err[2];
    if (pipe(err) != 0) return ended;
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (display != nullptr)
            setenv("DISPLAY", display, 1);
        else
            unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err[1], 2);
        close(err[0]);
        execl(TESSAVINE_VGA_BINARY, TESSAVINE_VGA_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err[1]);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    for (;;) {
        char buffer[512];
        const ssize_t n = read(err[0], buffer, sizeof buffer);
        if (n > 0) ended.standardError.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            while (read(err[0], buffer, sizeof buffer) > 0) {
            }
            break;
        }
        if (Clock::now() - start > std::chrono::seconds(5)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        usleep(2000);
    }
    close(err[0]);
    return ended;
}

// A display number that no X server here answers at.
std::string UnusedDisplay() {
    for (int n = 917;; ++n) {
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)))
            return ":" + std::to_string(n);
    }
}

class NoScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tessavine-vga-nodisplay-XXXXXX";
        dir = mkdtemp(pattern);
        ASSERT_TRUE(WriteContainer(dir, SmallIssue()));
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string dir;
};

TEST_F(NoScreenTest, WithoutADisplayOneLineAndExitOneAtOnce) {
    const std::string unused = UnusedDisplay();
    struct Case {
        const char* name;
        const char* display;
        const char* says;
    };
    const Case cases[] = {
        {"DISPLAY unset", nullptr, "(DISPLAY is not set, WAYLAND_DISPLAY is not set)"},
        {"DISPLAY naming no server", unused.c_str(),
         "(DISPLAY=%s cannot be opened, WAYLAND_DISPLAY is not set)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ended e = RunWithoutScreen(dir, c.display);
        EXPECT_EQ(e.status, 1);
        EXPECT_LT(e.seconds, 1.0);
        std::string says = c.says;
        const std::size_t at = says.find("%s");
        if (at != std::string::npos) says.replace(at, 2, unused);
        EXPECT_EQ(e.standardError,
                  "Tessavine needs a display for its window: none could be opened " + says + "\n");
        // It never got as far as the issue.
        EXPECT_FALSE(std::filesystem::exists(dir + "/DaANSI"));
    }
}

TEST(SmallScreenTest, TheWindowOpensInsideAScreenSmallerThanIt) {
    for (const char* screen : {"640x480x24", "1024x576x24"}) {
        SCOPED_TRACE(screen);
        char pattern[] = "/tmp/tessavine-vga-small-XXXXXX";
        const std::string dir = mkdtemp(pattern);
        ASSERT_TRUE(WriteContainer(dir, SmallIssue()));
        XServer server;
        server.screen = screen;
        XProgram program;
        std::string why;
        ASSERT_TRUE(StartXServer(server, &why)) << why;
        ASSERT_TRUE(StartXProgram(server, program, TESSAVINE_VGA_BINARY, dir, &why)) << why;
        int screenWidth = 0, screenHeight = 0;
        std::sscanf(screen, "%dx%d", &screenWidth, &screenHeight);
        int x = 0, y = 0, width = 0, height = 0;
        ASSERT_TRUE(XWindowPlace(server, program, &x, &y, &width, &height));
        EXPECT_GE(x, 0);
        EXPECT_GE(y, 0);
        EXPECT_LE(x + width, screenWidth);
        EXPECT_LE(y + height, screenHeight);
        // Still 4:3, as large as fits below a title bar.
        EXPECT_EQ(width * 3, height * 4) << width << "x" << height;
        EXPECT_GE(height, screenHeight - 60);
        StopXProgram(program);
        StopXServer(server);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
}

}  // namespace
