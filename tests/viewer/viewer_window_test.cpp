// The viewer window in-process under Wine: the frame and the surfaces in the off-screen
// bitmap, typed characters, the slide in and out, skipping, and destruction mid-script.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "common/util/module_path.h"
#include "tests/util/scratch_folder.h"
#include "tests/viewer/win32_support.h"
#include "viewer/viewer_config.h"
#include "viewer/win32/viewer_window.h"

namespace {

// The viewer is not made in SetUp: each test calls Create() itself, after changing the settings or
// ghost files it needs.
class ViewerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The module folder is global to the process and decides where the ghosts are loaded from,
        // so it is redirected before any viewer exists and reset in TearDown.
        dm::SetModuleFolderForTests(scratch.Path());
        WriteTestGhost(scratch.Path());
        config = std::make_unique<CCONFIGFILE>(scratch.File(u"Glimmora_cfg.txt"));
        SupplyViewerDefaults(*config);
        // Shorter than the default 1000, so tests that run until the viewer parks end soon. Tests
        // that need the finished picture to stay longer set 3000.
        config->SetValue("PlaySSTP.WaitTime", CONFIGVALUE::Int(150));
    }
    void TearDown() override {
        // The viewer was handed a bare pointer to config, so it goes first, while config and the
        // scratch folder still exist.
        viewer.reset();
        dm::SetModuleFolderForTests(u"");
    }
    // Returns void because the ASSERT macros leave by a plain return. That return ends Create, not
    // the test that called it.
    void Create() {
        viewer = std::make_unique<CVIEWERWINDOW>();
        ASSERT_TRUE(viewer->CreateViewerWindow(config.get(), 0, 0, kViewerWidth, kViewerHeight));
        ASSERT_NE(viewer->Offscreen().bits, nullptr);
    }
    // Reads the off-screen bitmap in the viewer's own coordinates, 0 to 239 by 0 to 79, so it
    // works the same while the window is parked.
    COLORREF At(int x, int y) { return Pixel565(viewer->Offscreen().bits, kViewerWidth, kViewerHeight, x, y); }
    RECT Where() {
        RECT r{};
        GetWindowRect(viewer->Handle(), &r);
        return r;
    }
    // Hands back Request's result: 0 when the script is taken, 2 while another one is still
    // running.
    int Play(const std::u16string& script, const std::u16string& ghost = u"Tester") {
        const std::u16string sender = u"ドリフマ / 雑談";
        return viewer->Request(&sender, &ghost, &script);
    }
    // Dark pixels (text) inside a rectangle of the off-screen bitmap.
    int DarkPixels(int left, int top, int right, int bottom) {
        int n = 0;
        // Right and bottom are exclusive: (6, 5, 192, 32) stays within the white of the sakura
        // balloon, 4 to 192 by 4 to 32, so its black frame is not counted.
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                COLORREF c = At(x, y);
                // All three channels must be dark, so a saturated colour such as pure red does not
                // count as text.
                if (GetRValue(c) < 100 && GetGValue(c) < 100 && GetBValue(c) < 100) ++n;
            }
        }
        return n;
    }

    CSCRATCHFOLDER scratch;
    std::unique_ptr<CCONFIGFILE> config;
    std::unique_ptr<CVIEWERWINDOW> viewer;
};

