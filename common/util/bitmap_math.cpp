#include "common/util/bitmap_math.h"

#include <limits>

std::int32_t IntPower(unsigned base, unsigned exponent) {
    // Both arguments are bytes on the device; large powers wrap like 32-bit multiplication.
    std::uint32_t b = base & 0xFFu;
    std::uint32_t result = 1;
    for (unsigned i = 0; i < (exponent & 0xFFu); ++i) result *= b;
    return static_cast<std::int32_t>(result);
}

std::int32_t DibStride(std::int32_t width, std::int32_t bitsPerPixel) {
    if (width <= 0 || bitsPerPixel <= 0) return 0;
    std::int64_t bytes = ((static_cast<std::int64_t>(width) * bitsPerPixel + 31) / 8) & ~std::int64_t{3};
    if (bytes > std::numeric_limits<std::int32_t>::max()) return 0;  // no real bitmap is this wide
    return static_cast<std::int32_t>(bytes);
}
