/*
 * Checks how the command line is sorted into running, help, version, viewing files or refusal, and
 * then the two helpers that list the file names and word the refusal. Help and version count only
 * as the sole argument.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/arguments.h"

namespace {

struct ArgumentsCase {
    std::vector<const char*> arguments;  // after the program's name
    ArgumentsAction action;
};

TEST(ReadArguments, HelpOrVersionAloneOrFileNames) {
    const std::vector<ArgumentsCase> cases = {
        {{}, ArgumentsAction::Run},
        {{"--help"}, ArgumentsAction::Help},
        {{"-h"}, ArgumentsAction::Help},
        {{"--version"}, ArgumentsAction::Version},
        {{"--Help"}, ArgumentsAction::Refuse},
        {{""}, ArgumentsAction::Refuse},
        {{"tvn.dat"}, ArgumentsAction::ViewFiles},
        {{"a.ans", "b.nfo"}, ArgumentsAction::ViewFiles},
        {{"a.ans", "--help"}, ArgumentsAction::Refuse},
        {{"a.ans", "-"}, ArgumentsAction::Refuse},
        {{"a.ans", ""}, ArgumentsAction::Refuse},
        {{"--"}, ArgumentsAction::Refuse},
        {{"--", "-x.ans", "--"}, ArgumentsAction::ViewFiles},
        {{"--help", "--version"}, ArgumentsAction::Refuse},
        {{"--version", "x"}, ArgumentsAction::Refuse},
    };
    for (const ArgumentsCase& c : cases) {
        // Builds argv as main receives it: program name first, null pointer last and left out of
        // the count, so "a.ans" with "--help" passes a count of 3.
        std::vector<const char*> argv = {"tessavine"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        argv.push_back(nullptr);
        EXPECT_EQ(ReadArguments(static_cast<int>(argv.size() - 1), argv.data()), c.action)
            << (c.arguments.empty() ? "(none)" : c.arguments[0]);
    }
}

TEST(FileArguments, EverythingAfterTheFirstDoubleDashIsAName) {
    // The first "--" is dropped as a marker, while the second comes after it and so stays as a
    // name.
    const char* argv[] = {"tessavine", "a.ans", "--", "-b.ans", "--", nullptr};
    EXPECT_EQ(FileArguments(5, argv), (std::vector<std::string>{"a.ans", "-b.ans", "--"}));
}

TEST(RefusalText, NamesTheArgumentWithoutItsControlCharacters) {
    // "--help" is valid alone, so the message names the second argument, with its escape and bell
    // each shown as '?'.
    const char* argv[] = {"tessavine", "--help", "\x1b]2;owned\x07", nullptr};
    const std::string text = RefusalText(3, argv);
    EXPECT_EQ(text.substr(0, text.find('\n')), "tessavine: unknown argument '?]2;owned?'");
    EXPECT_NE(text.find("Usage: tessavine"), std::string::npos);
}

}  // namespace
