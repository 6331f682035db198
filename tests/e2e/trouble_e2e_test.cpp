// What a reader meets when things go wrong around the magazine: a missing
// or strange "tvn.dat", a folder it may not write to, a pipe or device where
// its files belong, signals and Ctrl-C in the middle of a long copy, and the
// command line.
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/e2e/e2e_support.h"
#include "tests/support/scripted_screen.h"

namespace {

long long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

const char* const Down = "\x1b[B";

// A container whose contributors' picture (section 4) is about `bytes`
// bytes of 80-character lines, written without holding the lines apart.
void WriteHugePictureIssue(const std::string& dir, std::size_t bytes) {
    std::vector<FixtureSection> sections = SmallIssue();
    sections[3] = {"\x1b[0;1;33mhuge picture follows"};
    std::string text = ContainerText({sections.begin(), sections.begin() + 3});
    std::string line(78, 'x');
    line += "\r\n";
    for (std::size_t made = 0; made < bytes; made += line.size()) text += line;
    text += ContainerText({sections.begin() + 3, sections.end()});
    ASSERT_TRUE(WriteFileBytes(dir + "/tvn.dat", text));
}

class TroubleTest : public TerminalTest {
  protected:
    std::vector<std::string> Entries() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    bool FreshFileSeen() {
        for (const std::string& name : Entries())
            if (name.rfind(".DaANSI.", 0) == 0) return true;
        return false;
    }
    // Pumps the terminal until the picture's fresh file is there.
    bool WaitForTheCopy(int milliseconds = 10000) {
        const long long end = NowMs() + milliseconds;
        while (NowMs() < end && !term.exited) {
            if (FreshFileSeen()) return true;
            Pump(term, 1);
        }
        return FreshFileSeen();
    }
    // Once the terminal is gone there is nothing left to read: only the
    // process's end is waited for.
    int WaitWithoutTerminal(int milliseconds = 10000) {
        const long long end = NowMs() + milliseconds;
        while (!term.exited && NowMs() < end) {
            int status = 0;
            if (waitpid(term.pid, &status, WNOHANG) == term.pid) {
                term.exited = true;
                term.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else {
                usleep(1000);
            }
        }
        return term.exited ? term.exitStatus : -1;
    }
    // From the main menu, Enter on the contributors' picture, which must end
    // the magazine with run-time error `code` and its message.
    void OpenThePictureExpectingRunError(int code) {
        ASSERT_TRUE(MainMenuShown(1));
        SendBytes(term, Down);
        ASSERT_TRUE(MainMenuShown(2));
        SendBytes(term, "\r");
        EXPECT_EQ(WaitForExit(term), code);
        EXPECT_TRUE(IsRunErrorMessage(term.standardOutput, code)) << term.standardOutput;
        Pump(term, 50);
    }
    void ExpectTerminalGivenBack() {
        EXPECT_FALSE(term.altScreen);
        EXPECT_TRUE(term.cursorVisible);
        EXPECT_TRUE(ModesRestored());
    }
    // Whether the terminal shows the line the program wrote to standard error.
    bool ToldOnStandardError(const std::string& text) {
        return term.terminalBytes.find(text) != std::string::npos;
    }
    void Restart() {
        StopTerminal(term);
        term = PtyTerminal{};
    }
    void EmptyTheFolder() {
        for (const std::string& name : Entries()) std::filesystem::remove_all(dir + "/" + name);
    }
};

// ---- Run-time errors explained -------------------------------------------------

TEST_F(TroubleTest, MissingIssueIsExplainedAfterTheMessage) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MainMenuShown(1));
    SendBytes(term, "\r");
    EXPECT_EQ(WaitForExit(term), 2);
    EXPECT_TRUE(IsRunErrorMessage(term.standardOutput, 2)) << term.standardOutput;
    Pump(term, 50);
    EXPECT_TRUE(ToldOnStandardError("tessavine: tvn.dat: no such file or directory in " + dir +
                                    " (run the magazine in the folder that holds the issue)"))
        << term.terminalBytes;
    ExpectTerminalGivenBack();
}

