// Reading the builder's sources: the manifest of sections, an ANSI file
// split into lines, and the kinds of section the program expects.
#include <algorithm>
#include <sstream>

#include "tools/tvnbuild/internal.h"
#include "tools/tvnbuild/tvnbuild.h"

namespace tvnbuild {

// Turns source text into checked values: a manifest becomes a list of entries, an ANSI file a list
// of lines. ParseManifest cuts its text with SplitLines, which keeps a CR and adds no empty line
// after a final newline, and holds each entry's kind against ExpectedKind. SplitAnsiFile leaves
// the cutting to the scene reader and turns a lone CR into a refusal. Both fill in the problem
// when they return false.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace tvnbuild

using namespace tvnbuild;

const char* KindName(SectionKind kind) {
    switch (kind) {
        case SectionKind::Text:
            return "text";
        case SectionKind::Article:
            return "article";
        case SectionKind::Picture:
            return "picture";
    }
    return "?";
}

// Sections 1 and 2 are text, 3 and 5 to 10 articles, and 4 and those from 11 to SectionsRead
// pictures. Past that the result is false and kind is left unset, so any kind is allowed there.
bool ExpectedKind(int section, SectionKind& kind) {
    if (section <= 2) {
        kind = SectionKind::Text;
    } else if (section == 3 || (section >= 5 && section <= 10)) {
        kind = SectionKind::Article;
    } else if (section <= SectionsRead) {
        kind = SectionKind::Picture;
    } else {
        return false;
    }
    return true;
}

bool ParseManifest(const std::string& text, const std::string& file, const std::string& folder,
                   std::vector<ManifestEntry>& entries, Problem& problem) {
    entries.clear();
    const std::vector<std::string> lines = SplitLines(text);
    int lastLine = 1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int lineNumber = static_cast<int>(i) + 1;
        std::string line = lines[i];
        // Without this a blank line ending in CR LF would not count as blank below, and would be
        // refused for its missing fields.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        lastLine = lineNumber;
        std::istringstream fields(line);
        std::string number, kind, source, more;
        fields >> number >> kind >> source;
        // An empty source means fewer than three fields, and a fourth field is refused too, so a
        // source name cannot hold spaces and no comment can follow an entry.
        if (source.empty() || (fields >> more)) {
            problem = Problem{file, lineNumber, "expected: number kind source"};
            return false;
        }
        ManifestEntry entry;
        entry.line = lineNumber;
        // At most four digits reach stoi, so it cannot overflow. Anything else becomes -1, which
        // never equals the expected number.
        entry.number =
            number.find_first_not_of("0123456789") == std::string::npos && number.size() <= 4
                ? std::stoi(number)
                : -1;
        // Counted from the entries kept so far, so comments and blank lines do not matter: after
        // two entries only 3 is accepted, and a gap or a repeat is refused.
        const int expected = static_cast<int>(entries.size()) + 1;
        if (entry.number != expected) {
            problem = Problem{file, lineNumber,
                              "section '" + number + "' where " + std::to_string(expected) +
                                  " comes next; the sections are numbered in order from 1"};
            return false;
        }
        if (kind == "text") {
            entry.kind = SectionKind::Text;
        } else if (kind == "article") {
            entry.kind = SectionKind::Article;
        } else if (kind == "picture") {
            entry.kind = SectionKind::Picture;
        } else {
            problem = Problem{file, lineNumber,
                              "kind '" + kind + "'; a section is text, article or picture"};
            return false;
        }
        SectionKind wanted;
        // The order matters: wanted has a value only when ExpectedKind returns true.
        if (ExpectedKind(entry.number, wanted) && wanted != entry.kind) {
            problem = Problem{file, lineNumber,
                              "the program reads section " + std::to_string(entry.number) + " as " +
                                  KindName(wanted) + ", not " + KindName(entry.kind)};
            return false;
        }
        entry.source = source;
        // A relative source is taken from folder: "a.ans" with folder "issue" gives "issue/a.ans".
        entry.path = (source[0] == '/' || folder.empty()) ? source : folder + "/" + source;
        entries.push_back(entry);
    }
    if (static_cast<int>(entries.size()) < SectionsRead) {
        problem = Problem{file, lastLine,
                          std::to_string(entries.size()) +
                              " sections; the program reads 15, so there must be at least 15"};
        return false;
    }
    return true;
}

bool SplitAnsiFile(const std::string& bytes, const std::string& file,
                   std::vector<std::string>& lines, Problem& problem, SceneFile* scene) {
    lines.clear();
    const SceneFile read = ReadSceneFile(bytes);
    int loneCr = 0;
    // Each view is copied into a string of its own, so lines stays valid after the local scene is
    // gone.
    for (std::string_view line : SplitSceneLines(read.art, &loneCr)) lines.emplace_back(line);
    if (loneCr != 0) {
        lines.clear();
        problem = Problem{file, loneCr, "CR not followed by LF inside a line"};
        return false;
    }
    if (scene != nullptr) *scene = read;
    return true;
}
