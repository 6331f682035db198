// What a terminal too small for the emulated screen shows instead of it.
//
// Like every file of platform/terminal/logic/, this needs no terminal.
#pragma once

#include <string>

#include "platform/terminal/logic/render.h"

// Appends the notice shown while the terminal (`columns` x `rows`) is too
// small: the size needed and the size it has, what makes it go on and the
// key that ends it, centred, on lines short enough for the width where they
// can be. Leaves the shadow unknown, so the next frame is drawn whole.
void RenderSizeNotice(TermShadow& shadow, int columns, int rows, std::string& out);
