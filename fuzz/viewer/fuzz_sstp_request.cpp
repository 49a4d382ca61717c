// The request text a host hands to GLM_RequestSSTP, read in place.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "viewer/request_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char16_t> text(size / 2 + 1, 0);
    std::memcpy(text.data(), data, (size / 2) * 2);
    SSTPREQUEST request;
    ReadRequestText(text.data(), request);
    return 0;
}
