// Definitions of the shell's module-level state and its reset.
#include "shell/state.h"

TextFile ContainerFile;
TextFile TempAnsiFile;
std::string ArticleLines[ArticleSlots + 1];
std::string CurrentLine;
std::uint8_t SectionCounter = 0;

std::uint8_t MenuSelection = 0;
std::uint8_t PicksSelection = 0;
std::string AuthorLine;
std::uint8_t ArticleLimit = 0;

std::uint8_t BottomLine = 0;

void ResetShell() {
    // Both file variables go back to their unbound, closed start, whatever
    // fields TextFile has. A host handle that a run ended by a run-time error
    // left open is abandoned, as the process would.
    ContainerFile = TextFile{};
    TempAnsiFile = TextFile{};
    for (std::string& line : ArticleLines) line.clear();
    CurrentLine.clear();
    SectionCounter = 0;
    MenuSelection = 0;
    PicksSelection = 0;
    AuthorLine.clear();
    ArticleLimit = 0;
    BottomLine = 0;
}
