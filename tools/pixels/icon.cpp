// tvnicon OUTDIR: the desktop icons, tessavine-48.png, -128.png and -256.png,
// drawn by the pixel screen from the menu backdrop: the crescent moon over
// the lake and the top of its reflection, 14 x 8 cells (126 x 128 dots) as the
// window edition shows them, on a black square.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/vga/screen.h"
#include "shell/backdrops.h"
#include "tools/pixels/png.h"

namespace {

// The cells the icon shows, 1-based as the screen counts them.
constexpr int FirstColumn = 40;
constexpr int FirstRow = 9;
constexpr int Columns = 14;
constexpr int Rows = 8;
constexpr int Side = 128;  // the drawn size; 126 dots wide, centred

using Image = std::vector<std::uint8_t>;  // RGBA, row by row

Image DrawnSquare() {
    Image rows(static_cast<std::size_t>(VgaFrameStride) * Rows * VgaCellHeight);
    RenderCellRows(MenuBackdropImage + (FirstRow - 1) * 160, Rows, false, rows.data());
    Image square(static_cast<std::size_t>(Side) * Side * 4, 0);
    const int left = (Side - Columns * VgaCellWidth) / 2;
    for (int y = 0; y < Side; ++y) {
        for (int x = 0; x < Columns * VgaCellWidth; ++x) {
            const std::uint8_t* from =
                &rows[static_cast<std::size_t>(y) * VgaFrameStride +
                      static_cast<std::size_t>((FirstColumn - 1) * VgaCellWidth + x) * 4];
            std::uint8_t* to = &square[(static_cast<std::size_t>(y) * Side + left + x) * 4];
            for (int c = 0; c < 4; ++c) to[c] = from[c];
        }
    }
    return square;
}

// Each target dot the mean of the source area it covers, parts of dots
// counted by how much of them it covers: sharp at whole multiples, smooth
// in between.
Image Resized(const Image& from, int fromSide, int side) {
    Image to(static_cast<std::size_t>(side) * side * 4);
    const double scale = static_cast<double>(fromSide) / side;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            double sum[3] = {0, 0, 0};
            double weight = 0;
            const double y0 = y * scale, y1 = (y + 1) * scale;
            const double x0 = x * scale, x1 = (x + 1) * scale;
            for (int sy = static_cast<int>(y0); sy < fromSide && sy < y1; ++sy) {
                const double wy = (sy + 1 < y1 ? sy + 1 : y1) - (sy > y0 ? sy : y0);
                for (int sx = static_cast<int>(x0); sx < fromSide && sx < x1; ++sx) {
                    const double wx = (sx + 1 < x1 ? sx + 1 : x1) - (sx > x0 ? sx : x0);
                    const std::uint8_t* p =
                        &from[(static_cast<std::size_t>(sy) * fromSide + sx) * 4];
                    for (int c = 0; c < 3; ++c) sum[c] += p[c] * wx * wy;
                    weight += wx * wy;
                }
            }
            std::uint8_t* q = &to[(static_cast<std::size_t>(y) * side + x) * 4];
            for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>(sum[c] / weight + 0.5);
            q[3] = 255;
        }
    }
    return to;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tvnicon OUTDIR\n");
        return 2;
    }
    const Image square = DrawnSquare();
    for (int side : {48, 128, 256}) {
        const Image icon = side == Side ? square : Resized(square, Side, side);
        const std::string path =
            std::string(argv[1]) + "/tessavine-" + std::to_string(side) + ".png";
        std::string error;
        if (!WritePngFile(path, side, side, icon.data(), &error)) {
            std::fprintf(stderr, "tvnicon: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
    }
    return 0;
}
