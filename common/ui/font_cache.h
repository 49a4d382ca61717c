// Every font of both programs comes from this process-wide cache; callers select the
// handles into device contexts but never delete them.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// The faces an empty face name stands for: the Japanese user interface face, and its
// fixed-pitch sibling for requests with FIXED_PITCH.
inline constexpr const wchar_t* kDefaultUiFace = L"MS UI Gothic";
inline constexpr const wchar_t* kDefaultFixedFace = L"ＭＳ ゴシック";

// The font for a point size, weight, pitch and family and face (null or empty: the default
// face); null when the platform could not create it (remembered: not tried again).
HFONT GetCachedFont(double pointSize, LONG weight, BYTE pitchAndFamily, const wchar_t* face);
void FreeFontCache();

// What the cache holds, oldest first: each request (the face as asked, empty for the
// default) with its font. For tests and diagnostics.
struct CACHEDFONT {
    double size;
    LONG weight;
    BYTE pitchAndFamily;
    std::wstring face;
    HFONT font;
};
std::vector<CACHEDFONT> CachedFonts();
