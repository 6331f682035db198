// The main menu (the table of contents) and the picks menu, both
// drawn in the blank right-hand panel of the menu backdrop.
#pragma once

#include <cstdint>

// Handles one selection of the main menu and returns: MenuSelection is left
// on the entry just opened, or 0 when the user leaves the program.
void MainMenu();

// The reader's scroll limit for main-menu entry `entry` (an article entry)
// whose section stored k lines, its separator line included.
std::uint8_t ArticleLimitFor(int entry, int k);

// With the container just opened and SectionCounter at 1: copies section n
// into "DaANSI", closes both files and shows the picture in the viewer.
void ShowPicture(int n);

// The menu of five pictures; returns on its Exit entry or on Esc.
void PicksMenu();