TEST_F(ViewerWindowTest, FrameIsDrawnIntoTheOffscreenBitmap) {
    Create();
    // Black and white survive the 16-bit bitmap unchanged. System colours can lose their low bits,
    // so the probes pass those through As565 before comparing.
    const COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255);
    // Probes come in pairs across an edge: black at (3, 3) with white at (4, 4) fixes one corner
    // of the sakura balloon, white at (192, 32) with black at (193, 33) the opposite one. A shift
    // of one pixel either way fails.
    struct Probe {
        int x, y;
        COLORREF colour;
    } probes[] = {
        {0, 0, black},
        {239, 79, black},
        {120, 0, black},
        {0, 40, black},  // outline
        {1, 1, As565(GetSysColor(COLOR_BTNHIGHLIGHT))},
        {100, 1, As565(GetSysColor(COLOR_BTNHIGHLIGHT))},
        {1, 50, As565(GetSysColor(COLOR_BTNHIGHLIGHT))},
        {100, 78, As565(GetSysColor(COLOR_BTNSHADOW))},
        {238, 20, As565(GetSysColor(COLOR_BTNSHADOW))},
        {2, 2, As565(GetSysColor(COLOR_BTNFACE))},
        {100, 40, As565(GetSysColor(COLOR_BTNFACE))},
        {3, 3, black},
        {4, 4, white},
        {192, 32, white},
        {193, 33, black},  // sakura balloon
        {195, 3, black},
        {196, 4, white},
        {235, 43, white},
        {236, 44, black},  // sakura box
        {3, 35, black},
        {4, 36, white},
        {44, 76, black},  // unyu box
        {46, 46, black},
        {47, 47, white},
        {235, 75, white},
        {236, 76, black},  // unyu balloon
    };
    for (const Probe& p : probes) EXPECT_EQ(At(p.x, p.y), p.colour) << p.x << "," << p.y;
    EXPECT_EQ(Where().left, kParkedLeft);
    // 26 is the default WndMain.Top from SupplyViewerDefaults.
    EXPECT_EQ(Where().top, 26);
    EXPECT_EQ(Where().right - Where().left, 240);
    LONG_PTR ex = GetWindowLongPtrW(viewer->Handle(), GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_TOPMOST);
    EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(ex & WS_EX_NOACTIVATE);
    EXPECT_EQ(viewer->Catalog().Count(), 1u);
}

TEST_F(ViewerWindowTest, SurfacesAndCharactersThenParking) {
    Create();
    const DWORD start = GetTickCount();
    ASSERT_EQ(Play(u"\\h\\s[5]abc\\u\\s[99]xyz\\e"), 0);
    EXPECT_EQ(Play(u"again"), 2);
    // No message has been pumped since Play, so the slide and the first surfaces checked below
    // must be done inside Request itself, not by a timer.
    EXPECT_EQ(Where().left, 0);  // slid in at once
    EXPECT_EQ(Where().top, 26);
    // Surface 0 (cell 0, red) and 10 (cell 2, blue) are shown before any character.
    EXPECT_EQ(At(230, 10), kCellColours[0]);
    EXPECT_EQ(At(30, 40), kCellColours[2]);
    EXPECT_EQ(DarkPixels(6, 5, 192, 32), 0);
    ASSERT_TRUE(PumpUntil([&] { return DarkPixels(6, 5, 192, 32) > 0; }, 3000));
    // Only a lower bound, as a busy machine can add any delay. The unsigned subtraction stays
    // right even if the tick count wraps in between.
    EXPECT_GE(GetTickCount() - start, 480u);  // the lead-in
    // A hide timer means the script is typed out and the wait before parking runs. The checks
    // below pump no messages, so the picture holds still for them however short the wait is.
    ASSERT_TRUE(PumpUntil([&] { return viewer->Player().HideTimer() != 0; }, 5000));
    // Surface 5 is cell 3 (yellow); 99 is undefined on the unyu side: falls back to 10.
    EXPECT_EQ(At(230, 10), kCellColours[3]);
    EXPECT_EQ(At(30, 40), kCellColours[2]);
    // 5 to 18 is 13 pixels, the height of one line of text; the unyu rectangle, 48 to 61, is as
    // high.
    EXPECT_GT(DarkPixels(6, 5, 192, 18), 10);    // "abc" on the first sakura line
    EXPECT_GT(DarkPixels(49, 48, 235, 61), 10);  // "xyz" in the unyu balloon
    // The number in the box's lower left corner: black strokes with a white halo.
    EXPECT_GT(DarkPixels(198, 30, 212, 43), 3);
    int white = 0;
    for (int y = 28; y < 44; ++y) {
        // The surface behind the number is yellow here, so pure white in this corner comes from
        // the halo.
        for (int x = 196; x < 214; ++x) white += At(x, y) == RGB(255, 255, 255);
    }
    EXPECT_GT(white, 5);
    Save565AsPng(viewer->Offscreen().bits, kViewerWidth, kViewerHeight, ScreenshotFolder() + L"viewer_window.png");
    // Busy turns false only once the window is parked, so its place can be checked right away and
    // the next script is accepted.
    ASSERT_TRUE(PumpUntil([&] { return !viewer->Busy(); }, 3000));
    EXPECT_EQ(Where().left, kParkedLeft);
    EXPECT_EQ(Play(u"next"), 0);
}

