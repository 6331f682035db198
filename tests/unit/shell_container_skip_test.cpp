// The skip to a section searches whole buffers for the separator, and the
// copy into "DaANSI" passes plain lines a buffer at a time; they must land
// exactly where reading the container line by line lands, and the copy must
// write the very bytes the line by line copy wrote. The line by line forms
// are kept here as the oracles, and both are run over containers made at
// random from the bytes that decide where lines and sections end, with those
// bytes put across the boundaries of the read buffer.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "services/files.h"
#include "shell/container.h"
#include "shell/state.h"
#include "tests/unit/shell_test_support.h"

namespace {

// The skip as the container first did it: line after line, the end of the
// data counting as the separator.
void SkipLineByLine(int n) {
    while (SectionCounter != n) {
        while (CurrentLine != SectionSeparator) {
            if (AtEndOfFile(ContainerFile)) {
                CurrentLine.assign(1, SeparatorCharacter);
            } else {
                ReadLine(ContainerFile, CurrentLine, ShellLineCapacity);
            }
        }
        ++SectionCounter;
        CurrentLine.assign(1, ' ');
    }
}

// Every line left in the container after the read position, so that two
// ways of reading must leave it at the same byte.
void TakeTheRest(std::vector<std::string>& seen) {
    seen.push_back("-- rest --");
    std::string line;
    while (!AtEndOfFile(ContainerFile)) {
        ReadLine(ContainerFile, line, ShellLineCapacity);
        seen.push_back(line);
    }
    CloseFile(ContainerFile);
}

// Where a skip to section n leaves the reader: the section, as ReadSection
// stores it, and then every line up to the end of the data, so that the
// read position must agree to the byte.
std::vector<std::string> AfterSkip(int n, bool lineByLine) {
    std::vector<std::string> seen;
    const int code = ScriptRunWith([&] {
        OpenContainer();
        SectionCounter = 1;
        CurrentLine.assign(1, ' ');
        if (lineByLine) {
            SkipLineByLine(n);
        } else {
            SkipToSection(n);
        }
        const int k = ReadSection();
        for (int i = 1; i <= k; ++i) seen.push_back(ArticleLines[i]);
        TakeTheRest(seen);
    });
    seen.push_back("exit " + std::to_string(code));
    return seen;
}

// The copy as the container first did it: line after line, each written
// with its CR LF, the end of the data counting as the separator.
void CopyLineByLine() {
    while (CurrentLine != SectionSeparator) {
        if (AtEndOfFile(ContainerFile)) {
            CurrentLine.assign(1, SeparatorCharacter);
        } else {
            ReadLine(ContainerFile, CurrentLine, ShellLineCapacity);
        }
        WriteText(TempAnsiFile, CurrentLine);
        WriteLineEnd(TempAnsiFile);
    }
}

// What a picture's copy of section n leaves: the bytes of "DaANSI", the line
// it stopped on, and every line after it, so that the read position must
// agree to the byte.
std::vector<std::string> AfterCopy(int n, bool lineByLine) {
    std::vector<std::string> seen;
    const int code = ScriptRunWith([&] {
        OpenContainer();
        SectionCounter = 1;
        CurrentLine.assign(1, ' ');
        CreateTempAnsiFile();
        SkipToSection(n);
        if (lineByLine) {
            CopyLineByLine();
        } else {
            CopySectionToTempFile();
        }
        CloseFile(TempAnsiFile);
        seen.push_back(CurrentLine);
        TakeTheRest(seen);
    });
    seen.push_back("exit " + std::to_string(code));
    seen.push_back(ReadFileBytes("DaANSI"));
    return seen;
}

// Pieces that decide where lines end, which line is a separator and which
// line the copy changes (a lone CR, a long line), mixed with ordinary text.
const char* const Pieces[] = {
    "\xF8\r\n", "\xF8\r\n", "\xF8\r\n", "\r\n",   "\r",       "\n",     "\xF8",
    "\xF8\xF8", "\xF8 ",    " \xF8",    "\r\r\n", "\r\n\n",   "\n\xF8", "\xF8\r",
    "text",     "a",        " ",        "\x1A",   "\xF8\x1A", "\r\x1A",
};

struct Random {
    std::uint32_t seed;
    std::uint32_t Next(std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    }
};

std::string RandomPieces(Random& random, int count, bool ctrlZ) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        std::string piece = Pieces[random.Next(sizeof Pieces / sizeof Pieces[0])];
        if (!ctrlZ && piece.find('\x1A') != std::string::npos) continue;
        if (random.Next(8) == 0) piece += std::string(random.Next(200), 'w');  // past 80 columns
        // A whole line of 79, 80 or 81 characters: the last one is cut.
        if (random.Next(10) == 0) piece = "\r\n" + std::string(79 + random.Next(3), 'e') + "\r\n";
        bytes += piece;
    }
    return bytes;
}

