// The build of the whole issue and its report: every source read, checked
// and built, one or more report lines per section, and a refusal's
// "file:line: what".
#include <algorithm>
#include <sstream>

#include "tools/tvnbuild/internal.h"
#include "tools/tvnbuild/tvnbuild.h"

using namespace tvnbuild;

namespace {

// Text already as long as the width or longer comes back whole, so a caller must pass the longest
// width for its columns to line up.
std::string Pad(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace

std::string FormatProblem(const Problem& problem) {
    return problem.file + ":" + std::to_string(problem.line) + ": " + problem.what;
}

// Stops at the first refusal. The result is emptied at the start and filled as the sections go by,
// so after false it may hold the report lines of the sections before the refused one; read problem
// then.
bool BuildIssue(const std::string& manifestPath, BuildResult& result, Problem& problem) {
    result = BuildResult{};
    std::string manifest, why;
    if (!ReadFileBytes(manifestPath, manifest, &why)) {
        problem = Problem{manifestPath, 0, "cannot be read: " + why};
        return false;
    }
    const std::size_t slash = manifestPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : manifestPath.substr(0, slash);
    std::vector<ManifestEntry> entries;
    if (!ParseManifest(manifest, manifestPath, folder, entries, problem)) return false;

    std::vector<std::vector<std::string>> sections;
    std::size_t width = 0;
    // The widest source name is needed before the first summary is made, hence a pass of its own
    // over the entries.
    for (const ManifestEntry& entry : entries) width = std::max(width, entry.source.size());
    for (const ManifestEntry& entry : entries) {
        std::string bytes, why;
        if (!ReadFileBytes(entry.path, bytes, &why)) {
            // A missing source is reported at the manifest line that names it, since that is the
            // line to correct.
            problem = Problem{manifestPath, entry.line, entry.path + " cannot be read: " + why};
            return false;
        }
        // The number has at most 4 digits (ParseManifest takes no more), then come a space and 8
        // columns of kind: 13 characters and the closing zero, within the 16.
        char head[16];
        std::snprintf(head, sizeof head, "%3d %-8s", entry.number, KindName(entry.kind));
        std::string summary = std::string(head) + Pad(entry.source, width) + "  ";
        std::vector<std::string> warnings;
        std::string sauceLine;
        SectionKind read;
        // Here only the returned flag counts: it is false for a section past the last the program
        // reads. The kind itself was compared with the manifest's in ParseManifest.
        const bool isRead = ExpectedKind(entry.number, read);
        if (entry.kind == SectionKind::Picture) {
            PictureSection picture;
            if (!BuildPictureSection(bytes, entry.path, picture, problem)) return false;
            const EncodedPicture& e = picture.encoded;
            summary += std::to_string(picture.sourceRows) + " rows, " +
                       std::to_string(picture.lines.size()) + " lines (longest " +
                       std::to_string(e.longestLine) + ")";
            if (EndsWith(entry.source, ".ans")) {
                summary += picture.reencoded ? ", re-encoded" : ", as it is";
            }
            // With the separator below the picture the viewer shows that row too.
            const int shown = std::max(e.height, e.separatorRow);
            summary += "; viewer: " + std::to_string(shown) + " rows";
            summary += shown > ScreenRows ? ", scrolls " + std::to_string(shown - ScreenRows)
                                          : ", one screen";
            if (picture.bit7) summary += ", uses bit 7";
            summary +=
                "; separator at row " + std::to_string(e.separatorRow) + " " + CoverName(e.cover);
            warnings = picture.warnings;
            sections.push_back(picture.lines);
            // Kept aside because the summary must go into the report first; the indented SAUCE
            // line and the warnings then stand below the section they belong to.
            if (picture.sauce.present) sauceLine = "      " + SauceSummary(picture.sauce);
        } else {
            TextSection text;
            if (!ConvertTextSource(bytes, entry.path, entry.kind, entry.number, text, problem)) {
                return false;
            }
            const int n = static_cast<int>(text.lines.size());
            summary += std::to_string(n) + " lines";
            // Only an article the program reads has a menu entry, and ArticleReaderView works from
            // that entry; without isRead it would be asked about a section that has none.
            if (entry.kind == SectionKind::Article && isRead) {
                const ReaderView view = ArticleReaderView(entry.number, n);
                summary += "; reader: lines 1-" + std::to_string(view.lastLine) + ", " +
                           std::to_string(view.steps) + " steps down" +
                           (view.separatorShown ? ", then the separator" : "");
            }
            warnings = text.warnings;
            sections.push_back(text.lines);
        }
        if (!isRead) summary += "; never read by the program";
        result.report.push_back(summary);
        if (!sauceLine.empty()) result.report.push_back(sauceLine);
        for (const std::string& w : warnings) result.report.push_back("      warning: " + w);
    }
    result.container = AssembleContainer(sections);

    // What the program will read back must be exactly what was meant.
    const auto readBack = ReadContainer(result.container, static_cast<int>(sections.size()));
    if (readBack != sections) {
        problem = Problem{manifestPath, 0, "the container does not read back as built"};
        return false;
    }
    return true;
}
