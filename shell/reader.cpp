#include "shell/reader.h"

#include <cstdint>
#include <string_view>

#include "services/console.h"
#include "shell/backdrops.h"
#include "shell/pictures.h"
#include "shell/state.h"

// Rows of the text window that show article lines; the window's 19th row
// takes the line that a step up pushes down.
static constexpr int ShownRows = 18;

// Article line n, or a blank line for numbers past the last slot, which the
// reader reaches on the longest articles.
static std::string_view ArticleLine(int n) {
    if (n < 1 || n > ArticleSlots) return " ";
    return ArticleLines[n];
}

static bool IsLineDown(std::uint8_t code) {
    return code == 80 || code == 81 || code == 77;  // Down, Page Down, Right (P, Q, M)
}

static bool IsLineUp(std::uint8_t code) {
    return code == 72 || code == 73 || code == 75;  // Up, Page Up, Left (H, I, K)
}

void ShowArticle() {
    SetBackColour(0);
    ClearWindow();
    ShowReaderBackdrop();

    // The author text continues the backdrop's label in its colours.
    SetBackColour(7);
    SetTextColour(15);
    MoveCursor(13, 23);
    WriteText(AuthorLine);

    SetBackColour(0);
    SetTextColour(7);
    SetTextWindow(1, 2, 80, 20);
    MoveCursor(1, 1);
    for (int i = 1; i <= ShownRows; ++i) {
        WriteText(ArticleLine(i));
        WriteLineEnd();
    }
    BottomLine = ShownRows;

    // One key press is one line operation and one line of output: the
    // window is never redrawn as a whole.
    for (;;) {
        // A file handed to the host meanwhile opens over the article, which
        // is then as it was, scrolled where it was.
        ViewHandedFiles();
        const std::uint8_t code = ReadKeyCode();
        if (code == 13 || code == 27) break;
        if (IsLineDown(code)) {
            // The second test only keeps the counter from wrapping should
            // the limit ever reach the top of its range.
            if (BottomLine <= ArticleLimit && BottomLine < UINT8_MAX) {
                ++BottomLine;
                MoveCursor(1, 1);
                DeleteLine();
                MoveCursor(1, ShownRows);
                WriteText(ArticleLine(BottomLine));
                WriteLineEnd();
            }
        } else if (IsLineUp(code)) {
            if (BottomLine > ShownRows) {
                --BottomLine;
                MoveCursor(1, 1);
                InsertLine();
                WriteText(ArticleLine(BottomLine - (ShownRows - 1)));
                WriteLineEnd();
            }
        }
    }

    CurrentLine.assign(1, ' ');
    SetTextWindow(1, 1, 80, 25);
}
