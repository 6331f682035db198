#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/scripted/scripted.h"
#include "services/console.h"
#include "services/files.h"
#include "tests/support/scripted_screen.h"

namespace {

// TextFile carries its 256 KiB buffer inline; keep it off the stack.
std::unique_ptr<TextFile> NewFile(const std::string& name) {
    auto f = std::make_unique<TextFile>();
    BindFile(*f, name);
    return f;
}

using FilesTest = ScriptedFileTest;

// ---- Reading lines ------------------------------------------------------------

struct ReadCase {
    const char* name;
    std::string content;
    std::size_t capacity;
    // Successive ReadLine results, and AtEndOfFile after each.
    std::vector<std::string> lines;
    std::vector<bool> atEnd;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadLineTest : public ScriptedFileTest, public ::testing::WithParamInterface<ReadCase> {};

// One line as the picture loader reads it: in place where the line lies
// wholly in the buffer, through ReadLine where it does not.
std::string ReadLineAsTheLoaderDoes(TextFile& f, std::size_t capacity) {
    std::string_view view;
    if (ReadLineInBuffer(f, view, capacity)) return std::string(view);
    std::string s = "stale";
    ReadLine(f, s, capacity);
    return s;
}

TEST_P(ReadLineTest, Lines) {
    const ReadCase& c = GetParam();
    WriteFileBytes("in.txt", c.content);
    for (bool inPlace : {false, true}) {
        std::vector<std::string> lines;
        std::vector<bool> atEnd;
        const int code = ScriptRunWith([&] {
            auto f = NewFile("in.txt");
            OpenForReading(*f);
            for (std::size_t i = 0; i < c.lines.size(); ++i) {
                std::string s = "stale";
                if (inPlace) {
                    s = ReadLineAsTheLoaderDoes(*f, c.capacity);
                } else {
                    ReadLine(*f, s, c.capacity);
                }
                lines.push_back(s);
                atEnd.push_back(AtEndOfFile(*f));
            }
            CloseFile(*f);
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(PendingIoError, 0);
        EXPECT_EQ(lines, c.lines) << (inPlace ? "read in place" : "ReadLine");
        EXPECT_EQ(atEnd, c.atEnd) << (inPlace ? "read in place" : "ReadLine");
    }
}

const std::string Hundred(100, 'a');
const std::string Eighty(80, 'a');
// A CR as the last byte of the first buffer load, its LF the first of the next.
const std::string SplitLineEnd = std::string(FileBufferSize - 1, 'b') + "\r\ny";

const std::vector<ReadCase> ReadCases = {
    {"LongLineKeepsItsStartAndTheNextReadStartsOnTheNextLine",
     Hundred + "\r\nnext\r\n",
     80,
     {Eighty, "next", ""},
     {false, true, true}},
    {"LineEnds",
     "one\r\ntwo\rthree\nfour\r\n",
     80,
     {"one", "two", "three\nfour", ""},
     {false, false, true, true}},
    {"LineFeedOnlyFileIsOneLine", "a\nb\nc\n", 80, {"a\nb\nc\n", ""}, {true, true}},
    {"OnlyOneLineFeedAfterTheCarriageReturnIsSkipped",
     "a\r\n\nb",
     80,
     {"a", "\nb", ""},
     {false, true, true}},
    {"CtrlZEndsTheDataMidLine",
     "ab\x1A"
     "cd\r\n",
     80,
     {"ab", "", ""},
     {true, true, true}},
    {"CtrlZAfterTheCapacityIsNotConsumed",
     std::string(90, 'z') + "\x1Arest",
     80,
     {std::string(80, 'z'), "", ""},
     {true, true, true}},
    {"CtrlZRightAfterTheCarriageReturnStays", "a\r\x1A\n", 80, {"a", ""}, {true, true}},
    {"LastLineWithoutLineEnd", "x\r\nlast", 80, {"x", "last", "", ""}, {false, true, true, true}},
    {"EmptyFile", "", 80, {"", "", ""}, {true, true, true}},
    {"EmptyLines", "\r\n\r\nz", 80, {"", "", "z"}, {false, false, true}},
    {"CapacityTwoFiftyFive",
     std::string(300, 'q') + "\r\n",
     255,
     {std::string(255, 'q'), ""},
     {true, true}},
    {"LineLongerThanTheBuffer",
     std::string(FileBufferSize + 5000, 'b') + "\r\nx",
     80,
     {std::string(80, 'b'), "x"},
     {false, true}},
    {"LineEndSplitAcrossBufferLoads", SplitLineEnd, 80, {std::string(80, 'b'), "y"}, {false, true}},
    // The same ends for a line that starts within the first load.
    {"LineEndSplitAcrossBufferLoadsAfterALine",
     "a\r\n" + std::string(FileBufferSize - 4, 'b') + "\r\ny",
     80,
     {"a", std::string(80, 'b'), "y"},
     {false, false, true}},
    {"LoneCarriageReturnLastInTheBuffer",
     "a\r\n" + std::string(FileBufferSize - 4, 'b') + "\ry",
     80,
     {"a", std::string(80, 'b'), "y"},
     {false, false, true}},
    {"LineEndLastInTheBufferThenCtrlZ",
     "a\r\n" + std::string(FileBufferSize - 5, 'c') + "\r\n\x1A",
     80,
     {"a", std::string(80, 'c'), ""},
     {false, true, true}},
    {"ZeroBytesAreCharacters", std::string("a\0b\r\n", 5), 80, {std::string("a\0b", 3)}, {true}},
};

INSTANTIATE_TEST_SUITE_P(EdgeCases, ReadLineTest, ::testing::ValuesIn(ReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The line reader against a plain byte-by-byte reading of its rules, on
// random files of CRs, LFs, Ctrl-Zs and long runs that cross buffer loads.
struct PlainLines {
    std::string data;
    std::size_t at = 0;

    std::string Read(std::size_t capacity) {
        std::string s;
        while (at < data.size() && data[at] != '\x1A' && data[at] != '\r') {
            if (s.size() < capacity) s += data[at];
            ++at;
        }
        if (at < data.size() && data[at] == '\r') {
            ++at;
            if (at < data.size() && data[at] == '\n') ++at;
        }
        return s;
    }
    bool AtEnd() const { return at == data.size() || data[at] == '\x1A'; }
};

// CRs, LFs, now and then a Ctrl-Z, and runs long and short, to about `size`.
std::string RandomLineBytes(std::mt19937& random, std::size_t size) {
    std::string content;
    while (content.size() < size) {
        switch (random() % 8) {
            case 0:
                content += '\r';
                break;
            case 1:
                content += '\n';
                break;
            case 2:
                if (random() % 40 == 0) content += '\x1A';
                break;
            case 3:
                content.append(random() % 3000, 'L');
                break;
            default:
                content.append(random() % 120, static_cast<char>('a' + random() % 26));
                break;
        }
    }
    return content;
}

TEST_F(FilesTest, ReadLineMatchesThePlainReadingOnRandomFiles) {
    std::mt19937 random(11);
    // The later rounds read as the picture loader does, in place where it can.
    for (int round = 0; round < 24; ++round) {
        const bool inPlace = round >= 12;
        const std::string content = RandomLineBytes(random, random() % (3 * FileBufferSize));
        const std::size_t capacity = round % 2 == 0 ? 80 : 255;
        WriteFileBytes("random.txt", content);
        PlainLines plain{content};
        std::vector<std::string> lines, want;
        std::vector<bool> atEnd, wantAtEnd;
        // Two reads more than the plain reading needs to reach the end.
        int reads = 2;
        for (PlainLines probe{content}; !probe.AtEnd(); probe.Read(capacity)) ++reads;
        for (int i = 0; i < reads; ++i) {
            want.push_back(plain.Read(capacity));
            wantAtEnd.push_back(plain.AtEnd());
        }
        const int code = ScriptRunWith([&] {
            auto f = NewFile("random.txt");
            OpenForReading(*f);
            for (int i = 0; i < reads; ++i) {
                std::string s = "stale";
                if (inPlace) {
                    s = ReadLineAsTheLoaderDoes(*f, capacity);
                } else {
                    ReadLine(*f, s, capacity);
                }
                lines.push_back(s);
                atEnd.push_back(AtEndOfFile(*f));
            }
            CloseFile(*f);
        });
        ASSERT_EQ(code, 0);
        ASSERT_EQ(lines, want) << "round " << round;
        ASSERT_EQ(atEnd, wantAtEnd) << "round " << round;
    }
}

// ---- Writing ------------------------------------------------------------------

TEST_F(FilesTest, WrittenTextArrivesExactlyAcrossManyBufferLoads) {
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string line = "line " + std::to_string(i) + std::string(i % 97, '#');
        expected += line + "\r\n";
    }
    const int code = ScriptRunWith([] {
        auto f = NewFile("out.txt");
        CreateForWriting(*f);
        for (int i = 0; i < 5000; ++i) {
            WriteText(*f, "line " + std::to_string(i) + std::string(i % 97, '#'));
            WriteLineEnd(*f);
        }
        CloseFile(*f);
    });
    EXPECT_EQ(code, 0);
    ASSERT_GT(expected.size(), 3 * FileBufferSize);
    EXPECT_EQ(ReadFileBytes("out.txt"), expected);
    EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"out.txt"}));
}

TEST_F(FilesTest, CreateTruncatesAndKeepsTheFilesPermissions) {
    WriteFileBytes("out.txt", "a much longer old content\r\n");
    chmod("out.txt", 0640);
    const int code = ScriptRunWith([] {
        auto f = NewFile("out.txt");
        CreateForWriting(*f);
        WriteText(*f, "new");
        CloseFile(*f);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFileBytes("out.txt"), "new");
    struct stat st {};
    ASSERT_EQ(stat("out.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FilesTest, CreateThenCloseGivesAnEmptyFile) {
    const int code = ScriptRunWith([] {
        auto f = NewFile("DaANSI");
        CreateForWriting(*f);
        CloseFile(*f);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFileBytes("DaANSI"), "");
    EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"DaANSI"}));
}

// ---- Read back as written ------------------------------------------------------

// Another program (a second copy of the magazine in the same folder) renames
// its own file over the name between this one's close and its open: the
// open still reads what this one wrote, once; a later open, or one after a
// new create, goes by the name again.
TEST_F(FilesTest, FileJustWrittenIsReadBackWhateverTakesItsNameMeanwhile) {
    std::string lines[4];
    const int code = ScriptRunWith([&lines] {
        auto out = NewFile("DaANSI");
        auto in = NewFile("DaANSI");
        auto other = [](const char* text) {
            WriteFileBytes(".other", text);
            rename(".other", "DaANSI");
        };
        CreateForWriting(*out);
        WriteText(*out, "ours");
        CloseFile(*out);
        other("theirs\r\n");
        OpenForReading(*in);
        ReadLine(*in, lines[0], 80);
        CloseFile(*in);
        OpenForReading(*in);
        ReadLine(*in, lines[1], 80);
        CloseFile(*in);
        // Written twice: only the second is read back.
        CreateForWriting(*out);
        WriteText(*out, "first");
        CloseFile(*out);
        CreateForWriting(*out);
        WriteText(*out, "second");
        CloseFile(*out);
        other("theirs again\r\n");
        OpenForReading(*in);
        ReadLine(*in, lines[2], 80);
        CloseFile(*in);
        // Something else created since: the name decides.
        CreateForWriting(*out);
        WriteText(*out, "third");
        CloseFile(*out);
        auto unrelated = NewFile("unrelated");
        CreateForWriting(*unrelated);
        CloseFile(*unrelated);
        other("theirs once more\r\n");
        OpenForReading(*in);
        ReadLine(*in, lines[3], 80);
        CloseFile(*in);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(lines[0], "ours");
    EXPECT_EQ(lines[1], "theirs");
    EXPECT_EQ(lines[2], "second");
    EXPECT_EQ(lines[3], "theirs once more");
    EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"DaANSI", "unrelated"}));
}

// ---- Never through a link -----------------------------------------------------

struct LinkCase {
    const char* name;
    bool symbolic;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class SafeCreateTest : public ScriptedFileTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(SafeCreateTest, TheOtherFileIsUntouched) {
    WriteFileBytes("other", "precious");
    if (GetParam().symbolic) {
        ASSERT_EQ(symlink("other", "DaANSI"), 0);
    } else {
        ASSERT_EQ(link("other", "DaANSI"), 0);
    }
    const int code = ScriptRunWith([] {
        auto f = NewFile("DaANSI");
        CreateForWriting(*f);
        WriteText(*f, "picture");
        WriteLineEnd(*f);
        CloseFile(*f);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFileBytes("other"), "precious");
    EXPECT_EQ(ReadFileBytes("DaANSI"), "picture\r\n");
    struct stat st {};
    ASSERT_EQ(lstat("DaANSI", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    ASSERT_EQ(lstat("other", &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"DaANSI", "other"}));
}

INSTANTIATE_TEST_SUITE_P(Links, SafeCreateTest,
                         ::testing::Values(LinkCase{"Symbolic", true}, LinkCase{"Hard", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilesTest, DanglingSymbolicLinkIsReplacedNotFollowed) {
    ASSERT_EQ(symlink("elsewhere/target", "DaANSI"), 0);
    const int code = ScriptRunWith([] {
        auto f = NewFile("DaANSI");
        CreateForWriting(*f);
        WriteText(*f, "x");
        CloseFile(*f);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFileBytes("DaANSI"), "x");
    EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"DaANSI"}));
}

// The fresh file takes the name from whatever is there at the close, a file
// or nothing; a folder put at the name while the picture was written is no
// file to replace: the close fails as access denied, the folder stays where
// it is with what it holds, and no fresh file is left.
TEST_F(FilesTest, CloseReplacesWhatCameToTheNameButNeverAFolder) {
    struct Meanwhile {
        const char* name;
        std::function<void()> put;
        int code;
    };
    const Meanwhile cases[] = {
        {"nothing", [] { unlink("DaANSI"); }, 0},
        {"another file", [] { WriteFileBytes("DaANSI", "theirs"); }, 0},
        {"a folder",
         [] {
             unlink("DaANSI");
             mkdir("DaANSI", 0755);
             WriteFileBytes("DaANSI/inside", "kept");
         },
         ErrorAccessDenied},
        {"an empty folder",
         [] {
             unlink("DaANSI");
             mkdir("DaANSI", 0755);
         },
         ErrorAccessDenied},
    };
    for (const Meanwhile& c : cases) {
        ResetFiles();  // the run before may have ended on its error
        WriteFileBytes("DaANSI", "old picture");
        const int code = ScriptRunWith([&c] {
            auto f = NewFile("DaANSI");
            CreateForWriting(*f);
            WriteText(*f, "new picture");
            c.put();
            CloseFile(*f);
        });
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"DaANSI"})) << c.name;
        struct stat st {};
        ASSERT_EQ(lstat("DaANSI", &st), 0) << c.name;
        if (c.code == 0) {
            EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
            EXPECT_EQ(ReadFileBytes("DaANSI"), "new picture") << c.name;
        } else {
            ASSERT_TRUE(S_ISDIR(st.st_mode)) << c.name;
            EXPECT_NE(ScriptStandardOutput().find("Runtime error 005 at "), std::string::npos)
                << c.name;
            if (std::string(c.name) == "a folder") {
                EXPECT_EQ(ReadFileBytes("DaANSI/inside"), "kept");
                unlink("DaANSI/inside");
            }
            rmdir("DaANSI");
        }
    }
}

// A program that ends while writing leaves the old file as it was and no
// fresh file behind.
struct InterruptedCase {
    const char* name;
    bool ctrlBreak;
    int exitCode;
};

void PrintTo(const InterruptedCase& c, std::ostream* os) {
    *os << c.name;
}

class InterruptedWriteTest : public ScriptedFileTest,
                             public ::testing::WithParamInterface<InterruptedCase> {};

TEST_P(InterruptedWriteTest, OldFileStays) {
    WriteFileBytes("DaANSI", "old picture");
    if (GetParam().ctrlBreak) ScriptQueueBreak();
    const bool ctrlBreak = GetParam().ctrlBreak;
    const int code = ScriptRunWith([ctrlBreak] {
        static TextFile f;
        BindFile(f, "DaANSI");
        CreateForWriting(f);
        WriteText(f, "half a new pic");
        if (ctrlBreak) {
            WriteText("console write");
        } else {
            std::string s;
            ReadLine(f, s, 80);  // not open for input
        }
        CloseFile(f);
    });
    EXPECT_EQ(code, GetParam().exitCode);
    EXPECT_EQ(ReadFileBytes("DaANSI"), "old picture");
    EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"DaANSI"}));
}

