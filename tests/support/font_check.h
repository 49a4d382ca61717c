// What a font really draws under the platform's font mapper: the face it chose, the
// characters it has no glyph for, and its heights.
#pragma once
#include <windows.h>

#include <string>

struct FONTCHECK {
    std::wstring face;     // GetTextFaceW of the font selected into a DC
    std::wstring missing;  // characters of the sample without a glyph (GGI_MARK_NONEXISTING_GLYPHS)
    LONG cellHeight = 0;   // tmHeight: the height of a line of text
    LONG charHeight = 0;   // tmHeight minus tmInternalLeading: the character height
};

// Latin letters, digits and the punctuation the programs show, kana and common kanji.
inline constexpr const wchar_t* kGlyphSample =
    L"ABCXYZabcxyz0123456789/&-:.()[]"
    L"あいうえおかなボトルドリフマ"
    L"雑談送信確認再生定型句接続";

FONTCHECK CheckFont(HFONT font, const wchar_t* sample = kGlyphSample);
std::string Utf8(const std::wstring& text);
