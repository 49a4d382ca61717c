// Writes small PNG files through libpng's writer, so every decoding test makes its own input.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PNGFIXTURE {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int depth = 8;
    int colourType = 2;  // PNG_COLOR_TYPE_*
    // Samples of each row as the file stores them: packed rows for depths below 8,
    // big-endian pairs for 16 bits.
    std::vector<std::vector<std::uint8_t>> rows;
    std::vector<std::uint8_t> paletteRgb;  // for palette images, 3 bytes an entry
    bool interlaced = false;
};

std::string WritePng(const PNGFIXTURE& fixture);