TEST_F(TroubleTest, ReadOnlyFolderIsExplainedAtThePicture) {
    ASSERT_TRUE(WriteContainer(dir, SmallIssue()));
    chmod(dir.c_str(), 0555);
    term.runAsUser = 65534;  // root could write there anyway
    ASSERT_TRUE(Start());
    ASSERT_NO_FATAL_FAILURE(OpenThePictureExpectingRunError(5));
    EXPECT_TRUE(ToldOnStandardError("tessavine: DaANSI: permission denied in " + dir +
                                    " (the magazine writes each picture it shows into this "
                                    "folder; run it in a folder you may write to)"))
        << term.terminalBytes;
    ExpectTerminalGivenBack();
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(Entries(), std::vector<std::string>{"tvn.dat"});
}

// ---- Only regular files ----------------------------------------------------------

struct SpecialCase {
    const char* name;
    const char* at;                                // "tvn.dat" or "DaANSI"
    std::function<bool(const std::string&)> make;  // false: cannot be made here
    const char* says;
};

bool MakeSocketAt(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const bool made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return made;
}

const SpecialCase SpecialCases[] = {
    {"pipe as issue", "tvn.dat", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; },
     "is a named pipe (FIFO), not a regular file"},
    {"link to /dev/zero as issue", "tvn.dat",
     [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; },
     "is a character device, not a regular file"},
    {"socket as issue", "tvn.dat", MakeSocketAt, "is a socket, not a regular file"},
    {"pipe as picture file", "DaANSI",
     [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; },
     "is a named pipe (FIFO), not a regular file"},
    {"zero device as picture file", "DaANSI",
     [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0; },
     "is a character device, not a regular file"},
    {"socket as picture file", "DaANSI", MakeSocketAt, "is a socket, not a regular file"},
};

TEST_F(TroubleTest, PipesDevicesAndSocketsAreRefusedAtOnce) {
    for (const SpecialCase& c : SpecialCases) {
        SCOPED_TRACE(c.name);
        Restart();
        EmptyTheFolder();
        const bool picture = std::string(c.at) == "DaANSI";
        if (picture) {
            ASSERT_TRUE(WriteContainer(dir, SmallIssue()));
        }
        if (!c.make(dir + "/" + c.at)) {
            std::printf("[ skipped  ] %s: cannot be made here\n", c.name);
            continue;
        }
        const std::vector<std::string> before = Entries();
        ASSERT_TRUE(Start());
        ASSERT_TRUE(MainMenuShown(1));
        if (picture) {
            SendBytes(term, Down);
            ASSERT_TRUE(MainMenuShown(2));
        }
        const long long sent = NowMs();
        SendBytes(term, "\r");
        EXPECT_EQ(WaitForExit(term), 5);
        const long long took = NowMs() - sent;
        std::printf("[ measured ] %s: run-time error %lld ms after Enter\n", c.name, took);
        // The bar is 100 ms; the margin is for a loaded machine.
        EXPECT_LT(took, 1000);
        EXPECT_TRUE(IsRunErrorMessage(term.standardOutput, 5)) << term.standardOutput;
        Pump(term, 50);
        EXPECT_TRUE(ToldOnStandardError(std::string("tessavine: ") + c.at + ": " + c.says))
            << term.terminalBytes;
        ExpectTerminalGivenBack();
        EXPECT_EQ(Entries(), before);
    }
}

// ---- Long work: signals and Ctrl-C leave nothing behind --------------------------

constexpr std::size_t HugeSection = 100u * 1024 * 1024;

struct EndCase {
    int signal;  // 0: Ctrl-C typed; -1: the terminal goes away
    int exitStatus;
};

