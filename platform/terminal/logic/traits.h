// What a terminal can do, as the drawing needs to know it: from its terminfo
// entry, with what the environment (COLORTERM, TMUX) adds on top.
//
// Like every file of platform/terminal/logic/, this needs no terminal: the
// entry is read elsewhere (terminfo.cpp) and handed in as plain strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal/logic/colours.h"

// How lines scrolled by the console are scrolled on the terminal, within
// the scroll region (CSI t;b r) around the lines that move.
enum class TermScrolling : std::uint8_t {
    ByCount,          // CSI n S and CSI n T (indn, rin)
    InsertDelete,     // CSI n M and CSI n L at the region's top line (dl, il)
    InsertDeleteOne,  // CSI M and CSI L once a line (dl1, il1)
    LineFeed,  // a line feed on the region's bottom line, a reverse index on its top (ind, ri)
    Rewrite,   // none of these: the lines are written anew
};

// What the terminfo entry for TERM says of the abilities the drawing uses:
// its strings as the entry has them (padding included), empty where it has
// none. `found` is false where the system has no entry for TERM.
struct TermEntry {
    bool found = false;
    int colours = -1;
    bool bce = false;
    bool rgb = false;  // the extended RGB or Tc flag: 24-bit colours
    std::string indn, rin, il, dl, il1, dl1, ind, ri, csr, hpa, ech, smcup, rmcup;
};

// What a terminal is taken to do, from what it and its environment tell.
struct TermTraits {
    ColourDepth depth = ColourDepth::Ansi16;
    bool bce = false;         // erased and scrolled-in cells take the current background
    bool titleStack = false;  // the alternate screen's switch saves and restores the title
    TermScrolling scrolling = TermScrolling::Rewrite;
    bool columnAddress = false;    // CSI n G
    bool eraseCharacters = false;  // CSI n X
    // What switches to the alternate screen and back; empty where there is none.
    std::string enterScreen;
    std::string leaveScreen;
};

// From the terminfo entry for TERM (the forms the drawing sends are taken
// only where the entry's string is exactly that form), with COLORTERM and
// TMUX as the environment has them (null: unset) on top: COLORTERM
// `truecolor` or `24bit` means 24-bit colours, and inside tmux nothing keeps
// a title stack. No entry: the plainest drawing every terminal shows right.
TermTraits TraitsFromEntry(const TermEntry& entry, const char* colorterm, const char* tmux);

// Whether the body of a DECRQSS reply ("1$r...m") reports a 24-bit colour
// set just before the question.
bool StatusReportsTrueColour(std::string_view body);
