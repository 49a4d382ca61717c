// The checks of a .bmp file's headers against its size, before anything is made of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/util/bitmap_file.h"

namespace {

// Describes one .bmp file for Make to build. The defaults give a valid one: 4 by 2 pixels, 24
// bits, a 40-byte info header and no table. The cases in RefusesWhatTheFileCannotHold fill it by
// position, so a new or moved member shifts the meaning of each of those rows.
struct BMP {
    std::int32_t width = 4, height = 2;
    std::uint16_t planes = 1, bits = 24;
    std::uint32_t infoSize = 40, compression = 0, used = 0;
    std::size_t tableBytes = 0;    // masks and colours written after the header
    std::int64_t offsetShift = 0;  // added to the pixel offset
    std::int64_t pixelShift = 0;   // added to the number of pixel bytes written
};

// Writes the low `bytes` bytes of v, lowest first, over bytes that are already there; s must reach
// at + bytes. For example 0x00FF0000 at 54 becomes 00 00 FF 00, which puts the FF at 56.
void Put(std::string& s, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

std::string Make(const BMP& b) {
    // Widened before the sign is turned, because INT32_MIN has no positive counterpart in 32 bits.
    const std::int64_t rows = b.height < 0 ? -static_cast<std::int64_t>(b.height) : b.height;
    // Rows are padded to whole groups of 32 bits: 4 pixels of 24 bits are 96 bits, (96 + 31) / 32
    // = 3 groups, so 12 bytes. A width of zero or less counts as no bytes.
    const std::size_t stride = ((static_cast<std::size_t>(b.width > 0 ? b.width : 0) * b.bits + 31) / 32) * 4;
    // At least 54 bytes, so that the fixed-place writes below, which end at byte 50, stay inside
    // the string even for the case with a 12-byte info header.
    std::string s(std::max<std::size_t>(14 + b.infoSize + b.tableBytes, 54), '\0');
    s[0] = 'B';
    s[1] = 'M';
    Put(s, 10, static_cast<std::uint32_t>(14 + b.infoSize + b.tableBytes + b.offsetShift), 4);
    Put(s, 14, b.infoSize, 4);
    Put(s, 18, static_cast<std::uint32_t>(b.width), 4);
    Put(s, 22, static_cast<std::uint32_t>(b.height), 4);
    Put(s, 26, b.planes, 2);
    Put(s, 28, b.bits, 2);
    Put(s, 30, b.compression, 4);
    Put(s, 46, b.used, 4);
    // Counting up from 0x10 lets a test tell which table byte ended up where.
    for (std::size_t i = 0; i < b.tableBytes; ++i) s[14 + b.infoSize + i] = static_cast<char>(0x10 + i);
    const std::int64_t pixels = static_cast<std::int64_t>(stride) * rows + b.pixelShift;
    // The clamp keeps the absurd cases buildable: a height of INT32_MIN would otherwise ask for
    // gigabytes. A pixelShift of -1 turns the default 24 pixel bytes into 23.
    s.append(static_cast<std::size_t>(std::clamp<std::int64_t>(pixels, 0, 1 << 20)), '\x77');
    return s;
}

TEST(BitmapFile, LayoutOfAPlainFile) {
    BITMAPFILELAYOUT layout;
    ASSERT_TRUE(ReadBitmapFileLayout(Make(BMP{}), layout));
    EXPECT_EQ(layout.width, 4);
    EXPECT_EQ(layout.height, 2);
    EXPECT_EQ(layout.bitsPerPixel, 24);
    EXPECT_EQ(layout.stride, 12u);
    EXPECT_EQ(layout.pixelOffset, 54u);
    EXPECT_EQ(layout.imageBytes, 24u);
    ASSERT_EQ(layout.info.size(), 40u);
    std::uint32_t sizeImage = 0;
    // Make leaves these four bytes, at 34 in the file, zero, so the 24 must have been filled in by
    // the reader: 12 bytes a row times 2 rows.
    std::memcpy(&sizeImage, layout.info.data() + 20, 4);
    EXPECT_EQ(sizeImage, 24u);

    // Three colours of four bytes each make the 12 table bytes. The layout from the read above is
    // used again, so its old content must be replaced too.
    BMP palette;
    palette.bits = 4;
    palette.used = 3;
    palette.tableBytes = 12;
    palette.height = -2;  // top-down rows keep their sign
    ASSERT_TRUE(ReadBitmapFileLayout(Make(palette), layout));
    EXPECT_EQ(layout.height, -2);
    ASSERT_EQ(layout.info.size(), 40u + 12);
    EXPECT_EQ(layout.info[40], 0x10);
    // The last of the 12 table bytes: 0x10 + 11 = 0x1B.
    EXPECT_EQ(layout.info[51], 0x1B);

    BMP v5;  // a 124-byte header with its masks inside
    v5.infoSize = 124;
    v5.bits = 32;
    v5.compression = 3;
    std::string bytes = Make(v5);
    // The first mask goes 40 bytes into the long header, where a 40-byte header would have ended.
    Put(bytes, 14 + 40, 0x00FF0000, 4);
    ASSERT_TRUE(ReadBitmapFileLayout(bytes, layout));
    // 40 header bytes and three masks of four bytes; the rest of the 124 is dropped. The mask's FF
    // byte, at 56 in the file, lands at 56 - 14 = 42.
    ASSERT_EQ(layout.info.size(), 52u);
    EXPECT_EQ(layout.info[0], 40);  // our own header size
    EXPECT_EQ(layout.info[42], 0xFF);
}

TEST(BitmapFile, RefusesWhatTheFileCannotHold) {
    // Each refused row is meant to break one rule and keep the others. The RLE row carries a full
    // table of 256 * 4 = 1024 bytes, so that only its compression can be the reason. The row with
    // 1020 bytes gives 0 as its colour count, which stands for all 256, and is one colour short.
    struct Case {
        const char* what;
        BMP bmp;
        bool ok;
    } cases[] = {
        {"side bound", BMP{kMaxBitmapSide, 1}, true},
        {"wider than the bound", BMP{kMaxBitmapSide + 1, 1}, false},
        {"higher than the bound", BMP{1, -(kMaxBitmapSide + 1)}, false},
        {"the most negative height", BMP{1, INT32_MIN}, false},
        {"zero width", BMP{0, 1}, false},
        {"two planes", BMP{4, 2, 2}, false},
        {"12 bits", BMP{4, 2, 1, 12}, false},
        {"RLE", BMP{4, 2, 1, 8, 40, 1, 0, 1024}, false},
        {"bit fields at 24 bits", BMP{4, 2, 1, 24, 40, 3, 0, 12}, false},
        {"bit fields with their masks", BMP{4, 2, 1, 16, 40, 3, 0, 12}, true},
        {"bit fields, masks cut off", BMP{4, 2, 1, 16, 40, 3, 0, 0}, false},
        {"more colours than the depth", BMP{4, 2, 1, 1, 40, 0, 3, 12}, false},
        {"colour table cut off", BMP{4, 2, 1, 8, 40, 0, 0, 1020}, false},
        {"header size below 40", BMP{4, 2, 1, 24, 12}, false},
        {"one row byte short", BMP{4, 2, 1, 24, 40, 0, 0, 0, 0, -1}, false},
        {"pixels before the header's end", BMP{4, 2, 1, 24, 40, 0, 0, 0, -1, 0}, false},
        {"pixels past the file", BMP{4, 2, 1, 24, 40, 0, 0, 0, 1 << 20, 0}, false},
    };
    for (const Case& c : cases) {
        BITMAPFILELAYOUT layout;
        EXPECT_EQ(ReadBitmapFileLayout(Make(c.bmp), layout), c.ok) << c.what;
        if (!c.ok) {
            // A refusal must not hand out a half-built header.
            EXPECT_TRUE(layout.info.empty()) << c.what;
        }
    }
    BITMAPFILELAYOUT layout;
    std::string notBm = Make(BMP{});
    notBm[1] = 'N';
    EXPECT_FALSE(ReadBitmapFileLayout(notBm, layout));
    std::string headerPastTheEnd = Make(BMP{});
    // The file has 54 + 24 = 78 bytes, far fewer than the 65536 its header now claims.
    Put(headerPastTheEnd, 14, 0x10000, 4);
    EXPECT_FALSE(ReadBitmapFileLayout(headerPastTheEnd, layout));
    // One byte short of the two headers, 14 + 40.
    EXPECT_FALSE(ReadBitmapFileLayout(Make(BMP{}).substr(0, 53), layout));
    EXPECT_FALSE(ReadBitmapFileLayout(std::string(kMaxBitmapFileBytes + 1, 'B'), layout));
}

}  // namespace
