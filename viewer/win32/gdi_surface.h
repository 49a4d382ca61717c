// The player's drawing surface on GDI: draws into the viewer's off-screen bitmap and asks
// the viewer window to repaint from it.
#pragma once
#include <windows.h>

#include "viewer/player_seams.h"
#include "viewer/win32/offscreen.h"

class CGDIPLAYERSURFACE : public IPlayerSurface {
public:
    // `window` and `offscreen` belong to the viewer window and may be null or empty.
    CGDIPLAYERSURFACE(const HWND& window, const OFFSCREEN& offscreen) : window_(window), offscreen_(offscreen) {}

    void Fill(const GRECT& area, PlayerColour colour) override;
    GRECT MeasureChar(char16_t unit, const GRECT& from) override;
    void DrawChar(char16_t unit, const GRECT& area) override;
    void DrawTitle(const std::u16string& title, const GRECT& strip) override;
    void DrawNumber(const std::u16string& number, const GRECT& area, PlayerColour colour) override;
    void ScrollLineUp(const GRECT& secondLine) override;
    void CopySurface(ISurfaceImage& image, int sx, int sy, const GRECT& box) override;
    void Invalidate(const GRECT& area) override;
    void Refresh() override;

private:
    const HWND& window_;
    const OFFSCREEN& offscreen_;
};

COLORREF ColourOf(PlayerColour colour);
// PatBlt of one rectangle in a solid colour.
void PatFill(HDC dc, int x, int y, int width, int height, COLORREF colour);
// The frame of the viewer window into a fresh off-screen bitmap of `width` x `height`.
void DrawViewerFrame(HDC dc, int width, int height);
