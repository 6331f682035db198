// A file service failure in plain words, for the reader rather than for
// whatever reads the run-time error's message.
#pragma once

#include <string>

// The line on standard error for run-time error `code`, without the
// program's name: the file, the host's own reason, the folder and what to
// do; "" when nothing is known about it.
std::string ExplainRunError(int code);

// For a failure the caller reports itself (the check off): the file's name
// and what went wrong, "NAME: the host's reason" or "NAME: is a folder, not
// a file", fit to be shown on a terminal; "" when nothing is pending.
std::string DescribePendingFailure();
