/*
 * Encodes small PNG images with WritePng, decodes them with DecodePng and compares the result
 * pixel by pixel. The decoded form has rows stored bottom-up, a stride that is a multiple of four
 * bytes and four-byte palette entries with blue first, so PixelAt and PaletteGrey translate that
 * layout for the checks. Input samples are packed by hand in the layout the file uses, which keeps
 * the expected values independent of the decoder. The later tests cover truncated, corrupt and
 * oversized input, where the result code matters and the image has to stay empty.
 */
#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "tests/util/scratch_folder.h"
#include "tests/viewer/png_fixture.h"
#include "viewer/png_decode.h"

namespace {

// Pixel of a decoded image by its top-down row, as the palette index or (for 24 bits) BGR.
std::uint32_t PixelAt(const DECODEDIMAGE& img, int x, int yFromTop) {
    // The top row is stored last: with height 2, yFromTop 0 selects stored row 1 and yFromTop 1
    // selects stored row 0.
    const std::uint8_t* row = img.pixels.data() + static_cast<std::size_t>(img.height - 1 - yFromTop) * img.stride;
    switch (img.bitsPerPixel) {
    case 24:
        return row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16);
    case 8:
        return row[x];
    case 4:
        // The left pixel of each pair sits in the high four bits.
        return (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 0xF;
    case 1:
        return (row[x / 8] >> (7 - x % 8)) & 1;
    }
    // Reached when the depth is none of the four above. The value is larger than any palette
    // index, so an index comparison fails instead of matching by chance.
    return 0xDEAD;
}

std::uint32_t PaletteGrey(const DECODEDIMAGE& img, std::size_t i) {
    // A coloured entry is reported here, yet the blue byte is still returned so the caller's own
    // comparison also runs.
    EXPECT_EQ(img.palette[i * 4], img.palette[i * 4 + 1]);
    EXPECT_EQ(img.palette[i * 4], img.palette[i * 4 + 2]);
    return img.palette[i * 4];
}

TEST(PngDecode, GreyDepthsGiveRampsAndBottomUpRows) {
    struct Case {
        int depth;
        int bpp;
        std::size_t entries;
        int step;
    } cases[] = {{1, 1, 2, 255}, {2, 4, 16, 85}, {4, 4, 16, 17}, {8, 8, 256, 1}, {16, 8, 256, 1}};
    // The step is 255 / (levels - 1), so two bits with four levels give 255 / 3 = 85. Two-bit
    // images come out with 4 bits a pixel and 16-bit ones with 8.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        PNGFIXTURE f;
        f.width = 5;
        f.height = 2;
        f.depth = c.depth;
        f.colourType = PNG_COLOR_TYPE_GRAY;
        // Capped at 8 bits because 16-bit samples are reduced to their high byte: depth 2 gives 3,
        // depth 16 gives 255.
        const int maxv = (1 << std::min(c.depth, 8)) - 1;
        // Row 0: values 0,1,2,... (mod levels); row 1: all max.
        for (int y = 0; y < 2; ++y) {
            // Five pixels rounded up to whole bytes: depth 1 takes 1 byte, depth 2 takes 2 and
            // depth 16 takes 10.
            std::vector<std::uint8_t> row((5 * c.depth + 7) / 8, 0);
            for (int x = 0; x < 5; ++x) {
                int v = y == 0 ? x % (maxv + 1) : maxv;
                if (c.depth == 16) {
                    row[x * 2] = static_cast<std::uint8_t>(v);
                    // Low byte of the big-endian sample. It must leave no trace, as the expected
                    // pixel is the high byte alone.
                    row[x * 2 + 1] = 0x80;
                } else if (c.depth == 8) {
                    row[x] = static_cast<std::uint8_t>(v);
                } else {
                    int perByte = 8 / c.depth;
                    // The first pixel takes the highest bits. At depth 2, x = 1 shifts by 8 - 2 *
                    // 2 = 4, so the value 1 becomes 0x10.
                    row[x / perByte] |= static_cast<std::uint8_t>(v << (8 - c.depth * (x % perByte + 1)));
                }
            }
            f.rows.push_back(row);
        }
        DECODEDIMAGE img;
        ASSERT_EQ(DecodePng(WritePng(f), img), kPngOk);
        EXPECT_EQ(img.bitsPerPixel, c.bpp);
        EXPECT_EQ(img.PaletteEntries(), c.entries);
        EXPECT_EQ(img.stride % 4, 0);
        EXPECT_EQ(img.pixels.size(), static_cast<std::size_t>(img.stride) * 2);
        const int levels = 1 << std::min(c.depth, 8);
        for (int i = 0; i < levels; ++i) EXPECT_EQ(PaletteGrey(img, i), static_cast<std::uint32_t>(i * c.step));
        // Only depth 2 gets here with work to do: its four levels fill entries 0 to 3 of 16, and
        // entries 4 to 15 must stay black.
        for (std::size_t i = levels; i < c.entries; ++i) EXPECT_EQ(PaletteGrey(img, i), 0u);
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(PixelAt(img, x, 0), static_cast<std::uint32_t>(x % (maxv + 1))) << x;
            EXPECT_EQ(PixelAt(img, x, 1), static_cast<std::uint32_t>(maxv)) << x;
        }
    }
}

