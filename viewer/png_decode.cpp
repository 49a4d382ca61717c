/*
 * Turns the bytes of a PNG into bottom-up rows and a palette by running libpng over a memory
 * buffer. DecodePng checks the signature, makes the libpng structures and passes them in a Decode
 * to RunDecode, which sets the transforms, checks the sizes, allocates the pixels and reads them.
 * libpng calls back into ReadFromSource for input and WidenRow for 2-bit rows; an error in any of
 * these leaves through FailDecode to the setjmp in RunDecode. The outcome travels in
 * Decode::result, and DecodePng then frees the structures and empties the output unless it is
 * kPngOk.
 */
#include "viewer/png_decode.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "common/util/bitmap_math.h"
#include "common/util/file_io.h"

namespace {

// Two adjacent 2-bit pixels (first * 4 + second) -> one byte of two 4-bit pixels.
constexpr std::uint8_t kWiden[16] = {0, 1, 2, 3, 16, 17, 18, 19, 32, 33, 34, 35, 48, 49, 50, 51};

struct Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset;
};

// offset never passes size, so the subtraction cannot wrap. A request for more than is left goes
// to png_error, which does not return, so the copy runs only when all its bytes exist.
void ReadFromSource(png_structp png, png_bytep out, png_size_t length) {
    auto* src = static_cast<Source*>(png_get_io_ptr(png));
    if (length > src->size - src->offset) png_error(png, "short read");
    std::memcpy(out, src->data + src->offset, length);
    src->offset += length;
}

// libpng calls this for each row after its own transforms. The row info has to describe the
// widened bytes, because libpng goes by it when it copies the row out.
void WidenRow(png_structp, png_row_infop info, png_bytep data) {
    if (info->bit_depth != 2 || info->channels != 1) return;
    info->rowbytes = Widen2To4(data, info->width);
    info->bit_depth = 4;
    info->pixel_depth = 4;
}

void QuietWarning(png_structp, png_const_charp) {}
// libpng requires an error handler that does not return.
void FailDecode(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Everything that lives across the longjmp is owned by the caller, so no destructor is
// skipped when libpng reports an error.
struct Decode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;
    Source source{};
    DECODEDIMAGE* out = nullptr;
    std::vector<png_bytep>* rows = nullptr;
    bool checkCrc = true;
    int result = kPngDecodeError;
};

