// Surface sheets from the ghosts folder: PNG decoding into the bitmap layout.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "viewer/png_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DECODEDIMAGE image;
    // Checksums are not checked, so that mutations reach the image data and the transforms.
    if (DecodePng(std::string_view(reinterpret_cast<const char*>(data), size), image, false) == kPngOk) {
        // Every row the decoder claims must lie inside its buffer.
        if (image.pixels.size() != static_cast<std::size_t>(image.stride) * image.height) __builtin_trap();
    }
    return 0;
}
