// Decoding of PNG surface sheets into the pixel layout of a device-independent bitmap:
// bottom-up rows padded to four bytes, 24-bit blue-green-red for colour images, 1/4/8-bit
// palette images (2-bit files are widened to 4 bits) with grey ramps for grey files.
// There is no transparency: alpha is stripped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/util/bitmap_file.h"

// The decoded pixels: a plain byte block, so that rows libpng fills anyway are not cleared first.
class PIXELBUFFER {
public:
    void Allocate(std::size_t size) {
        data_.reset(new std::uint8_t[size]);
        size_ = size;
    }
    void Clear() {
        data_.reset();
        size_ = 0;
    }
    std::uint8_t* data() { return data_.get(); }
    const std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
};

struct DECODEDIMAGE {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitsPerPixel = 0;      // 1, 4, 8 or 24
    std::int32_t stride = 0;            // bytes per row, a multiple of 4
    std::vector<std::uint8_t> palette;  // RGBQUAD entries (blue, green, red, 0); empty for 24 bits
    PIXELBUFFER pixels;                 // height * stride bytes, bottom row first

    std::size_t PaletteEntries() const { return palette.size() / 4; }
};

enum PngResult : int {
    kPngOk = 0,
    kPngCannotOpen = 1,   // file missing, unreadable or larger than kMaxSurfaceFileBytes
    kPngNotPng = 2,       // no PNG signature
    kPngSetupFailed = 3,  // libpng structures could not be made
    kPngDecodeError = 4,  // libpng reported an error (including a truncated file)
    kPngTooLarge = 5,     // dimensions or pixel buffer over the limits below
};

// A surface sheet of a few hundred cells is a few megabytes at most; these keep a hostile
// file from asking for gigabytes.
// The sides take the bound of BMP sheets; within it the pixel budget decides (a strip of 86
// cells of 48 x 64 is 4128 pixels wide and under 1 MB).
constexpr std::uint32_t kMaxSurfaceWidth = kMaxBitmapSide;
constexpr std::uint32_t kMaxSurfaceHeight = kMaxBitmapSide;
constexpr std::size_t kMaxSurfacePixelBytes = 16u << 20;
constexpr std::size_t kMaxSurfaceFileBytes = 16u << 20;
// Deflate expands at most about 1032 to 1, and widening 2-bit pixels doubles them: a file
// claiming more pixels than its bytes can hold is refused before the buffer is made.
constexpr std::uint64_t kMaxPixelBytesPerFileByte = 2 * 1032;
constexpr std::size_t kMaxPngChunkBytes = 8u << 20;  // ancillary and compressed chunks

// The four bytes that decide a surface file's type.
enum class SurfaceFileKind { Unknown, Bitmap, Png };
SurfaceFileKind SurfaceKindOf(std::string_view firstBytes);

// `checkCrc` false accepts chunks with wrong checksums (the fuzz target uses it to get past
// the checksums into the image data); the viewer always checks them.
int DecodePng(std::string_view bytes, DECODEDIMAGE& out, bool checkCrc = true);
int DecodePngFile(const std::u16string& path, DECODEDIMAGE& out);

// The 2-to-4 widening of one row of `width` 2-bit pixels, in place; `row` must hold
// (width + 1) / 2 bytes. Returns the new byte count.
std::size_t Widen2To4(std::uint8_t* row, std::uint32_t width);
