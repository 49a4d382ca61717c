// The font cache: one font per distinct request, heights from the point size at the screen's density.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/ui/font_cache.h"
#include "tests/support/font_check.h"

namespace {

LONG HeightOf(HFONT font) {
    LOGFONTW lf{};
    GetObjectW(font, sizeof lf, &lf);
    return lf.lfHeight;
}

int ScreenDpiY() {
    HDC dc = GetDC(nullptr);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi;
}

TEST(FontCache, SameRequestSameFontAndHeightsAt96Dpi) {
    ASSERT_EQ(ScreenDpiY(), 96) << "Wine's screen should report 96 dpi";
    HFONT nine = GetCachedFont(9.0, 0, 0, L"ＭＳ Ｐゴシック");
    ASSERT_NE(nine, nullptr);
    EXPECT_EQ(GetCachedFont(9.0, 0, 0, L"ＭＳ Ｐゴシック"), nine);
    EXPECT_EQ(HeightOf(nine), -12);
    EXPECT_EQ(HeightOf(GetCachedFont(8.5, 0, 0, L"ＭＳ Ｐゴシック")), -11);
    EXPECT_NE(GetCachedFont(9.0, 0, FIXED_PITCH, L"ＭＳ Ｐゴシック"), nine);
    EXPECT_NE(GetCachedFont(9.0, FW_BOLD, 0, L"ＭＳ Ｐゴシック"), nine);
    EXPECT_NE(GetCachedFont(9.0, 0, 0, nullptr), nine);
    EXPECT_EQ(GetCachedFont(9.0, 0, 0, nullptr), GetCachedFont(9.0, 0, 0, L""));

    LOGFONTW lf{};
    GetObjectW(nine, sizeof lf, &lf);
    EXPECT_EQ(lf.lfCharSet, SHIFTJIS_CHARSET);
    EXPECT_STREQ(lf.lfFaceName, L"ＭＳ Ｐゴシック");
}

TEST(FontCache, LongFaceNamesAreCutTo31Characters) {
    const wchar_t* longFace = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij";  // 36 characters
    HFONT font = GetCachedFont(10.0, 0, 0, longFace);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(GetCachedFont(10.0, 0, 0, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde"), font);
    FreeFontCache();
    EXPECT_NE(GetCachedFont(10.0, 0, 0, longFace), nullptr);
}

TEST(FontCache, JapaneseFaceHasJapaneseAndLatinGlyphs) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetCachedFont(9.0, 0, 0, L"ＭＳ Ｐゴシック"));
    const wchar_t text[] = L"ドリフマ Abc 確認";
    WORD glyphs[32] = {};
    int n = static_cast<int>(wcslen(text));
    ASSERT_NE(GetGlyphIndicesW(dc, text, n, glyphs, GGI_MARK_NONEXISTING_GLYPHS), GDI_ERROR);
    for (int i = 0; i < n; ++i) {
        if (text[i] != L' ') {
            EXPECT_NE(glyphs[i], 0xFFFF) << "missing glyph at " << i;
        }
    }
    SelectObject(dc, old);
    DeleteDC(dc);
}

// Every kind of request the two programs make: the client's named faces at the sizes of its
// settings, and the viewer's title, balloon and number fonts with the default face. Each must
// draw Latin letters, digits, kana and kanji with real glyphs, at its designed character
// height, in lines no more than an eighth taller than the characters (a fallback face with
// tall lines pushes a balloon's second line under its frame).
TEST(FontCache, EveryRequestOfTheProgramsDrawsRealGlyphsAtItsHeight) {
    ASSERT_EQ(ScreenDpiY(), 96);
    struct Case {
        double points;
        BYTE pitch;
        const wchar_t* face;
        LONG height;
    } cases[] = {
        {9.0, 0, L"ＭＳ Ｐゴシック", 12},  // boxes, lists, edit fields of the client
        {8.5, 0, L"ＭＳ Ｐゴシック", 11},  // buttons, the log list
        {9.0, 0, L"ＭＳ ゴシック", 12},    // the send box and the script pane (their default face)
        {12.0, 0, L"ＭＳ ゴシック", 16},   // a larger text size
        {8.5, DEFAULT_PITCH, L"", 11},     // the viewer's title
        {9.0, FIXED_PITCH, L"", 12},       // the viewer's balloon text
        {8.0, FIXED_PITCH, L"", 10},       // the viewer's surface numbers
    };
    for (const Case& c : cases) {
        const FONTCHECK check = CheckFont(GetCachedFont(c.points, 0, c.pitch, c.face));
        const std::string what = Utf8(c.face) + " " + std::to_string(c.points) + " pt, pitch " +
                                 std::to_string(c.pitch) + " -> " + Utf8(check.face);
        EXPECT_EQ(Utf8(check.missing), "") << what;
        EXPECT_EQ(check.charHeight, c.height) << what;
        EXPECT_LE(check.cellHeight * 8, c.height * 9) << what << ", line height " << check.cellHeight;
    }
}

TEST(FontCache, TheDefaultFaceIsNamedAndTheRequestKeepsItsEmptyFace) {
    HFONT proportional = GetCachedFont(7.0, 0, DEFAULT_PITCH, nullptr);
    HFONT fixed = GetCachedFont(7.0, 0, FIXED_PITCH, L"");
    LOGFONTW lf{};
    GetObjectW(proportional, sizeof lf, &lf);
    EXPECT_STREQ(lf.lfFaceName, kDefaultUiFace);
    GetObjectW(fixed, sizeof lf, &lf);
    EXPECT_STREQ(lf.lfFaceName, kDefaultFixedFace);
    bool found = false;
    for (const CACHEDFONT& f : CachedFonts()) found |= f.font == fixed && f.face.empty() && f.size == 7.0;
    EXPECT_TRUE(found);
    // Asking with the face by name is another request, with a font of its own.
    EXPECT_NE(GetCachedFont(7.0, 0, FIXED_PITCH, kDefaultFixedFace), fixed);
}

// The system draws the caption's close, minimise and maximise symbols from Marlett: without
// it they come out as boxes or letters ("r" for the close button's cross).
TEST(SystemFonts, MarlettIsThereForTheCaptionButtons) {
    LOGFONTW lf{};
    lf.lfHeight = -12;
    lf.lfCharSet = SYMBOL_CHARSET;
    wcscpy(lf.lfFaceName, L"Marlett");
    HFONT marlett = CreateFontIndirectW(&lf);
    const FONTCHECK check = CheckFont(marlett, L"r0");  // the close cross, the minimise bar
    DeleteObject(marlett);
    EXPECT_EQ(Utf8(check.face), "Marlett");
    EXPECT_EQ(Utf8(check.missing), "");
}

}  // namespace
