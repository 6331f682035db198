// The program's entry: start-up, the main loop and the normal shutdown.
#pragma once

// Runs the magazine until the user leaves it, then ends the process with
// exit code 0. A run-time error or Ctrl-Break ends it earlier, without the
// shutdown steps.
[[noreturn]] void RunMagazine();
