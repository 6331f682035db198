// The command line: the magazine itself takes none; --help and --version
// answer without touching the terminal; file names open those files in the
// picture viewer instead of the magazine.
#pragma once

#include <string>
#include <vector>

enum class ArgumentsAction { Run, Help, Version, ViewFiles, Refuse };

ArgumentsAction ReadArguments(int argc, const char* const* argv);

// The files to view, for ViewFiles: every argument that is not an option,
// and everything after "--".
std::vector<std::string> FileArguments(int argc, const char* const* argv);

// The texts for standard output (help, version) and standard error (refusal).
std::string HelpText();
std::string VersionText();
std::string RefusalText(int argc, const char* const* argv);