TEST(PngDecode, TwoBitRowOfFivePixelsBecomesThreeBytes) {
    std::uint8_t row[4] = {0x1B, 0xC0, 0xEE, 0xEE};  // pixels 0,1,2,3,3
    // Widening happens in the caller's buffer and the result is the new byte count. 0x1B is 00 01
    // 10 11, which spreads over bytes 0 and 1, so the fifth pixel in 0xC0 has to be read before
    // byte 1 is overwritten.
    EXPECT_EQ(Widen2To4(row, 5), 3u);
    EXPECT_EQ(row[0], 0x01);
    EXPECT_EQ(row[1], 0x23);
    // The fifth pixel fills the high half; the unused low half is zero, not a leftover of the 0xEE
    // filler.
    EXPECT_EQ(row[2], 0x30);
    std::uint8_t two[1] = {0xE0};  // pixels 3, 2
    // An even count from a single source byte: 0xE0 is 11 10 00 00, and the two trailing zero
    // pixels lie beyond the width and are not written out.
    EXPECT_EQ(Widen2To4(two, 2), 1u);
    EXPECT_EQ(two[0], 0x32);
}

TEST(PngDecode, GreyAlphaDropsAlpha) {
    for (int depth : {8, 16}) {
        PNGFIXTURE f;
        f.width = 3;
        f.depth = depth;
        f.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
        std::vector<std::uint8_t> row;
        for (int x = 0; x < 3; ++x) {
            for (int part = 0; part < 2; ++part) {  // grey then alpha
                // Alpha is zero, fully transparent. Blending with a background would change the
                // grey, so getting 100 + x back shows that alpha is discarded.
                std::uint8_t v = part == 0 ? static_cast<std::uint8_t>(100 + x) : 0;
                row.push_back(v);
                if (depth == 16) row.push_back(0x11);
            }
        }
        f.rows.push_back(row);
        DECODEDIMAGE img;
        ASSERT_EQ(DecodePng(WritePng(f), img), kPngOk) << depth;
        EXPECT_EQ(img.bitsPerPixel, 8);
        for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(img, x, 0), 100u + x);
    }
}

TEST(PngDecode, PaletteDepthsAndShortPalette) {
    for (int depth : {1, 2, 4, 8}) {
        SCOPED_TRACE(depth);
        PNGFIXTURE f;
        f.width = 5;
        f.depth = depth;
        f.colourType = PNG_COLOR_TYPE_PALETTE;
        // The fixture takes red, green, blue, while the decoded palette is expected as blue,
        // green, red, zero.
        f.paletteRgb = {10, 20, 30, 40, 50, 60};  // two entries only
        std::vector<std::uint8_t> row((5 * depth + 7) / 8, 0);
        // pixels 1,0,1,0,1
        for (int x = 0; x < 5; x += 2) {
            int perByte = 8 / depth;
            // Packs index 1 into the even pixels. At depth 8 there is one pixel a byte and the
            // shift is 8 - 8 * 1 = 0.
            row[x / perByte] |= static_cast<std::uint8_t>(1 << (8 - depth * (x % perByte + 1)));
        }
        f.rows.push_back(row);
        DECODEDIMAGE img;
        ASSERT_EQ(DecodePng(WritePng(f), img), kPngOk);
        const int bpp = depth == 2 ? 4 : depth;
        EXPECT_EQ(img.bitsPerPixel, bpp);
        // The table has the full size for its depth even though the file holds two entries, so
        // every index a pixel can carry lands inside it.
        ASSERT_EQ(img.PaletteEntries(), std::size_t{1} << bpp);
        EXPECT_EQ(img.palette[0], 30);  // blue first
        EXPECT_EQ(img.palette[1], 20);
        EXPECT_EQ(img.palette[2], 10);
        EXPECT_EQ(img.palette[3], 0);
        EXPECT_EQ(img.palette[4], 60);
        EXPECT_EQ(img.palette[6], 40);
        // Entries the file did not supply are black. For depth 1 the loop has nothing to check,
        // since two entries fill the table.
        for (std::size_t i = 2; i < img.PaletteEntries(); ++i) {
            EXPECT_EQ(img.palette[i * 4] | img.palette[i * 4 + 1] | img.palette[i * 4 + 2], 0) << i;
        }
        for (int x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(img, x, 0), x % 2 == 0 ? 1u : 0u) << x;
    }
}

