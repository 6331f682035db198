// The scripted machine: the scripted host and the program's console, files
// and heap put back to their start together, for everything that runs the
// magazine in-process (the tests, the fuzzers, the benchmarks, the
// screenshot tools). The host itself knows nothing of the program above it.
#pragma once

#include "platform/scripted/scripted.h"

// The host as ScriptResetHost leaves it, and the program as it starts: the
// console blank with the whole screen as its window, no file error pending,
// no file being written, the heap without a limit.
void ScriptReset();