TEST_F(TroubleTest, EveryWayOutOfALongCopyLeavesNoTemporaryFile) {
    WriteHugePictureIssue(dir, HugeSection);
    // A crash signal must not leave a core file in the folder either.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const EndCase cases[] = {{SIGTERM, 128 + SIGTERM}, {SIGHUP, 128 + SIGHUP},
                             {SIGQUIT, 128 + SIGQUIT}, {SIGINT, 255},
                             {SIGSEGV, 128 + SIGSEGV}, {0, 255},
                             {-1, 128 + SIGHUP}};
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.signal == 0    ? std::string("Ctrl-C")
                     : c.signal == -1 ? std::string("terminal lost")
                                      : strsignal(c.signal));
        Restart();
        ASSERT_TRUE(Start());
        ASSERT_TRUE(MainMenuShown(1));
        SendBytes(term, Down);
        ASSERT_TRUE(MainMenuShown(2));
        SendBytes(term, "\r");
        ASSERT_TRUE(WaitForTheCopy()) << "the copy never started";
        const long long sent = NowMs();
        if (c.signal == 0) {
            SendBytes(term, "\x03");
        } else if (c.signal == -1) {
            // The user closes the terminal window.
            close(term.master);
            term.master = -1;
        } else {
            kill(term.pid, c.signal);
        }
        EXPECT_EQ(c.signal == -1 ? WaitWithoutTerminal() : WaitForExit(term, 10000), c.exitStatus);
        const long long took = NowMs() - sent;
        if (c.signal == 0) {
            std::printf(
                "[ measured ] Ctrl-C during the copy of a 100 MB section: ended %lld ms "
                "later\n",
                took);
            EXPECT_LT(took, 1000);  // the bar is 100 ms; the margin is for a loaded machine
        }
        if (c.signal != -1) ExpectTerminalGivenBack();
        // The copy was cut short, so not even "DaANSI" is there.
        EXPECT_EQ(Entries(), std::vector<std::string>{"tvn.dat"});
    }
}

// ---- Every signal that ends a process -----------------------------------------------

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Every signal whose default action ends a process, apart from the crash
// signals above and SIGKILL, which nothing can catch.
const int EndingSignals[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,   SIGVTALRM,
                             SIGPROF, SIGXCPU, SIGSYS,  SIGTRAP, SIGPOLL, SIGSTKFLT, SIGPWR};

enum class Moment { Menu, Copy, Viewer };

class EndingSignalTest : public TroubleTest, public ::testing::WithParamInterface<Moment> {};

// The terminal is given back exactly once (one pop of the title stack,
// which still holds the caller's own title; one ?1049l; the keyboard flags
// popped in the viewer), no fresh file is left and the process ends as the
// signal ends it.
TEST_P(EndingSignalTest, GivesTheTerminalBackOnceLeavesNoFileAndEndsAsTheSignal) {
    const Moment moment = GetParam();
    if (moment == Moment::Copy) {
        WriteHugePictureIssue(dir, HugeSection);
    } else {
        ASSERT_TRUE(WriteContainer(dir, SmallIssue()));
    }
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    for (int sig : EndingSignals) {
        SCOPED_TRACE(strsignal(sig));
        Restart();
        term.titleStack = {"the caller's own"};
        ASSERT_TRUE(Start(moment == Moment::Viewer));
        ASSERT_TRUE(MainMenuShown(1));
        if (moment != Moment::Menu) {
            SendBytes(term, Down);
            ASSERT_TRUE(MainMenuShown(2));
            SendBytes(term, "\r");
        }
        if (moment == Moment::Copy) {
            ASSERT_TRUE(WaitForTheCopy()) << "the copy never started";
        }
        if (moment == Moment::Viewer) {
            ASSERT_TRUE(WaitUntil(term, [&] {
                return ShownBottomRow(term, ContributorsTag) == 25 &&
                       term.kittyFlagStack.size() == 1;
            }));
        }
        kill(term.pid, sig);
        EXPECT_EQ(WaitForExit(term, 10000), 128 + sig);
        ExpectTerminalGivenBack();
        EXPECT_EQ(term.title, "shell");
        EXPECT_EQ(term.titleStack, std::vector<std::string>{"the caller's own"});
        EXPECT_EQ(Count(term.terminalBytes, "\x1b[?1049l"), 1);
        EXPECT_TRUE(term.kittyFlagStack.empty());
        // Cut short, the copy leaves not even "DaANSI".
        const std::vector<std::string> left = moment == Moment::Viewer
                                                  ? std::vector<std::string>{"DaANSI", "tvn.dat"}
                                                  : std::vector<std::string>{"tvn.dat"};
        EXPECT_EQ(Entries(), left);
    }
}

