// tvnreview tvn.dat OUTDIR FONT.psf: for every picture section of a built
// container, writes what the program would write to DaANSI (OUTDIR/
// section-NN.ans, for an independent renderer) and our own rendering of it
// as the viewer shows it (OUTDIR/section-NN-ours.png; pictures that use
// attribute bit 7 also get -ours-bright.png, bit 7 as bright backgrounds).
//
// The PNG is 4-bit indexed with the 16 VGA colours, compressed with stored
// deflate blocks only, so it needs no library.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tvnbuild/tvnbuild.h"

namespace {

struct Font {
    int height = 0;
    std::vector<std::uint8_t> glyphs;  // 256 * height, one byte a row, MSB left
};

std::uint32_t Le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// PSF1 (36 04 mode height) or PSF2 (72 B5 4A 86 ...), 8 pixels wide.
bool LoadFont(const std::string& bytes, Font& font, std::string& error) {
    std::size_t offset = 0;
    if (bytes.size() >= 4 && static_cast<unsigned char>(bytes[0]) == 0x36 &&
        static_cast<unsigned char>(bytes[1]) == 0x04) {
        font.height = static_cast<unsigned char>(bytes[3]);
        offset = 4;
    } else if (bytes.size() >= 32 && Le32(bytes, 0) == 0x864AB572u) {
        offset = Le32(bytes, 8);
        const std::uint32_t charSize = Le32(bytes, 20);
        font.height = static_cast<int>(Le32(bytes, 24));
        if (Le32(bytes, 28) != 8 || charSize != static_cast<std::uint32_t>(font.height)) {
            error = "only fonts 8 pixels wide are supported";
            return false;
        }
    } else {
        error = "not a PSF font";
        return false;
    }
    if (font.height <= 0 || bytes.size() < offset + 256u * font.height) {
        error = "the font is cut short";
        return false;
    }
    font.glyphs.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                       bytes.begin() + static_cast<std::ptrdiff_t>(offset + 256u * font.height));
    return true;
}

std::uint32_t Crc32(const std::string& data) {
    static std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char byte : data) c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void PutBe32(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void Chunk(std::string& png, const char* type, const std::string& data) {
    PutBe32(png, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    PutBe32(png, Crc32(body));
}

// zlib stream of stored blocks.
std::string StoredZlib(const std::string& raw) {
    std::string out = "\x78\x01";
    std::size_t position = 0;
    do {
        const std::size_t length = std::min<std::size_t>(65535, raw.size() - position);
        const bool final = position + length == raw.size();
        out += static_cast<char>(final ? 1 : 0);
        out += static_cast<char>(length & 0xFF);
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(~length & 0xFF);
        out += static_cast<char>((~length >> 8) & 0xFF);
        out.append(raw, position, length);
        position += length;
    } while (position < raw.size());
    std::uint32_t a = 1, b = 0;
    for (unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBe32(out, b << 16 | a);
    return out;
}

// The 16 text colours, 8-bit.
constexpr std::uint32_t Vga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                   0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                   0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

std::string RenderPng(const Rendering& r, const Font& font, bool brightBackgrounds) {
    const int width = 640;
    const int height = r.rowCount * font.height;
    std::string raw;
    raw.reserve(static_cast<std::size_t>(height) * (width / 2 + 1));
    for (int row = 0; row < r.rowCount; ++row) {
        const std::uint8_t* cells = r.cells.data() + static_cast<std::size_t>(row) * 160;
        for (int y = 0; y < font.height; ++y) {
            raw += '\0';  // no filter
            for (int column = 0; column < 80; ++column) {
                const std::uint8_t ch = cells[2 * column];
                const std::uint8_t attr = cells[2 * column + 1];
                const int fore = attr & 0x0F;
                const int back = brightBackgrounds ? attr >> 4 : (attr >> 4) & 7;
                const std::uint8_t bits =
                    font.glyphs[static_cast<std::size_t>(ch) * font.height + y];
                for (int x = 0; x < 8; x += 2) {
                    const int left = (bits & (0x80 >> x)) ? fore : back;
                    const int right = (bits & (0x40 >> x)) ? fore : back;
                    raw += static_cast<char>(left << 4 | right);
                }
            }
        }
    }
    std::string png = "\x89PNG\r\n\x1A\n";
    std::string header;
    PutBe32(header, width);
    PutBe32(header, static_cast<std::uint32_t>(height));
    header += '\x04';  // bit depth
    header += '\x03';  // indexed colour
    header += std::string(3, '\0');
    Chunk(png, "IHDR", header);
    std::string palette;
    for (std::uint32_t c : Vga) {
        palette += static_cast<char>(c >> 16);
        palette += static_cast<char>(c >> 8);
        palette += static_cast<char>(c);
    }
    Chunk(png, "PLTE", palette);
    Chunk(png, "IDAT", StoredZlib(raw));
    Chunk(png, "IEND", "");
    return png;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tvnreview tvn.dat OUTDIR FONT.psf\n");
        return 2;
    }
    std::string container, fontBytes, error;
    if (!ReadFileBytes(argv[1], container)) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    if (!ReadFileBytes(argv[3], fontBytes)) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[3]);
        return 1;
    }
    Font font;
    if (!LoadFont(fontBytes, font, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[3], error.c_str());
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
                  WriteFileAtomically(base + "-ours.png", RenderPng(r, font, false));
        if (bit7)
            ok = ok && WriteFileAtomically(base + "-ours-bright.png", RenderPng(r, font, true));
        if (!ok) {
            std::fprintf(stderr, "%s: cannot be written\n", base.c_str());
            return 1;
        }
        std::printf("%s: %d rows%s\n", base.c_str(), r.rowCount,
                    bit7 ? " (bit 7: also -ours-bright.png)" : "");
    }
    return 0;
}
