#include "shell/menus.h"

#include <cstdint>

#include "ansi/loader.h"
#include "ansi/viewer.h"
#include "services/console.h"
#include "services/files.h"
#include "shell/backdrops.h"
#include "shell/container.h"
#include "shell/pictures.h"
#include "shell/reader.h"
#include "shell/state.h"

// Every menu text starts in this column of the backdrop's blank panel.
static constexpr int MenuColumn = 60;

static constexpr std::uint8_t KeyEnter = 13;
static constexpr std::uint8_t KeyEsc = 27;

// Down and Right, which are also the letters P and M.
static bool IsMenuDown(std::uint8_t code) {
    return code == 80 || code == 77;
}

// Up and Left, which are also the letters H and K.
static bool IsMenuUp(std::uint8_t code) {
    return code == 72 || code == 75;
}

// The entry whose row a tap or click fell on, 0 for none. A label is short
// and a finger is wide, so the whole panel from the column before the label
// to the screen's right edge counts as the entry.
template <typename Entry, int Count>
static int EntryAtCell(const Entry (&entries)[Count], int column, int row) {
    if (column < MenuColumn - 1) return 0;
    for (int i = 0; i < Count; ++i) {
        if (entries[i].row == row) return i + 1;
    }
    return 0;
}

// The selection loop both menus share: every label light grey on black, the
// selected one again in white, then one key. The selection moves without
// wrapping; true on Enter, false on Esc. A tap or click on an entry selects
// it and counts as Enter. A heading, when given, is drawn first in the same
// grey and is never selected.
template <typename Entry, int Count>
static bool ChooseEntry(const Entry (&entries)[Count], std::uint8_t& selection,
                        const char* heading = nullptr, int headingRow = 0) {
    for (bool chosen = false;;) {
        SetBackColour(0);
        SetTextColour(7);
        if (heading != nullptr) {
            MoveCursor(MenuColumn, headingRow);
            WriteText(heading);
        }
        for (const Entry& entry : entries) {
            MoveCursor(MenuColumn, entry.row);
            WriteText(entry.label);
        }
        const Entry& lit = entries[selection - 1];
        SetTextColour(15);
        MoveCursor(MenuColumn, lit.row);
        WriteText(lit.label);
        if (chosen) return true;

        // A file handed to the host meanwhile opens over the menu, which is
        // then as it was.
        ViewHandedFiles();
        const std::uint8_t code = ReadKeyCode();
        int column = 0;
        int row = 0;
        if (code == PointCode && PointedCell(&column, &row)) {
            // Drawn once more with the new highlight before it opens, so
            // the menu looks as it would after the arrows and Enter.
            if (const int at = EntryAtCell(entries, column, row); at > 0) {
                selection = static_cast<std::uint8_t>(at);
                chosen = true;
            }
        } else if (IsMenuDown(code)) {
            if (selection < Count) ++selection;
        } else if (IsMenuUp(code)) {
            if (selection > 1) --selection;
        } else if (code == KeyEsc) {
            return false;
        } else if (code == KeyEnter) {
            return true;
        }
    }
}

// ---- Main menu ------------------------------------------------------------

enum class EntryKind : std::uint8_t { Article, Picture, Picks, Exit };

struct MainMenuEntry {
    const char* label;
    int row;
    EntryKind kind;
    int section;
    const char* author;
};

// Rows 3, 5 and 11 stay empty, which groups the entries.
static constexpr MainMenuEntry MainMenuEntries[] = {
    {"Tessavine #2", 1, EntryKind::Article, 3, "Ferrowind"},
    {"Contributors", 2, EntryKind::Picture, 4, ""},
    {"Interview : Quabbe", 4, EntryKind::Article, 5, "Plimsky"},
    {"Oxal Illustrated", 6, EntryKind::Article, 6, "Ferrowind and Quistel"},
    {"Yeb Advertisements", 7, EntryKind::Article, 7, "Ferrowind and Quistel"},
    {"Torv Combustion", 8, EntryKind::Article, 8, "Ferrowind, Quistel and Bellowan"},
    {"Urek Acquisition", 9, EntryKind::Article, 9, "..."},
    {"Nqr Conspiracy", 10, EntryKind::Article, 10, "Ferrowind and Quistel"},
    {"Bellowan's Picks", 12, EntryKind::Picks, 0, ""},
    {"Exit", 13, EntryKind::Exit, 0, ""},
};
static constexpr int MainMenuCount = sizeof MainMenuEntries / sizeof MainMenuEntries[0];