TEST(PngDecode, ColourTypesGiveBgrTwentyFourBits) {
    struct Case {
        int colour;
        int depth;
    } cases[] = {{PNG_COLOR_TYPE_RGB, 8},
                 {PNG_COLOR_TYPE_RGB, 16},
                 {PNG_COLOR_TYPE_RGB_ALPHA, 8},
                 {PNG_COLOR_TYPE_RGB_ALPHA, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour * 100 + c.depth);
        PNGFIXTURE f;
        f.width = 2;
        f.height = 2;
        f.depth = c.depth;
        f.colourType = c.colour;
        const int channels = c.colour == PNG_COLOR_TYPE_RGB ? 3 : 4;
        for (int y = 0; y < 2; ++y) {
            std::vector<std::uint8_t> row;
            for (int x = 0; x < 2; ++x) {
                // The fourth value is written for RGBA only. Being zero, it would show up in the
                // colours if alpha were applied.
                const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(200 + y), static_cast<std::uint8_t>(100 + x),
                                              50, 0};
                for (int ch = 0; ch < channels; ++ch) {
                    row.push_back(rgba[ch]);
                    if (c.depth == 16) row.push_back(0x77);
                }
            }
            f.rows.push_back(row);
        }
        DECODEDIMAGE img;
        ASSERT_EQ(DecodePng(WritePng(f), img), kPngOk);
        EXPECT_EQ(img.bitsPerPixel, 24);
        EXPECT_TRUE(img.palette.empty());
        // Two pixels take 6 bytes, padded to 8.
        EXPECT_EQ(img.stride, 8);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x) {
                // Addition binds tighter than the shifts, and the shifts tighter than the bitwise
                // or: blue 50 is the low byte, then green 100 + x, then red 200 + y.
                EXPECT_EQ(PixelAt(img, x, y), 50u | (100u + x) << 8 | (200u + y) << 16) << x << "," << y;
            }
        }
    }
}

TEST(PngDecode, InterlacedTwoBitImage) {
    PNGFIXTURE f;
    // Adam7 repeats every 8 pixels, so a side of 9 goes one pixel into a second tile and leaves
    // the passes with partial tiles at the right and bottom edges.
    f.width = 9;
    f.height = 9;
    f.depth = 2;
    f.colourType = PNG_COLOR_TYPE_GRAY;
    f.interlaced = true;
    for (int y = 0; y < 9; ++y) {
        std::vector<std::uint8_t> row(3, 0);
        // The value changes along both axes, so a pixel put back one column or one row off is
        // noticed.
        for (int x = 0; x < 9; ++x) row[x / 4] |= static_cast<std::uint8_t>(((x + y) % 4) << (6 - 2 * (x % 4)));
        f.rows.push_back(row);
    }
    DECODEDIMAGE img;
    ASSERT_EQ(DecodePng(WritePng(f), img), kPngOk);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) EXPECT_EQ(PixelAt(img, x, y), static_cast<std::uint32_t>((x + y) % 4));
    }
}

TEST(PngDecode, FailuresGiveNoImage) {
    PNGFIXTURE f;
    f.width = 4;
    f.height = 4;
    // The fixture defaults to 8-bit RGB, so four pixels make 12 bytes.
    f.rows.assign(4, std::vector<std::uint8_t>(12, 7));
    const std::string good = WritePng(f);
    DECODEDIMAGE img;
    // The signature and header are intact here, and the error comes up once the data runs out. No
    // partly filled image may remain.
    EXPECT_EQ(DecodePng(good.substr(0, good.size() / 2), img), kPngDecodeError);
    EXPECT_TRUE(img.pixels.empty());
    EXPECT_EQ(DecodePng("GIF89a....", img), kPngNotPng);
    EXPECT_EQ(DecodePng("\xff\xd8\xff\xe0", img), kPngNotPng);
    // Just the 8-byte signature: enough to count as PNG, so the result is a decode error and not
    // kPngNotPng.
    EXPECT_EQ(DecodePng(std::string(good.data(), 8), img), kPngDecodeError);
    std::string corrupt = good;
    // The file ends with a 12-byte IEND chunk, preceded by the 4-byte checksum of the image data,
    // so 20 bytes from the end is within the last four data bytes.
    corrupt[good.size() - 20] ^= 0x55;  // inside the image data or its checksum
    EXPECT_NE(DecodePng(corrupt, img), kPngOk);
    EXPECT_EQ(DecodePngFile(u"/nonexistent/sheet.png", img), kPngCannotOpen);
}