INSTANTIATE_TEST_SUITE_P(Ends, InterruptedWriteTest,
                         ::testing::Values(InterruptedCase{"RunTimeError", false, 104},
                                           InterruptedCase{"CtrlBreak", true, 255}),
                         [](const auto& info) { return std::string(info.param.name); });

// The host calls nothing of the file service: it is handed the removal of the
// fresh files when the service starts, and runs it on an end the program never
// sees (a fatal signal, the window closed, the terminal gone). Run while a
// file is half written, it leaves the old file as it was and nothing beside it.
TEST_F(FilesTest, CleanUpHandedToTheHostAtTheStartRemovesTheFreshFile) {
    WriteFileBytes("DaANSI", "old picture");
    HostSetCleanup(nullptr);
    std::vector<std::string> whileWriting;
    const int code = ScriptRunWith([&] {
        StartFiles();
        auto f = NewFile("DaANSI");
        CreateForWriting(*f);
        WriteText(*f, "half a new pic");
        whileWriting = DirectoryEntries();
        HostRunCleanup();
        EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"DaANSI"}));
        BindFile(*f, "");  // the handle, which the host's end would close
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(whileWriting.size(), 2u);  // the fresh file beside the old one
    EXPECT_EQ(ReadFileBytes("DaANSI"), "old picture");
    EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"DaANSI"}));
}