// A signal the caller ignores (nohup, a supervisor) would not have ended the
// program before it took the terminal, so it does not end it now.
TEST_F(TroubleTest, SignalsTheCallerIgnoresStayIgnored) {
    ASSERT_TRUE(WriteContainer(dir, SmallIssue()));
    term.ignoredSignals = {SIGHUP, SIGUSR1, SIGALRM};
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MainMenuShown(1));
    for (int sig : term.ignoredSignals) kill(term.pid, sig);
    SendBytes(term, Down);
    ASSERT_TRUE(MainMenuShown(2)) << "the magazine did not go on";
    SendBytes(term, "\x1b");
    EXPECT_EQ(WaitForExit(term, 10000), 0);
    ExpectTerminalGivenBack();
}

INSTANTIATE_TEST_SUITE_P(Moments, EndingSignalTest,
                         ::testing::Values(Moment::Menu, Moment::Copy, Moment::Viewer),
                         [](const ::testing::TestParamInfo<Moment>& info) {
                             return std::string(info.param == Moment::Menu   ? "InTheMenu"
                                                : info.param == Moment::Copy ? "DuringACopy"
                                                                             : "InTheViewer");
                         });

// ---- A file-size limit -------------------------------------------------------------

// ulimit -f smaller than the picture: the write fails as a full disk would,
// not with SIGXFSZ, and the "DaANSI" of before is left as it was.
TEST_F(TroubleTest, FileSizeLimitIsRunTimeError101AndKeepsTheOldPicture) {
    std::vector<FixtureSection> sections = SmallIssue();
    sections[3] = FillerSection(4, 256 * 1024);
    ASSERT_TRUE(WriteContainer(dir, sections));
    const std::string old = "the picture shown before\r\n\xF8\r\n";
    ASSERT_TRUE(WriteFileBytes(dir + "/DaANSI", old));
    // The limit is the child's: the tests' own process lowers it only
    // while the program starts.
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit limit = before;
    limit.rlim_cur = 40 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool started = Start();
    setrlimit(RLIMIT_FSIZE, &before);
    ASSERT_TRUE(started);
    ASSERT_NO_FATAL_FAILURE(OpenThePictureExpectingRunError(101));
    EXPECT_TRUE(ToldOnStandardError("tessavine: DaANSI: file too large in " + dir +
                                    " (the limit on file size (ulimit -f) is smaller than the "
                                    "picture; raise it and start the magazine again)"))
        << term.terminalBytes;
    ExpectTerminalGivenBack();
    EXPECT_EQ(Entries(), (std::vector<std::string>{"DaANSI", "tvn.dat"}));
    std::ifstream in(dir + "/DaANSI", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old);
}

// ---- Another copy of the magazine in the same folder ----------------------------------

