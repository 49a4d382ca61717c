// Draws the sample ghosts that ship in ghosts\: for each ghost a surface definition file
// (Shift-JIS, "SVG3") and a PNG sheet of 48 x 64 cells with simple faces, surfaces 0-8 for
// the main character and 10-18 for the partner. Usage: ghostgen OUTPUT_FOLDER
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/util/sjis.h"

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

// An RGB picture in memory, three bytes per pixel, row after row from the top. The shapes end in
// Set, which drops what falls outside, so callers may draw past the edges.
class Canvas {
public:
    // The clip members already hold their wide defaults when the body runs, so this fill reaches
    // the whole canvas.
    Canvas(int w, int h, Rgb background) : w_(w), h_(h), px_(static_cast<size_t>(w) * h * 3) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) Set(x, y, background);
        }
    }
    void Set(int x, int y, Rgb c) {
        // Both limits are tested before the index is formed: a negative x would otherwise land in
        // the row above or before the buffer. Right and bottom are exclusive.
        if (x < clipLeft_ || y < clipTop_ || x >= clipRight_ || y >= clipBottom_ || x < 0 || y < 0 || x >= w_ ||
            y >= h_)
            return;
        std::uint8_t* p = &px_[(static_cast<size_t>(y) * w_ + x) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    void Clip(int l, int t, int r, int b) { clipLeft_ = l, clipTop_ = t, clipRight_ = r, clipBottom_ = b; }
    // Filled ellipse centred at (cx, cy) with radii rx, ry.
    void Ellipse(double cx, double cy, double rx, double ry, Rgb c) {
        for (int y = static_cast<int>(cy - ry - 1); y <= cy + ry + 1; ++y) {
            for (int x = static_cast<int>(cx - rx - 1); x <= cx + rx + 1; ++x) {
                // Adding 0.5 tests the centre of the pixel, not its corner. Both radii must be
                // non-zero because they divide here.
                double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
                if (dx * dx + dy * dy <= 1.0) Set(x, y, c);
            }
        }
    }
    void Rect(int x, int y, int w, int h, Rgb c) {
        for (int j = y; j < y + h; ++j) {
            for (int i = x; i < x + w; ++i) Set(i, j, c);
        }
    }
    void Line(double x0, double y0, double x1, double y1, double thick, Rgb c) {
        const double len = std::max(std::fabs(x1 - x0), std::fabs(y1 - y0));
        // Two stamps per pixel of the longer axis leave no gaps: a length of 6 gives 13 steps and
        // 14 discs. The added 1 keeps the division below valid when both ends coincide.
        const int steps = static_cast<int>(len * 2) + 1;
        for (int i = 0; i <= steps; ++i) {
            double t = static_cast<double>(i) / steps;
            Ellipse(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, thick / 2, thick / 2, c);
        }
    }
    // An arc of the ellipse (cx, cy, rx, ry) from angle a0 to a1 (radians, y down).
    void Arc(double cx, double cy, double rx, double ry, double a0, double a1, double thick, Rgb c) {
        const int steps = 40;
        for (int i = 0; i < steps; ++i) {
            // Forty short chords stand for the curve. With y growing downwards, angles from 0 to
            // pi trace the lower half and from pi to 2 pi the upper half.
            double t0 = a0 + (a1 - a0) * i / steps, t1 = a0 + (a1 - a0) * (i + 1) / steps;
            Line(cx + rx * std::cos(t0), cy + ry * std::sin(t0), cx + rx * std::cos(t1), cy + ry * std::sin(t1), thick,
                 c);
        }
    }
    bool SavePng(const std::filesystem::path& path) const {
        FILE* f = std::fopen(path.string().c_str(), "wb");
        if (!f) return false;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // libpng reports an error by jumping back to this point, so the cleanup for a failure in
        // any later png call is here.
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            std::fclose(f);
            return false;
        }
        png_init_io(png, f);
        png_set_IHDR(png, info, w_, h_, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < h_; ++y) png_write_row(png, const_cast<png_bytep>(&px_[static_cast<size_t>(y) * w_ * 3]));
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        // Closing flushes the last buffered bytes, so a full disk may show only here; its result
        // therefore decides success.
        return std::fclose(f) == 0;
    }

private:
    int w_, h_;
    std::vector<std::uint8_t> px_;
    // The clip starts as a rectangle far larger than the sheet, which amounts to no clipping; Set
    // still checks the canvas size.
    int clipLeft_ = 0, clipTop_ = 0, clipRight_ = 1 << 30, clipBottom_ = 1 << 30;
};

constexpr Rgb kInk{40, 30, 30};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kSkin{255, 226, 204};
constexpr Rgb kBlush{250, 150, 160};
constexpr Rgb kMouth{200, 60, 70};
constexpr double kPi = 3.14159265358979;

// The order fixes the numbering: each value is the column of the sheet and the surface number,
// plus 10 for the partner. kHappy is 5, so it becomes surfaces 5 and 15. kExpressionCount must
// stay last, as it bounds the drawing loop.
enum Expression { kNormal, kShy, kSurprised, kWorried, kSad, kHappy, kAngry, kGrumpy, kWink, kExpressionCount };

