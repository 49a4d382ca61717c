// A .bmp file of any bytes, as our SHLoadDIBitmap stand-in reads its headers before making a
// DIB section: whatever the layout lets through must lie inside the file and describe rows
// that hold the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/util/bitmap_file.h"

namespace {

void Check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    BITMAPFILELAYOUT layout;
    if (!ReadBitmapFileLayout(bytes, layout)) {
        Check(layout.info.empty());
        return 0;
    }
    const std::int64_t rows = layout.height < 0 ? -static_cast<std::int64_t>(layout.height) : layout.height;
    Check(layout.width > 0 && layout.width <= kMaxBitmapSide && rows > 0 && rows <= kMaxBitmapSide);
    Check(layout.stride % 4 == 0 && layout.stride * 8 >= static_cast<std::size_t>(layout.width) * layout.bitsPerPixel);
    Check(layout.stride * static_cast<std::size_t>(rows) == layout.imageBytes);
    Check(layout.pixelOffset <= size && layout.imageBytes <= size - layout.pixelOffset);
    Check(layout.info.size() >= 40);
    std::uint32_t sizeImage = 0, infoSize = 0;
    std::memcpy(&infoSize, layout.info.data(), 4);
    std::memcpy(&sizeImage, layout.info.data() + 20, 4);
    Check(infoSize == 40 && sizeImage == layout.imageBytes);
    // The rows as CreateDIBSection's bits receive them, copied one by one (ASan checks each
    // read lies in the file).
    std::vector<unsigned char> bits(layout.imageBytes);
    for (std::int64_t row = 0; row < rows; ++row) {
        const std::size_t at = static_cast<std::size_t>(row) * layout.stride;
        std::memcpy(bits.data() + at, data + layout.pixelOffset + at, layout.stride);
    }
    return 0;
}