// ---- Error codes --------------------------------------------------------------

struct ErrorCase {
    const char* name;
    std::function<void()> setUp;            // in the temporary directory, before the run
    std::function<void(Where&)> operation;  // sets where to the failing call
    int code;
    // What the line on standard error must say after the file's name.
    const char* explains;
    // A run with files limited to this many bytes (a full disk), in a child.
    long fileSizeLimit = 0;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

struct Outcome {
    int code;
    std::string output;
    std::string error;
};

// Runs body in a child process after prepare (limits, privileges), so that
// what it changes ends with the child; the outcome comes back through a pipe.
Outcome RunInChild(const std::function<bool()>& prepare, const std::function<void()>& body) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {-100, "pipe", ""};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        int code = -101;
        if (prepare()) code = ScriptRunWith(body);
        const std::string report = std::to_string(code) + "\n" +
                                   std::to_string(ScriptStandardOutput().size()) + "\n" +
                                   ScriptStandardOutput() + ScriptStandardError();
        if (write(pipeFds[1], report.data(), report.size()) < 0) _exit(2);
        _exit(0);
    }
    close(pipeFds[1]);
    std::string report;
    char buffer[256];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) report.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const std::size_t first = report.find('\n');
    const std::size_t second = first == std::string::npos ? first : report.find('\n', first + 1);
    if (second == std::string::npos) return {-102, report, ""};
    const std::size_t outLength = std::stoul(report.substr(first + 1, second - first - 1));
    return {std::stoi(report.substr(0, first)), report.substr(second + 1, outLength),
            report.substr(second + 1 + outLength)};
}

