// Reading a terminfo entry into what the drawing may send: a capability is
// used only where the entry's string is exactly the form the drawing writes.
#include "platform/terminal/logic/traits.h"

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// A terminfo string without its padding ($<5>, $<50/>): delays for the
// hardware terminals of old, which no emulator needs.
std::string WithoutPadding(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '<') {
            std::size_t close = text.find('>', i);
            if (close != std::string_view::npos) {
                i = close;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Whether an entry's string is exactly the form the drawing writes.
bool IsForm(const std::string& capability, std::string_view form) {
    return WithoutPadding(capability) == form;
}

}  // namespace

TermTraits TraitsFromEntry(const TermEntry& e, const char* colorterm, const char* tmux) {
    std::string_view ct = colorterm != nullptr ? colorterm : "";
    const bool inTmux = tmux != nullptr && *tmux != 0;
    TermTraits traits;
    if (ct == "truecolor" || ct == "24bit" || e.rgb || e.colours >= 0x1000000) {
        traits.depth = ColourDepth::TrueColour;
    } else if (e.colours >= 256) {
        traits.depth = ColourDepth::Palette256;
    }
    if (!e.found) return traits;
    traits.bce = e.bce;
    traits.columnAddress = IsForm(e.hpa, "\x1b[%i%p1%dG");
    traits.eraseCharacters = IsForm(e.ech, "\x1b[%p1%dX");
    // Every way of scrolling part of the screen works within the region.
    if (IsForm(e.csr, "\x1b[%i%p1%d;%p2%dr")) {
        if (IsForm(e.indn, "\x1b[%p1%dS") && IsForm(e.rin, "\x1b[%p1%dT")) {
            traits.scrolling = TermScrolling::ByCount;
        } else if (IsForm(e.dl, "\x1b[%p1%dM") && IsForm(e.il, "\x1b[%p1%dL")) {
            traits.scrolling = TermScrolling::InsertDelete;
        } else if (IsForm(e.dl1, "\x1b[M") && IsForm(e.il1, "\x1b[L")) {
            traits.scrolling = TermScrolling::InsertDeleteOne;
        } else if ((IsForm(e.ind, "\n") || IsForm(e.ind,
                                                  "\x1b"
                                                  "D")) &&
                   IsForm(e.ri, "\x1bM")) {
            traits.scrolling = TermScrolling::LineFeed;
        }
    }
    // The switches go into the fixed texts a signal handler writes; any
    // real entry's are a fraction of this.
    constexpr std::size_t LongestSwitch = 48;
    if (!e.smcup.empty() && !e.rmcup.empty() && e.smcup.size() <= LongestSwitch &&
        e.rmcup.size() <= LongestSwitch) {
        traits.enterScreen = WithoutPadding(e.smcup);
        traits.leaveScreen = WithoutPadding(e.rmcup);
        // xterm's entry saves the title on its stack as it switches, and
        // puts it back as it switches back. A multiplexer keeps no stack of
        // its own whatever the entry outside it says, and a title that
        // cannot be put back is better not set at all.
        traits.titleStack = !inTmux && traits.leaveScreen.find("\x1b[23;") != std::string::npos;
    }
    return traits;
}

bool StatusReportsTrueColour(std::string_view body) {
    if (!StartsWith(body, "1$r")) return false;
    return body.find("48:2") != std::string_view::npos ||
           body.find("48;2") != std::string_view::npos;
}