// The first entry's article stops three lines short of its end; with fewer
// than three lines stored that would fall below zero, and such an article
// does not scroll at all.
std::uint8_t ArticleLimitFor(int entry, int k) {
    if (entry == 1) return static_cast<std::uint8_t>(k > 3 ? k - 3 : 0);
    return static_cast<std::uint8_t>(k + 1);
}

void MainMenu() {
    if (MenuSelection < 1 || MenuSelection > MainMenuCount) MenuSelection = 1;

    if (!ChooseEntry(MainMenuEntries, MenuSelection)) {
        MenuSelection = 0;
        return;
    }

    // Opened before the kind of entry is looked at, Exit included, so a
    // missing container stops every entry alike.
    OpenContainer();
    SectionCounter = 1;

    const MainMenuEntry& entry = MainMenuEntries[MenuSelection - 1];
    switch (entry.kind) {
        case EntryKind::Article: {
            AuthorLine = entry.author;
            SkipToSection(entry.section);
            const int k = ReadSection();
            ArticleLimit = ArticleLimitFor(MenuSelection, k);
            CloseFile(ContainerFile);
            ShowArticle();
            break;
        }
        case EntryKind::Picture:
            ShowPicture(entry.section);
            break;
        case EntryKind::Picks:
            CloseFile(ContainerFile);
            PicksMenu();
            break;
        case EntryKind::Exit:
            CloseFile(ContainerFile);
            MenuSelection = 0;
            return;
    }
    ClearArticleLines();
}

// ---- Pictures -------------------------------------------------------------

void ShowPicture(int n) {
    CurrentLine.assign(1, ' ');
    CreateTempAnsiFile();
    SkipToSection(n);
    CopySectionToTempFile();
    CloseFile(ContainerFile);
    CloseFile(TempAnsiFile);
    // A picture that cannot be loaded shows as an empty screen, which the
    // viewer closes as usual. The file is read where it was just written.
    LoadAnsiFile(TempAnsiFile.name);
    ViewAnsi(true);
    CurrentLine.assign(1, ' ');
}

// ---- Picks menu -----------------------------------------------------------

struct PicksMenuEntry {
    const char* label;
    int row;
};

static constexpr const char* PicksTitle = "Bellowan's Picks";
static constexpr int PicksTitleRow = 1;
static constexpr PicksMenuEntry PicksMenuEntries[] = {
    {"Ansi number 1", 3}, {"Ansi number 2", 4}, {"Ansi number 3", 5},
    {"Ansi number 4", 6}, {"Ansi number 5", 7}, {"Exit", 9},
};
static constexpr int PicksMenuCount = sizeof PicksMenuEntries / sizeof PicksMenuEntries[0];
static constexpr int PicksExitEntry = PicksMenuCount;
// The first picture's section; entry e shows section PicksFirstSection - 1 + e.
static constexpr int PicksFirstSection = 11;
static constexpr int LoadingRow = 12;

void PicksMenu() {
    PicksSelection = 1;
    for (;;) {
        ShowMenuBackdrop();
        if (!ChooseEntry(PicksMenuEntries, PicksSelection, PicksTitle, PicksTitleRow)) return;

        // Written in the highlight's colours, for Exit too.
        MoveCursor(MenuColumn, LoadingRow);
        WriteText("Loading . . .");
        if (PicksSelection == PicksExitEntry) return;

        SectionCounter = 1;
        OpenContainer();
        ShowPicture(PicksFirstSection - 1 + PicksSelection);
    }
}