Outcome RunWithFileSizeLimit(long bytes, const std::function<void()>& body) {
    return RunInChild(
        [bytes] {
            // Past the limit a write fails with EFBIG instead of raising SIGXFSZ.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
            return setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        body);
}

class FileErrorTest : public ScriptedFileTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(FileErrorTest, EndsWithTheCodeAndItsMessage) {
    const ErrorCase& c = GetParam();
    if (c.setUp) c.setUp();
    Where where = Where::current();
    Outcome outcome;
    if (c.fileSizeLimit > 0) {
        outcome = RunWithFileSizeLimit(c.fileSizeLimit, [&] { c.operation(where); });
    } else {
        outcome.code = ScriptRunWith([&] { c.operation(where); });
        outcome.output = ScriptStandardOutput();
        outcome.error = ScriptStandardError();
        EXPECT_FALSE(ScriptHostOpen());
    }
    EXPECT_EQ(outcome.code, c.code);
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03d", c.code);
    if (c.fileSizeLimit > 0) {
        // The failing call's location was taken in the child.
        EXPECT_TRUE(IsRunErrorMessage(outcome.output, c.code)) << outcome.output;
    } else {
        EXPECT_EQ(outcome.output,
                  "Runtime error " + std::string(digits) + " at " + LocationOf(where) + ".\r\n");
    }
    // One line, and it names the folder the file was looked for in.
    EXPECT_EQ(outcome.error.rfind("tessavine: ", 0), 0u) << outcome.error;
    EXPECT_NE(outcome.error.find(c.explains), std::string::npos) << outcome.error;
    EXPECT_NE(outcome.error.find(" in " + TempDir()), std::string::npos) << outcome.error;
    EXPECT_EQ(outcome.error.find('\n'), outcome.error.size() - 1) << outcome.error;
    // No fresh file is left behind, and nothing was created at the name.
    const std::vector<std::string> entries = DirectoryEntries();
    for (const std::string& name : entries) EXPECT_NE(name[0], '.') << name;
}

void OpenRead(const char* name, Where& where) {
    auto f = NewFile(name);
    OpenForReading(*f, IoCheck::On, where = Where::current());
}

void Create(const char* name, Where& where) {
    auto f = NewFile(name);
    CreateForWriting(*f, where = Where::current());
}

// A listening socket bound at name.
void MakeSocket(const char* name) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    listen(fd, 1);
}

