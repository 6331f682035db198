// Text from outside (a file's name, a picture's title, the host's own words)
// as it may be shown on a terminal or in a window's title: control
// characters, C1 controls and bytes that are not UTF-8 become '?', so no name
// can send the terminal a command. For the hosts and the program alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline std::string PrintableText(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80                 ? 1
                             : c >= 0xC2 && c <= 0xDF ? 2
                             : c >= 0xE0 && c <= 0xEF ? 3
                             : c >= 0xF0 && c <= 0xF4 ? 4
                                                      : 0;
        bool ok = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; ok && k < length; ++k)
            ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (ok && length == 1) ok = c >= 0x20 && c != 0x7F;
        if (ok && c == 0xC2) ok = static_cast<unsigned char>(text[i + 1]) >= 0xA0;
        if (ok && c == 0xE0) ok = static_cast<unsigned char>(text[i + 1]) >= 0xA0;
        if (ok && c == 0xED) ok = static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (ok && c == 0xF0) ok = static_cast<unsigned char>(text[i + 1]) >= 0x90;
        if (ok && c == 0xF4) ok = static_cast<unsigned char>(text[i + 1]) < 0x90;
        if (ok) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out.push_back('?');
            ++i;
        }
    }
    return out;
}
