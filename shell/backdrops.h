// The two full-screen backdrops built into the program, and the operations
// that put them on the screen.
//
// Both images are 25 rows of 80 cells, character byte then attribute byte,
// exactly as CellMemory lays them out. The build generates their definitions
// from the editable art sources.
#pragma once

#include <cstdint>

// Behind the main menu and the picks menu: columns 58-80 of rows 1-23 are
// blank (space on 0x0F) for the labels; rows 24-25 carry the signature.
extern const std::uint8_t MenuBackdropImage[4000];

// Behind the article reader: title bar on row 1, the text window on rows
// 2-20, the author panel on rows 22-24 with its label in row 23.
extern const std::uint8_t ReaderBackdropImage[4000];

// Each is one block copy over the whole of CellMemory, so the screen changes
// in one step; neither touches the cursor, CurrentAttribute or TextWindow.
void ShowMenuBackdrop();
void ShowReaderBackdrop();