const std::vector<ErrorCase> ErrorCases = {
    {"MissingFile", nullptr, [](Where& w) { OpenRead("tvn.dat", w); }, 2,
     "tvn.dat: no such file or directory in "},
    {"MissingDirectoryOnOpen", nullptr, [](Where& w) { OpenRead("no/tvn.dat", w); }, 3,
     "no/tvn.dat: no such file or directory"},
    {"MissingDirectoryOnCreate", nullptr, [](Where& w) { Create("no/DaANSI", w); }, 3,
     "no/DaANSI: no such file or directory"},
    {"FileUsedAsDirectory", [] { WriteFileBytes("plain", "x"); },
     [](Where& w) { OpenRead("plain/tvn.dat", w); }, 3, "plain/tvn.dat: not a directory"},
    {"OpenADirectory", [] { mkdir("dir", 0755); }, [](Where& w) { OpenRead("dir", w); }, 5,
     "dir: is a folder, not a file"},
    {"CreateOverADirectory", [] { mkdir("dir", 0755); }, [](Where& w) { Create("dir", w); }, 5,
     "dir: is a folder, not a file"},
    // Pipes, devices and sockets are refused before anything could wait on them.
    {"OpenAPipe", [] { mkfifo("tvn.dat", 0644); }, [](Where& w) { OpenRead("tvn.dat", w); }, 5,
     "tvn.dat: is a named pipe (FIFO), not a regular file"},
    {"CreateOverAPipe", [] { mkfifo("DaANSI", 0644); }, [](Where& w) { Create("DaANSI", w); }, 5,
     "DaANSI: is a named pipe (FIFO), not a regular file"},
    {"OpenALinkToADevice", [] { symlink("/dev/zero", "tvn.dat"); },
     [](Where& w) { OpenRead("tvn.dat", w); }, 5,
     "tvn.dat: is a character device, not a regular file"},
    {"OpenASocket", [] { MakeSocket("tvn.dat"); }, [](Where& w) { OpenRead("tvn.dat", w); }, 5,
     "tvn.dat: is a socket, not a regular file"},
    {"CreateOverASocket", [] { MakeSocket("DaANSI"); }, [](Where& w) { Create("DaANSI", w); }, 5,
     "DaANSI: is a socket, not a regular file"},
    // A name from outside reaches the terminal with its controls made harmless.
    {"ControlsInTheName", [] { mkdir("e\x1b]0;x\x07\xC2\x9B", 0755); },
     [](Where& w) { OpenRead("e\x1b]0;x\x07\xC2\x9B/tvn.dat", w); }, 2,
     "e?]0;x??"
     "?/tvn.dat: no such file or directory"},
    {"DiskFullAtClose", nullptr,
     [](Where& w) {
         auto f = NewFile("DaANSI");
         CreateForWriting(*f);
         WriteText(*f, "does not fit");
         CloseFile(*f, w = Where::current());
     },
     101, "DaANSI: file too large", 4},
    {"DiskFullWhenTheBufferFills", nullptr,
     [](Where& w) {
         auto f = NewFile("DaANSI");
         CreateForWriting(*f);
         WriteText(*f, std::string(FileBufferSize - 1, 'x'));
         WriteLineEnd(*f, w = Where::current());
     },
     101, "DaANSI: file too large", 4},
    {"ReadAClosedFile", nullptr,
     [](Where& w) {
         auto f = NewFile("x");
         std::string s;
         ReadLine(*f, s, 80, w = Where::current());
     },
     103, "x: the file is not open"},
    {"CloseAClosedFile", nullptr, [](Where& w) { CloseFile(*NewFile("x"), w = Where::current()); },
     103, "x: the file is not open"},
    {"WriteAClosedFile", nullptr,
     [](Where& w) { WriteText(*NewFile("x"), "t", w = Where::current()); }, 103,
     "x: the file is not open"},
    {"ReadAFileBeingWritten", nullptr,
     [](Where& w) {
         auto f = NewFile("x");
         CreateForWriting(*f);
         AtEndOfFile(*f, w = Where::current());
     },
     104, "x: the file is open for writing"},
    {"WriteAFileBeingRead", [] { WriteFileBytes("x", "data"); },
     [](Where& w) {
         auto f = NewFile("x");
         OpenForReading(*f);
         WriteLineEnd(*f, w = Where::current());
     },
     105, "x: the file is open for reading"},
};

