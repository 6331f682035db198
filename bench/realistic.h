// Content as readers open it, for the figures: the issue's own sections
// from issue/tvn.dat, a busy picture as tall as the store (a colour change
// every one to four characters), containers of the issue's own articles and
// pictures repeated to a size, with that picture last, and the least a scan
// of such a container can cost.
#pragma once

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
                                                      std::size_t total,
                                                      const FixtureSection& last) {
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

// The least that finding section 15 can cost without an index: the file
// read in 64 KiB buffers, each searched for the separator's byte. Milliseconds.
inline double ScanFloorMs(const char* path) {
    static unsigned char buffer[64 * 1024];
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::size_t hits = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        const unsigned char* p = buffer;
        const unsigned char* end = buffer + n;
        while (p < end) {
            const void* hit = std::memchr(p, 0xF8, static_cast<std::size_t>(end - p));
            if (hit == nullptr) break;
            ++hits;
            p = static_cast<const unsigned char*>(hit) + 1;
        }
    }
    close(fd);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    // The hits are looked at, so that the search is not left out.
    if (hits == static_cast<std::size_t>(-1)) std::abort();
    return static_cast<double>(t1.tv_sec - t0.tv_sec) * 1e3 +
           static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e6;
}