void RunDecode(Decode& d) {
    png_structp png = d.png;
    if (setjmp(png_jmpbuf(png))) return;  // d.result stays at the error it was set to
    png_set_user_limits(png, kMaxSurfaceWidth, kMaxSurfaceHeight);
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
    // Text, profiles and the other ancillary chunks mean nothing to a surface sheet; skipping
    // them unread also keeps a chunk that claims a huge length from being buffered.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_read_fn(png, &d.source, &ReadFromSource);
    if (!d.checkCrc) png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_read_info(png, d.info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0;
    png_get_IHDR(png, d.info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);

    int bpp;
    if (colour == PNG_COLOR_TYPE_RGB || colour == PNG_COLOR_TYPE_RGB_ALPHA) {
        bpp = 24;
    } else if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_PALETTE ||
               colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
        // Depths 1, 4 and 8 stay; 2 becomes 4 and 16 becomes 8 through the transforms set below.
        bpp = depth == 2 ? 4 : depth == 16 ? 8 : depth;
    } else {
        return;
    }
    if (colour & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
    if (depth == 2) {
        png_set_read_user_transform_fn(png, &WidenRow);
        // libpng sizes its row buffer from this; without it the widened row would not fit.
        png_set_user_transform_info(png, nullptr, 4, 1);
    }
    if (depth == 16) png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_RGB || colour == PNG_COLOR_TYPE_RGB_ALPHA) png_set_bgr(png);
    // An interlaced file is read in passes into the same rows.
    png_set_interlace_handling(png);
    // Applies the transforms requested above to d.info, so they must all be set by now;
    // png_get_rowbytes below then gives the converted row size.
    png_read_update_info(png, d.info);

    const std::int32_t stride = DibStride(static_cast<std::int32_t>(width), bpp);
    const std::uint64_t total = static_cast<std::uint64_t>(stride) * height;
    // The row-size test keeps libpng's writes inside a row and the padding length below from
    // wrapping. The last test allows a 100-byte file at most 100 * 2064 + 65536 = 271936 pixel
    // bytes; the added constant leaves room for very small files.
    if (stride <= 0 || total > kMaxSurfacePixelBytes ||
        png_get_rowbytes(png, d.info) > static_cast<png_size_t>(stride) ||
        total > kMaxPixelBytesPerFileByte * d.source.size + 65536) {
        d.result = kPngTooLarge;
        return;
    }
    DECODEDIMAGE& out = *d.out;
    out.width = static_cast<std::int32_t>(width);
    out.height = static_cast<std::int32_t>(height);
    out.bitsPerPixel = bpp;
    out.stride = stride;
    out.pixels.Allocate(static_cast<std::size_t>(total));
    d.rows->resize(height);
    // libpng writes every row; only the padding at the end of each row is cleared here.
    const std::size_t used = png_get_rowbytes(png, d.info);
    for (png_uint_32 i = 0; i < height; ++i) {
        // The file's first row goes last: with height 3 and stride 152, rows 0, 1 and 2 start at
        // 304, 152 and 0.
        std::uint8_t* row = out.pixels.data() + static_cast<std::size_t>(height - 1 - i) * stride;
        (*d.rows)[i] = row;
        std::memset(row + used, 0, static_cast<std::size_t>(stride) - used);
    }

    if (bpp != 24) {
        const std::size_t entries = std::size_t{1} << bpp;
        out.palette.assign(entries * 4, 0);
        if (colour == PNG_COLOR_TYPE_PALETTE) {
            png_colorp plte = nullptr;
            int count = 0;
            if (png_get_PLTE(png, d.info, &plte, &count) & PNG_INFO_PLTE) {
                // A file with fewer colours than entries leaves the rest black from the assign
                // above.
                for (int i = 0; i < count && static_cast<std::size_t>(i) < entries; ++i) {
                    out.palette[i * 4 + 0] = plte[i].blue;
                    out.palette[i * 4 + 1] = plte[i].green;
                    out.palette[i * 4 + 2] = plte[i].red;
                }
            }
        } else {
            const int fileDepth = depth == 16 ? 8 : depth;
            const int levels = 1 << fileDepth;
            // Spreads the levels over 0 to 255: the step is 255, 85, 17 or 1 for depths 1, 2, 4
            // and 8. A 2-bit file fills only 4 of its 16 entries, since widened pixels still hold
            // 0 to 3.
            const int step = 255 / (levels - 1);
            for (int i = 0; i < levels; ++i) {
                const std::uint8_t v = static_cast<std::uint8_t>(i * step);
                out.palette[i * 4 + 0] = out.palette[i * 4 + 1] = out.palette[i * 4 + 2] = v;
            }
        }
    }
    png_read_image(png, d.rows->data());
    // Reads on to the end chunk, so a file cut off after its pixels still counts as an error.
    png_read_end(png, d.endInfo);
    d.result = kPngOk;
}

}  // namespace

SurfaceFileKind SurfaceKindOf(std::string_view b) {
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return SurfaceFileKind::Bitmap;
    if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
        return SurfaceFileKind::Png;
    }
    return SurfaceFileKind::Unknown;
}

std::size_t Widen2To4(std::uint8_t* row, std::uint32_t width) {
    const std::size_t outBytes = (static_cast<std::size_t>(width) + 1) / 2;
    // Backwards, so each input byte is read before its place is written.
    for (std::size_t i = outBytes; i-- > 0;) {
        // Each input byte feeds two output bytes: 0x1B (pixels 0, 1, 2, 3) becomes 0x01 0x23, with
        // 0x23 written first.
        const std::uint8_t in = row[i / 2];
        const std::uint8_t pair = (i % 2 == 0) ? (in >> 4) : (in & 0x0F);
        row[i] = kWiden[pair];
    }
    return outBytes;
}

int DecodePng(std::string_view bytes, DECODEDIMAGE& out, bool checkCrc) {
    out = DECODEDIMAGE();
    if (SurfaceKindOf(bytes.substr(0, 4)) != SurfaceFileKind::Png) return kPngNotPng;
    Decode d;
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &FailDecode, &QuietWarning);
    if (!d.png) return kPngSetupFailed;
    d.info = png_create_info_struct(d.png);
    d.endInfo = png_create_info_struct(d.png);
    std::vector<png_bytep> rows;
    if (!d.info || !d.endInfo) {
        d.result = kPngSetupFailed;
    } else {
        d.source = Source{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0};
        d.out = &out;
        d.rows = &rows;
        d.checkCrc = checkCrc;
        RunDecode(d);
    }
    png_destroy_read_struct(&d.png, d.info ? &d.info : nullptr, d.endInfo ? &d.endInfo : nullptr);
    if (d.result != kPngOk) out = DECODEDIMAGE();
    return d.result;
}

int DecodePngFile(const std::u16string& path, DECODEDIMAGE& out) {
    std::string bytes;
    if (dm::ReadWholeFile(path, bytes, kMaxSurfaceFileBytes) != dm::kFileOk) {
        out = DECODEDIMAGE();
        return kPngCannotOpen;
    }
    return DecodePng(bytes, out);
}