// About `at` bytes of ordinary lines, then random pieces: the pieces start a
// few bytes before or after `at`.
std::string RandomContainer(Random& random, std::size_t at, bool ctrlZ) {
    std::string bytes;
    while (bytes.size() + 82 < at) bytes += std::string(random.Next(80), 'x') + "\r\n";
    if (at > bytes.size() + 1) {
        bytes += std::string(at - bytes.size() - 1, 'y') + "\r";
        if (random.Next(2) == 0) bytes += "\n";
        bytes.resize(bytes.size() - std::min<std::size_t>(random.Next(6), bytes.size()));
    }
    return bytes + RandomPieces(random, 40 + static_cast<int>(random.Next(60)), ctrlZ);
}

class ShellContainerSkipTest : public ShellTest {};

// Random containers whose sections start at and around the buffer's edges,
// each written as tvn.dat before `check` looks at it.
template <typename Check>
void ForRandomContainersAtBufferEdges(std::uint32_t seed, Check check) {
    Random random{seed};
    const std::size_t Buffer = FileBufferSize;
    const std::size_t starts[] = {0,      10,         Buffer - 3,    Buffer - 1,
                                  Buffer, Buffer + 1, 2 * Buffer - 2};
    int trial = 0;
    for (std::size_t at : starts) {
        for (int variant = 0; variant < 12; ++variant, ++trial) {
            // Without a Ctrl-Z most trials, so that later sections are reached.
            WriteFileBytes("tvn.dat",
                           RandomContainer(random, at + random.Next(4), variant % 4 == 3));
            check(trial);
        }
    }
}

TEST_F(ShellContainerSkipTest, LandsWhereLineByLineReadingLands) {
    ForRandomContainersAtBufferEdges(2024, [&](int trial) {
        for (int n = 1; n <= 20; ++n)
            ASSERT_EQ(AfterSkip(n, false), AfterSkip(n, true))
                << "trial " << trial << ", section " << n;
    });
}

TEST_F(ShellContainerSkipTest, CopyWritesWhatLineByLineCopyingWrites) {
    ForRandomContainersAtBufferEdges(2026, [&](int trial) {
        for (int n = 1; n <= 12; ++n)
            ASSERT_EQ(AfterCopy(n, false), AfterCopy(n, true))
                << "trial " << trial << ", section " << n;
    });
}

// Where the skip's first wide load ends, deep in a big container.
constexpr std::size_t FirstWideLoadEnd = WideLoadsFrom + WideLoadSize;

// The cases the random ones may miss, each at a buffer boundary: the
// separator's bytes split between two loads, the ordinary ones and, deep in
// a big container, the skip's wide ones.
TEST_F(ShellContainerSkipTest, SeparatorSplitAcrossBufferLoads) {
    const std::string endings[] = {"\xF8\r\n", "\xF8\r", "\xF8", "\xF8\x1A", "\xF8z\r\n"};
    for (std::size_t boundary : {FileBufferSize, FirstWideLoadEnd}) {
        const bool wide = boundary != FileBufferSize;
        for (const std::string& ending : endings) {
            for (std::size_t shift = 0; shift <= (wide ? 2 : 4); ++shift) {
                // Line starts: after CR LF, after a lone CR, and after an LF
                // alone (which is content, so no separator follows it).
                for (const std::string& before :
                     {std::string("\r\n"), std::string("\r"), std::string("q\n")}) {
                    std::string container(boundary - shift - before.size(), 'p');
                    container += before + ending + "after\r\n\xF8\r\nlast\r\n";
                    WriteFileBytes("tvn.dat", container);
                    for (int n = 1; n <= (wide ? 3 : 4); ++n) {
                        ASSERT_EQ(AfterSkip(n, false), AfterSkip(n, true))
                            << "boundary " << boundary << " ending " << ending.size() << " shift "
                            << shift << " section " << n;
                        ASSERT_EQ(AfterCopy(n, false), AfterCopy(n, true))
                            << "boundary " << boundary << " ending " << ending.size() << " shift "
                            << shift << " section " << n;
                    }
                }
            }
        }
    }
}

// Random sections that start around the end of the first wide load, past
// megabytes of ordinary lines.
TEST_F(ShellContainerSkipTest, DeepInABigContainerLandsWhereLineByLineReadingLands) {
    Random random{2027};
    int trial = 0;
    for (std::size_t at : {FirstWideLoadEnd - 3, FirstWideLoadEnd - 1, FirstWideLoadEnd,
                           FirstWideLoadEnd + 1, FirstWideLoadEnd + WideLoadSize - 2}) {
        for (int variant = 0; variant < 3; ++variant, ++trial) {
            WriteFileBytes("tvn.dat", RandomContainer(random, at + random.Next(4), false));
            for (int n = 1; n <= 8; ++n) {
                ASSERT_EQ(AfterSkip(n, false), AfterSkip(n, true))
                    << "trial " << trial << ", section " << n;
                ASSERT_EQ(AfterCopy(n, false), AfterCopy(n, true))
                    << "trial " << trial << ", section " << n;
            }
        }
    }
}

}  // namespace
