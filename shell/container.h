// The container file "tvn.dat": numbered sections, each closed by a
// line that holds only 0xF8, read line by line and never written.
//
// Each use opens the container anew and scans it from its start. Every file
// operation here is followed by the automatic I/O error test, so a failure
// ends the program with its run-time error.
#pragma once

// Binds the container's file variable to "tvn.dat" and opens it for reading.
void OpenContainer();

// With the container just opened and SectionCounter at 1, moves the read
// position to the first line of section n (1..15).
void SkipToSection(int n);

// Reads the section at the read position into ArticleLines from line 1 and
// returns how many lines were stored, the separator line included (1..250).
int ReadSection();

// Copies the section at the read position into the open "DaANSI", each line
// with a CR LF, the separator line last.
void CopySectionToTempFile();

// Binds the temporary file's variable to "DaANSI" and creates it afresh.
void CreateTempAnsiFile();

// Sets all 250 article lines to one space.
void ClearArticleLines();
