/*
 * Sorts the command line into one of five actions and builds the texts that answer it. One scan,
 * FirstUnknown, decides whether the arguments are acceptable; ReadArguments turns its verdict into
 * an action, and RefusalText runs it again to name the offender. FileArguments does no checking of
 * its own, so its list is meaningful only after ReadArguments has returned ViewFiles. Nothing is
 * stored between calls: each works afresh from argc and argv.
 */
#include "shell/arguments.h"

#include <string_view>

#include "services/places.h"

#ifndef TESSAVINE_VERSION
// Used when the build defines no version; a defined one must be a quoted string, since VersionText
// appends it to a std::string.
#define TESSAVINE_VERSION "unknown"
#endif

namespace {

constexpr const char* Usage =
    "Usage: tessavine [--help | --version]\n"
    "       tessavine [--] FILE...\n";

// A null entry reads as an empty string, because a string_view must not be built from a null
// pointer.
std::string_view Argument(const char* const* argv, int i) {
    return argv[i] != nullptr ? argv[i] : "";
}

bool IsAnswer(std::string_view a) {
    return a == "--help" || a == "-h" || a == "--version";
}

// An option where a file name may stand: "-" too, since standard input is
// no file the viewer could look at first.
bool LooksLikeOption(std::string_view a) {
    return !a.empty() && a[0] == '-';
}

// The first argument that is not understood, or nullptr.
const char* FirstUnknown(int argc, const char* const* argv) {
    if (argc <= 1) return nullptr;
    const std::string_view a = Argument(argv, 1);
    // An answer option must stand alone: "--version x" is refused at "x". In a later place, as in
    // "x --help", it fails the option test in the loop instead.
    if (IsAnswer(a)) return argc == 2 ? nullptr : argv[2];
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view b = Argument(argv, i);
        // A closing "--" with nothing after it is itself refused, even in "a.ans --".
        if (b == "--") {
            // Everything after it is a file name, whatever it looks like.
            return i + 1 < argc ? nullptr : argv[i];
        }
        if (b.empty() || LooksLikeOption(b)) return argv[i];
        ++files;
    }
    return files > 0 ? nullptr : argv[1];
}

}  // namespace

ArgumentsAction ReadArguments(int argc, const char* const* argv) {
    if (argc <= 1) return ArgumentsAction::Run;
    // Refusal comes first, so the tests below need to look at argv[1] alone.
    if (FirstUnknown(argc, argv) != nullptr) return ArgumentsAction::Refuse;
    const std::string_view a = Argument(argv, 1);
    // Tested before IsAnswer, which accepts "--version" too and would turn it into Help.
    if (a == "--version") return ArgumentsAction::Version;
    if (IsAnswer(a)) return ArgumentsAction::Help;
    return ArgumentsAction::ViewFiles;
}

std::vector<std::string> FileArguments(int argc, const char* const* argv) {
    std::vector<std::string> files;
    bool afterDashes = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = Argument(argv, i);
        // Only the first "--" is dropped: "-- -- -a" yields the files "--" and "-a".
        if (a == "--" && !afterDashes) {
            afterDashes = true;
            continue;
        }
        files.emplace_back(a);
    }
    return files;
}

// Where the issue is read and the pictures written, by how the program was built.
static std::string WhereText() {
    // Both texts start in mid-sentence, since HelpText ends the line before with "in a terminal of
    // at".
    if (InstalledEdition())
        return "least 80 x 25. It reads the issue installed with it, or the tvn.dat of\n"
               "the current folder where there is one; each picture it shows is written\n"
               "first into $XDG_CACHE_HOME/tessavine (~/.cache/tessavine), as DaANSI.\n";
    return "least 80 x 25. Run it in the folder that holds the issue's tvn.dat; each\n"
           "picture it shows is written there first, as the file DaANSI.\n";
}

std::string HelpText() {
    return std::string(Usage) +
           "\n"
           "Tessavine #2, an electronic magazine of ANSI art, in a terminal of at\n" +
           WhereText() +
           "\n"
           "With FILE names it shows those files in its picture viewer instead, one\n"
           "after the other (Esc or Enter goes on to the next, the last ends it):\n"
           "ANSI art as the scene makes it (.ans, with or without a SAUCE record)\n"
           "and plain code page 437 text (.asc, .nfo, .diz). It writes no file then.\n"
           "\n"
           "Keys:\n"
           "  Menus           Up/Down (or Left/Right) move the highlight; Enter opens;\n"
           "                  Esc leaves\n"
           "  Article reader  Down, PgDn, Right: one line down; Up, PgUp, Left: one line\n"
           "                  up; Enter or Esc closes\n"
           "  Picture viewer  Up/Down scroll while held; PgUp/PgDn a screen; Home/End top\n"
           "                  and bottom; F3 blinking or bright backgrounds; F4 colour,\n"
           "                  grey, plain; Esc or Enter closes on the press, or, in\n"
           "                  terminals that report key releases (kitty), once released\n"
           "  Elsewhere       Ctrl-C ends the magazine at once; Ctrl-Z stops it, and the\n"
           "                  shell's fg brings it back\n"
           "\n"
           "Options:\n"
           "  -h, --help      show this help and exit\n"
           "  --version       show the version and exit\n"
           "  --              what follows is a FILE, even when it starts with -\n"
           "\n"
           "Exit status: 0 after a normal end, 255 after Ctrl-C, otherwise the code of\n"
           "the run-time error shown (\"Runtime error NNN at SSSS:OOOO.\"), explained in\n"
           "one line on standard error. With FILE names: 1 when a file could not be\n"
           "shown (each named on standard error, with the reason), 2 for a wrong\n"
           "argument.\n";
}

std::string VersionText() {
    return std::string("tessavine ") + TESSAVINE_VERSION + " (Tessavine #2)\n";
}

std::string RefusalText(int argc, const char* const* argv) {
    const char* unknown = FirstUnknown(argc, argv);
    std::string shown;
    // The argument goes back to the terminal: no control character with it.
    for (const char* p = unknown != nullptr ? unknown : ""; *p != '\0'; ++p) {
        // Where char is signed, a byte such as 0xC3 would be negative and pass for a control
        // character; unsigned it is 195 and stays. An escape byte, 0x1B, becomes '?'.
        const auto c = static_cast<unsigned char>(*p);
        shown.push_back(c < 0x20 || c == 0x7F ? '?' : *p);
    }
    return "tessavine: unknown argument '" + shown + "'\n" + Usage +
           "Try 'tessavine --help' for the keys and how to run it.\n";
}
