/*
 * Creates and frees the memory DC and 16-bit bitmap pair used for drawing. The two functions hand
 * ownership through OFFSCREEN, whose handles are either both set or both null.
 */
#include "viewer/win32/offscreen.h"

#include "common/util/bitmap_math.h"

namespace {
// BITMAPINFO has room for one colour entry only, while BI_BITFIELDS reads three masks straight
// after the header.
struct BitfieldsInfo {
    BITMAPINFOHEADER header;
    DWORD masks[3];
};
}  // namespace

bool CreateOffscreen(int width, int height, OFFSCREEN& out) {
    // Only clears the record and frees nothing, so a bitmap already held in `out` must be
    // destroyed beforehand.
    out = OFFSCREEN();
    BitfieldsInfo info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = height;
    info.header.biPlanes = 1;
    info.header.biBitCount = 16;
    info.header.biCompression = BI_BITFIELDS;
    info.header.biSizeImage = static_cast<DWORD>(height) * static_cast<DWORD>(DibStride(width, 16));
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return false;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (!dc) {
        DeleteObject(bitmap);
        return false;
    }
    HGDIOBJ initial = SelectObject(dc, bitmap);
    if (initial) DeleteObject(initial);  // the DC's own 1 x 1 bitmap
    SetBkMode(dc, TRANSPARENT);
    out.dc = dc;
    out.bitmap = bitmap;
    out.bits = bits;
    return true;
}

void DestroyOffscreen(OFFSCREEN& offscreen) {
    // The DC goes first because a bitmap cannot be deleted while selected into one.
    if (offscreen.dc) DeleteDC(offscreen.dc);
    if (offscreen.bitmap) DeleteObject(offscreen.bitmap);
    offscreen = OFFSCREEN();
}
