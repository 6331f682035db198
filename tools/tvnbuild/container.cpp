// The container: sections assembled into tvn.dat's bytes, and read back as
// the program reads them.
#include "tools/tvnbuild/internal.h"
#include "tools/tvnbuild/tvnbuild.h"

// Turns sections into one byte string and back again. Writing ends each line with CR LF and closes
// each section with a line holding only SeparatorByte, so an empty section is just that line.
// Lines go in unchecked, and callers must not pass one that is itself a lone SeparatorByte, since
// reading would end the section there.
std::string AssembleContainer(const std::vector<std::vector<std::string>>& sections) {
    std::string bytes;
    for (const auto& section : sections) {
        for (const std::string& line : section) {
            bytes += line;
            bytes += "\r\n";
        }
        bytes += SeparatorByte;
        bytes += "\r\n";
    }
    return bytes;
}

std::vector<std::vector<std::string>> ReadContainer(const std::string& bytes, int count) {
    std::vector<std::vector<std::string>> sections;
    std::size_t position = 0;
    // Ctrl-Z ends the data as the physical end does.
    const std::size_t end = std::min(bytes.size(), bytes.find('\x1A'));
    std::vector<std::string> current;
    while (static_cast<int>(sections.size()) < count && position < end) {
        std::string line;
        while (position < end && bytes[position] != '\r') {
            // Bytes past the limit are dropped but still consumed, so a long line comes back cut,
            // not split in two.
            if (line.size() < static_cast<std::size_t>(ContainerLineBytes)) {
                line += bytes[position];
            }
            ++position;
        }
        if (position < end) {
            ++position;  // the CR
            if (position < end && bytes[position] == '\n') ++position;
        }
        // Only a separator stores a section: lines after the last one are dropped, and the result
        // may hold fewer than count.
        if (line == std::string(1, SeparatorByte)) {
            sections.push_back(current);
            current.clear();
        } else {
            current.push_back(line);
        }
    }
    return sections;
}
