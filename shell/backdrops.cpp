/*
 * Paints each backdrop with one memcpy of ScreenBytes; the assertions stop the build if an image's
 * size differs.
 */
#include "shell/backdrops.h"

#include <cstring>

#include "services/console.h"

static_assert(sizeof MenuBackdropImage == ScreenBytes);
static_assert(sizeof ReaderBackdropImage == ScreenBytes);

void ShowMenuBackdrop() {
    std::memcpy(CellMemory, MenuBackdropImage, ScreenBytes);
}

void ShowReaderBackdrop() {
    std::memcpy(CellMemory, ReaderBackdropImage, ScreenBytes);
}
