// The picture loader.
#include "ansi/loader.h"

#include <string>

#include "ansi/interpreter.h"
#include "ansi/rowstore.h"
#include "ansi/state.h"
#include "platform/files.h"

namespace {

constexpr std::size_t PictureLineCapacity = 255;
constexpr int ScreenfulRows = 25;

// Open only while a picture is being loaded.
TextFile PictureFile;
std::string PictureLine;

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
        ReadLine(PictureFile, PictureLine, PictureLineCapacity);
        InterpretAnsiLine(PictureLine);
    } while (!AtEndOfFile(PictureFile));
    CloseFile(PictureFile);

    if (RowCount < ScreenfulRows) RowCount = ScreenfulRows;
    for (int row = 1; row <= RowCount; ++row) EnsureRow(row);
    return true;
}
