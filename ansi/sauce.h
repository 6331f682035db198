// ANSI files as the scene releases them: the art, then a Ctrl-Z, then a SAUCE
// record (and before it, optionally, a block of comment lines) that says who
// made the piece and how it was meant to be shown.
//
// The record is the file's last 128 bytes, "SAUCE00" first, its fields at
// fixed places. Everything in it comes from outside and may be wrong: it is
// read as a hint and never trusted as a size. A comment block is taken only
// where its "COMNT" is exactly where the record's count puts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t SauceRecordBytes = 128;
inline constexpr std::size_t SauceCommentBytes = 64;

struct SauceRecord {
    bool present = false;
    // Text fields as the file holds them (code page 437), without the spaces
    // or zero bytes that pad them.
    std::string title;   // 35 bytes
    std::string author;  // 20
    std::string group;   // 20
    std::string date;    // 8, CCYYMMDD
    std::uint32_t fileSize = 0;
    std::uint8_t dataType = 0;  // 1: character art
    std::uint8_t fileType = 0;  // with data type 1: 0 ASCII, 1 ANSi, 2 ANSiMation
    std::uint16_t info1 = 0;    // character art: width in columns
    std::uint16_t info2 = 0;    // character art: height in lines
    std::uint16_t info3 = 0;
    std::uint16_t info4 = 0;
    std::uint8_t commentCount = 0;  // 64-byte lines the record announces
    std::uint8_t flags = 0;
    std::string font;  // 22 bytes, "IBM VGA" and the like
    // The comment lines, when the block is where the count says.
    std::vector<std::string> comments;
    bool commentsFound = false;
};

// What the record's fields mean for character art (data type 1) and binary
// text (5), the kinds whose flags and font name are defined.
bool SauceHasTextFlags(const SauceRecord& s);
// Bit 0 of the flags: bright backgrounds in place of blinking.
bool SauceIceColours(const SauceRecord& s);
// The letter spacing the flags ask for: 8 or 9 dots, 0 when not said.
int SauceLetterSpacing(const SauceRecord& s);
// Width and height, for character art; 0 when the record does not say.
int SauceWidth(const SauceRecord& s);
int SauceHeight(const SauceRecord& s);
// Whether the font named is the VGA's own (a name that is empty, or "IBM VGA"
// alone or with its code page 437).
bool SauceFontIsVga(const SauceRecord& s);

// A file split into what is drawn and what describes it.
struct SceneFile {
    std::string_view art;  // the bytes drawn: up to the first Ctrl-Z, or to the record
    bool ctrlZ = false;    // the art ends at a Ctrl-Z
    // Bytes after the Ctrl-Z that are neither the record nor its comments
    // (and not the zero bytes some editors pad with): never drawn.
    std::size_t strayBytes = 0;
    SauceRecord sauce;
};

// Splits a whole file. The view points into bytes.
SceneFile ReadSceneFile(std::string_view bytes);

// The lines of the art: a line ends at CR LF, at LF alone or at CR alone (as
// the program's own line reading ends a line at a CR). A line end at the very
// end starts no further line. firstLoneCr, when given, gets the number (from
// 1) of the first line ended by a CR alone, or 0.
std::vector<std::string_view> SplitSceneLines(std::string_view art, int* firstLoneCr = nullptr);

// A code page 437 text as UTF-8 for a title: controls (00h-1Fh, 7Fh) become
// '?', so nothing of it can act on a terminal.
std::string SauceTextUtf8(std::string_view cp437);
