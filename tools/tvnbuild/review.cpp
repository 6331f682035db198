// tvnreview tvn.dat OUTDIR: for every picture section of a built container,
// writes what the program would write to DaANSI (OUTDIR/section-NN.ans, for
// an independent renderer) and our own rendering of it as the viewer shows
// it (OUTDIR/section-NN-ours.png; pictures that use attribute bit 7 also get
// -ours-bright.png, bit 7 as bright backgrounds), each also at twice the size
// (-2x.png), pixel for pixel, the scale at which the art is judged.
//
// The rendering is the pixel screen's, the one the window edition shows:
// 9-dot cells with the 9th column, the console font, the VGA's colours.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/vga/screen.h"
#include "tools/pixels/png.h"
#include "tools/tvnbuild/tvnbuild.h"

namespace {

// Every pixel doubled both ways: no smoothing, so each dot of the font stays
// a sharp square as on a monitor at twice the size.
std::vector<std::uint8_t> Doubled(const std::vector<std::uint8_t>& rgba, int width, int height) {
    std::vector<std::uint8_t> out(rgba.size() * 4);
    const std::size_t inStride = static_cast<std::size_t>(width) * 4;
    const std::size_t outStride = inStride * 2;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = rgba.data() + static_cast<std::size_t>(y) * inStride;
        std::uint8_t* row = out.data() + static_cast<std::size_t>(y) * 2 * outStride;
        for (int x = 0; x < width; ++x)
            for (int copy = 0; copy < 2; ++copy)
                for (int c = 0; c < 4; ++c) row[(x * 2 + copy) * 4 + c] = in[x * 4 + c];
        std::copy(row, row + outStride, row + outStride);
    }
    return out;
}

// `base` + ".png" at the screen's size and `base` + "-2x.png" at twice it.
bool WriteRendering(const std::string& base, const Rendering& r, bool brightBackgrounds) {
    const int height = r.rowCount * VgaCellHeight;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(height) * VgaFrameStride);
    RenderCellRows(r.cells.data(), r.rowCount, brightBackgrounds, rgba.data());
    std::string error;
    if (WritePngFile(base + ".png", VgaFrameWidth, height, rgba.data(), &error)) {
        const std::vector<std::uint8_t> big = Doubled(rgba, VgaFrameWidth, height);
        if (WritePngFile(base + "-2x.png", VgaFrameWidth * 2, height * 2, big.data(), &error))
            return true;
    }
    std::fprintf(stderr, "%s: %s\n", base.c_str(), error.c_str());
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
        bool ok =
            WriteFileAtomically(base + ".ans", ansi) && WriteRendering(base + "-ours", r, false);
        if (bit7) ok = ok && WriteRendering(base + "-ours-bright", r, true);
        if (!ok) {
            std::fprintf(stderr, "%s: cannot be written\n", base.c_str());
            return 1;
        }
        std::printf("%s: %d rows%s\n", base.c_str(), r.rowCount,
                    bit7 ? " (bit 7: also -ours-bright.png)" : "");
    }
    return 0;
}
