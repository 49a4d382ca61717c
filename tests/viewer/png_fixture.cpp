/*
 * Encodes a PNGFIXTURE into PNG bytes in memory through libpng. Append is the write callback and
 * finds the output string through the io pointer; WritePng sets the header and palette before
 * png_write_info, then writes the rows and the end chunk. A libpng error jumps back to the setjmp
 * branch and gives an empty string.
 */
#include "tests/viewer/png_fixture.h"

#include <png.h>

#include <stdexcept>

namespace {
void Append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}
// Given because libpng's default flush would treat the io pointer as a FILE.
void Flush(png_structp) {}
}  // namespace

std::string WritePng(const PNGFIXTURE& f) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, &Append, &Flush);
    png_set_IHDR(png, info, f.width, f.height, f.depth, f.colourType,
                 f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (std::size_t i = 0; i + 2 < f.paletteRgb.size(); i += 3) {
        palette.push_back(png_color{f.paletteRgb[i], f.paletteRgb[i + 1], f.paletteRgb[i + 2]});
    }
    if (f.colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    // The writer's signature wants non-const pointers. It reads height of them, so the fixture
    // needs at least that many rows.
    for (auto& r : f.rows) rows.push_back(const_cast<png_bytep>(r.data()));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}