struct Character {
    Rgb background;
    Rgb hair;
    Rgb eyes;
    bool ears;  // the partner characters are small animals with ears
    Rgb face;
};

// Eyes at (cx +- 6, cy); one eye drawn per call.
void Eye(Canvas& c, double x, double y, Expression e, bool left, Rgb iris) {
    switch (e) {
    case kHappy:
        c.Arc(x, y + 1.5, 3, 3, kPi, 2 * kPi, 1.4, kInk);  // ^ shapes
        return;
    case kWink:
        // Only the right eye closes; the left one leaves the switch and is drawn open like the
        // normal eye.
        if (!left) {
            c.Line(x - 3, y, x + 3, y, 1.4, kInk);
            return;
        }
        break;
    case kSad:
        c.Arc(x, y - 1, 3, 2.5, 0, kPi, 1.4, kInk);  // downcast
        return;
    default:
        break;
    }
    // The iris is 0.8 shorter than the white and sits 0.5 lower, so it stays inside: for the
    // normal eye it ends at y + 3.1 and the white at y + 3.4. The highlight comes last to lie on
    // top.
    const double ry = e == kSurprised ? 4.2 : 3.4;
    c.Ellipse(x, y, 2.8, ry, kWhite);
    c.Ellipse(x, y + 0.5, 2.0, ry - 0.8, iris);
    c.Ellipse(x - 0.7, y - 1.2, 0.8, 0.8, kWhite);
    // Angry brows slope down towards the nose: the left one runs from y - 7.5 at its outer end to
    // y - 4.5 at its inner end, and the right one mirrors it.
    if (e == kAngry) c.Line(x - 3.5, y - 6 + (left ? -1.5 : 1.5), x + 3.5, y - 6 + (left ? 1.5 : -1.5), 1.4, kInk);
    // The signs are swapped against the angry brow, so the inner ends rise instead, from y - 4 to
    // y - 7.
    if (e == kWorried)
        c.Line(x - 3.5, y - 5.5 + (left ? 1.5 : -1.5), x + 3.5, y - 5.5 + (left ? -1.5 : 1.5), 1.2, kInk);
}

void Mouth(Canvas& c, double x, double y, Expression e) {
    switch (e) {
    case kNormal:
    case kWink:
        c.Arc(x, y - 2, 4, 3, 0.2 * kPi, 0.8 * kPi, 1.4, kInk);
        break;
    case kHappy:
        c.Ellipse(x, y, 4.5, 3, kMouth);
        c.Rect(static_cast<int>(x - 5), static_cast<int>(y - 4), 10, 4, kSkin);
        c.Arc(x, y - 1, 4.5, 3.5, 0, kPi, 1.2, kInk);
        break;
    case kShy:
        c.Arc(x, y - 1, 2.5, 2, 0.2 * kPi, 0.8 * kPi, 1.2, kInk);
        break;
    case kSurprised:
        c.Ellipse(x, y, 2.6, 3.2, kInk);
        c.Ellipse(x, y + 0.5, 1.6, 2.0, kMouth);
        break;
    case kWorried:
        c.Line(x - 3, y + 1, x - 1, y - 0.5, 1.2, kInk);
        c.Line(x - 1, y - 0.5, x + 1, y + 1, 1.2, kInk);
        c.Line(x + 1, y + 1, x + 3, y - 0.5, 1.2, kInk);
        break;
    case kSad:
    case kAngry:
        // The centre lies below the mouth and the angles pick the top of the ellipse, so the
        // corners hang down: a frown peaking at y.
        c.Arc(x, y + 3, 4, 3, 1.2 * kPi, 1.8 * kPi, 1.4, kInk);
        break;
    case kGrumpy:
        c.Line(x - 4, y, x + 4, y, 1.4, kInk);
        break;
    default:
        break;
    }
}

