/*
 * Turns pixels of a 16-bit bitmap into 8-bit colours for screenshot checks and PNG output, and
 * lays a small ghost on disk for the tests to load. Pixel565 is the shared reader that the PNG
 * export calls for each pixel. As565 applies the same rounding to a plain colour, so an expected
 * colour can be compared exactly with one read back.
 */
#include "tests/viewer/win32_support.h"

#include <png.h>

#include <filesystem>
#include <vector>

#include "tests/util/scratch_folder.h"
#include "tests/viewer/png_fixture.h"

const COLORREF kCellColours[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0)};

COLORREF Pixel565(const void* bits, int width, int height, int x, int y) {
    // Rows are padded to four bytes: a width of 3 needs 48 bits, so the stride is 8, not 6.
    const int stride = ((16 * width + 31) / 32) * 4;
    const auto* row = static_cast<const unsigned char*>(bits) + static_cast<size_t>(height - 1 - y) * stride;
    const unsigned v = row[x * 2] | (row[x * 2 + 1] << 8);
    const unsigned r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
    return RGB((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
}

COLORREF As565(COLORREF c) {
    // Red 200 becomes 25 in five bits and comes back as 206, so tests must expect that, not 200.
    const unsigned r = GetRValue(c) >> 3, g = GetGValue(c) >> 2, b = GetBValue(c) >> 3;
    return RGB((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
}

bool Save565AsPng(const void* bits, int width, int height, const std::wstring& path) {
    PNGFIXTURE f;
    f.width = width;
    f.height = height;
    f.colourType = PNG_COLOR_TYPE_RGB;
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < width; ++x) {
            COLORREF c = Pixel565(bits, width, height, x, y);
            row.push_back(GetRValue(c));
            row.push_back(GetGValue(c));
            row.push_back(GetBValue(c));
        }
        f.rows.push_back(row);
    }
    std::string png = WritePng(f);
    std::u16string p(path.begin(), path.end());
    PutFileBytes(p, png);
    return !png.empty();
}

void WriteTestGhost(const std::u16string& folder) {
    std::filesystem::create_directories(std::filesystem::path(folder + u"ghosts"));
    PutFileBytes(folder + u"ghosts\\test.txt",
                 "SVG3\r\nsakura=Tester\r\nunyu=Partner\r\nsurfacefile=sheet.png\r\n0:0\r\n5:3\r\n10:2\r\n");
    PNGFIXTURE f;
    f.width = 96;
    f.height = 128;
    f.colourType = PNG_COLOR_TYPE_RGB;
    for (int y = 0; y < 128; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < 96; ++x) {
            // Pixel (50, 70) falls in column 1 of row 1, giving index 3, the yellow cell.
            COLORREF c = kCellColours[(y / 64) * 2 + x / 48];
            row.push_back(GetRValue(c));
            row.push_back(GetGValue(c));
            row.push_back(GetBValue(c));
        }
        f.rows.push_back(row);
    }
    PutFileBytes(folder + u"ghosts\\sheet.png", WritePng(f));
}
