// The picture viewer: paints store rows straight into CellMemory, scrolls
// with the console's line insertion and deletion, and reads the keyboard
// only through the key state table.
#include "ansi/viewer.h"

#include <cstdint>
#include <cstring>

#include "ansi/palette.h"
#include "ansi/rowstore.h"
#include "ansi/state.h"
#include "keyboard/keystate.h"
#include "platform/heldkeys.h"
#include "services/console.h"

// Scan codes of set 1 that the viewer knows.
static constexpr std::uint8_t ScanEsc = 0x01;
static constexpr std::uint8_t ScanEnter = 0x1C;
static constexpr std::uint8_t ScanF3 = 0x3D;
static constexpr std::uint8_t ScanF4 = 0x3E;
static constexpr std::uint8_t ScanHome = 0x47;
static constexpr std::uint8_t ScanUp = 0x48;
static constexpr std::uint8_t ScanPageUp = 0x49;
static constexpr std::uint8_t ScanEnd = 0x4F;
static constexpr std::uint8_t ScanDown = 0x50;
static constexpr std::uint8_t ScanPageDown = 0x51;

static constexpr int TopBottomRow = ScreenRows;  // BottomRow with store row 1 on line 1

static std::uint8_t* LineCells(int line) {
    return CellMemory + RowBytes * (line - 1);
}

static void WholeCopy(int row, int line) {
    std::memcpy(LineCells(line), ReadRow(row), RowBytes);
}

static void CharacterCopy(int row, int line) {
    const std::uint8_t* source = ReadRow(row);
    std::uint8_t* target = LineCells(line);
    for (int offset = 0; offset < RowBytes; offset += 2) target[offset] = source[offset];
}

static void CopyRow(int row, int line) {
    if (ViewMode == ModePlain) {
        CharacterCopy(row, line);
    } else {
        WholeCopy(row, line);
    }
}

// Whole cells for the 25 visible lines; lines below a picture shorter than
// the screen get zero bytes, as on the first screen.
static void PaintWholeScreen() {
    for (int line = 1; line <= ScreenRows; ++line) {
        const int row = BottomRow - ScreenRows + line;
        if (row <= RowCount) {
            WholeCopy(row, line);
        } else {
            std::memset(LineCells(line), 0, RowBytes);
        }
    }
}

static bool CanGoUp() {
    return BottomRow > TopBottomRow;
}

static bool CanGoDown() {
    return BottomRow < RowCount;
}

static void LineUpStep() {
    WaitRetrace();
    MoveCursor(1, 1);
    InsertLine();
    --BottomRow;
    CopyRow(BottomRow - (ScreenRows - 1), 1);
    WaitRetrace();
}

static void LineDownStep() {
    WaitRetrace();
    MoveCursor(1, 1);
    DeleteLine();
    ++BottomRow;
    CopyRow(BottomRow, ScreenRows);
    WaitRetrace();
}

static void Repaint() {
    for (int line = 1; line <= ScreenRows; ++line) CopyRow(BottomRow - ScreenRows + line, line);
}

static void JumpTo(int bottomRow) {
    WaitRetrace();
    BottomRow = static_cast<std::int16_t>(bottomRow);
    Repaint();
    WaitRetrace();
}

static int PageSteps(int distance) {
    return distance < ScreenRows ? distance : ScreenRows;
}

// One press gives one action however long the key stays down.
static void WaitUntilNoKeyHeld() {
    while (KeysHeld != 0) ServiceKeyEvents(true);
}

static void ChangeMode() {
    if (ViewMode == ModePlain) PaintWholeScreen();  // the attributes come back
    ViewMode = ViewMode == ModePlain ? ModeColour : static_cast<std::uint8_t>(ViewMode + 1);
    ApplyViewMode(ViewMode);
}

// Acts once on the key pressed last; false when that did nothing, so the
// caller can keep a held key that has no effect from spinning the loop.
// Whether the action comes again while the key stays down is the caller's.
static bool ActOnKey(std::uint8_t scan) {
    switch (scan) {
        case ScanUp:
            if (!CanGoUp()) return false;
            LineUpStep();
            return true;
        case ScanDown:
            if (!CanGoDown()) return false;
            LineDownStep();
            return true;
        case ScanPageUp: {
            if (!CanGoUp()) return false;
            const int steps = PageSteps(BottomRow - TopBottomRow);
            for (int i = 0; i < steps; ++i) LineUpStep();
            return true;
        }
        case ScanPageDown: {
            if (!CanGoDown()) return false;
            const int steps = PageSteps(RowCount - BottomRow);
            for (int i = 0; i < steps; ++i) LineDownStep();
            return true;
        }
        case ScanHome:
            if (!CanGoUp()) return false;
            JumpTo(TopBottomRow);
            return true;
        case ScanEnd:
            if (!CanGoDown()) return false;
            JumpTo(RowCount);
            return true;
        case ScanF3:
            BrightBackgrounds = !BrightBackgrounds;
            SetBlinking(BrightBackgrounds ? 0 : 1);
            return true;
        case ScanF4:
            ChangeMode();
            return true;
        default:
            return false;  // Esc and Enter act only once every key is up
    }
}

static bool ClosingKeyReleased() {
    return KeysHeld == 0 && (LastKeyDown == ScanEsc || LastKeyDown == ScanEnter);
}

static void OpenViewer() {
    ViewerKeptAttribute = CurrentAttribute;
    CurrentAttribute = 7;
    ClearWindow();

    ViewMode = ModeColour;
    BrightBackgrounds = false;
    SavePalette();
    SetBlinking(1);
    // A scene file drawn for bright backgrounds (iCE colours) opens as F3
    // would leave it; the magazine's own pictures always open blinking.
    if (ViewerOpensBright) {
        BrightBackgrounds = true;
        SetBlinking(0);
    }

    BottomRow = TopBottomRow;
    PaintWholeScreen();

    InstallKeyHandler();
    LastKeyDown = 0;  // a key pressed before the viewer opened does not count
}

// Lets in every key event that has happened by now. An interrupt handler
// would have taken each one as it came, so none may wait for a later pass:
// a key let go during a page of steps must stop the paging at once.
static void TakeKeyEvents() {
    while (ServiceKeyEvents(false)) {
    }
}

static void RunViewer() {
    for (;;) {
        if (KeysHeld == 0) {
            if (ClosingKeyReleased()) return;
            // Nothing to repeat: sleep until the keyboard does something, and
            // look at the table as that one event left it, so that a tap
            // whose release is already on its way still acts.
            ServiceKeyEvents(true);
            continue;
        }
        // A held key with no effect (Down at the bottom, an unknown key,
        // Esc not yet released) still waits a frame rather than spin; a key
        // that acts only once per press waits for every key to be up.
        const std::uint8_t key = LastKeyDown;
        if (!ActOnKey(key)) {
            WaitRetrace();
        } else if (!ScanCodeActsWhileHeld(key)) {
            WaitUntilNoKeyHeld();
        }
        TakeKeyEvents();
    }
}

static void CloseViewer(bool releaseRows) {
    RemoveKeyHandler();
    if (releaseRows) FreeRows();
    SetBlinking(1);
    if (ViewMode != ModeColour) ApplyViewMode(ModeColour);
    CurrentAttribute = 7;
    ClearWindow();
    CurrentAttribute = ViewerKeptAttribute;
}

void ViewAnsi(bool releaseRows) {
    OpenViewer();
    RunViewer();
    CloseViewer(releaseRows);
}
