/*
 * Checks the ghost catalogue from the bottom up. A definition text is parsed into a ghost, whose
 * map leads from surface numbers to cells of a picture. The catalogue reads such files from a
 * folder, finds ghosts by name, loads their pictures through a callback and turns a cell into a
 * position on the sheet. A running cell counter is handed from one definition to the next, so
 * results with + depend on the order of reading.
 */
#include <gtest/gtest.h>

#include "tests/util/scratch_folder.h"
#include "viewer/ghost_catalog.h"

namespace {

TEST(SurfaceMap, DefiningTwentyMakesFourReachableButNotFive) {
    CSURFACEMAP map;
    // 20 is 0x14, stored by its hex digits from the lowest up: first an entry for 0x4, then 0x10
    // beneath it with the cell 7. The entry for 4 starts out with cell 0.
    map.Insert(20, 7);
    EXPECT_EQ(map.Lookup(20), 7);
    EXPECT_EQ(map.Lookup(4), 0);  // entry made on the way to 0x14
    EXPECT_EQ(map.Lookup(5), -1);
    EXPECT_EQ(map.Lookup(0x10), -1);  // two levels: 0x0 at level 0 is missing
    // 36 is 0x24: the entry for 4 is found, but there is no 0x20 beneath it.
    EXPECT_EQ(map.Lookup(36), -1);
}

TEST(SurfaceMap, LevelsAndKeysFollowTheHexDigits) {
    EXPECT_EQ(CSURFACEMAP::LevelCount(0), 1);
    EXPECT_EQ(CSURFACEMAP::LevelCount(15), 1);
    EXPECT_EQ(CSURFACEMAP::LevelCount(16), 2);
    EXPECT_EQ(CSURFACEMAP::LevelCount(255), 2);
    EXPECT_EQ(CSURFACEMAP::LevelCount(256), 3);
    // Negative numbers count as their 32-bit pattern, so -1 is 0xFFFFFFFF with eight digits.
    EXPECT_EQ(CSURFACEMAP::LevelCount(-1), 8);
    EXPECT_EQ(CSURFACEMAP::LevelKey(0x2A, 1), 0x20);
    EXPECT_EQ(CSURFACEMAP::LevelKey(0x2A, 0), 0x0A);
}

TEST(SurfaceMap, ManyNumbersNegativeOnesAndRedefinitions) {
    CSURFACEMAP map;
    // Several of these numbers share entries: 255 lies beneath 15, and 16 beneath 0. The whole
    // list is inserted before the first lookup, so an insert that damaged an earlier entry would
    // show.
    const std::int32_t numbers[] = {0, 1, 10, 11, 15, 16, 255, 256, 0x7FFFFFFF, -1, -2, -100, INT32_MIN, 1000, 4096};
    std::int32_t cell = 100;
    for (std::int32_t n : numbers) map.Insert(n, cell++);
    cell = 100;
    for (std::int32_t n : numbers) EXPECT_EQ(map.Lookup(n), cell++) << n;
    map.Insert(-1, 5);
    EXPECT_EQ(map.Lookup(-1), 5);
    EXPECT_EQ(map.Lookup(-3), -1);
    EXPECT_EQ(map.Lookup(17), -1);
}

CGHOST Parse(const std::string& text, std::int32_t& counter, int* result = nullptr) {
    CGHOST g;
    int r = ParseSurfaceDefinition(text, g, counter);
    if (result) *result = r;
    return g;
}

TEST(SurfaceDefinition, ExampleFileMapsPlusAndStar) {
    std::int32_t counter = 0;
    CGHOST g = Parse("SVG3 sample\r\nsakura=A\r\nunyu=B\r\nsurfacefile=a.png\r\n0-8:+\r\n10:*\r\n", counter);
    ASSERT_TRUE(g.sakuraName);
    EXPECT_EQ(*g.sakuraName, u"A");
    EXPECT_EQ(*g.unyuName, u"B");
    EXPECT_EQ(*g.surfaceFile, u"a.png");
    // A + raises the counter by one for each number and uses the new value, so 0 to 8 get cells 1
    // to 9. The * then uses the number itself as the cell and leaves 10 in the counter.
    for (int n = 0; n <= 8; ++n) EXPECT_EQ(g.surfaces.Lookup(n), n + 1);
    EXPECT_EQ(g.surfaces.Lookup(10), 10);
    EXPECT_EQ(counter, 10);
}

TEST(SurfaceDefinition, CounterContinuesAcrossFiles) {
    std::int32_t counter = 0;
    CGHOST first = Parse("SVG3\r\n0-2:+\r\n5:+\r\n", counter);
    EXPECT_EQ(first.surfaces.Lookup(0), 1);
    EXPECT_EQ(first.surfaces.Lookup(2), 3);
    EXPECT_EQ(first.surfaces.Lookup(5), 4);
    CGHOST second = Parse("SVG3\r\n0:+\r\n", counter);
    EXPECT_EQ(second.surfaces.Lookup(0), 5);
}

TEST(SurfaceDefinition, RangeLineTable) {
    // The counter ends at the last cell given. A fixed value sets it even for an empty range, so
    // 3-1:7 leaves 7, while * or + with an empty range leaves it as it was. Counting past
    // 0x7FFFFFFF wraps to INT32_MIN.
    struct Case {
        const char* line;
        std::int32_t counterBefore;
        std::vector<std::pair<std::int32_t, std::int32_t>> expect;  // number -> cell (-1: absent)
        std::int32_t counterAfter;
    } cases[] = {
        {"3-1:7", 2, {{1, -1}, {2, -1}, {3, -1}}, 7},
        {"10-12:*", 2, {{10, 10}, {11, 11}, {12, 12}, {13, -1}}, 12},
        {"3-1:*", 2, {{1, -1}}, 2},
        {"3-1:+", 2, {{1, -1}}, 2},
        {"4:-3", 0, {{4, -3}}, -3},
        {"  6 - 7:9", 0, {{6, 9}, {7, 9}}, 9},
        {":4", 0, {{0, 4}}, 4},     // a missing number is 0
        {"5:x", 3, {{5, -1}}, 3},   // no defined cell: ignored
        {"5: 4", 3, {{5, -1}}, 3},  // a value must begin with the digit
        {"5", 3, {{5, -1}}, 3},     // no ":"
        {"2-3:+", 0x7FFFFFFF, {{2, INT32_MIN}, {3, INT32_MIN + 1}}, INT32_MIN + 1},
    };
    for (const Case& c : cases) {
        CSURFACEMAP map;
        std::int32_t counter = c.counterBefore;
        ApplyRangeLine(c.line, map, counter);
        for (auto [n, cell] : c.expect) EXPECT_EQ(map.Lookup(n), cell) << c.line << " n=" << n;
        EXPECT_EQ(counter, c.counterAfter) << c.line;
    }
}

TEST(SurfaceDefinition, CommaSplitsFieldsExceptOnTheLastLine) {
    std::int32_t counter = 0;
    CGHOST g = Parse("SVG3\r\n0:5,1:6\r\n2:7,3:8", counter);
    EXPECT_EQ(g.surfaces.Lookup(0), 5);
    EXPECT_EQ(g.surfaces.Lookup(1), 6);
    EXPECT_EQ(g.surfaces.Lookup(2), 7);  // "2:7,3:8" is one field: V reads as 7
    EXPECT_EQ(g.surfaces.Lookup(3), -1);
}

TEST(SurfaceDefinition, QuotesKeysAndIgnoredFields) {
    std::int32_t counter = 0;
    // Keys are matched without regard to case, and the later surfacefile wins. surface=4:3 maps
    // like a bare range line, while the ranges after alias and other are passed over.
    CGHOST g = Parse(
        "SVG3\r\nSAKURA=\"Quoted\"\r\nUnyu=\"Half\r\nsurfacefile=first.png\r\nSurfaceFile=second.png\r\n"
        "surface=4:3\r\nalias=9:9\r\nsequential=1\r\nother=8:8\r\ns20:1\r\n\"7:2\"\r\n",
        counter);
    EXPECT_EQ(*g.sakuraName, u"Quoted");
    EXPECT_EQ(*g.unyuName, u"Hal");  // a leading quote takes the last character with it
    EXPECT_EQ(*g.surfaceFile, u"second.png");
    EXPECT_EQ(g.surfaces.Lookup(4), 3);
    EXPECT_EQ(g.surfaces.Lookup(9), -1);
    EXPECT_EQ(g.surfaces.Lookup(8), -1);
    EXPECT_EQ(g.surfaces.Lookup(20), -1);
    EXPECT_EQ(g.surfaces.Lookup(7), 2);
}

TEST(SurfaceDefinition, NamesAreShiftJis) {
    std::int32_t counter = 0;
    CGHOST g = Parse("SVG3\r\nsakura=\x82\xb3\x82\xad\x82\xe7\r\n", counter);
    EXPECT_EQ(*g.sakuraName, u"さくら");
}

TEST(SurfaceDefinition, NonDefinitionsAndBounds) {
    std::int32_t counter = 0;
    int r = -1;
    Parse("SVG2\r\n0:1\r\n", counter, &r);
    EXPECT_EQ(r, kSvgNotDefinition);
    Parse("SVG3 no line end", counter, &r);
    EXPECT_EQ(r, kSvgNotDefinition);
    CGHOST bare = Parse("SVG3\r\n", counter, &r);
    EXPECT_EQ(r, kSvgOk);
    EXPECT_FALSE(bare.sakuraName);
    CGHOST edge = Parse("SVG3\r", counter, &r);  // a CR as the last byte
    EXPECT_EQ(r, kSvgOk);
    // The overlong range is refused whole, so not even 5 is mapped, yet the line after it is still
    // applied and the result reports the refusal.
    CGHOST huge = Parse("SVG3\r\n0-2147483647:*\r\n1:1\r\n", counter, &r);
    EXPECT_EQ(r, kSvgRangeTooLong);
    EXPECT_EQ(huge.surfaces.Lookup(5), -1);
    EXPECT_EQ(huge.surfaces.Lookup(1), 1);
    std::string many = "SVG3\r\n";
    // Twenty ranges of 4096 numbers make 81920 surfaces, which runs into the bound on the total.
    for (int i = 0; i < 20; ++i) many += std::to_string(i * 4096) + "-" + std::to_string(i * 4096 + 4095) + ":*\r\n";
    Parse(many, counter, &r);
    EXPECT_EQ(r, kSvgTooManySurfaces);
}

TEST(SurfaceDefinition, CellPositionsOnTheSheet) {
    // Cells are 48 by 64 pixels, counted from 0 in rows. A sheet 96 wide holds two to a row, so
    // cell 3 is the second in the second row, at 48, 64. With a width of 100, cell 2 starts at 96,
    // still inside the sheet, and stays in the first row.
    SurfacePosition p = CellPosition(3, 96);
    EXPECT_EQ(p.x, 48u);
    EXPECT_EQ(p.y, 64u);
    p = CellPosition(2, 100);
    EXPECT_EQ(p.x, 96u);
    EXPECT_EQ(p.y, 0u);
    p = CellPosition(10, 480);
    EXPECT_EQ(p.x, 0u);
    EXPECT_EQ(p.y, 64u);
}

// A picture reduced to what the catalogue needs here: the path to tell one from another and the
// width to place cells.
class FakeImage : public ISurfaceImage {
public:
    FakeImage(std::u16string path, std::int32_t width) : path_(std::move(path)), width_(width) {}
    const std::u16string& Path() const override { return path_; }
    std::int32_t Width() const override { return width_; }

private:
    std::u16string path_;
    std::int32_t width_;
};

TEST(GhostCatalog, ScanFindLoadAndCells) {
    CSCRATCHFOLDER scratch;
    std::u16string folder = scratch.MakeFolder(u"ghosts") + u"/";
    PutFileBytes(folder + u"a.txt", "SVG3\r\nsakura=Twin\r\nunyu=One\r\nsurfacefile=sheet.png\r\n0:3\r\n");
    PutFileBytes(folder + u"b.txt", "SVG3\r\nsakura=Twin\r\nunyu=Two\r\nsurfacefile=sheet.png\r\n0:3\r\n");
    PutFileBytes(folder + u"c.txt", "not a definition\r\n");
    PutFileBytes(folder + u"d.dat", "SVG3\r\nsakura=Other\r\n");
    // Declared before the catalogue because the loader captures it by reference and raises it at
    // each call.
    int loads = 0;
    CGHOSTCATALOG catalog([&](const std::u16string& path) -> std::unique_ptr<ISurfaceImage> {
        ++loads;
        if (path.find(u"sheet.png") == std::u16string::npos) return nullptr;
        return std::make_unique<FakeImage>(path, 96);
    });
    catalog.ScanGhosts(folder);
    EXPECT_EQ(catalog.Count(), 2u);
    std::u16string twin = u"Twin", other = u"Other", lower = u"twin";
    CGHOST* g = catalog.FindGhost(&twin);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g, catalog.FirstGhost());  // of two ghosts with one name, the first read wins
    EXPECT_EQ(catalog.FindGhost(&other), nullptr);
    EXPECT_EQ(catalog.FindGhost(&lower), nullptr);
    EXPECT_EQ(catalog.FindGhost(nullptr), nullptr);

