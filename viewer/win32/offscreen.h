// The off-screen 16-bit bitmap (5-6-5 bit fields, bottom-up) that the viewer draws into.
#pragma once
#include <windows.h>

struct OFFSCREEN {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    void* bits = nullptr;
};

// A memory DC compatible with the screen, with a 16-bit BI_BITFIELDS DIB section of
// `width` x `height` selected and a transparent background mode. False when either could
// not be made (nothing is left behind then).
bool CreateOffscreen(int width, int height, OFFSCREEN& out);
void DestroyOffscreen(OFFSCREEN& offscreen);