INSTANTIATE_TEST_SUITE_P(Codes, FileErrorTest, ::testing::ValuesIn(ErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With no location given, the message names the line that made the failing
// call, so that every call site of the program tells itself apart.
TEST_F(FilesTest, FailingCallReportsTheCallersLine) {
    Where before;
    const int code = ScriptRunWith([&] {
        auto f = NewFile("tvn.dat");
        before = Where::current();
        OpenForReading(*f);
    });
    EXPECT_EQ(code, 2);
    char line[8];
    std::snprintf(line, sizeof line, "%04X", static_cast<unsigned>(before.line() + 1));
    EXPECT_EQ(ScriptStandardOutput(),
              "Runtime error 002 at " + LocationOf(before).substr(0, 5) + line + ".\r\n");
}

// Long reads have no key wait of their own; Ctrl-Break still ends them at
// the next buffer load, and the file being written goes with it.
TEST_F(FilesTest, CtrlBreakEndsALongCopyAtTheNextBufferLoad) {
    WriteFileBytes("big", std::string(4 * FileBufferSize, 'x'));
    ScriptQueueBreak();
    long copied = 0;
    const int code = ScriptRunWith([&copied] {
        static TextFile in, out;
        BindFile(in, "big");
        OpenForReading(in);
        BindFile(out, "DaANSI");
        CreateForWriting(out);
        std::string s;
        while (!AtEndOfFile(in)) {
            ReadLine(in, s, 255);
            WriteText(out, s);
            copied += static_cast<long>(s.size());
        }
        CloseFile(out);
    });
    EXPECT_EQ(code, 255);
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(ScriptUserTerminal(), "^C\r\n");
    EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"big"}));
}

