// Our stand-in for the handheld shell's SHLoadDIBitmap: loads a .bmp file into a DIB section.
// A bitmap file is outside input: its headers are checked against the file's size before
// anything is allocated (common/util/bitmap_file.h, which holds the bounds).
#pragma once
#include <windows.h>

#include "common/util/bitmap_file.h"

// The bitmap of the file, or null when it cannot be read or is not a valid bitmap file
// (uncompressed 1, 4, 8, 16, 24 or 32 bits per pixel, or bit fields for 16 and 32).
HBITMAP SHLoadDIBitmap(LPCWSTR path);
