/*
 * Draws the player's text, fills and surface cells into the viewer's off-screen bitmap with GDI.
 * Drawing alone changes nothing on the screen: Invalidate or Refresh has to follow, so that the
 * window copies the bitmap in its WM_PAINT. The window and the bitmap are held by reference, so
 * each call sees their present state, and a call made while the one it needs is null draws or
 * repaints nothing.
 */
#include "viewer/win32/gdi_surface.h"

#include "common/ui/font_cache.h"
#include "common/util/screen_metrics.h"
#include "common/util/wide_text.h"
#include "viewer/script_player.h"
#include "viewer/win32/surface_image.h"

namespace {

RECT ToRect(const GRECT& r) { return RECT{r.left, r.top, r.right, r.bottom}; }
GRECT FromRect(const RECT& r) { return GRECT{r.left, r.top, r.right, r.bottom}; }

// Scales the points by the screen's vertical resolution before asking the cache. The callers here
// select the font and do not delete it.
HFONT PlayerFont(double points, BYTE pitch) {
    return GetCachedFont(PreScaledPoints(points, dm::Screen().logPixelsY), 0, pitch, L"");
}
HFONT BalloonFont() { return PlayerFont(kBalloonPoints, FIXED_PITCH); }

// DT_NOPREFIX draws an ampersand as itself instead of underlining the character after it.
constexpr UINT kTextFlags = DT_NOPREFIX | DT_VCENTER;

}  // namespace

COLORREF ColourOf(PlayerColour colour) {
    switch (colour) {
    case PlayerColour::White:
        return RGB(255, 255, 255);
    case PlayerColour::Black:
        return RGB(0, 0, 0);
    case PlayerColour::ButtonFace:
        return GetSysColor(COLOR_BTNFACE);
    }
    return RGB(255, 255, 255);
}

void PatFill(HDC dc, int x, int y, int width, int height, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ old = SelectObject(dc, brush);
    PatBlt(dc, x, y, width, height, PATCOPY);
    // The old brush goes back first, because a brush should not be deleted while it is selected
    // into a DC.
    SelectObject(dc, old);
    DeleteObject(brush);
}

// Paints from back to front. Each box is a black rectangle with a white one laid a pixel further
// in, which leaves a one-pixel border: 191 x 31 at (3, 3) under 189 x 29 at (4, 4). The boxes have
// fixed places that suit a 240 x 80 window, where the rightmost ends at 195 + 42 = 237 and the
// lowest at 46 + 31 = 77. Only the background, outline and bevel follow `w` and `h`.
void DrawViewerFrame(HDC dc, int w, int h) {
    const COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255);
    PatFill(dc, 0, 0, w, h, GetSysColor(COLOR_BTNFACE));
    PatFill(dc, 3, 3, 191, 31, black);  // sakura balloon
    PatFill(dc, 4, 4, 189, 29, white);
    PatFill(dc, 195, 3, 42, 42, black);  // sakura surface box
    PatFill(dc, 196, 4, 40, 40, white);
    PatFill(dc, 3, 35, 42, 42, black);  // unyu surface box
    PatFill(dc, 4, 36, 40, 40, white);
    PatFill(dc, 46, 46, 191, 31, black);  // unyu balloon
    PatFill(dc, 47, 47, 189, 29, white);
    PatFill(dc, 0, 0, w, 1, black);  // outline
    PatFill(dc, 0, 0, 1, h, black);
    PatFill(dc, 0, h - 1, w, 1, black);
    PatFill(dc, w - 1, 0, 1, h, black);
    // A bevel just inside the outline. The dark edges come last and so take the two corners they
    // share with the light ones.
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_BTNSHADOW);
    PatFill(dc, 1, 1, w - 2, 1, light);
    PatFill(dc, 1, 1, 1, h - 2, light);
    PatFill(dc, 1, h - 2, w - 2, 1, dark);
    PatFill(dc, w - 2, 1, 1, h - 2, dark);
}

void CGDIPLAYERSURFACE::Fill(const GRECT& area, PlayerColour colour) {
    if (!offscreen_.dc) return;
    PatFill(offscreen_.dc, area.left, area.top, area.right - area.left, area.bottom - area.top, ColourOf(colour));
}

