/*
 * Runs a callable as the program and lets tests read what it left: the cells in CellMemory, the
 * cells last presented, or files on disk. Row reads share one routine that clips to the screen,
 * while single-cell reads throw when off it. The fixtures reset the scripted machine before each
 * test; the file fixture then changes the process-wide current directory, so its setup and
 * teardown must pair up.
 */
#include "tests/support/scripted_screen.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "services/console.h"
#include "tests/support/scripted_machine.h"

namespace {

// Holds the callable for RunTrampoline, which can capture nothing itself. There is one slot, so a
// nested ScriptRunWith would replace the outer body.
std::function<void()> RunBody;

void RunTrampoline() {
    RunBody();
}

// Clips instead of failing: columns 0 to 90 read as 1 to 80, and a row off the screen or a
// reversed range gives an empty string.
std::string RowOf(const std::uint8_t* cells, int row, int first, int last) {
    std::string text;
    if (row < 1 || row > ScreenRows) return text;
    first = std::max(first, 1);
    last = std::min(last, ScreenColumns);
    for (int column = first; column <= last; ++column)
        text.push_back(static_cast<char>(cells[(row - 1) * RowBytes + (column - 1) * 2]));
    return text;
}

// Cells are character and attribute pairs, so column 3 of row 2 lies at RowBytes + 4, its
// attribute one byte later.
std::size_t CellOffset(int column, int row) {
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows)
        throw std::out_of_range("screen position outside 80x25");
    return static_cast<std::size_t>((row - 1) * RowBytes + (column - 1) * 2);
}

}  // namespace

int ScriptRunWith(std::function<void()> body) {
    RunBody = std::move(body);
    const int code = ScriptRun(RunTrampoline);
    // Lets go of whatever the body captured once the run is over.
    RunBody = nullptr;
    return code;
}

std::string ScreenRowText(int row) {
    return RowOf(CellMemory, row, 1, ScreenColumns);
}

std::string ScreenText(int row, int first, int last) {
    return RowOf(CellMemory, row, first, last);
}

std::uint8_t ScreenCharacter(int column, int row) {
    return CellMemory[CellOffset(column, row)];
}

std::uint8_t ScreenAttribute(int column, int row) {
    return CellMemory[CellOffset(column, row) + 1];
}

std::string PresentedRowText(int row) {
    return RowOf(ScriptPresentedCells(), row, 1, ScreenColumns);
}

bool IsLocationText(std::string_view text) {
    const auto isHexDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    // The length test comes first so that text[4] exists; "0040:01AF" passes, "0040:01af" does
    // not.
    if (text.size() != 9 || text[4] != ':') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != 4 && !isHexDigit(text[i])) return false;
    }
    return true;
}

bool IsRunErrorMessage(std::string_view text, int code) {
    char start[32];
    std::snprintf(start, sizeof start, "Runtime error %03d at ", code);
    const std::string_view prefix = start;
    const std::string_view suffix = ".\r\n";
    // Comparing the total length first keeps each substr in range. Code 5 is padded to "005",
    // giving 21 + 9 + 3 characters.
    return text.size() == prefix.size() + 9 + suffix.size() &&
           text.substr(0, prefix.size()) == prefix &&
           IsLocationText(text.substr(prefix.size(), 9)) &&
           text.substr(prefix.size() + 9) == suffix;
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Catches a failed open too, since the stream stays failed through the write.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
    std::error_code ignored;
    // The link itself is examined, so a dangling symbolic link counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::vector<std::string> DirectoryEntries(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string EnterTempDir(std::string* previous) {
    *previous = std::filesystem::current_path().string();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessavine-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so pattern holds the real name from here on.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    std::filesystem::current_path(pattern);
    return pattern;
}

void LeaveTempDir(const std::string& dir, const std::string& previous) {
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
    // Empty when setup failed before a directory was made; there is then nothing to remove.
    if (dir.empty()) return;
    // Tests take permissions away; give them back so everything can go.
    for (auto it = std::filesystem::recursive_directory_iterator(
             dir, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Links are skipped because changing permissions would follow them to targets outside the
        // tree. A directory is entered only on the next increment, after its permissions are back.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    // The walk yields only what lies inside dir, so dir itself is handled here.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(dir, ignored);
}

void ScriptedTest::SetUp() {
    ScriptReset();
}

void ScriptedFileTest::SetUp() {
    ScriptedTest::SetUp();
    tempDir_ = EnterTempDir(&previousDir_);
}

void ScriptedFileTest::TearDown() {
    LeaveTempDir(tempDir_, previousDir_);
}
