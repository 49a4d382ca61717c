#pragma once
#include <cstdint>

// Base raised to the exponent, both taken as 8-bit unsigned values.
std::int32_t IntPower(unsigned base, unsigned exponent);
// Bytes per row of a device-independent bitmap (rows padded to four bytes).
std::int32_t DibStride(std::int32_t width, std::int32_t bitsPerPixel);
