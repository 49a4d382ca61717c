// The layout of a .bmp file, read from its bytes alone (no window system): the headers are
// checked against the file's size before anything is made of them. SHLoadDIBitmap builds its
// DIB section from the result; the fuzz target reads the same code natively.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Bitmap files larger than this, or wider or higher than the side bound, are refused. PNG
// sheets take the same side bound.
constexpr std::size_t kMaxBitmapFileBytes = 64u << 20;
constexpr std::int32_t kMaxBitmapSide = 8192;

struct BITMAPFILELAYOUT {
    // A 40-byte info header of our own (biSize 40, biSizeImage and biClrUsed filled in, the
    // file's other fields as they are), followed by the three bit masks when the file has
    // them and the colour table: what CreateDIBSection takes as its BITMAPINFO.
    std::vector<unsigned char> info;
    std::int32_t width = 0;
    std::int32_t height = 0;  // as the file has it: negative for rows stored top-down
    std::int32_t bitsPerPixel = 0;
    std::size_t stride = 0;       // bytes per row, padded to four
    std::size_t pixelOffset = 0;  // where the rows begin in the file
    std::size_t imageBytes = 0;   // stride times the number of rows; all inside the file
};

// True when `bytes` are a bitmap file that can be loaded: uncompressed 1, 4, 8, 16, 24 or 32
// bits per pixel, or bit fields for 16 and 32, at most kMaxBitmapSide on each side, with
// every header, mask, colour and pixel row inside the file.
bool ReadBitmapFileLayout(std::string_view bytes, BITMAPFILELAYOUT& out);
