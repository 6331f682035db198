/*
 * Puts the host back first, then the console, files and heap.
 */
#include "tests/support/scripted_machine.h"

#include "services/console.h"
#include "services/files.h"
#include "services/heap.h"

void ScriptReset() {
    ScriptResetHost();
    ResetConsole();
    ResetFiles();
    HeapSetLimit(-1);
}
