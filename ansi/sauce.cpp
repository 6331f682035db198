// Reading a scene file's SAUCE record and splitting the art from it.
#include "ansi/sauce.h"

namespace {

constexpr char CtrlZ = 0x1A;
constexpr std::string_view SauceId = "SAUCE00";
constexpr std::string_view CommentId = "COMNT";

// Field places in the record.
constexpr std::size_t TitleAt = 7, TitleBytes = 35;
// Each field starts where the one before it ends: 42 + 20 = 62, 62 + 20 = 82, 82 + 8 = 90. Moving
// one place means moving all that follow.
constexpr std::size_t AuthorAt = 42, AuthorBytes = 20;
constexpr std::size_t GroupAt = 62, GroupBytes = 20;
constexpr std::size_t DateAt = 82, DateBytes = 8;
constexpr std::size_t FileSizeAt = 90;
constexpr std::size_t DataTypeAt = 94, FileTypeAt = 95;
constexpr std::size_t Info1At = 96, Info2At = 98, Info3At = 100, Info4At = 102;
constexpr std::size_t CommentsAt = 104, FlagsAt = 105;
constexpr std::size_t FontAt = 106, FontBytes = 22;

constexpr std::uint8_t CharacterData = 1;
constexpr std::uint8_t BinaryTextData = 5;

// Low byte first, so 50h 00h reads as 80. The casts to unsigned char keep a byte from 80h up from
// sign-extending over the other half. The caller must have checked that at + 1 lies in the record.
std::uint16_t Word(std::string_view record, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(record[at]) |
                                      static_cast<unsigned char>(record[at + 1]) << 8);
}

// The low word comes first as well: 10h 27h 00h 00h gives 10000.
std::uint32_t DoubleWord(std::string_view record, std::size_t at) {
    return static_cast<std::uint32_t>(Word(record, at)) |
           static_cast<std::uint32_t>(Word(record, at + 2)) << 16;
}