// A second writer renames a picture of its own over "DaANSI" again and
// again, as another copy of the magazine in the folder would; the viewer
// shows the picture chosen every time, and "DaANSI" holds it afterwards.
TEST_F(TroubleTest, AnotherCopyRenamingItsPictureOverDaAnsiIsNeverShown) {
    ASSERT_TRUE(WriteContainer(dir, SmallIssue()));
    std::string theirs;
    for (const std::string& line : NumberedPicture('O', 60)) theirs += line + "\r\n";
    theirs += "\xF8\r\n";
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const std::string fresh = dir + "/.theirs", name = dir + "/DaANSI";
        for (;;) {
            FILE* f = std::fopen(fresh.c_str(), "wb");
            if (f == nullptr) _exit(1);
            std::fwrite(theirs.data(), 1, theirs.size(), f);
            std::fclose(f);
            std::rename(fresh.c_str(), name.c_str());
        }
    }
    ASSERT_TRUE(Start(true));
    ASSERT_TRUE(MainMenuShown(1));
    SendBytes(term, Down);
    ASSERT_TRUE(MainMenuShown(2));
    int other = 0;
    for (int open = 1; open <= 20; ++open) {
        SCOPED_TRACE("open " + std::to_string(open));
        SendBytes(term, "\r");
        EXPECT_TRUE(WaitUntil(term, [&] {
            return ShownBottomRow(term, ContributorsTag) == 25 || ShownBottomRow(term, 'O') != -1;
        }));
        ASSERT_TRUE(WaitUntil(term, [&] { return term.kittyFlagStack.size() == 1; }));
        Settle(term, 30);
        if (ShownBottomRow(term, 'O') != -1) ++other;
        EXPECT_EQ(ShownBottomRow(term, ContributorsTag), 25);
        SendBytes(term, "\x1b[13;1:3u\x1b[27u\x1b[27;1:3u");
        ASSERT_TRUE(MainMenuShown(2));
    }
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(other, 0) << "of 20 opens showed the other picture";
    std::ifstream in(dir + "/DaANSI", std::ios::binary);
    const std::string left(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(left, theirs);  // the writer's rename came last
    // Alone in the folder again, the copy's own picture is what stays there.
    SendBytes(term, "\r");
    ASSERT_TRUE(WaitUntil(term, [&] { return ShownBottomRow(term, ContributorsTag) == 25; }));
    SendBytes(term, "\x1b[13;1:3u\x1b[27u\x1b[27;1:3u");
    ASSERT_TRUE(MainMenuShown(2));
    std::ifstream after(dir + "/DaANSI", std::ios::binary);
    const std::string ours(std::istreambuf_iterator<char>(after), {});
    EXPECT_NE(ours.find(PictureLineText(ContributorsTag, 1)), std::string::npos);
    SendBytes(term, "\x1b");
    EXPECT_EQ(WaitForExit(term), 0);
    std::remove((dir + "/.theirs").c_str());
}

// ---- The command line --------------------------------------------------------------

struct ArgumentsCase {
    std::vector<std::string> arguments;
    int exitStatus;
    const char* standardOutputHas;  // nullptr: nothing on standard output
    const char* terminalHas;        // what standard error (the terminal) shows
};

TEST_F(TroubleTest, HelpVersionAndUnknownArgumentsLeaveTheTerminalAlone) {
    const ArgumentsCase cases[] = {
        {{"--help"}, 0, "Usage: tessavine [--help | --version]", nullptr},
        {{"-h"}, 0, "Esc or Enter closes on the press", nullptr},
        {{"--version"}, 0, "tessavine 2.", nullptr},
        {{"--colour"}, 2, nullptr, "tessavine: unknown argument '--colour'"},
        {{"--help", "extra"}, 2, nullptr, "Usage: tessavine [--help | --version]"},
        {{"art.ans", "--colour"}, 2, nullptr, "tessavine: unknown argument '--colour'"},
    };
    for (const ArgumentsCase& c : cases) {
        SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        Restart();
        term.arguments = c.arguments;
        ASSERT_TRUE(Start());
        EXPECT_EQ(WaitForExit(term), c.exitStatus);
        Pump(term, 50);
        if (c.standardOutputHas != nullptr) {
            EXPECT_NE(term.standardOutput.find(c.standardOutputHas), std::string::npos)
                << term.standardOutput;
        } else {
            EXPECT_EQ(term.standardOutput, "");
        }
        // Nothing but the text itself: no mode set, no escape sequence sent.
        EXPECT_EQ(term.terminalBytes.find('\x1b'), std::string::npos) << term.terminalBytes;
        if (c.terminalHas != nullptr) {
            EXPECT_NE(term.terminalBytes.find(c.terminalHas), std::string::npos)
                << term.terminalBytes;
        } else {
            EXPECT_EQ(term.terminalBytes, "");
        }
        EXPECT_FALSE(term.altScreen);
        EXPECT_TRUE(ModesRestored());
    }
}

}  // namespace
