// Viewer core: decoding a 480 x 640 RGBA surface sheet against a plain libpng decode of the
// same bytes (the target is at most 1.15 times its time), and surface map lookups.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "tests/viewer/png_fixture.h"
#include "viewer/png_decode.h"
#include "viewer/surface_map.h"

namespace {

// A sheet like the sample ghosts': flat colours with faces, so it compresses as real ones do.
const std::string& Sheet() {
    // Drawn and compressed once, on the first call. The benchmarks call Sheet() before their timed
    // loops, so building the sheet is not measured.
    static const std::string png = [] {
        PNGFIXTURE f;
        f.width = 480;
        f.height = 640;
        f.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        for (std::uint32_t y = 0; y < f.height; ++y) {
            std::vector<std::uint8_t> row;
            for (std::uint32_t x = 0; x < f.width; ++x) {
                // Each 48 x 64 cell has its origin moved to the face's centre at (20, 44). The
                // subtraction is unsigned and wraps, and storing it in an int gives the negative
                // offset: x = 0 ends as cx = -20.
                const int cx = x % 48 - 20, cy = y % 64 - 44;
                const bool face = cx * cx + cy * cy < 17 * 17;
                // Two discs centred at (14, 43) and (26, 43) in the cell. Both lie wholly inside
                // the face, so eye pixels are opaque too.
                const bool eye =
                    (cx + 6) * (cx + 6) + (cy + 1) * (cy + 1) < 9 || (cx - 6) * (cx - 6) + (cy + 1) * (cy + 1) < 9;
                // The background shade changes by cell and stays within a byte: the last column,
                // 479 / 48 = 9, gives 245, and the last row of cells gives green 247.
                const std::uint8_t r = eye ? 60 : face ? 255 : static_cast<std::uint8_t>(200 + (x / 48) * 5);
                const std::uint8_t g = eye ? 90 : face ? 226 : static_cast<std::uint8_t>(220 + (y / 64) * 3);
                const std::uint8_t b = eye ? 200 : face ? 204 : 240;
                row.insert(row.end(), {r, g, b, static_cast<std::uint8_t>(face ? 255 : 0)});
            }
            f.rows.push_back(row);
        }
        return WritePng(f);
    }();
    return png;
}

void BM_DecodeSurfaceSheet(benchmark::State& state) {
    const std::string& png = Sheet();
    for (auto _ : state) {
        DECODEDIMAGE image;
        if (DecodePng(png, image) != kPngOk) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.pixels.data());
    }
    // Counts 1,228,800 bytes of RGBA per pass, not the compressed size. PlainDecode uses the same
    // figure even when alpha is stripped, so the rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 480 * 640 * 4);
}
BENCHMARK(BM_DecodeSurfaceSheet)->Unit(benchmark::kMicrosecond);

struct Reader {
    const std::string* data;
    std::size_t offset;
};
void ReadPlain(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    // offset never passes the size, so the subtraction cannot wrap. png_error does not return: it
    // jumps to the setjmp in PlainDecode.
    if (n > r->data->size() - r->offset) png_error(png, "short");
    std::memcpy(out, r->data->data() + r->offset, n);
    r->offset += n;
}

// The same bytes through libpng with no transforms, into one buffer of RGBA rows; with
// `transforms`, the alpha strip and the BGR order that the sheet decoding asks libpng for.
void PlainDecode(benchmark::State& state, bool transforms) {
    const std::string& png = Sheet();
    for (auto _ : state) {
        png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(p);
        Reader reader{&png, 0};
        std::vector<std::uint8_t> pixels;
        std::vector<png_bytep> rows;
        // With no error handlers given, libpng reports a failure by jumping back here with a
        // nonzero value. Both branches then reach the same destroy call.
        if (setjmp(png_jmpbuf(p))) {
            state.SkipWithError("plain decode failed");
        } else {
            png_set_read_fn(p, &reader, &ReadPlain);
            png_read_info(p, info);
            if (transforms) {
                png_set_strip_alpha(p);
                png_set_bgr(p);
                // Must come before the row size is read: dropping alpha shrinks a row from 1920 to
                // 1440 bytes.
                png_read_update_info(p, info);
            }
            const png_uint_32 h = png_get_image_height(p, info);
            const png_size_t rowBytes = png_get_rowbytes(p, info);
            pixels.resize(rowBytes * h);
            // The pointers stay valid because pixels has its final size by now.
            for (png_uint_32 i = 0; i < h; ++i) rows.push_back(pixels.data() + i * rowBytes);
            png_read_image(p, rows.data());
            png_read_end(p, nullptr);
        }
        png_destroy_read_struct(&p, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 480 * 640 * 4);
}
void BM_PlainLibpngDecode(benchmark::State& state) { PlainDecode(state, false); }
BENCHMARK(BM_PlainLibpngDecode)->Unit(benchmark::kMicrosecond);
void BM_PlainLibpngWithTheSameTransforms(benchmark::State& state) { PlainDecode(state, true); }
BENCHMARK(BM_PlainLibpngWithTheSameTransforms)->Unit(benchmark::kMicrosecond);

void BM_SurfaceMapLookup(benchmark::State& state) {
    CSURFACEMAP map;
    for (int n = 0; n <= 8; ++n) map.Insert(n, n);
    for (int n = 10; n <= 18; ++n) map.Insert(n, n);
    // Keys 9 and 19 are left out, and from 20 on the value differs from its key.
    for (int n = 20; n < 300; ++n) map.Insert(n, n + 1);
    map.Insert(1000, 5);
    map.Insert(-1, 6);
    // Mixes keys from the three runs, the outliers 1000 and -1, and three keys never inserted:
    // 7777, 9 and 19.
    const std::int32_t keys[] = {0, 5, 10, 18, 25, 100, 299, 1000, -1, 7777, 9, 19};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.Lookup(keys[i]));
        i = (i + 1) % (sizeof keys / sizeof keys[0]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SurfaceMapLookup);

}  // namespace
