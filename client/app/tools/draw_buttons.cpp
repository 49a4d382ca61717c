// Draws the menu bar's button images: reads the character pictures of button_images.txt and
// writes them side by side as one 8-bit bottom-up BMP (the form the toolbar maps to the
// system's button colours). Built and run with the build machine's own compiler.
//   draw_buttons IMAGES.txt OUT.bmp
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The size of one button picture in pixels; Read refuses rows of any other width.
constexpr int kWidth = 14;
constexpr int kHeight = 16;

// One picture as text: once Read has accepted it, `rows` holds kHeight strings from top to bottom,
// each with kWidth palette characters. The name serves only error messages.
struct Image {
    std::string name;
    std::vector<std::string> rows;
};

// Returns false so that a caller can report and give up in one statement.
bool Fail(const std::string& what) {
    std::fprintf(stderr, "draw_buttons: %s\n", what.c_str());
    return false;
}

// Parses line by line and stops at the first error, leaving the outputs partly filled. A palette
// line must come before the images that use its character. `order` keeps the characters as first
// met, because the map sorts them and their position becomes the colour index.
bool Read(const char* path, std::map<char, std::uint32_t>& palette, std::vector<char>& order,
          std::vector<Image>& images) {
    std::ifstream in(path);
    if (!in) return Fail(std::string("cannot read ") + path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Holds only between entries: inside an image every line is a pixel row, so a row may
        // begin with '#' if that is a palette character.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "palette") {
            std::string key, hex;
            words >> key >> hex;
            // Six hex digits and nothing else (std::stoul would take a sign, or throw).
            if (key.size() != 1 || hex.size() != 6 ||
                !std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
                return Fail("bad palette line " + std::to_string(number));
            // A repeated character replaces the colour but keeps its first index, so the colour
            // table gets no duplicate.
            if (!palette.count(key[0])) order.push_back(key[0]);
            palette[key[0]] = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
        } else if (word == "image") {
            Image image;
            words >> image.name;
            for (int y = 0; y < kHeight; ++y) {
                if (!std::getline(in, line)) return Fail("image " + image.name + " ends early");
                ++number;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (static_cast<int>(line.size()) != kWidth)
                    return Fail("line " + std::to_string(number) + " is not " + std::to_string(kWidth) + " wide");
                for (char c : line) {
                    if (!palette.count(c))
                        return Fail(std::string("unknown colour '") + c + "' on line " + std::to_string(number));
                }
                image.rows.push_back(line);
            }
            images.push_back(std::move(image));
        } else {
            return Fail("unknown line " + std::to_string(number));
        }
    }
    if (images.empty()) return Fail("no images");
    return true;
}

// BMP numbers are little-endian: 0x1234 is written as 34 12. Put32 builds on this by writing the
// low half first.
void Put16(std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

namespace {

// Returns 2 for a wrong call, 1 when reading or writing fails and 0 on success. The whole image is
// put together in memory, so bad input leaves the output file untouched.
int Draw(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: draw_buttons IMAGES.txt OUT.bmp\n");
        return 2;
    }
    std::map<char, std::uint32_t> palette;
    std::vector<char> order;
    std::vector<Image> images;
    if (!Read(argv[1], palette, order, images)) return 1;
    std::map<char, int> index;
    // An index always fits the 8-bit pixels, since keys are single chars and there can be no more
    // than 256 of them.
    for (std::size_t i = 0; i < order.size(); ++i) index[order[i]] = static_cast<int>(i);

    const int width = kWidth * static_cast<int>(images.size());
    // BMP rows are padded to a multiple of four bytes: three images are 42 pixels wide, and (42 +
    // 3) / 4 * 4 gives 44.
    const int stride = (width + 3) / 4 * 4;
    const std::uint32_t paletteBytes = static_cast<std::uint32_t>(order.size()) * 4;
    // File header, info header and four bytes per colour: 16 colours put the pixels at 14 + 40 +
    // 64 = 118. With a stride of 44 the file is then 118 + 704 = 822 bytes.
    const std::uint32_t pixelOffset = 14 + 40 + paletteBytes;
    const std::uint32_t fileSize = pixelOffset + static_cast<std::uint32_t>(stride * kHeight);

    std::string bmp;
    bmp += "BM";
    Put32(bmp, fileSize);
    Put32(bmp, 0);
    Put32(bmp, pixelOffset);
    Put32(bmp, 40);  // BITMAPINFOHEADER
    Put32(bmp, static_cast<std::uint32_t>(width));
    Put32(bmp, kHeight);  // bottom-up
    Put16(bmp, 1);
    Put16(bmp, 8);
    Put32(bmp, 0);  // BI_RGB
    Put32(bmp, static_cast<std::uint32_t>(stride * kHeight));
    Put32(bmp, 2835);
    Put32(bmp, 2835);
    // States the number of colours used; a 0 here would mean a full table of 256 entries and
    // contradict pixelOffset.
    Put32(bmp, static_cast<std::uint32_t>(order.size()));
    Put32(bmp, 0);
    for (char c : order) {
        std::uint32_t rgb = palette[c];
        bmp.push_back(static_cast<char>(rgb & 0xFF));          // blue
        bmp.push_back(static_cast<char>((rgb >> 8) & 0xFF));   // green
        bmp.push_back(static_cast<char>((rgb >> 16) & 0xFF));  // red
        bmp.push_back(0);
    }
    // The bottom row is written first, as the positive height demands. Each pass joins row y of
    // all the images into one scan line, in the order they were read.
    for (int y = kHeight - 1; y >= 0; --y) {
        std::string row;
        for (const Image& image : images) {
            for (char c : image.rows[static_cast<std::size_t>(y)]) row.push_back(static_cast<char>(index[c]));
        }
        // Fills the row up to the stride with zero bytes; without them, each following row would
        // shift sideways.
        row.resize(static_cast<std::size_t>(stride), 0);
        bmp += row;
    }
    // Binary mode matters on Windows, where text mode would turn each byte of value 10, such as
    // colour index 10, into two bytes.
    std::ofstream out(argv[2], std::ios::binary);
    out << bmp;
    if (!out) {
        std::fprintf(stderr, "draw_buttons: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

}  // namespace

// What escapes (an allocation that failed) is said in one line, with exit code 1.
int main(int argc, char** argv) {
    try {
        return Draw(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "draw_buttons: %s\n", e.what());
    }
    return 1;
}