// One face in the 40 x 40 block that the viewer shows: (ox, oy + 24) of the cell.
void Face(Canvas& c, int cellX, int cellY, const Character& who, Expression e) {
    // The upper 24 rows of the cell and its last 8 columns keep the white of the sheet.
    const int ox = cellX, oy = cellY + 24;
    // Clipping to the cell keeps a stroke from spilling into the neighbouring surface.
    c.Clip(cellX, cellY, cellX + 48, cellY + 64);
    c.Rect(ox, oy, 40, 40, who.background);
    // The centre lies 3 pixels below the middle of the block to leave room on top: the ears reach
    // up to cy - 20, which is oy + 3.
    const double cx = ox + 20, cy = oy + 23;
    if (who.ears) {
        c.Ellipse(cx - 11, cy - 13, 5, 7, who.hair);
        c.Ellipse(cx + 11, cy - 13, 5, 7, who.hair);
        c.Ellipse(cx - 11, cy - 12, 2.5, 4, kBlush);
        c.Ellipse(cx + 11, cy - 12, 2.5, 4, kBlush);
        c.Ellipse(cx, cy, 15, 13, who.face);
        c.Ellipse(cx, cy - 9, 10, 4, who.hair);  // a patch on the forehead
    } else {
        // Later shapes cover earlier ones, so the order matters: the face hides the middle of the
        // hair, then the fringe covers the top of the face.
        c.Ellipse(cx, cy - 2, 18, 17, who.hair);  // hair behind
        c.Rect(ox + 3, static_cast<int>(cy), 6, 17, who.hair);
        c.Rect(ox + 31, static_cast<int>(cy), 6, 17, who.hair);
        c.Ellipse(cx, cy + 2, 13, 13, who.face);
        c.Ellipse(cx, cy - 10, 13, 5.5, who.hair);  // fringe
        c.Ellipse(cx - 13, cy - 8, 3, 3, kMouth);   // a ribbon
    }
    // Eyes follow the hair because an angry brow reaches up to about cy - 6.5, where the fringe
    // would paint over it.
    Eye(c, cx - 6, cy + 1, e, true, who.eyes);
    Eye(c, cx + 6, cy + 1, e, false, who.eyes);
    if (e == kShy || e == kHappy) {
        c.Ellipse(cx - 9.5, cy + 6, 2.5, 1.3, kBlush);
        c.Ellipse(cx + 9.5, cy + 6, 2.5, 1.3, kBlush);
    }
    if (who.ears) {
        c.Ellipse(cx, cy + 5, 1.5, 1, kInk);  // nose
    }
    Mouth(c, cx, cy + 9, e);
    // The clip belongs to the shared canvas and outlives this call, so it is opened again for
    // later drawing.
    c.Clip(0, 0, 1 << 30, 1 << 30);
}

struct Ghost {
    const char* file;        // ASCII base name of the two files
    const char16_t* sakura;  // names as the definition file carries them
    const char16_t* unyu;
    Character main;
    Character partner;
};

bool WriteGhost(const std::filesystem::path& folder, const Ghost& g) {
    constexpr int kColumns = 10;
    // Two rows of ten cells, 480 x 128 pixels. Nine expressions leave the tenth column blank, and
    // the row length of ten makes the partner's first cell number 10.
    Canvas sheet(48 * kColumns, 64 * 2, Rgb{255, 255, 255});
    for (int e = 0; e < kExpressionCount; ++e) {
        Face(sheet, 48 * e, 0, g.main, static_cast<Expression>(e));      // surfaces 0-8: cells 0-8
        Face(sheet, 48 * e, 64, g.partner, static_cast<Expression>(e));  // surfaces 10-18: cells 10-18
    }
    const std::string png = std::string(g.file) + ".png";
    // The sheet is written first, so a failure here leaves no new definition naming a sheet that
    // could not be saved.
    if (!sheet.SavePng(folder / png)) return false;
    std::string text = "SVG3 sample ghost\r\n";
    text += "sakura=" + dm::Utf16ToSjis(g.sakura) + "\r\n";
    text += "unyu=" + dm::Utf16ToSjis(g.unyu) + "\r\n";
    text += "surfacefile=" + png + "\r\n";
    // These ranges are fixed text: a change to the expressions or to kColumns must be carried over
    // here by hand.
    text += "0-8:*\r\n";
    text += "10-18:*\r\n";
    // Binary mode keeps the written \r\n as it is; text mode on Windows would expand it to \r\r\n.
    std::ofstream out(folder / (std::string(g.file) + ".txt"), std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

namespace {

int Generate(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ghostgen OUTPUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code ec;
    // This form reports through ec instead of throwing, and an existing folder is no error. If the
    // folder cannot be made, opening the first sheet fails and ends the run with code 1.
    std::filesystem::create_directories(folder, ec);
    // Each character is filled by position: background, hair, eyes, ears, face. A field added to
    // the middle of Character shifts these values.
    const Ghost ghosts[] = {
        {"sakura",
         u"さくら",
         u"うにゅう",
         {{255, 236, 240}, {120, 70, 50}, {70, 110, 200}, false, kSkin},
         {{236, 244, 255}, {150, 150, 160}, {40, 40, 40}, true, {235, 235, 240}}},
        {"seriko",
         u"せりこ",
         u"ぽち",
         {{240, 255, 236}, {40, 40, 60}, {60, 150, 90}, false, kSkin},
         {{255, 248, 230}, {200, 140, 70}, {40, 30, 20}, true, {250, 230, 200}}},
        {"nekoko",
         u"ねここ",
         u"みけ",
         {{248, 240, 255}, {230, 170, 60}, {170, 80, 160}, false, kSkin},
         {{240, 250, 250}, {90, 80, 70}, {60, 140, 60}, true, {245, 240, 230}}},
    };
    // The first failure stops the run; ghosts already written stay in the folder.
    for (const Ghost& g : ghosts) {
        if (!WriteGhost(folder, g)) {
            std::fprintf(stderr, "ghostgen: cannot write %s\n", g.file);
            return 1;
        }
    }
    return 0;
}

}  // namespace

// What escapes (an allocation that failed, a path the file system refuses) is said in one
// line, with exit code 1.
int main(int argc, char** argv) {
    try {
        return Generate(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ghostgen: %s\n", e.what());
    }
    return 1;
}
