// The font cache: one font per distinct request, heights from the point size at the screen's density.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/ui/font_cache.h"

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
        if (text[i] != L' ') EXPECT_NE(glyphs[i], 0xFFFF) << "missing glyph at " << i;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
}

}  // namespace
