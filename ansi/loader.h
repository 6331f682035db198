// Reads a picture file line by line into the row store.
#pragma once

#include <string_view>

// Renders the file into a fresh picture, at least one screenful tall, with
// every row up to RowCount in existence. False when the file cannot be
// opened; nothing is read then and RowCount is 1.
bool LoadAnsiFile(std::string_view name);

// Renders the art of a scene file (ReadSceneFile) into a fresh picture, each
// line whole however long, its ends CR LF, LF or CR; completed as a loaded
// file is: at least one screenful, every row up to RowCount in existence.
void LoadAnsiText(std::string_view art);
