#include "common/ui/font_cache.h"

#include <string>
#include <vector>

#include "common/ui/font_faces.h"
#include "common/util/screen_metrics.h"

namespace {

struct FontEntry {
    double size;
    LONG weight;
    BYTE pitchAndFamily;
    std::wstring face;
    HFONT font;  // null when the platform failed to create it; remembered all the same
};

constexpr size_t kMaxFaceChars = 31;

// The face the platform's Japanese user interface draws with when a program names none:
// Windows' own mapper would choose it there, but Wine's picks whichever CJK face it found
// first ("Droid Sans Fallback" on many desktops, without Latin letters or digits), so the
// face is named. Fixed pitch asks for the fixed-pitch face of the same family.
const wchar_t* DefaultFace(BYTE pitchAndFamily) {
    return (pitchAndFamily & 0x03) == FIXED_PITCH ? kDefaultFixedFace : kDefaultUiFace;
}

std::vector<FontEntry>& Cache() {
    static std::vector<FontEntry> entries;
    return entries;
}

}  // namespace

HFONT GetCachedFont(double pointSize, LONG weight, BYTE pitchAndFamily, const wchar_t* face) {
    std::wstring name = face ? std::wstring(face) : std::wstring();
    if (name.size() > kMaxFaceChars) name.resize(kMaxFaceChars);
    for (const FontEntry& e : Cache()) {
        if (e.size == pointSize && e.weight == weight && e.pitchAndFamily == pitchAndFamily && e.face == name) {
            return e.font;
        }
    }
    LOGFONTW lf{};
    HDC screen = GetDC(nullptr);
    int dpiY = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    lf.lfHeight = -dm::FontPixelHeight(pointSize, dpiY);
    lf.lfWeight = weight;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = pitchAndFamily;
    // A face this machine lacks would be left to the font mapper, which may pick a face
    // without the program's characters: the face is chosen from those installed.
    const std::wstring created =
        InstalledFaceChoice().Face(name.empty() ? std::wstring(DefaultFace(pitchAndFamily)) : name, pitchAndFamily);
    created.copy(lf.lfFaceName, kMaxFaceChars);
    HFONT font = CreateFontIndirectW(&lf);
    Cache().push_back(FontEntry{pointSize, weight, pitchAndFamily, name, font});
    return font;
}

std::vector<CACHEDFONT> CachedFonts() {
    std::vector<CACHEDFONT> fonts;
    for (const FontEntry& e : Cache()) fonts.push_back(CACHEDFONT{e.size, e.weight, e.pitchAndFamily, e.face, e.font});
    return fonts;
}

void FreeFontCache() {
    for (FontEntry& e : Cache()) {
        if (e.font) DeleteObject(e.font);
    }
    Cache().clear();
}
