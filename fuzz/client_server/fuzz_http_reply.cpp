// The HTTP reply parser, both reply kinds: the first byte picks the kind.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "client/server/reply_parser.h"

namespace {
int Touch(const char* name, const char* const* keys, const char* const* values, void*) {
    std::size_t sum = name ? std::strlen(name) : 0;
    for (std::size_t i = 0; keys[i]; ++i) sum += std::strlen(keys[i]) + (values[i] ? std::strlen(values[i]) : 0);
    return static_cast<int>(sum & 1);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);
    dm::ParseHttpReply(reply, data[0] & 1, &Touch, nullptr);
    return 0;
}