// A padded text field: editors pad with spaces or with zero bytes, and some
// leave a zero byte and rubbish after it.
std::string Field(std::string_view record, std::size_t at, std::size_t length) {
    std::string_view text = record.substr(at, length);
    const std::size_t nul = text.find('\0');
    // The cut at the zero byte comes before the trimming, so spaces in front of the zero go too:
    // "AB", two spaces, a zero and rubbish gives "AB". Leading spaces stay.
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

// Unicode of code page 437's upper half, 80h-FFh.
constexpr char16_t UpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Three bytes are enough, since every UpperHalf entry fits in 16 bits and none is a surrogate:
// 00C7h becomes C3 87, 2588h becomes E2 96 88.
void AppendUtf8(std::string& out, char16_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

// Gates the readers of the flags byte and the font name, which count only for these two data
// types.
bool SauceHasTextFlags(const SauceRecord& s) {
    return s.present && (s.dataType == CharacterData || s.dataType == BinaryTextData);
}

bool SauceIceColours(const SauceRecord& s) {
    return SauceHasTextFlags(s) && (s.flags & 0x01) != 0;
}

// Bits 1 and 2 hold the choice: flags 05h gives (5 >> 1) & 3 = 2, so 9 pixels. 0 means the record
// states no usable spacing, as with the value 3.
int SauceLetterSpacing(const SauceRecord& s) {
    if (!SauceHasTextFlags(s)) return 0;
    switch ((s.flags >> 1) & 3) {
        case 1:
            return 8;
        case 2:
            return 9;
        default:
            return 0;
    }
}

// Width and height are the character kinds' own: ASCII, ANSi, ANSiMation.
int SauceWidth(const SauceRecord& s) {
    return s.present && s.dataType == CharacterData && s.fileType <= 2 ? s.info1 : 0;
}

int SauceHeight(const SauceRecord& s) {
    return s.present && s.dataType == CharacterData && s.fileType <= 2 ? s.info2 : 0;
}

// True also when nothing names another font: no record, a data type without text flags, or an
// empty name. The comparison is exact, case included.
bool SauceFontIsVga(const SauceRecord& s) {
    return !SauceHasTextFlags(s) || s.font.empty() || s.font == "IBM VGA" ||
           s.font == "IBM VGA 437";
}

// Works from the back of the file: the record, then the comment block in front of it, then the art
// up to its first Ctrl-Z. `end` marks how much is still unclaimed.
SceneFile ReadSceneFile(std::string_view bytes) {
    SceneFile scene;
    std::size_t end = bytes.size();
    // The size test must come first: on a shorter file the subtraction would wrap round.
    if (bytes.size() >= SauceRecordBytes &&
        bytes.substr(bytes.size() - SauceRecordBytes, SauceId.size()) == SauceId) {
        const std::string_view record = bytes.substr(bytes.size() - SauceRecordBytes);
        SauceRecord& s = scene.sauce;
        s.present = true;
        s.title = Field(record, TitleAt, TitleBytes);
        s.author = Field(record, AuthorAt, AuthorBytes);
        s.group = Field(record, GroupAt, GroupBytes);
        s.date = Field(record, DateAt, DateBytes);
        s.fileSize = DoubleWord(record, FileSizeAt);
        s.dataType = static_cast<std::uint8_t>(record[DataTypeAt]);
        s.fileType = static_cast<std::uint8_t>(record[FileTypeAt]);
        s.info1 = Word(record, Info1At);
        s.info2 = Word(record, Info2At);
        s.info3 = Word(record, Info3At);
        s.info4 = Word(record, Info4At);
        s.commentCount = static_cast<std::uint8_t>(record[CommentsAt]);
        s.flags = static_cast<std::uint8_t>(record[FlagsAt]);
        s.font = Field(record, FontAt, FontBytes);
        end = bytes.size() - SauceRecordBytes;
        // The block is found by counting back from the record, so a wrong count misses it; its
        // bytes then stay in what is searched for art. `block <= end` keeps `end - block` from
        // wrapping.
        const std::size_t block = CommentId.size() + SauceCommentBytes * s.commentCount;
        if (s.commentCount > 0 && block <= end &&
            bytes.substr(end - block, CommentId.size()) == CommentId) {
            s.commentsFound = true;
            const std::size_t first = end - block + CommentId.size();
            for (std::size_t i = 0; i < s.commentCount; ++i) {
                s.comments.push_back(
                    Field(bytes, first + i * SauceCommentBytes, SauceCommentBytes));
            }
            end -= block;
        }
    }
    const std::string_view before = bytes.substr(0, end);
    // Searching only in front of the record matters, since a 1Ah byte may be plain data inside it,
    // such as a width of 26.
    const std::size_t z = before.find(CtrlZ);
    if (z == std::string_view::npos) {
        scene.art = before;
        return scene;
    }
    scene.art = before.substr(0, z);
    scene.ctrlZ = true;
    // Zero bytes and further Ctrl-Zs pass as padding; anything else between the art and the
    // trailer is counted.
    for (std::size_t i = z + 1; i < end; ++i) {
        if (before[i] != '\0' && before[i] != CtrlZ) ++scene.strayBytes;
    }
    return scene;
}

// The lines are views into `art`, which must outlive them. "A", CR LF, "B", CR, "C" gives three
// lines and sets firstLoneCr to 2, the 1-based number of the line that CR ends; 0 means there is
// none.
std::vector<std::string_view> SplitSceneLines(std::string_view art, int* firstLoneCr) {
    std::vector<std::string_view> lines;
    if (firstLoneCr != nullptr) *firstLoneCr = 0;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < art.size()) {
        const char c = art[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        lines.push_back(art.substr(start, i - start));
        // Taking the LF along with its CR keeps the pair from yielding an extra empty line.
        if (c == '\r' && i + 1 < art.size() && art[i + 1] == '\n') {
            ++i;
        } else if (c == '\r' && firstLoneCr != nullptr && *firstLoneCr == 0) {
            *firstLoneCr = static_cast<int>(lines.size());
        }
        start = ++i;
    }
    // Only text after the last line end makes another line, so "A" with LF is one line and empty
    // art gives none.
    if (start < art.size()) lines.push_back(art.substr(start));
    return lines;
}

std::string SauceTextUtf8(std::string_view cp437) {
    std::string out;
    for (char ch : cp437) {
        // Unsigned first, or bytes from 80h up could be negative and miss the table: DBh takes
        // entry 5Bh, 2588h.
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7F) {
            out.push_back('?');
        } else if (b < 0x80) {
            out.push_back(ch);
        } else {
            AppendUtf8(out, UpperHalf[b - 0x80]);
        }
    }
    return out;
}