TEST_F(FilesTest, DeviceIsRefusedAndStaysADevice) {
    const int code = ScriptRunWith([] {
        auto f = NewFile("/dev/null");
        CreateForWriting(*f);
        WriteText(*f, "gone");
        CloseFile(*f);
    });
    EXPECT_EQ(code, 5);
    EXPECT_EQ(ScriptStandardError(),
              "tessavine: /dev/null: is a character device, not a regular file, in /dev (only a "
              "regular file is written there; remove what is at that name)\n");
    struct stat st {};
    ASSERT_EQ(lstat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    ASSERT_EQ(lstat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(FilesTest, UncheckedOpenLeavesTheCodeToTheCaller) {
    int taken = -1, again = -1;
    const int code = ScriptRunWith([&] {
        auto f = NewFile("DaANSI");
        OpenForReading(*f, IoCheck::Off);
        taken = TakeIoError();
        again = TakeIoError();
        EXPECT_EQ(f->state, FileState::Closed);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(ScriptStandardOutput(), "");
}

// Permission checks do not apply to root, so those cases run in a child
// process without privileges.
Outcome RunUnprivileged(const std::function<void()>& body) {
    if (geteuid() != 0) {
        const int code = ScriptRunWith(body);
        return {code, ScriptStandardOutput(), ScriptStandardError()};
    }
    return RunInChild([] { return setgid(65534) == 0 && setuid(65534) == 0; }, body);
}

struct DeniedCase {
    const char* name;
    bool create;
    const char* path;
    const char* explains;  // the start of the line on standard error
};

void PrintTo(const DeniedCase& c, std::ostream* os) {
    *os << c.name;
}

class AccessDeniedTest : public ScriptedFileTest,
                         public ::testing::WithParamInterface<DeniedCase> {};

TEST_P(AccessDeniedTest, IsFive) {
    const DeniedCase& c = GetParam();
    chmod(TempDir().c_str(), 0755);
    WriteFileBytes("locked", "secret");
    chmod("locked", 0);
    mkdir("sealed", 0555);
    WriteFileBytes("readonly", "keep");
    chmod("readonly", 0444);
    const Outcome outcome = RunUnprivileged([&c] {
        auto f = NewFile(c.path);
        if (c.create) {
            CreateForWriting(*f);
        } else {
            OpenForReading(*f);
        }
    });
    EXPECT_EQ(outcome.code, 5);
    EXPECT_TRUE(IsRunErrorMessage(outcome.output, 5)) << outcome.output;
    EXPECT_EQ(outcome.error.rfind(std::string("tessavine: ") + c.explains + " in " + TempDir(), 0),
              0u)
        << outcome.error;
    EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"locked", "readonly", "sealed"}));
    EXPECT_EQ(DirectoryEntries("sealed"), std::vector<std::string>{});
    chmod("readonly", 0644);
    EXPECT_EQ(ReadFileBytes("readonly"), "keep");
}

INSTANTIATE_TEST_SUITE_P(Permissions, AccessDeniedTest,
                         ::testing::Values(DeniedCase{"ReadAnUnreadableFile", false, "locked",
                                                      "locked: permission denied"},
                                           DeniedCase{"CreateInASealedDirectory", true,
                                                      "sealed/DaANSI",
                                                      "sealed/DaANSI: permission denied"},
                                           DeniedCase{"CreateOverAReadOnlyFile", true, "readonly",
                                                      "readonly: permission denied"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilesTest, WritableFileInASealedDirectoryIsTruncatedInPlace) {
    chmod(TempDir().c_str(), 0755);
    mkdir("sealed", 0755);
    WriteFileBytes("sealed/DaANSI", "old old old");
    chmod("sealed/DaANSI", 0666);
    chmod("sealed", 0555);
    const Outcome outcome = RunUnprivileged([] {
        auto f = NewFile("sealed/DaANSI");
        CreateForWriting(*f);
        WriteText(*f, "new");
        CloseFile(*f);
    });
    EXPECT_EQ(outcome.code, 0) << outcome.output;
    EXPECT_EQ(ReadFileBytes("sealed/DaANSI"), "new");
    EXPECT_EQ(DirectoryEntries("sealed"), (std::vector<std::string>{"DaANSI"}));
}

}  // namespace
