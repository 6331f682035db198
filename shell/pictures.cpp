#include "shell/pictures.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "ansi/loader.h"
#include "ansi/sauce.h"
#include "ansi/state.h"
#include "ansi/viewer.h"
#include "platform/host.h"
#include "platform/printable.h"
#include "services/console.h"
#include "services/explain.h"
#include "services/files.h"

namespace {

// Far beyond any picture the store can show (1500 rows of the busiest art
// take under 2 MB), and small enough to read whole at once.
constexpr std::size_t PictureFileLimit = 16 * 1024 * 1024;

constexpr const char* MagazineTitle = "Tessavine #2";

// Open only while a file is being read.
TextFile PictureSource;

// The whole file into bytes; false with the plain line when it cannot be
// read. Nothing that could wait is opened: the file layer looks at what is
// at the name first and opens only a regular file, without blocking.
bool ReadPictureFile(const std::string& name, std::string& bytes, std::string& problem) {
    bytes.clear();
    BindFile(PictureSource, name);
    OpenForReading(PictureSource, IoCheck::Off);
    if (PendingIoError == 0) ReadBytes(PictureSource, bytes, PictureFileLimit + 1, IoCheck::Off);
    if (PendingIoError != 0) {
        problem = DescribePendingFailure();
        if (problem.empty()) problem = PrintableText(name) + ": cannot be read";
        TakeIoError();
        BindFile(PictureSource, "");
        bytes.clear();
        return false;
    }
    CloseFile(PictureSource);
    TakeIoError();
    if (bytes.size() > PictureFileLimit) {
        problem = PrintableText(name) +
                  ": larger than 16 MB; no picture the viewer can show is that large";
        bytes.clear();
        return false;
    }
    return true;
}

std::string BaseName(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// What the title shows: the record's title, author and group where it has
// them, the file's name where it has no title.
std::string TitleFor(const std::string& name, const SauceRecord& sauce) {
    std::string title =
        sauce.title.empty() ? PrintableText(BaseName(name)) : SauceTextUtf8(sauce.title);
    if (!sauce.author.empty()) title += " by " + SauceTextUtf8(sauce.author);
    if (!sauce.group.empty()) {
        title += (sauce.author.empty() ? " by " : " / ") + SauceTextUtf8(sauce.group);
    }
    return title + " - Tessavine";
}

void ShowPicture(const std::string& shownName, std::string_view bytes) {
    const SceneFile scene = ReadSceneFile(bytes);
    LoadAnsiText(scene.art);
    HostSetTitle(TitleFor(shownName, scene.sauce).c_str());
    ViewerOpensBright = SauceIceColours(scene.sauce);
    ViewAnsi(true);
    ViewerOpensBright = false;
}

// A handed file's line names it as the reader knows it, not by the host's
// own name for it.
std::string NamedAs(const std::string& problem, const std::string& name,
                    const std::string& shownName) {
    const std::string known = PrintableText(name);
    if (problem.compare(0, known.size() + 1, known + ":") != 0) return problem;
    return PrintableText(shownName) + problem.substr(known.size());
}

// What the screen was when a handed file came: put back exactly once the
// viewer has closed, so the menu or the article is there again as it was.
struct KeptScreen {
    std::uint8_t cells[ScreenBytes];
    TextWindowRect window;
    int cursorX, cursorY;
    std::uint8_t attribute;
};

KeptScreen ScreenBeforeHandedFiles;

}  // namespace

std::string PictureFileProblem(const std::string& name) {
    std::string bytes, problem;
    return ReadPictureFile(name, bytes, problem) ? std::string() : problem;
}

std::vector<std::string> ViewPictureFiles(const std::vector<std::string>& names) {
    std::vector<std::string> problems;
    std::string bytes, problem;
    for (const std::string& name : names) {
        if (!ReadPictureFile(name, bytes, problem)) {
            problems.push_back(problem);
            continue;
        }
        ShowPicture(name, bytes);
    }
    bytes.clear();
    bytes.shrink_to_fit();
    HostSetTitle(MagazineTitle);
    return problems;
}

void ViewHandedFiles() {
    // Ctrl-Break ends the program at the key read that follows, before any
    // picture.
    if (HostBreakPending()) return;
    std::string path, shownName;
    if (!HostTakeHandedFile(&path, &shownName)) return;
    KeptScreen& kept = ScreenBeforeHandedFiles;
    std::memcpy(kept.cells, CellMemory, ScreenBytes);
    kept.window = TextWindow;
    kept.cursorX = CursorX();
    kept.cursorY = CursorY();
    kept.attribute = CurrentAttribute;
    // The viewer clears and paints the whole screen, whatever window the
    // screen beneath had (the reader's is rows 2-20).
    SetTextWindow(1, 1, ScreenColumns, ScreenRows);
    std::string bytes, problem;
    do {
        if (ReadPictureFile(path, bytes, problem)) {
            ShowPicture(shownName, bytes);
            problem.clear();
        } else {
            problem = NamedAs(problem, path, shownName);
        }
        HostHandedFileDone(problem.c_str());
    } while (HostTakeHandedFile(&path, &shownName));
    bytes.clear();
    bytes.shrink_to_fit();
    HostSetTitle(MagazineTitle);
    std::memcpy(CellMemory, kept.cells, ScreenBytes);
    SetTextWindow(kept.window.left, kept.window.top, kept.window.right, kept.window.bottom);
    MoveCursor(kept.cursorX, kept.cursorY);
    CurrentAttribute = kept.attribute;
}

void RunPictureFiles(const std::vector<std::string>& names) {
    StartFiles();
    // Told before the screen is taken, so that the lines stay readable on
    // the terminal the program gives back.
    std::vector<std::string> shown;
    bool failed = false;
    for (const std::string& name : names) {
        const std::string problem = PictureFileProblem(name);
        if (problem.empty()) {
            shown.push_back(name);
            continue;
        }
        const std::string line = "tessavine: " + problem + "\n";
        HostWriteStandardError(line.data(), static_cast<int>(line.size()));
        failed = true;
    }
    if (shown.empty()) HostExit(1);

    StartConsole();
    SetBackColour(0);
    ClearWindow();
    SetCursorShape(0x20, 0x20);  // bit 5 of the start line hides the cursor
    // A file that changed between the look above and its turn.
    const std::vector<std::string> late = ViewPictureFiles(shown);
    SetTextColour(7);
    SetCursorShape(6, 7);
    ClearWindow();
    if (late.empty()) HostExit(failed ? 1 : 0);
    HostClose();
    for (const std::string& problem : late) {
        const std::string line = "tessavine: " + problem + "\n";
        HostWriteStandardError(line.data(), static_cast<int>(line.size()));
    }
    HostExit(1);
}
