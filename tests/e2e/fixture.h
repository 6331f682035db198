// Issues made up for one run: a "tvn.dat" whose every line tells where it
// came from, so that what the screen shows can be traced back to a section,
// an article line or a picture row.
//
// Shared by the end-to-end tests and the benchmarks; it needs no test
// framework.
#pragma once

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/pty_vterm.h"

using FixtureSection = std::vector<std::string>;

// Sections as the container holds them: every line and then the separator,
// each ended by CR LF.
inline std::string ContainerText(const std::vector<FixtureSection>& sections) {
    std::string text;
    for (const FixtureSection& section : sections) {
        for (const std::string& line : section) text += line + "\r\n";
        text += "\xF8\r\n";
    }
    return text;
}

inline bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

inline bool WriteContainer(const std::string& dir, const std::vector<FixtureSection>& sections) {
    return WriteFileBytes(dir + "/tvn.dat", ContainerText(sections));
}

inline std::string TwoDigits(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// Line n of an article: its name and number first, so a screen row says
// which line it holds.
inline std::string ArticleLineText(const std::string& name, int n) {
    return name + " line " + TwoDigits(n) + " - and so the story goes on";
}

inline FixtureSection ArticleSection(const std::string& name, int lines) {
    FixtureSection section;
    for (int n = 1; n <= lines; ++n) section.push_back(ArticleLineText(name, n));
    return section;
}

// Picture rows. Row n of a picture tagged T draws, from column 1:
//   T and n in four digits  light red on black           attribute 0x0C
//   "====="                 yellow on blue                attribute 0x1E
//   "*****"                 blinking brown on red         attribute 0xC6
//   "abcde"                 light grey on black           attribute 0x07
// and nothing else (the rest of the row stays character 0 on attribute 0).
// Each line is one row: well under 80 characters, escapes included, so the
// container's 80-character lines carry it whole.
inline constexpr int PictureDrawnColumns = 20;

// The attribute of a drawn column (1-20) of every numbered row.
inline unsigned PictureAttribute(int column) {
    static const unsigned spans[4] = {0x0C, 0x1E, 0xC6, 0x07};
    return spans[(column - 1) / 5];
}

inline std::string PictureRowLabel(char tag, int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%c%04d", tag, n);
    return text;
}

inline std::string PictureLineText(char tag, int n) {
    return "\x1b[0;1;31m" + PictureRowLabel(tag, n) + "\x1b[0;1;33;44m=====\x1b[0;5;33;41m*****" +
           "\x1b[0mabcde";
}

// The characters row n shows in columns 1-20.
inline std::string PictureRowCharacters(char tag, int n) {
    return PictureRowLabel(tag, n) + "=====*****abcde";
}

// A picture of `rows` numbered rows. The loader also draws the separator
// line that closes the copied section, on the row after the last: such a
// picture is rows + 1 store rows tall (at least 25).
inline FixtureSection NumberedPicture(char tag, int rows) {
    FixtureSection section;
    for (int n = 1; n <= rows; ++n) section.push_back(PictureLineText(tag, n));
    return section;
}

inline int PictureRowCount(int rows) {
    return rows + 1 < 25 ? 25 : rows + 1;
}

// About `bytes` bytes of plain lines, 80 characters with their line end.
inline FixtureSection FillerSection(int number, std::size_t bytes) {
    FixtureSection section;
    std::size_t made = 0;
    for (int n = 1; made < bytes; ++n) {
        char head[32];
        std::snprintf(head, sizeof head, "filler %02d %06d ", number, n);
        std::string line = head;
        line.resize(78, 'x');
        section.push_back(line);
        made += line.size() + 2;
    }
    return section;
}

// The entries' article names and picture tags of the small issue below.
struct FixtureArticle {
    int entry;
    int section;
    const char* name;
    const char* author;
};
inline constexpr FixtureArticle FixtureArticles[] = {
    {1, 3, "Editorial", "Ferrowind"},
    {3, 5, "Quabbe", "Plimsky"},
    {4, 6, "Oxal", "Ferrowind and Quistel"},
    {5, 7, "Yeb", "Ferrowind and Quistel"},
    {6, 8, "Torv", "Ferrowind, Quistel and Bellowan"},
    {7, 9, "Urek", "..."},
    {8, 10, "Nqr", "Ferrowind and Quistel"},
};

// Picture tags: 'C' for the contributors' picture, 'P' + e - 1 for pick e.
inline constexpr char ContributorsTag = 'C';
inline char PickTag(int entry) {
    return static_cast<char>('P' + entry - 1);
}

struct FixtureSizes {
    int articleLines[16] = {};  // by section; 0: the default
    int contributorsRows = 60;
    int pickRows[6] = {0, 30, 35, 40, 45, 50};
};

// Fifteen sections: two of front matter, the articles and pictures at the
// sections the menus read, and something after the last separator that must
// never be read.
inline std::vector<FixtureSection> SmallIssue(const FixtureSizes& sizes = {}) {
    std::vector<FixtureSection> sections(15);
    sections[0] = {"front matter, never shown"};
    sections[1] = {"release notes, never shown", "second line"};
    for (const FixtureArticle& a : FixtureArticles) {
        int lines = sizes.articleLines[a.section] > 0 ? sizes.articleLines[a.section] : 40;
        sections[static_cast<std::size_t>(a.section - 1)] = ArticleSection(a.name, lines);
    }
    sections[3] = NumberedPicture(ContributorsTag, sizes.contributorsRows);
    for (int e = 1; e <= 5; ++e)
        sections[static_cast<std::size_t>(10 + e - 1)] =
            NumberedPicture(PickTag(e), sizes.pickRows[e]);
    sections.push_back({"beyond the last section"});
    return sections;
}

// The store row on screen line 25 as the row labels of a picture tagged `tag`
// tell it; -1 when no line is labelled or the lines disagree.
inline int ShownBottomRow(PtyTerminal& t, char tag) {
    int bottom = -1;
    for (int line = 1; line <= 25; ++line) {
        std::u32string text = ScreenRowText(t, line).substr(0, 5);
        if (text[0] != static_cast<char32_t>(tag)) continue;
        int n = 0;
        for (int i = 1; i < 5; ++i) {
            if (text[i] < U'0' || text[i] > U'9') return -1;
            n = n * 10 + static_cast<int>(text[i] - U'0');
        }
        int b = n + 25 - line;
        if (bottom != -1 && b != bottom) return -1;
        bottom = b;
    }
    return bottom;
}