// DT_CALCRECT makes DrawTextW size the rectangle to the character without drawing it. The font and
// the other flags have to match DrawChar, or the measured width would not fit what is drawn.
// Without a bitmap the result has no width.
GRECT CGDIPLAYERSURFACE::MeasureChar(char16_t unit, const GRECT& from) {
    if (!offscreen_.dc) return GRECT{from.left, from.top, from.left, from.bottom};
    SelectObject(offscreen_.dc, BalloonFont());
    RECT r = ToRect(from);
    wchar_t text = static_cast<wchar_t>(unit);
    DrawTextW(offscreen_.dc, &text, 1, &r, kTextFlags | DT_CALCRECT);
    return FromRect(r);
}

void CGDIPLAYERSURFACE::DrawChar(char16_t unit, const GRECT& area) {
    if (!offscreen_.dc) return;
    SelectObject(offscreen_.dc, BalloonFont());
    SetTextColor(offscreen_.dc, RGB(0, 0, 0));
    RECT r = ToRect(area);
    wchar_t text = static_cast<wchar_t>(unit);
    DrawTextW(offscreen_.dc, &text, 1, &r, kTextFlags);
}

void CGDIPLAYERSURFACE::DrawTitle(const std::u16string& title, const GRECT& strip) {
    if (!offscreen_.dc) return;
    SelectObject(offscreen_.dc, PlayerFont(kTitlePoints, DEFAULT_PITCH));
    SetTextColor(offscreen_.dc, RGB(0, 0, 0));
    RECT r = ToRect(strip);
    DrawTextW(offscreen_.dc, dm::Wide(title), static_cast<int>(title.size()), &r, kTextFlags);
}

void CGDIPLAYERSURFACE::DrawNumber(const std::u16string& number, const GRECT& area, PlayerColour colour) {
    if (!offscreen_.dc) return;
    SelectObject(offscreen_.dc, PlayerFont(kNumberPoints, FIXED_PITCH));
    SetTextColor(offscreen_.dc, ColourOf(colour));
    RECT r = ToRect(area);
    DrawTextW(offscreen_.dc, dm::Wide(number), static_cast<int>(number.size()), &r,
              DT_NOPREFIX | DT_BOTTOM | DT_SINGLELINE);
}

// Copies the second line one line pitch higher by way of a temporary bitmap. The second line's old
// place is not cleared here, and if the temporary bitmap cannot be made the text stays where it
// was.
void CGDIPLAYERSURFACE::ScrollLineUp(const GRECT& second) {
    if (!offscreen_.dc) return;
    const int w = CSCRIPTPLAYER::kLineWidth, h = CSCRIPTPLAYER::kLineHeight;
    OFFSCREEN buffer;
    if (!CreateOffscreen(w, h, buffer)) return;
    BitBlt(buffer.dc, 0, 0, w, h, offscreen_.dc, second.left, second.top, SRCCOPY);
    BitBlt(offscreen_.dc, second.left, second.top - CSCRIPTPLAYER::kLinePitch, w, h, buffer.dc, 0, 0, SRCCOPY);
    DestroyOffscreen(buffer);
}

void CGDIPLAYERSURFACE::CopySurface(ISurfaceImage& image, int sx, int sy, const GRECT& box) {
    // The interface offers no DC, so an image of another class, or one without a DC, is skipped.
    // The size comes from `box`, and the copy is not scaled.
    auto* gdi = dynamic_cast<CSURFACEIMAGE*>(&image);
    if (!offscreen_.dc || !gdi || !gdi->MemoryDC()) return;
    BitBlt(offscreen_.dc, box.left, box.top, box.right - box.left, box.bottom - box.top, gdi->MemoryDC(), sx, sy,
           SRCCOPY);
}

void CGDIPLAYERSURFACE::Invalidate(const GRECT& area) {
    if (!window_) return;
    RECT r = ToRect(area);
    // FALSE leaves out erasing the background, which the bitmap covers anyway, and so avoids a
    // flicker.
    InvalidateRect(window_, &r, FALSE);
}

void CGDIPLAYERSURFACE::Refresh() {
    if (!window_) return;
    InvalidateRect(window_, nullptr, FALSE);
    // Sends WM_PAINT at once instead of waiting for the message queue to run empty.
    UpdateWindow(window_);
}
