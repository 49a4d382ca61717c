// Our stand-in for the handheld shell's SHLoadDIBitmap: loads a .bmp file into a DIB section.
// A bitmap file is outside input: the headers are checked against the file's size before
// anything is allocated.
#pragma once
#include <windows.h>

#include <cstddef>

// Bitmap files larger than this, or wider or higher than the limit, are refused.
constexpr std::size_t kMaxBitmapFileBytes = 64u << 20;
constexpr LONG kMaxBitmapSide = 8192;

// The bitmap of the file, or null when it cannot be read or is not a valid bitmap file
// (uncompressed 1, 4, 8, 16, 24 or 32 bits per pixel, or bit fields for 16 and 32).
HBITMAP SHLoadDIBitmap(LPCWSTR path);
