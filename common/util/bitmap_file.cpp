/*
 * Turns the bytes of a bitmap file into a layout, refusing the file at the first check that fails.
 * The order matters: header sizes come first, then dimensions and depth, then masks and colour
 * table, then the pixel rows, each step computing with values that earlier ones have bounded. The
 * result is filled in only after the last check, so a refused file leaves it at its defaults.
 */
#include "common/util/bitmap_file.h"

#include <cstring>

namespace {

constexpr std::size_t kFileHeaderBytes = 14;  // BITMAPFILEHEADER
constexpr std::size_t kInfoHeaderBytes = 40;  // BITMAPINFOHEADER
constexpr std::size_t kMaskBytes = 12;        // red, green and blue masks
constexpr std::size_t kColourBytes = 4;       // RGBQUAD
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;

// Little-endian fields at `at`; the caller has checked that they lie inside `bytes`.
std::uint32_t U32(std::string_view bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    // The top byte is widened before the shift, since 0x80 or more shifted by 24 does not fit a
    // signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t U16(std::string_view bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
void PutU32(unsigned char* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

bool ReadBitmapFileLayout(std::string_view bytes, BITMAPFILELAYOUT& out) {
    out = BITMAPFILELAYOUT();
    // The minimum of 54 bytes covers every fixed-offset field read below.
    if (bytes.size() > kMaxBitmapFileBytes || bytes.size() < kFileHeaderBytes + kInfoHeaderBytes) return false;
    const std::size_t info = kFileHeaderBytes;
    const std::uint32_t infoSize = U32(bytes, info);
    // 0x4D42 is "BM" read as a little-endian number.
    if (U16(bytes, 0) != 0x4D42 || infoSize < kInfoHeaderBytes || infoSize > bytes.size() - kFileHeaderBytes) {
        return false;
    }
    const std::int64_t width = static_cast<std::int32_t>(U32(bytes, info + 4));
    // Held in 64 bits so that negating -2147483648 cannot overflow.
    const std::int64_t fileHeight = static_cast<std::int32_t>(U32(bytes, info + 8));
    const std::int64_t height = fileHeight < 0 ? -fileHeight : fileHeight;
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide || U16(bytes, info + 12) != 1) {
        return false;
    }
    const std::uint16_t bpp = U16(bytes, info + 14);
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    const std::uint32_t compression = U32(bytes, info + 16);
    // A plain 40-byte header has its masks after it; the larger headers carry them inside.
    std::size_t masksAfter = 0;
    bool masksInside = false;
    if (compression == kBiBitfields) {
        if (bpp != 16 && bpp != 32) return false;
        masksAfter = infoSize == kInfoHeaderBytes ? kMaskBytes : 0;
        masksInside = masksAfter == 0;
        if (masksInside && infoSize < kInfoHeaderBytes + kMaskBytes) return false;
    } else if (compression != kBiRgb) {
        return false;
    }
    std::size_t colours = 0;
    if (bpp <= 8) {
        const std::uint32_t used = U32(bytes, info + 32);
        // A count of zero means the full table: 16 colours at 4 bits, 256 at 8. Deeper images keep
        // a count of zero and take no table.
        colours = used ? used : (std::size_t{1} << bpp);
        if (colours > (std::size_t{1} << bpp)) return false;
    }
    const std::size_t tableBytes = masksAfter + colours * kColourBytes;
    if (kFileHeaderBytes + infoSize + tableBytes > bytes.size()) return false;
    // Rows of whole 32-bit words; at most 8192 x 32 bits, so nothing here can overflow.
    const std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
    // For example, 10 by 5 pixels at 24 bits make rows of 240 bits, padded to 32 bytes, so 160
    // bytes in all.
    const std::size_t imageBytes = stride * static_cast<std::size_t>(height);
    const std::size_t pixelOffset = U32(bytes, 10);
    // A gap before the rows is accepted, an overlap with the headers or table is not. The offset
    // is compared with the file size first, so the subtraction after it cannot wrap.
    if (pixelOffset < kFileHeaderBytes + infoSize + tableBytes || pixelOffset > bytes.size() ||
        imageBytes > bytes.size() - pixelOffset) {
        return false;
    }

    // An 8-bit image with all 256 colours takes 40 + 1024 bytes; masks from inside a larger header
    // take 40 + 12.
    out.info.assign(kInfoHeaderBytes + (masksInside ? kMaskBytes : tableBytes), 0);
    unsigned char* own = out.info.data();
    std::memcpy(own, bytes.data() + info, kInfoHeaderBytes);
    // The copied size field may name a larger header, which would put the masks or colours at the
    // wrong place in this block.
    PutU32(own, kInfoHeaderBytes);
    PutU32(own + 20, static_cast<std::uint32_t>(imageBytes));
    PutU32(own + 32, static_cast<std::uint32_t>(colours));
    if (masksInside) {
        // The masks of a V4/V5 header sit right after the 40 bytes of the plain header.
        std::memcpy(own + kInfoHeaderBytes, bytes.data() + info + kInfoHeaderBytes, kMaskBytes);
    } else {
        // The source skips the file's whole header, which may be longer than the 40 bytes kept
        // here.
        std::memcpy(own + kInfoHeaderBytes, bytes.data() + info + infoSize, tableBytes);
    }
    out.width = static_cast<std::int32_t>(width);
    out.height = static_cast<std::int32_t>(fileHeight);
    out.bitsPerPixel = bpp;
    out.stride = stride;
    out.pixelOffset = pixelOffset;
    out.imageBytes = imageBytes;
    return true;
}
