// The block cutter and the block parser: the input arrives in receives whose sizes come from
// its first bytes, into a cutter with a small limit so that the bound is reached too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/server/stream_blocks.h"

namespace {
int Touch(const char* name, const char* const* keys, const char* const* values, void*) {
    std::size_t sum = std::strlen(name);
    for (std::size_t i = 0; keys[i]; ++i) sum += std::strlen(keys[i]) + (values[i] ? std::strlen(values[i]) : 0);
    return sum == 7 ? 1 : 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t step = 1 + data[0] % 64;
    dm::CSLPPBLOCKCUTTER cutter(256 + data[1] * 16);
    std::string block;
    std::vector<const char*> keys, values;
    const char* text = reinterpret_cast<const char*>(data) + 2;
    std::size_t left = size - 2;
    while (left > 0) {
        std::size_t n = left < step ? left : step;
        if (!cutter.Append(text, n)) break;
        text += n;
        left -= n;
        while (cutter.NextBlock(block))
            if (dm::ParseStreamBlock(block, &Touch, nullptr, keys, values) != 0) return 0;
    }
    return 0;
}