TEST_F(ViewerWindowTest, NoGhostBitShowsWhiteBoxesWithNumbers) {
    // Must be set before Create. With it (230, 10) is white, where other tests find a cell colour,
    // and the dark pixels below can only be the number.
    config->SetValue("WndMain.Property", CONFIGVALUE::Int(0x08));
    Create();
    ASSERT_EQ(Play(u"\\s[-1]\\e"), 0);
    EXPECT_EQ(At(230, 10), RGB(255, 255, 255));
    ASSERT_TRUE(PumpUntil([&] { return viewer->Player().HideTimer() != 0; }, 3000));
    EXPECT_GT(DarkPixels(198, 30, 215, 43), 3);  // "-1"
}

TEST_F(ViewerWindowTest, RightDockUsesTheWorkArea) {
    config->SetValue("WndMain.Property", CONFIGVALUE::Int(0x10));
    Create();
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Parked, 3 of the 240 columns stay inside the work area; slid in, all of them do. With a
    // right edge of 1280 that is 1277 and 1040.
    EXPECT_EQ(Where().left, work.right - 3);
    ASSERT_EQ(Play(u"a"), 0);
    EXPECT_EQ(Where().left, work.right - 240);
    ASSERT_TRUE(PumpUntil([&] { return !viewer->Busy(); }, 3000));
    EXPECT_EQ(Where().left, work.right - 3);
}

TEST_F(ViewerWindowTest, DoubleClickSkipsAndParksQuickly) {
    Create();
    ASSERT_EQ(Play(u"a long script that would take a good while to type out"), 0);
    // Longer than the lead-in of about half a second, so the double click lands while characters
    // are being typed.
    PumpFor(600);
    SendMessageW(viewer->Handle(), WM_LBUTTONDBLCLK, 0, 0);
    // SendMessage returns after the window has handled the click, so the time taken here covers
    // only the way to parking. The limit of 300 is twice the fixture's wait of 150.
    const DWORD skipped = GetTickCount();
    ASSERT_TRUE(PumpUntil([&] { return !viewer->Busy(); }, 2000));
    EXPECT_LT(GetTickCount() - skipped, 300u);
    EXPECT_EQ(Where().left, kParkedLeft);
}

TEST_F(ViewerWindowTest, ATapNeverTakesTheFocusFromTheHost) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ViewerTestHost";
    RegisterClassW(&wc);
    HWND host = CreateWindowExW(0, L"ViewerTestHost", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 300, 200, 200,
                                nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(host, nullptr);
    SetForegroundWindow(host);
    PumpFor(50);
    // An ASSERT, because without the host in front at the start the later focus checks would prove
    // nothing.
    ASSERT_EQ(GetForegroundWindow(), host);
    Create();
    PumpFor(50);
    EXPECT_EQ(GetForegroundWindow(), host) << "after creation";
    ASSERT_EQ(Play(u"a long script that would take a good while to type out"), 0);
    PumpFor(100);
    EXPECT_EQ(GetForegroundWindow(), host) << "after sliding in";
    INPUT clicks[2] = {};
    // The button events carry no position and act where the cursor is, so it is placed first:
    // (100, 66) is inside the slid-in viewer (0 to 239 by 26 to 105) and clear of the host at
    // (300, 300).
    SetCursorPos(100, 26 + 40);
    clicks[0].type = clicks[1].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, clicks, sizeof(INPUT));
    // SendInput only queues the click; it reaches the viewer while messages are pumped.
    PumpFor(150);
    EXPECT_EQ(GetForegroundWindow(), host) << "viewer " << viewer->Handle();
    // The foreground window is system-wide, the active window belongs to this thread; the viewer
    // may take neither.
    EXPECT_EQ(GetActiveWindow(), host);
    DestroyWindow(host);
}

TEST_F(ViewerWindowTest, DestroyedMidScriptLeavesNoWindowOrTimer) {
    Create();
    // Kept in a local because the viewer object is gone when the handle is checked.
    HWND window = viewer->Handle();
    ASSERT_EQ(Play(u"typing along"), 0);
    PumpFor(550);
    viewer.reset();
    EXPECT_FALSE(IsWindow(window));
    PumpFor(50);  // no timer message may reach a freed object
}

