// The picture loader.
#include "ansi/loader.h"

#include <string>

#include "ansi/interpreter.h"
#include "ansi/rowstore.h"
#include "ansi/sauce.h"
#include "ansi/state.h"
#include "services/files.h"

namespace {

constexpr std::size_t PictureLineCapacity = 255;
constexpr int ScreenfulRows = 25;

// Open only while a picture is being loaded.
TextFile PictureFile;
std::string PictureLine;

void CompletePicture() {
    if (RowCount < ScreenfulRows) RowCount = ScreenfulRows;
    for (int row = 1; row <= RowCount; ++row) EnsureRow(row);
}

}  // namespace

bool LoadAnsiFile(std::string_view name) {
    BeginPicture();
    BindFile(PictureFile, name);
    // The one open whose failure is the caller's to report: a missing picture
    // shows as an empty screen rather than ending the program.
    OpenForReading(PictureFile, IoCheck::Off);
    if (TakeIoError() != 0) return false;

    // The end test follows each line, so even an empty file hands one empty
    // line to the interpreter.
    do {
        // Read in place where the line lies wholly in what was read ahead.
        std::string_view line;
        if (!ReadLineInBuffer(PictureFile, line, PictureLineCapacity)) {
            ReadLine(PictureFile, PictureLine, PictureLineCapacity);
            line = PictureLine;
        }
        InterpretAnsiLine(line);
    } while (!AtEndOfFile(PictureFile));
    CloseFile(PictureFile);

    CompletePicture();
    return true;
}

void LoadAnsiText(std::string_view art) {
    BeginPicture();
    // A scene file is drawn as the scene's viewers draw it: a line of
    // several screen rows, written for the wrap at column 80, goes to the
    // interpreter whole rather than cut where a picture line of the issue
    // would be.
    for (std::string_view line : SplitSceneLines(art)) InterpretAnsiLine(line);
    CompletePicture();
}
