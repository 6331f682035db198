// Frames of the pixel screen as PNG files, through libpng.
#pragma once

#include <cstdint>
#include <string>

// Writes `height` rows of `width` RGBA pixels (4 bytes each, no padding) as
// an 8-bit RGB PNG; the file appears whole or not at all. False with the
// reason in `error`.
bool WritePngFile(const std::string& path, int width, int height, const std::uint8_t* rgba,
                  std::string* error);

// Draws `rowCount` rows of cells (160 bytes a row, as CellMemory) as one tall
// image, 16 pixel rows per cell row, with the default palette: what the
// viewer would show scrolling through them. Bit 7 blinks in its on half, or
// gives bright backgrounds when `brightBackgrounds`.
void RenderCellRows(const std::uint8_t* cells, int rowCount, bool brightBackgrounds,
                    std::uint8_t* rgba);
