/*
 * Writes RGBA pixels to PNG files through libpng, and draws rows of text cells into RGBA pixels
 * with the VGA renderer. A PNG is first written under a temporary name and renamed once complete,
 * while PngFile releases the libpng structures and the file on every way out.
 */
#include "tools/pixels/png.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/vga/screen.h"

namespace {

// Any member may still be null when setup stops halfway, so the destructor tests each before
// releasing it.
struct PngFile {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngFile() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        if (file != nullptr) std::fclose(file);
    }
};

}  // namespace

bool WritePngFile(const std::string& path, int width, int height, const std::uint8_t* rgba,
                  std::string* error) {
    // Being in the same folder as the target, the temporary file can be renamed without copying,
    // and an earlier picture stays untouched if writing fails.
    const std::string fresh = path + ".part";
    // Created before setjmp, like the PngFile, so the error return still destroys both normally; a
    // longjmp runs no destructors itself.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * 3);
    {
        PngFile f;
        f.file = std::fopen(fresh.c_str(), "wb");
        if (f.file == nullptr) {
            *error = "cannot be created";
            return false;
        }
        f.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (f.png != nullptr) f.info = png_create_info_struct(f.png);
        if (f.png == nullptr || f.info == nullptr) {
            *error = "libpng could not start";
            std::remove(fresh.c_str());
            return false;
        }
        // With no error handler given, libpng reports a failure in any later call by jumping back
        // here, where setjmp then returns non-zero.
        if (setjmp(png_jmpbuf(f.png))) {
            *error = "libpng could not write it";
            std::remove(fresh.c_str());
            return false;
        }
        png_init_io(f.png, f.file);
        png_set_IHDR(f.png, f.info, static_cast<png_uint_32>(width),
                     static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Text-mode frames are flat runs of a few colours: a fast level
        // without row filters packs them to about twice the bytes of the
        // slowest level in a tenth of the time (level 9 was nearly all of a
        // render's time).
        png_set_compression_level(f.png, 3);
        png_set_filter(f.png, 0, PNG_FILTER_NONE);
        png_write_info(f.png, f.info);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = rgba + static_cast<std::size_t>(y) * width * 4;
            // Copies three of every four bytes, which drops alpha.
            for (int x = 0; x < width; ++x)
                std::memcpy(&rgb[static_cast<std::size_t>(x) * 3], row + x * 4, 3);
            png_write_row(f.png, rgb.data());
        }
        png_write_end(f.png, f.info);
        // Flushing brings out errors held back by stdio's buffer, such as a full disk, before the
        // rename.
        if (std::fflush(f.file) != 0 || std::ferror(f.file)) {
            *error = "cannot be written";
            std::remove(fresh.c_str());
            return false;
        }
    }
    if (std::rename(fresh.c_str(), path.c_str()) != 0) {
        *error = "cannot be put in place";
        std::remove(fresh.c_str());
        return false;
    }
    return true;
}

// The caller's buffer must hold rowCount * VgaCellHeight * VgaFrameStride bytes.
void RenderCellRows(const std::uint8_t* cells, int rowCount, bool brightBackgrounds,
                    std::uint8_t* rgba) {
    VgaDac dac;
    SetPowerOnDac(dac);
    // One full screen: 25 rows of 80 cells, two bytes each.
    std::vector<std::uint8_t> screen(4000, 0);
    std::vector<std::uint8_t> frame(VgaFrameBytes);
    // 25 rows at a time, as the screen holds them.
    for (int top = 0; top < rowCount; top += VgaRows) {
        // The last batch may be short: 60 rows are drawn as 25, 25 and 10.
        const int rows = std::min(VgaRows, rowCount - top);
        std::fill(screen.begin(), screen.end(), 0);
        std::memcpy(screen.data(), cells + static_cast<std::size_t>(top) * 160,
                    static_cast<std::size_t>(rows) * 160);
        VgaScreen s;
        s.cells = screen.data();
        s.dac = dac;
        // Bit 7 of an attribute means either blinking or a bright background, so one setting is
        // the opposite of the other.
        s.blinking = !brightBackgrounds;
        RenderVgaRows(s, 1, rows, frame.data());
        std::memcpy(rgba + static_cast<std::size_t>(top) * VgaCellHeight * VgaFrameStride,
                    frame.data(), static_cast<std::size_t>(rows) * VgaCellHeight * VgaFrameStride);
    }
}
