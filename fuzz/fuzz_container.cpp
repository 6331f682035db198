// Reads an arbitrary "tvn.dat" the two ways the shell does: a section into the
// article lines, and a section copied into "DaANSI" for the viewer. Both are
// compared with a reading of the same bytes by the container's rules:
// lines end at CR (an LF right after it belongs to the line end), at most 80
// characters of a line are kept, nothing after a Ctrl-Z counts, a line that
// is only F8h closes a section, and the end of the data closes every section
// still to come.
//
// The first input byte picks the section, 1-15, from its low four bits; the
// rest is the file. (Inputs stay far below the file layer's 64 KiB buffer:
// reaching its boundary would mean reading 64 KiB byte by byte in every run
// that does, a hundred times the cost of a typical input.)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"
#include "fuzz_support.h"
#include "services/files.h"
#include "shell/container.h"
#include "shell/state.h"
#include "tests/support/scripted_machine.h"

namespace {

// Set in the article slots before a run, to see which ones it wrote.
constexpr std::string_view Untouched = "\x01untouched";

int Section = 1;
int Stored = 0;

struct ExpectedSection {
    std::vector<std::string> lines;  // without the separator
};

ExpectedSection ReadByTheRules(std::string_view bytes, int section) {
    const std::size_t stop = bytes.find('\x1A');
    if (stop != std::string_view::npos) bytes = bytes.substr(0, stop);
    ExpectedSection expected;
    int number = 1;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::string line;
        while (at < bytes.size() && bytes[at] != '\r') {
            if (line.size() < ShellLineCapacity) line.push_back(bytes[at]);
            ++at;
        }
        if (at < bytes.size()) {
            ++at;
            if (at < bytes.size() && bytes[at] == '\n') ++at;
        }
        if (line == SectionSeparator) {
            if (number == section) return expected;
            ++number;
        } else if (number == section) {
            expected.lines.push_back(line);
        }
    }
    return expected;
}

void OpenAtSection() {
    OpenContainer();
    SectionCounter = 1;
    CurrentLine.assign(1, ' ');
}

void ReadChosenSection() {
    OpenAtSection();
    SkipToSection(Section);
    FuzzRequire(SectionCounter == Section, "the skip stops at the section asked for");
    Stored = ReadSection();
    FuzzRequire(CurrentLine == SectionSeparator, "a read section ends on its separator");
    CloseFile(ContainerFile);
}

// As the shell shows a picture: the temporary file is created first.
void CopyChosenSection() {
    OpenAtSection();
    CreateTempAnsiFile();
    SkipToSection(Section);
    CopySectionToTempFile();
    FuzzRequire(CurrentLine == SectionSeparator, "a copied section ends on its separator");
    CloseFile(ContainerFile);
    CloseFile(TempAnsiFile);
}

// A run that ended early leaves its files open; binding closes them.
void ForgetOpenFiles() {
    if (ContainerFile.state != FileState::Closed) BindFile(ContainerFile, "");
    if (TempAnsiFile.state != FileState::Closed) BindFile(TempAnsiFile, "");
}

void CheckStoredSection(const ExpectedSection& expected) {
    const int kept = static_cast<int>(std::min<std::size_t>(expected.lines.size(), 249));
    FuzzRequire(Stored >= 1 && Stored <= ArticleSlots, "ReadSection stores 1..250 lines");
    FuzzRequire(Stored == kept + 1, "ReadSection stores the section's first 249 lines");
    for (int i = 1; i <= kept; ++i) {
        FuzzRequire(ArticleLines[i] == expected.lines[static_cast<std::size_t>(i - 1)],
                    "a stored line is the container's line");
    }
    FuzzRequire(ArticleLines[Stored] == SectionSeparator, "the separator is stored last");
    for (int i = Stored + 1; i <= ArticleSlots; ++i) {
        FuzzRequire(ArticleLines[i] == Untouched, "slots past the separator are left alone");
    }
    FuzzRequire(ArticleLines[0] == Untouched, "slot 0 is never used");
}

void CheckCopiedSection(const ExpectedSection& expected) {
    std::string copied;
    FuzzRequire(ReadWorkFile("DaANSI", copied), "the copy exists");
    std::string wanted;
    for (const std::string& line : expected.lines) wanted += line + "\r\n";
    wanted += std::string(SectionSeparator) + "\r\n";
    FuzzRequire(copied.size() >= 3 && copied.compare(copied.size() - 3, 3, "\xF8\r\n") == 0,
                "the copy ends with the separator line");
    FuzzRequire(copied == wanted, "the copy holds every line of the section");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    CreateFuzzWorkDirectory(argc, argv, "container");
    FuzzDefaultTimeout(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Section = data[0] % 16 == 0 ? 15 : data[0] % 16;
    const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    const ExpectedSection expected = ReadByTheRules(file, Section);

    RemoveWorkFile("DaANSI");
    WriteWorkFile("tvn.dat", file);
    EnterFuzzWorkDirectory();
    ScriptReset();
    ResetFiles();
    ResetShell();
    for (std::string& line : ArticleLines) line = Untouched;

    const int readCode = ScriptRun(ReadChosenSection);
    ForgetOpenFiles();
    FuzzRequire(readCode == 0, "reading a section ends normally");
    CheckStoredSection(expected);

    ResetShell();
    const int copyCode = ScriptRun(CopyChosenSection);
    ForgetOpenFiles();
    FuzzRequire(copyCode == 0, "copying a section ends normally");
    CheckCopiedSection(expected);
    RequireOnlyWorkFiles({"tvn.dat", "DaANSI"});

    LeaveFuzzWorkDirectory();
    return 0;
}
