#include "shell/container.h"

#include "services/files.h"
#include "services/places.h"
#include "shell/state.h"

// The next container line into CurrentLine. The end of the data counts as the
// separator: there ReadLine would yield empty lines for ever, so a truncated
// or foreign container would otherwise keep every scan waiting for a
// separator that never comes.
static void ReadContainerLine() {
    if (AtEndOfFile(ContainerFile)) {
        CurrentLine.assign(1, SeparatorCharacter);
        return;
    }
    ReadLine(ContainerFile, CurrentLine, ShellLineCapacity);
}

void OpenContainer() {
    BindFile(ContainerFile, IssueFilePath(ContainerName));
    OpenForReading(ContainerFile);
}

void SkipToSection(int n) {
    while (SectionCounter != n) {
        // The separator is looked for in whole buffers rather than line by
        // line: the lines passed are never looked at, and a line longer
        // than a string holds can never be the separator. Where the data
        // ends first, the end counts as the separator, as it does for a
        // line read.
        if (CurrentLine != SectionSeparator) SkipPastLineOf(ContainerFile, SeparatorCharacter);
        ++SectionCounter;
        CurrentLine.assign(1, ' ');
    }
}

int ReadSection() {
    int i = 1;
    while (CurrentLine != SectionSeparator) {
        ReadContainerLine();
        // The last slot is kept for the separator: the lines of an over-long
        // section beyond the first 249 are read and dropped.
        if (i < ArticleSlots || CurrentLine == SectionSeparator) {
            ArticleLines[i] = CurrentLine;
            ++i;
        }
    }
    return i - 1;
}

void CopySectionToTempFile() {
    while (CurrentLine != SectionSeparator) {
        // The lines that reach "DaANSI" as the container has them (nearly
        // all of them) go across a buffer at a time; the first that does
        // not (the separator, a long line, a lone CR, a line that runs into
        // the next load) is read and written here.
        CopyPlainLines(ContainerFile, TempAnsiFile, ShellLineCapacity, SeparatorCharacter);
        ReadContainerLine();
        WriteText(TempAnsiFile, CurrentLine);
        WriteLineEnd(TempAnsiFile);
    }
}

void CreateTempAnsiFile() {
    // The file layer writes a fresh file and renames it over the name on
    // close, so a link left at "DaANSI" is replaced, never written through.
    BindFile(TempAnsiFile, PictureFilePath(TempAnsiName));
    CreateForWriting(TempAnsiFile);
}

void ClearArticleLines() {
    for (int i = 1; i <= ArticleSlots; ++i) ArticleLines[i].assign(1, ' ');
}
