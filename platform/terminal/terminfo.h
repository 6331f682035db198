// The terminfo entry for a terminal type, read through the system's
// terminfo library. The one place that library is called from.
#pragma once

#include "platform/terminal/logic/traits.h"

// Reads the entry for `term` (null or empty: none). An entry the system does
// not have leaves entry->found false.
void ReadTermEntry(const char* term, TermEntry* entry);
