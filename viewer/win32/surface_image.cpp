/*
 * Loads surface sheets from BMP and PNG files and keeps each selected into a memory DC of its own,
 * ready to be copied from. LoadSurfaceImage picks the class by the file's first bytes, the
 * constructor makes the bitmap, and Adopt takes it over. The constructors report no failure
 * themselves: the bitmap stays null, and LoadSurfaceImage turns that into a null result.
 */
#include "viewer/win32/surface_image.h"

#include <cstring>
#include <vector>

#include "common/pocketpc/shloaddib.h"
#include "common/util/wide_text.h"
#include "viewer/png_decode.h"

namespace {}  // namespace

CSURFACEIMAGE::CSURFACEIMAGE(const std::u16string& path) : path_(path) { Adopt(SHLoadDIBitmap(dm::Wide(path))); }

CSURFACEIMAGE::~CSURFACEIMAGE() {
    // The DC goes first, so that the bitmap is no longer selected when it is deleted.
    if (memoryDC_) DeleteDC(memoryDC_);
    if (bitmap_) DeleteObject(bitmap_);
}

void CSURFACEIMAGE::Adopt(HBITMAP bitmap) {
    if (!bitmap) return;
    HDC screen = GetDC(nullptr);
    memoryDC_ = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (!memoryDC_) {
        // The bitmap belongs to this object from the call on, so it is freed here, and bitmap_
        // stays null to mark the failure.
        DeleteObject(bitmap);
        return;
    }
    HGDIOBJ initial = SelectObject(memoryDC_, bitmap);
    if (initial) DeleteObject(initial);
    bitmap_ = bitmap;
    GetObjectW(bitmap_, sizeof info_, &info_);
}

// The tagged base constructor only stores the path, so the file is not also loaded as a BMP.
CPNGIMAGE::CPNGIMAGE(const std::u16string& path) : CSURFACEIMAGE(path, PngTag{}) {
    DECODEDIMAGE image;
    if (DecodePngFile(path, image) != kPngOk) return;
    // The palette has to follow the header directly in memory. With 256 entries of four bytes the
    // buffer is 40 + 1024 = 1064 bytes.
    std::vector<unsigned char> header(sizeof(BITMAPINFOHEADER) + image.palette.size());
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = image.width;
    h.biHeight = image.height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(image.bitsPerPixel);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(image.pixels.size());
    h.biClrUsed = static_cast<DWORD>(image.PaletteEntries());
    std::memcpy(header.data(), &h, sizeof h);
    if (!image.palette.empty()) std::memcpy(header.data() + sizeof h, image.palette.data(), image.palette.size());
    void* bits = nullptr;
    HBITMAP bitmap =
        CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(header.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        return;
    }
    // The pixels go in unchanged, so the decoder has to deliver them in the DIB's row order and
    // padding.
    std::memcpy(bits, image.pixels.data(), image.pixels.size());
    GdiFlush();
    Adopt(bitmap);
}

std::unique_ptr<CSURFACEIMAGE> LoadSurfaceImage(const std::u16string& path) {
    HANDLE file = CreateFileW(dm::Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    char first[4] = {};
    DWORD got = 0;
    ReadFile(file, first, sizeof first, &got, nullptr);
    CloseHandle(file);
    std::unique_ptr<CSURFACEIMAGE> image;
    // Only the bytes really read are judged, as a file may be shorter than four.
    switch (SurfaceKindOf(std::string_view(first, got))) {
    case SurfaceFileKind::Bitmap:
        image = std::make_unique<CSURFACEIMAGE>(path);
        break;
    case SurfaceFileKind::Png:
        image = std::make_unique<CPNGIMAGE>(path);
        break;
    default:
        return nullptr;
    }
    if (!image->Bitmap()) return nullptr;
    return image;
}
