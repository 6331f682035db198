// The interpreter as it was before the work on its speed, taken from the
// project's history when the benchmarks are configured (bench/CMakeLists.txt),
// so that the engine benchmark runs it and today's in turns, in one run and on
// one processor. A clone without that history builds without it.
#pragma once

#include <string_view>

namespace Baseline {

// A picture's bytes through the earlier interpreter, cut into lines at CR LF
// as the loader's reads cut them, from a fresh picture to its rows released.
void InterpretBytes(std::string_view bytes);

}  // namespace Baseline