TEST_F(ViewerWindowTest, RepaintsFromTheOffscreenBitmap) {
    config->SetValue("PlaySSTP.WaitTime", CONFIGVALUE::Int(3000));
    Create();
    ASSERT_EQ(Play(u"\\h\\s[5]ab\\e"), 0);
    ASSERT_TRUE(PumpUntil([&] { return viewer->Player().HideTimer() != 0; }, 3000));
    InvalidateRect(viewer->Handle(), nullptr, FALSE);
    // Sends WM_PAINT straight to the window procedure, so the pixel can be read without pumping
    // messages.
    UpdateWindow(viewer->Handle());
    // The window's own surface, so other test programs' windows on the display do not matter.
    HDC dc = GetDC(viewer->Handle());
    COLORREF painted = GetPixel(dc, 230, 10);
    ReleaseDC(viewer->Handle(), dc);
    EXPECT_EQ(painted, kCellColours[3]);
}

}  // namespace

namespace {

// The sample ghosts of the program folder, drawn by the host build's generator.
TEST_F(ViewerWindowTest, SampleGhostSpeaks) {
    const std::filesystem::path samples(DM_SAMPLE_GHOSTS_DIR);
    if (!std::filesystem::exists(samples / L"sakura.txt"))
        GTEST_SKIP() << "the host build has not drawn the sample ghosts";
    const std::filesystem::path ghosts = std::filesystem::path(scratch.Path()) / L"ghosts";
    // The test ghost from SetUp is removed so that the count of 3 covers the samples alone. This
    // comes before Create, which builds the catalog from this folder.
    std::filesystem::remove_all(ghosts);
    // Without the recursive option only files directly in the sample folder are copied, not those
    // in subfolders.
    std::filesystem::copy(samples, ghosts);
    config->SetValue("PlaySSTP.WaitTime", CONFIGVALUE::Int(3000));
    Create();
    EXPECT_EQ(viewer->Catalog().Count(), 3u);
    ASSERT_EQ(Play(u"\\h\\s[5]こんにちは。\\u\\s[12]わっ\\e", u"さくら"), 0);
    ASSERT_TRUE(PumpUntil([&] { return viewer->Player().HideTimer() != 0; }, 5000));
    // The ghost pair's names replace the part of the sender before the slash; the rest of it is
    // kept.
    EXPECT_EQ(viewer->Player().Title(), u"さくら&うにゅう / 雑談");
    // Faces, not empty boxes: some hair and skin in the sakura box, ears in the unyu box.
    int coloured = 0;
    for (int y = 4; y < 44; ++y) {
        for (int x = 196; x < 236; ++x) {
            COLORREF c = At(x, y);
            coloured += !(GetRValue(c) > 240 && GetGValue(c) > 240 && GetBValue(c) > 240);
        }
    }
    // A quarter of the box's 40 x 40 pixels. An empty white box would give only the few strokes of
    // the number.
    EXPECT_GT(coloured, 400);
    Save565AsPng(viewer->Offscreen().bits, kViewerWidth, kViewerHeight, ScreenshotFolder() + L"sample_ghost.png");
}

}  // namespace

#include "tests/viewer/png_fixture.h"
#include "viewer/win32/surface_image.h"

