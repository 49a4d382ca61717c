// The seams between the script player (portable) and the viewer window (GDI in the library,
// fakes in native tests). Rectangles are in pixels of the 240 x 80 window.
#pragma once
#include <cstdint>
#include <string>

class ISurfaceImage;

struct GRECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const GRECT& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

enum class PlayerColour { White, Black, ButtonFace };

// Drawing into the off-screen bitmap. Nothing here paints the window itself; Invalidate and
// Refresh ask the window to copy from the bitmap.
class IPlayerSurface {
public:
    virtual ~IPlayerSurface() = default;
    virtual void Fill(const GRECT& area, PlayerColour colour) = 0;
    // The rectangle one code unit of balloon text takes when drawn from `from`
    // (DrawText with DT_CALCRECT, DT_NOPREFIX, DT_VCENTER and the balloon font).
    virtual GRECT MeasureChar(char16_t unit, const GRECT& from) = 0;
    // Draws one code unit of balloon text (black) into `area` (DT_NOPREFIX, DT_VCENTER).
    virtual void DrawChar(char16_t unit, const GRECT& area) = 0;
    // The title line, clipped to `strip`, with the title font.
    virtual void DrawTitle(const std::u16string& title, const GRECT& strip) = 0;
    // A surface number, bottom-aligned in `area`, with the number font.
    virtual void DrawNumber(const std::u16string& number, const GRECT& area, PlayerColour colour) = 0;
    // Copies the 186 x 13 strip at `secondLine` 14 pixels up, through a scroll buffer.
    virtual void ScrollLineUp(const GRECT& secondLine) = 0;
    // Copies the 40 x 40 block at (sx, sy) of `image` into `box`, opaque.
    virtual void CopySurface(ISurfaceImage& image, int sx, int sy, const GRECT& box) = 0;
    virtual void Invalidate(const GRECT& area) = 0;
    // Invalidates the whole window and repaints it now.
    virtual void Refresh() = 0;
};

// The window the player moves and whose timers drive it.
class IPlayerWindow {
public:
    virtual ~IPlayerWindow() = default;
    virtual void StartTimer(unsigned id, unsigned milliseconds) = 0;
    virtual void StopTimer(unsigned id) = 0;
    virtual void SlideIn() = 0;  // fully into view at the dock edge, same top
    virtual void Park() = 0;     // back to the 3-pixel sliver at the dock edge
};
