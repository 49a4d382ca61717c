// Surface definition files ("SVG3") from the ghosts folder: parse and look surfaces up.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "viewer/ghost_catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxDefinitionBytes) return 0;
    CGHOST ghost;
    std::int32_t counter = 0;
    ParseSurfaceDefinition(std::string_view(reinterpret_cast<const char*>(data), size), ghost, counter);
    for (std::int32_t n : {0, 1, 5, 10, 11, 20, -1, 255, 0x7FFFFFFF}) {
        std::int32_t cell = ghost.surfaces.Lookup(n);
        CellPosition(cell, 480);
    }
    return 0;
}
