#include "common/ui/font_faces.h"

#include <utility>

#include "common/ui/font_cache.h"

namespace {

bool SameFace(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

int CALLBACK CollectFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM context) {
    auto& faces = *reinterpret_cast<std::vector<std::wstring>*>(context);
    const std::wstring face = font->lfFaceName;
    if (face.empty() || face[0] == L'@') return 1;  // vertical writing
    for (const std::wstring& known : faces) {
        if (SameFace(known, face)) return 1;
    }
    faces.push_back(face);
    return 1;
}

}  // namespace

// Windows' own faces first, then the free faces Linux desktops bring, each under its English
// and its Japanese family name (the platform lists the name of its locale). Droid Sans
// Fallback comes last: it has no digits and no "/".
const std::vector<std::wstring>& ProportionalJapaneseFaces() {
    static const std::vector<std::wstring> faces = {
        L"ＭＳ Ｐゴシック", L"MS PGothic",   L"MS UI Gothic", L"Meiryo UI",      L"メイリオ",
        L"Meiryo",          L"Yu Gothic UI", L"IPAPGothic",   L"IPA Pゴシック",  L"Noto Sans CJK JP",
        L"VL PGothic",      L"VL Pゴシック", L"TakaoPGothic", L"TakaoPゴシック", L"Droid Sans Fallback",
    };
    return faces;
}

const std::vector<std::wstring>& FixedJapaneseFaces() {
    static const std::vector<std::wstring> faces = [] {
        std::vector<std::wstring> fixed = {
            L"ＭＳ ゴシック", L"MS Gothic",   L"IPAGothic",   L"IPAゴシック",   L"Noto Sans Mono CJK JP",
            L"VL Gothic",     L"VL ゴシック", L"TakaoGothic", L"Takaoゴシック",
        };
        for (const std::wstring& face : ProportionalJapaneseFaces()) fixed.push_back(face);
        return fixed;
    }();
    return faces;
}

CFACECHOICE::CFACECHOICE(std::vector<std::wstring> installed) : installed_(std::move(installed)) {}

bool CFACECHOICE::Installed(const std::wstring& face) const {
    for (const std::wstring& known : installed_) {
        if (SameFace(known, face)) return true;
    }
    return false;
}

std::wstring CFACECHOICE::Face(const std::wstring& requested, BYTE pitchAndFamily) const {
    if (Installed(requested)) return requested;
    // A fixed-pitch face asked for without a pitch (the send box's "ＭＳ ゴシック") stays fixed.
    const std::vector<std::wstring>& fixedFaces = FixedJapaneseFaces();
    const size_t fixedOnly = fixedFaces.size() - ProportionalJapaneseFaces().size();
    bool fixed = (pitchAndFamily & 0x03) == FIXED_PITCH;
    for (size_t i = 0; i < fixedOnly && !fixed; ++i) fixed = SameFace(fixedFaces[i], requested);
    for (const std::wstring& face : fixed ? fixedFaces : ProportionalJapaneseFaces()) {
        if (Installed(face)) return face;
    }
    return requested;
}

std::vector<std::wstring> InstalledJapaneseFaces() {
    std::vector<std::wstring> faces;
    HDC screen = GetDC(nullptr);
    if (!screen) return faces;
    LOGFONTW query{};
    query.lfCharSet = SHIFTJIS_CHARSET;
    EnumFontFamiliesExW(screen, &query, &CollectFace, reinterpret_cast<LPARAM>(&faces), 0);
    ReleaseDC(nullptr, screen);
    return faces;
}

const CFACECHOICE& InstalledFaceChoice() {
    static const CFACECHOICE choice(InstalledJapaneseFaces());
    return choice;
}

HFONT InChosenFace(HFONT font) {
    LOGFONTW lf{};
    if (!font || !GetObjectW(font, sizeof lf, &lf)) return nullptr;
    HDC screen = GetDC(nullptr);
    const int dpiY = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    // The cache asks in points; a positive height is a cell height, near enough here.
    const LONG pixels = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
    const double points = pixels * 72.0 / dpiY;
    return GetCachedFont(points, lf.lfWeight == FW_NORMAL ? 0 : lf.lfWeight, lf.lfPitchAndFamily & 0x03,
                         InstalledFaceChoice().Face(lf.lfFaceName, lf.lfPitchAndFamily).c_str());
}
