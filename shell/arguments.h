// The command line: the magazine itself takes none; --help and --version
// answer without touching the terminal.
#pragma once

#include <string>

enum class ArgumentsAction { Run, Help, Version, Refuse };

ArgumentsAction ReadArguments(int argc, const char* const* argv);

// The texts for standard output (help, version) and standard error (refusal).
std::string HelpText();
std::string VersionText();
std::string RefusalText(int argc, const char* const* argv);
