// Content as readers open it, for the figures: the issue's own sections
// from issue/tvn.dat, a busy picture as tall as the store (a colour change
// every one to four characters), and containers of the issue's own articles
// and pictures repeated to a size, with that picture last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/fixture.h"

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The issue's sections as the build wrote them into issue/tvn.dat; empty when
// the file is missing.
inline std::vector<FixtureSection> IssueSections() {
    const std::string bytes = ReadWholeFile(TESSAVINE_SOURCE_DIR "/issue/tvn.dat");
    std::vector<FixtureSection> sections(1);
    std::size_t p = 0;
    while (p < bytes.size() && sections.size() <= 15) {
        std::size_t end = bytes.find("\r\n", p);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(p, end - p);
        p = end + 2;
        if (line == "\xF8") {
            sections.emplace_back();
        } else {
            sections.back().push_back(line);
        }
    }
    sections.pop_back();  // whatever follows the last separator
    return sections;
}

inline constexpr int IssuePictureSections[] = {4, 11, 12, 13, 14, 15};
inline constexpr int IssueArticleSections[] = {3, 5, 6, 7, 8, 9, 10};

// A picture as busy as ANSI art gets: every row filled to column 80 with
// runs of one to four shaded blocks and letters, every run in colours of its
// own (a reset with both colours, bold with a foreground, a background or a
// foreground alone), now and then a gap passed with a cursor move. A row
// takes several container lines of at most 80 characters; each line after
// the first goes back up and along to where the one before stopped.
inline FixtureSection BusyPicture(int rows) {
    static const char Glyphs[] = "\xB0\xB1\xB2\xDB\xDC\xDD\xDE\xDF\xFEoO.:#";
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    FixtureSection lines;
    for (int row = 1; row <= rows; ++row) {
        std::string line;
        int column = 1;  // where the next character lands
        while (column <= 80) {
            std::string piece;
            switch (next(4)) {
                case 0:
                    piece = "\x1b[0;" + std::to_string(30 + next(8)) + ";" +
                            std::to_string(40 + next(8)) + "m";
                    break;
                case 1:
                    piece = "\x1b[1;" + std::to_string(30 + next(8)) + "m";
                    break;
                case 2:
                    piece = "\x1b[" + std::to_string(40 + next(8)) + "m";
                    break;
                default:
                    piece = "\x1b[" + std::to_string(30 + next(8)) + "m";
                    break;
            }
            int run = 1 + static_cast<int>(next(4));
            if (run > 81 - column) run = 81 - column;
            if (next(12) == 0 && column + run <= 80) {
                piece += "\x1b[" + std::to_string(run) + "C";
            } else {
                for (int i = 0; i < run; ++i) piece += Glyphs[next(sizeof Glyphs - 1)];
            }
            if (line.size() + piece.size() > 80) {
                lines.push_back(line);
                line = "\x1b[A";
                if (column > 1) line += "\x1b[" + std::to_string(column - 1) + "C";
            }
            line += piece;
            column += run;
        }
        lines.push_back(line);
        // The last run wrapped to the next row, and the line end moves down
        // once more: the next row's first line starts one row up.
        if (row < rows) lines.push_back("\x1b[A");
    }
    return lines;
}

inline std::string JoinLines(const FixtureSection& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes;
}

// A container of about `total` bytes: sections 1-14 of the issue's own text
// and pictures over and over, then `last` as section 15.
inline std::vector<FixtureSection> RealisticContainer(const std::vector<FixtureSection>& issue,
                                               std::size_t total, const FixtureSection& last) {
    std::vector<std::string> pool;
    for (const FixtureSection& section : issue)
        for (const std::string& line : section) pool.push_back(line);
    std::vector<FixtureSection> sections(15);
    const std::size_t lastBytes = JoinLines(last).size();
    std::size_t each = total > lastBytes ? (total - lastBytes) / 14 : 0, k = 0;
    for (int n = 0; n < 14; ++n) {
        std::size_t made = 0;
        while (made < each) {
            const std::string& line = pool[k++ % pool.size()];
            sections[static_cast<std::size_t>(n)].push_back(line);
            made += line.size() + 2;
        }
    }
    sections[14] = last;
    sections.push_back({"beyond the last section"});
    return sections;
}

