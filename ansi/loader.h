// Reads a picture file line by line into the row store.
#pragma once

#include <string_view>

// Renders the file into a fresh picture, at least one screenful tall, with
// every row up to RowCount in existence. False when the file cannot be
// opened; nothing is read then and RowCount is 1.
bool LoadAnsiFile(std::string_view name);
