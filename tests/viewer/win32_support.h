// Helpers of the viewer's tests under Wine: message pumping, reading the off-screen
// bitmap, screenshots to PNG and a small test ghost with a sheet of coloured cells.
#pragma once
#include <windows.h>

#include <string>

#include "tests/support/gui_support.h"

// A pixel of a 16-bit 5-6-5 bottom-up DIB as 8-bit RGB (low bits filled from the top bits).
COLORREF Pixel565(const void* bits, int width, int height, int x, int y);
// The colour the 5-6-5 bitmap stores for `colour`.
COLORREF As565(COLORREF colour);
// Writes a 16-bit 5-6-5 bottom-up DIB to a PNG file.
bool Save565AsPng(const void* bits, int width, int height, const std::wstring& path);

// Colours of the test sheet's cells 0..3 (a 96 x 128 PNG: two cells a row).
extern const COLORREF kCellColours[4];
// Writes ghosts\test.txt (sakura "Tester", unyu "Partner", 0:0, 5:3, 10:2) and ghosts\sheet.png
// into `folder` (with trailing separator).
void WriteTestGhost(const std::u16string& folder);
