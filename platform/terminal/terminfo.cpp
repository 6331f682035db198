// The terminfo entry for TERM, through the system's terminfo library: the
// database every such system installs already knows what each terminal can
// do, so the drawing asks it rather than guessing from the name.
#include "platform/terminal/terminfo.h"

// curses.h and term.h define macros by the hundred; nothing else may follow.
#include <curses.h>
#include <term.h>

namespace {

std::string StringOf(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
    return value;
}

bool FlagOf(const char* name) {
    return tigetflag(name) > 0;
}

}  // namespace

void ReadTermEntry(const char* term, TermEntry* entry) {
    *entry = TermEntry{};
    if (term == nullptr || *term == 0) return;
    int status = 0;
    // No output descriptor: only the entry's contents are wanted, not the
    // library's idea of the screen.
    if (setupterm(term, -1, &status) != OK || status != 1) return;
    entry->found = true;
    entry->colours = tigetnum("colors");
    entry->bce = FlagOf("bce");
    entry->rgb = FlagOf("RGB") || FlagOf("Tc");
    entry->indn = StringOf("indn");
    entry->rin = StringOf("rin");
    entry->il = StringOf("il");
    entry->dl = StringOf("dl");
    entry->il1 = StringOf("il1");
    entry->dl1 = StringOf("dl1");
    entry->ind = StringOf("ind");
    entry->ri = StringOf("ri");
    entry->csr = StringOf("csr");
    entry->hpa = StringOf("hpa");
    entry->ech = StringOf("ech");
    entry->smcup = StringOf("smcup");
    entry->rmcup = StringOf("rmcup");
    // Nothing of the entry is kept: the strings above are copies.
    TERMINAL* loaded = cur_term;
    set_curterm(nullptr);
    del_curterm(loaded);
}