namespace {

std::string SmallBitmapFile(int width, int height) {
    // Bitmap rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and get 16, 96
    // pixels take exactly 288.
    const int stride = ((width * 24 + 31) / 32) * 4;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + stride * height;
    info.biSize = sizeof info;
    info.biWidth = width;
    // A positive height means the rows are stored bottom up. All rows are alike here, so their
    // order does not matter.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
    for (int y = 0; y < height; ++y) {
        std::string row(stride, '\0');
        for (int x = 0; x < width; ++x) row[x * 3 + 2] = static_cast<char>(0xFF);  // red, stored B G R
        bytes += row;
    }
    return bytes;
}

TEST(SurfaceImage, LoadsBitmapsAndPngsAndRefusesTheRest) {
    CSCRATCHFOLDER scratch;
    PutFileBytes(scratch.File(u"ok.bmp"), SmallBitmapFile(96, 64));
    std::string truncated = SmallBitmapFile(96, 64);
    // Leaves 9243 of 18486 bytes: the headers are whole and still promise 64 rows, but the pixels
    // end within the 32nd.
    truncated.resize(truncated.size() / 2);
    PutFileBytes(scratch.File(u"short.bmp"), truncated);
    // Has the right first two letters, yet is shorter than the 54 bytes of headers.
    PutFileBytes(scratch.File(u"bad.bmp"), "BM this is not a bitmap at all, just text");
    PutFileBytes(scratch.File(u"face.gif"), "GIF89a\x01\x00\x01\x00");
    PNGFIXTURE grey;
    grey.width = 5;
    grey.height = 2;
    grey.depth = 2;
    grey.colourType = 0;
    // At 2 bits a pixel, five pixels need two bytes. 0x1B holds the levels 0, 1, 2, 3 and 0xC0
    // starts with a 3; a level times 85 gives the grey, hence 85 at x = 1 and 255 at x = 3.
    grey.rows.assign(2, std::vector<std::uint8_t>{0x1B, 0xC0});
    PutFileBytes(scratch.File(u"grey2.png"), WritePng(grey));

    auto bmp = LoadSurfaceImage(scratch.File(u"ok.bmp"));
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->Width(), 96);
    EXPECT_EQ(bmp->Info().bmBitsPixel, 24);
    EXPECT_EQ(GetPixel(bmp->MemoryDC(), 10, 10), RGB(255, 0, 0));
    auto png = LoadSurfaceImage(scratch.File(u"grey2.png"));
    ASSERT_NE(png, nullptr);
    // Desktop GDI has no 2-bit bitmaps, so the image is held with 4 bits a pixel.
    EXPECT_EQ(png->Info().bmBitsPixel, 4);
    EXPECT_EQ(png->Width(), 5);
    EXPECT_EQ(GetPixel(png->MemoryDC(), 1, 0), RGB(85, 85, 85));
    EXPECT_EQ(GetPixel(png->MemoryDC(), 3, 1), RGB(255, 255, 255));
    EXPECT_EQ(png->Path(), scratch.File(u"grey2.png"));
    EXPECT_EQ(LoadSurfaceImage(scratch.File(u"short.bmp")), nullptr);
    EXPECT_EQ(LoadSurfaceImage(scratch.File(u"bad.bmp")), nullptr);
    EXPECT_EQ(LoadSurfaceImage(scratch.File(u"face.gif")), nullptr);
    EXPECT_EQ(LoadSurfaceImage(scratch.File(u"missing.png")), nullptr);
}

TEST(SurfaceImage, WideSheetsLoadUpToTheSameSideAsBitmaps) {
    // One row of 86 cells of 48 x 64: 4128 pixels wide.
    CSCRATCHFOLDER scratch;
    PNGFIXTURE strip;
    strip.width = 86 * 48;
    strip.height = 64;
    strip.rows.assign(64, std::vector<std::uint8_t>(strip.width * 3, 0));
    // Red comes first in a PNG pixel, unlike the bitmap's B G R. Marking only the last column
    // shows that the full width was decoded, not cut off or shifted.
    for (auto& row : strip.rows) row[(86 * 48 - 1) * 3] = 0xFF;  // the last pixel of each row red
    PutFileBytes(scratch.File(u"strip.png"), WritePng(strip));
    PutFileBytes(scratch.File(u"strip.bmp"), SmallBitmapFile(86 * 48, 64));
    for (const char16_t* name : {u"strip.png", u"strip.bmp"}) {
        auto image = LoadSurfaceImage(scratch.File(name));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->Width(), 86 * 48);
        EXPECT_EQ(image->Info().bmHeight, 64);
        EXPECT_EQ(GetPixel(image->MemoryDC(), 86 * 48 - 1, 10), RGB(255, 0, 0));
    }
    // 4128 pixels load in both formats and 8193 in neither, so a change to the limit of one loader
    // has to be made in the other too.
    PNGFIXTURE tooWide;
    tooWide.width = 8193;
    tooWide.rows.assign(1, std::vector<std::uint8_t>(8193 * 3, 0));
    PutFileBytes(scratch.File(u"too-wide.png"), WritePng(tooWide));
    PutFileBytes(scratch.File(u"too-wide.bmp"), SmallBitmapFile(8193, 1));
    EXPECT_EQ(LoadSurfaceImage(scratch.File(u"too-wide.png")), nullptr);
    EXPECT_EQ(LoadSurfaceImage(scratch.File(u"too-wide.bmp")), nullptr);
}

}  // namespace
