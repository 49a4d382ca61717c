// Surface sheets as bitmaps selected into memory DCs, the source of the player's copies.
// CSURFACEIMAGE loads a BMP file through our SHLoadDIBitmap; CPNGIMAGE decodes a PNG file
// into a DIB section. No transparency anywhere.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "viewer/ghost_catalog.h"

class CSURFACEIMAGE : public ISurfaceImage {
public:
    explicit CSURFACEIMAGE(const std::u16string& path);  // BMP
    ~CSURFACEIMAGE() override;
    CSURFACEIMAGE(const CSURFACEIMAGE&) = delete;
    CSURFACEIMAGE& operator=(const CSURFACEIMAGE&) = delete;

    const std::u16string& Path() const override { return path_; }
    std::int32_t Width() const override { return info_.bmWidth; }
    HDC MemoryDC() const { return memoryDC_; }
    HBITMAP Bitmap() const { return bitmap_; }
    const BITMAP& Info() const { return info_; }

protected:
    struct PngTag {};
    CSURFACEIMAGE(const std::u16string& path, PngTag) : path_(path) {}
    // Selects the bitmap into a memory DC and reads its description.
    void Adopt(HBITMAP bitmap);

private:
    std::u16string path_;
    HDC memoryDC_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    BITMAP info_{};
};

class CPNGIMAGE : public CSURFACEIMAGE {
public:
    explicit CPNGIMAGE(const std::u16string& path);
    ~CPNGIMAGE() override = default;  // the base releases the same DC and bitmap
};

// The image of `path` (decided by its first bytes: "BM" or the PNG signature), or null.
std::unique_ptr<CSURFACEIMAGE> LoadSurfaceImage(const std::u16string& path);
