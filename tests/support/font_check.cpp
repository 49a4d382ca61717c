/*
 * Selects a font into a memory DC and asks GDI what it would draw with; when there is no font or
 * the glyph query fails, the whole sample counts as missing.
 */
#include "tests/support/font_check.h"

#include <vector>

FONTCHECK CheckFont(HFONT font, const wchar_t* sample) {
    FONTCHECK check;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc || !font) {
        if (dc) DeleteDC(dc);
        check.missing = sample;
        return check;
    }
    HGDIOBJ old = SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    check.face = face;
    const int n = static_cast<int>(wcslen(sample));
    std::vector<WORD> glyphs(static_cast<size_t>(n), 0);
    if (GetGlyphIndicesW(dc, sample, n, glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR) {
        check.missing = sample;
    } else {
        for (int i = 0; i < n; ++i) {
            // With the flag given above, GDI writes 0xFFFF for a character that the font lacks.
            if (glyphs[static_cast<size_t>(i)] == 0xFFFF) check.missing += sample[i];
        }
    }
    TEXTMETRICW tm{};
    if (GetTextMetricsW(dc, &tm)) {
        check.cellHeight = tm.tmHeight;
        // A tmHeight of 16 with an internal leading of 3 gives 13.
        check.charHeight = tm.tmHeight - tm.tmInternalLeading;
    }
    // The caller's font must leave the DC before the DC is deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    return check;
}

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    // This call only measures; the explicit length keeps a terminator out of the count.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}
