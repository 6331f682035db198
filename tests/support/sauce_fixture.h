// SAUCE records for test fixtures, written from the format's documented
// layout (the 128-byte record, "SAUCE00" first, its fields at fixed places,
// and the "COMNT" block of 64-byte lines before it), apart from the
// program's own reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The fields of a record; the ones a test leaves alone are those of plain
// 80-column ANSi in the VGA font.
struct SauceFields {
    std::string title, author, group, date = "20261225";
    std::uint32_t fileSize = 0;
    std::uint8_t dataType = 1, fileType = 1;
    std::uint16_t width = 80, height = 25;
    std::uint8_t flags = 0;
    std::string font = "IBM VGA";
    std::vector<std::string> comments;
    int announcedComments = -1;  // -1: as many as given
};

inline std::string SaucePadded(const std::string& text, std::size_t length, char pad = ' ') {
    std::string out = text.substr(0, length);
    out.resize(length, pad);
    return out;
}

inline void SauceWord(std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}

// The record with the Ctrl-Z before it and, when comments are given, the
// "COMNT" block: what follows the art in a scene file.
inline std::string SauceTail(const SauceFields& f) {
    std::string tail = "\x1A";
    if (!f.comments.empty()) {
        tail += "COMNT";
        for (const std::string& c : f.comments) tail += SaucePadded(c, 64);
    }
    std::string r = "SAUCE00" + SaucePadded(f.title, 35) + SaucePadded(f.author, 20) +
                    SaucePadded(f.group, 20) + SaucePadded(f.date, 8);
    SauceWord(r, static_cast<std::uint16_t>(f.fileSize & 0xFFFF));
    SauceWord(r, static_cast<std::uint16_t>(f.fileSize >> 16));
    r.push_back(static_cast<char>(f.dataType));
    r.push_back(static_cast<char>(f.fileType));
    SauceWord(r, f.width);
    SauceWord(r, f.height);
    SauceWord(r, 0);
    SauceWord(r, 0);
    r.push_back(static_cast<char>(f.announcedComments >= 0 ? f.announcedComments
                                                           : static_cast<int>(f.comments.size())));
    r.push_back(static_cast<char>(f.flags));
    r += SaucePadded(f.font, 22, '\0');
    return tail + r;
}
