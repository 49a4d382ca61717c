/*
 * Wraps the shell's menu bar as a window object. Create has SHCreateMenuBar build the bar with its
 * text buttons, then sends it the font, the image size, the caller's buttons and the tooltips in
 * that order. The other methods are single messages to the bar and do nothing, or answer null or
 * 0, while there is no window.
 */
#include "common/controls/menu_bar.h"

#include "common/pocketpc/menu_bar.h"
#include "common/ui/font_faces.h"
#include "common/util/screen_metrics.h"

CMENUBAR::~CMENUBAR() {
    // The bar is a child window and goes down with its parent, so the handle may already be dead
    // here.
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
}

HWND CMENUBAR::Create(CWINDOW* parent, int menuBarId, int bitmapId, int imageCount, int imageWidth, int imageHeight,
                      const TBBUTTON* buttons, int buttonCount, const wchar_t* const* toolTips, int toolTipCount) {
    parent_ = parent;
    SHMENUBARINFO info{};
    info.cbSize = sizeof info;
    // A null parent makes SHCreateMenuBar refuse, so Create then returns null and leaves window_
    // as it was.
    info.hwndParent = parent ? parent->Handle() : nullptr;
    info.nToolBarId = static_cast<UINT>(menuBarId);
    info.hInstRes = ProgramInstance();
    info.nBmpId = bitmapId;
    info.cBmpImages = imageCount;
    if (!SHCreateMenuBar(&info)) return nullptr;
    window_ = info.hwndMB;
    // The toolbar draws with the system's face, which may lack the labels' half-width kana.
    HFONT systemFont = reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0));
    // The font goes in before the image size and the buttons, because on those messages the bar
    // measures its text buttons again in the font it has by then.
    if (HFONT font = InChosenFace(systemFont ? systemFont : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)))) {
        SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    // The images at the screen's dots per inch: 21 x 24 for the design's 14 x 16 at 144.
    const int dpi = dm::Screen().logPixelsY;
    if (imageCount > 0) {
        SendMessageW(window_, TB_SETBITMAPSIZE, 0,
                     MAKELPARAM(dm::ScaleToDpi(imageWidth, dpi), dm::ScaleToDpi(imageHeight, dpi)));
    }
    if (buttons && buttonCount > 0) {
        SendMessageW(window_, TB_ADDBUTTONSW, static_cast<WPARAM>(buttonCount), reinterpret_cast<LPARAM>(buttons));
    }
    if (toolTips && toolTipCount > 0) {
        // One text for each button that is not a separator, the text buttons first.
        SendMessageW(window_, TB_SETTOOLTIPS, static_cast<WPARAM>(toolTipCount), reinterpret_cast<LPARAM>(toolTips));
    }
    SendMessageW(window_, TB_AUTOSIZE, 0, 0);
    return window_;
}

HMENU CMENUBAR::Menu() const {
    // The menu still belongs to the bar, which destroys it with its window; callers must not.
    return window_ ? reinterpret_cast<HMENU>(SendMessageW(window_, SHCMBM_GETMENU, 0, 0)) : nullptr;
}

void CMENUBAR::EnableButton(int command, bool enabled) {
    if (window_)
        SendMessageW(window_, TB_ENABLEBUTTON, static_cast<WPARAM>(command), MAKELPARAM(enabled ? TRUE : FALSE, 0));
}

void CMENUBAR::HideButton(int command, bool hidden) {
    if (window_)
        SendMessageW(window_, TB_HIDEBUTTON, static_cast<WPARAM>(command), MAKELPARAM(hidden ? TRUE : FALSE, 0));
}

void CMENUBAR::SetTextButtonLabel(int index, const wchar_t* label) {
    if (window_) SendMessageW(window_, SHCMBM_SETLABEL, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(label));
}

int CMENUBAR::Height() const {
    RECT r{};
    if (!window_ || !GetWindowRect(window_, &r)) return 0;
    return r.bottom - r.top;
}