    SurfacePosition pos{99, 99};
    EXPECT_EQ(catalog.GetSurfaceCell(g, 0, &pos), 3);
    EXPECT_EQ(pos.x, 99u);  // no image yet: position untouched
    ISurfaceImage* image = catalog.LoadGhostImage(g);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(catalog.LoadGhostImage(g), image);  // same path: kept
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(catalog.GetSurfaceCell(g, 0, &pos), 3);
    EXPECT_EQ(pos.x, 48u);
    EXPECT_EQ(pos.y, 64u);
    pos = SurfacePosition{7, 7};
    // Surface 1 has no cell, so the position stays as it was although the image is loaded.
    EXPECT_EQ(catalog.GetSurfaceCell(g, 1, &pos), -1);
    EXPECT_EQ(pos.x, 7u);

    // An empty folder leaves the catalogue as it was.
    std::u16string empty = scratch.MakeFolder(u"empty") + u"/";
    catalog.ScanGhosts(empty);
    EXPECT_EQ(catalog.Count(), 2u);
    catalog.ClearGhosts();
    EXPECT_EQ(catalog.Count(), 0u);
    EXPECT_EQ(catalog.FirstGhost(), nullptr);
}

TEST(GhostCatalog, RunningCounterIsLibraryWide) {
    CSCRATCHFOLDER scratch;
    std::u16string folder = scratch.MakeFolder(u"ghosts") + u"/";
    PutFileBytes(folder + u"one.txt", "SVG3\r\nsakura=One\r\n0-1:+\r\n");
    CGHOSTCATALOG catalog(nullptr);
    // Other tests in this process may have raised the counter already, so the checks are relative
    // to its present value: 0-1:+ gives before + 1 and before + 2.
    const std::int32_t before = RunningCellCounter();
    catalog.ScanGhosts(folder);
    std::u16string one = u"One";
    EXPECT_EQ(catalog.FindGhost(&one)->surfaces.Lookup(1), before + 2);
    EXPECT_EQ(RunningCellCounter(), before + 2);
    EXPECT_EQ(catalog.LoadGhostImage(catalog.FindGhost(&one)), nullptr);  // no surface file
}

}  // namespace
