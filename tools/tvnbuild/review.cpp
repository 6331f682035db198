// tvnreview tvn.dat OUTDIR: for every picture section of a built container,
// writes what the program would write to DaANSI (OUTDIR/section-NN.ans, for
// an independent renderer) and our own rendering of it as the viewer shows
// it (OUTDIR/section-NN-ours.png; pictures that use attribute bit 7 also get
// -ours-bright.png, bit 7 as bright backgrounds).
//
// The rendering is the pixel screen's, the one the window edition shows:
// 9-dot cells with the 9th column, the console font, the VGA's colours.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/vga/screen.h"
#include "tools/pixels/png.h"
#include "tools/tvnbuild/tvnbuild.h"

namespace {

bool WriteRendering(const std::string& path, const Rendering& r, bool brightBackgrounds) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(r.rowCount) * VgaCellHeight *
                                   VgaFrameStride);
    RenderCellRows(r.cells.data(), r.rowCount, brightBackgrounds, rgba.data());
    std::string error;
    if (WritePngFile(path, VgaFrameWidth, r.rowCount * VgaCellHeight, rgba.data(), &error))
        return true;
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tvnreview tvn.dat OUTDIR\n");
        return 2;
    }
    std::string container;
    if (!ReadFileBytes(argv[1], container)) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    const std::string folder = argv[2];
    const auto sections = ReadContainer(container, SectionsRead);
    for (int n = 1; n <= static_cast<int>(sections.size()); ++n) {
        SectionKind kind;
        if (!ExpectedKind(n, kind) || kind != SectionKind::Picture) continue;
        // What the program copies to DaANSI: the lines and the separator.
        std::vector<std::string> lines = sections[n - 1];
        lines.emplace_back(1, SeparatorByte);
        std::string ansi;
        for (const std::string& line : lines) ansi += line + "\r\n";
        char name[32];
        std::snprintf(name, sizeof name, "section-%02d", n);
        const std::string base = folder + "/" + name;
        const Rendering r = RenderLines(lines);
        bool bit7 = false;
        for (std::size_t i = 1; i < r.cells.size(); i += 2) bit7 = bit7 || (r.cells[i] & 0x80);
        bool ok = WriteFileAtomically(base + ".ans", ansi) &&
                  WriteRendering(base + "-ours.png", r, false);
        if (bit7) ok = ok && WriteRendering(base + "-ours-bright.png", r, true);
        if (!ok) {
            std::fprintf(stderr, "%s: cannot be written\n", base.c_str());
            return 1;
        }
        std::printf("%s: %d rows%s\n", base.c_str(), r.rowCount,
                    bit7 ? " (bit 7: also -ours-bright.png)" : "");
    }
    return 0;
}
