#include "shell/magazine.h"

#include "platform/host.h"
#include "services/console.h"
#include "services/files.h"
#include "shell/backdrops.h"
#include "shell/menus.h"
#include "shell/state.h"

void RunMagazine() {
    StartConsole();
    StartFiles();

    SetBackColour(0);
    ClearWindow();
    ShowMenuBackdrop();
    SetCursorShape(0x20, 0x20);  // bit 5 of the start line hides the cursor
    MenuSelection = 1;

    // The backdrop is painted before every call, so whatever the last entry
    // left on the screen is gone before the labels are drawn again.
    do {
        ShowMenuBackdrop();
        MainMenu();
    } while (MenuSelection != 0);

    SetTextColour(7);
    SetCursorShape(6, 7);  // the underline cursor of colour text mode
    ClearWindow();
    // Through the host, so that it puts the terminal back before the process
    // ends.
    HostExit(0);
}
