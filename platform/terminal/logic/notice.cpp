// The size notice: said in full where a line can hold it, else in short
// lines, and cut at the terminal's edge only where even those are too wide.
#include "platform/terminal/logic/notice.h"

#include <algorithm>

#include "platform/terminal/logic/pen.h"

using drawing::AppendNumber;

void RenderSizeNotice(TermShadow& s, int columns, int rows, std::string& out) {
    std::string size = "(now ";
    size += std::to_string(columns);
    size += " x ";
    size += std::to_string(rows);
    size += ")";
    // Keys do nothing while this shows, so it says what does.
    std::string whole = "Tessavine needs a terminal of at least 80 x 25 " + size + ".";
    const std::string how = "It goes on once the window is large enough; Ctrl-C ends it.";
    std::string lines[7];
    int count;
    if (static_cast<int>(std::max(whole.size(), how.size())) <= columns) {
        lines[0] = whole;
        lines[1] = how;
        count = 2;
    } else {
        lines[0] = "Tessavine needs a terminal";
        lines[1] = "of at least 80 x 25";
        lines[2] = size + ".";
        lines[3] = "It goes on once the";
        lines[4] = "window is large enough;";
        lines[5] = "Ctrl-C ends it.";
        count = 6;
    }
    out += "\x1b[0m\x1b[2J\x1b[?25l";
    int top = std::max(1, (rows - count) / 2 + 1);
    for (int i = 0; i < count && top + i <= std::max(rows, 1); ++i) {
        std::string& line = lines[i];
        if (columns > 0 && static_cast<int>(line.size()) > columns) line.resize(columns);
        int left = std::max(1, (columns - static_cast<int>(line.size())) / 2 + 1);
        out += "\x1b[";
        AppendNumber(out, static_cast<unsigned>(top + i));
        out.push_back(';');
        AppendNumber(out, static_cast<unsigned>(left));
        out.push_back('H');
        out += line;
    }
    InvalidateTermShadow(s);
    s.cursorShown = 0;
}
