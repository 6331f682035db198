// Text and article sections: UTF-8 sources converted to the section's code
// page 437 lines, and the reader's checks of an article.
#include <algorithm>

#include "shell/menus.h"
#include "tools/tvnbuild/internal.h"
#include "tools/tvnbuild/tvnbuild.h"

using namespace tvnbuild;

// Converts line by line and stops at the first refusal, with problem naming file, line and column.
// Warnings do not stop it; they gather in out beside the lines.
bool ConvertTextSource(const std::string& utf8, const std::string& file, SectionKind kind,
                       int section, TextSection& out, Problem& problem) {
    out = TextSection{};
    const std::vector<std::string> sourceLines = SplitLines(utf8);
    auto refuse = [&](int line, const std::string& what) {
        problem = Problem{file, line, what};
        return false;
    };
    for (std::size_t i = 0; i < sourceLines.size(); ++i) {
        const int lineNumber = static_cast<int>(i) + 1;
        const std::string& source = sourceLines[i];
        // Searched in the raw bytes, which is reliable because 0Dh in UTF-8 stands only for
        // itself. The column is worked out after decoding, so that it counts characters and not
        // bytes.
        const std::size_t cr = source.find('\r');
        std::vector<char32_t> points;
        std::size_t bad = 0;
        if (!DecodeUtf8(source, points, bad)) {
            return refuse(lineNumber, "column " + std::to_string(bad + 1) + ": not UTF-8");
        }
        if (cr != std::string::npos) {
            const auto at = std::find(points.begin(), points.end(), U'\r') - points.begin();
            return refuse(lineNumber, "column " + std::to_string(at + 1) +
                                          ": CR inside the line (save the file with LF line ends)");
        }
        std::string line;
        for (std::size_t j = 0; j < points.size(); ++j) {
            const std::string at = "column " + std::to_string(j + 1) + ": ";
            const char32_t cp = points[j];
            if (cp == U'\t') return refuse(lineNumber, at + "TAB; use spaces");
            const int byte = Cp437FromUnicode(cp);
            if (byte < 0) {
                return refuse(lineNumber,
                              at + DescribeCodepoint(cp) + " has no code page 437 form");
            }
            const std::string shown = "'" + EncodeUtf8(cp) + "' is the code page 437 byte " +
                                      Hex2(static_cast<unsigned>(byte));
            // Some printable characters have a control code as their code page 437 byte: the
            // bullet is 07h and the right arrow 1Ah. They convert without trouble, yet the byte
            // would be obeyed instead of drawn.
            switch (byte) {
                case 0x07:
                case 0x08:
                    return refuse(lineNumber,
                                  at + shown +
                                      ", which the reader's console acts on (bell, backspace) "
                                      "instead of drawing it; use '·' or '∙'");
                case 0x0A:
                case 0x0D:
                    return refuse(lineNumber, at + shown + ", a line end in tvn.dat");
                case 0x1A:
                    return refuse(lineNumber, at + shown +
                                                  ", Ctrl-Z, which ends tvn.dat for the program; "
                                                  "write '->'");
                default:
                    break;
            }
            line += static_cast<char>(byte);
        }
        // Measured after conversion, at one byte a character: an accented letter that takes two
        // bytes in UTF-8 counts once.
        if (line.size() > static_cast<std::size_t>(ContainerLineBytes)) {
            return refuse(lineNumber, std::to_string(line.size()) +
                                          " characters; a line holds at most 80 (the program "
                                          "cuts the rest)");
        }
        if (line == std::string(1, SeparatorByte)) {
            return refuse(lineNumber,
                          "a line holding only '°' is the separator that closes a section");
        }
        if (kind == SectionKind::Article && line.size() == 80) {
            out.warnings.push_back(file + ":" + std::to_string(lineNumber) +
                                   ": 80 characters: the reader leaves a blank row after it");
        }
        out.lines.push_back(line);
    }
    if (kind != SectionKind::Article) return true;

    const int n = static_cast<int>(out.lines.size());
    if (n > ArticleMaxLines) {
        // The refusal points at the first line too many, 250 when 249 are allowed.
        return refuse(ArticleMaxLines + 1,
                      "an article holds at most 249 lines; this one has " + std::to_string(n));
    }
    const ReaderView view = ArticleReaderView(section, n);
    if (view.lastLine < n) {
        // Blank lines past the reader's end lose nothing and are passed over. One warning, at the
        // first line with text, stands for the rest.
        for (int k = view.lastLine + 1; k <= n; ++k) {
            if (out.lines[k - 1].find_first_not_of(' ') != std::string::npos) {
                out.warnings.push_back(file + ":" + std::to_string(k) +
                                       ": the reader stops before this line; it is never shown");
                break;
            }
        }
    }
    if (section == 3 && view.separatorShown) {
        out.warnings.push_back(file + ": short enough for the reader to show the separator '°'");
    }
    // True from 248 lines on: 247 + 3 is exactly 250 and passes.
    if (n + 3 > 250) {
        out.warnings.push_back(file + ": the reader can scroll past its 250 lines");
    }
    return true;
}

// Works out how far the reader gets in an article of this many lines. It is meant for sections 3
// and 5 to 10, those that have a menu entry.
ReaderView ArticleReaderView(int section, int lines) {
    ReaderView view;
    const int k = lines + 1;  // the lines the program stores, separator included
    // Main-menu entry 1 opens section 3; entries 3-8 open sections 5-10.
    const int entry = section == 3 ? 1 : section - 2;
    view.scrollLimit = ArticleLimitFor(entry, k);
    // 18 lines are in view before any step, so the bottom is never less. A scroll limit of 30
    // gives bottom 31 and 13 steps; a limit of 10 gives bottom 18 and none.
    const int bottom = std::max(18, view.scrollLimit + 1);
    view.steps = bottom - 18;
    view.lastLine = std::min(lines, bottom);
    // The separator is stored as line k: with bottom 31 an article of 30 lines shows it and one of
    // 31 does not.
    view.separatorShown = k <= bottom;
    return view;
}