TEST(PngDecode, HugeDimensionsAreRefusedBeforeAllocating) {
    // Valid headers claiming large images, followed by almost no image data: over the
    // dimension limits, and within them but more than the file's bytes could ever hold.
    for (std::uint32_t side : {60000u, 2000u}) {
        PNGFIXTURE f;
        f.rows.assign(1, std::vector<std::uint8_t>(3, 0));
        std::string png = WritePng(f);
        auto put32 = [&](std::size_t at, std::uint32_t v) {
            // PNG integers are big-endian: i = 0 writes the top byte.
            for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(v >> (24 - 8 * i));
        };
        put32(16, side);  // IHDR width and height, then its CRC
        put32(20, side);
        // The checksum covers the chunk type and the 13 header bytes, 17 in all from offset 12,
        // and is stored right after them at 12 + 17 = 29. Without a matching value the file would
        // fail for its checksum and the size checks would never be reached.
        put32(29, crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
        DECODEDIMAGE img;
        // 2000 x 2000 x 3 is 12,000,000 bytes, within the 16 MiB budget, so that refusal comes
        // from comparing the claim with the file's length.
        EXPECT_EQ(DecodePng(png, img), side == 2000u ? kPngTooLarge : kPngDecodeError) << side;
        EXPECT_TRUE(img.pixels.empty());
    }
}

TEST(PngDecode, SidesUpToTheBitmapBoundThePixelBudgetDeciding) {
    // A one-row strip of 86 cells of 48 x 64 is wider than 4096 and under 1 MB of pixels.
    struct Case {
        std::uint32_t width, height;
        int result;
    } cases[] = {
        {86 * 48, 64, kPngOk},      {8192, 1, kPngOk},
        {1, 8192, kPngOk},          {8192, 682, kPngOk},        // 16 MiB less a little: within the budget
        {8193, 1, kPngDecodeError},                             // over the side bound: libpng refuses the header
        {1, 8193, kPngDecodeError}, {8192, 683, kPngTooLarge},  // within the sides, over the 16 MiB budget
    };
    // The budget edge at 3 bytes a pixel: 8192 * 682 * 3 = 16,760,832 fits under 16,777,216, while
    // one more row gives 16,785,408 and does not.
    for (const Case& c : cases) {
        PNGFIXTURE f;
        f.width = c.width;
        f.height = c.height;
        // Rows are supplied in full even for the sizes to be refused, so size is the sole reason
        // for a refusal.
        f.rows.assign(c.height, std::vector<std::uint8_t>(c.width * 3, 0x5A));
        DECODEDIMAGE img;
        EXPECT_EQ(DecodePng(WritePng(f), img), c.result) << c.width << " x " << c.height;
        if (c.result == kPngOk) {
            EXPECT_EQ(img.width, static_cast<std::int32_t>(c.width));
            EXPECT_EQ(img.height, static_cast<std::int32_t>(c.height));
            EXPECT_EQ(img.pixels.data()[0], 0x5A);
        }
    }
}

TEST(PngDecode, FileKindByFirstBytes) {
    EXPECT_EQ(SurfaceKindOf("BM\x10\x00"), SurfaceFileKind::Bitmap);
    // Four of the eight signature bytes are enough to choose the kind; the full check is left to
    // decoding.
    EXPECT_EQ(SurfaceKindOf("\x89PNG"), SurfaceFileKind::Png);
    EXPECT_EQ(SurfaceKindOf("GIF8"), SurfaceFileKind::Unknown);
    // Too short to hold the two-letter bitmap mark.
    EXPECT_EQ(SurfaceKindOf("B"), SurfaceFileKind::Unknown);
}

TEST(PngDecode, FromFile) {
    CSCRATCHFOLDER scratch;
    PNGFIXTURE f;
    f.width = 3;
    f.rows.assign(1, std::vector<std::uint8_t>(9, 9));
    PutFileBytes(scratch.File(u"s.png"), WritePng(f));
    DECODEDIMAGE img;
    EXPECT_EQ(DecodePngFile(scratch.File(u"s.png"), img), kPngOk);
    EXPECT_EQ(img.width, 3);
}

}  // namespace
