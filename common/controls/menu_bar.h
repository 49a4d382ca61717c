// CMENUBAR: the program's menu bar (the handheld shell's, or our stand-in for it on a desktop:
// common/pocketpc/menu_bar.h), with its buttons and their tooltips.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include "common/ui/window.h"

class CMENUBAR : public CWINDOW {
public:
    ~CMENUBAR() override;  // destroys the bar's window
    // Creates the bar for the parent from the menu bar resource; sets the image size when an
    // image count is given, adds the buttons when given, and sets the tooltip texts when
    // given (the bar keeps the array's pointer: it must outlive the bar). Null on failure.
    HWND Create(CWINDOW* parent, int menuBarId, int bitmapId, int imageCount, int imageWidth, int imageHeight,
                const TBBUTTON* buttons, int buttonCount, const wchar_t* const* toolTips, int toolTipCount);

    HMENU Menu() const;  // the menu of the text buttons (SHCMBM_GETMENU)
    void EnableButton(int command, bool enabled);
    void HideButton(int command, bool hidden);
    // The label of text button `index` (0 "ﾒﾆｭｰ"); null gives it its popup's name again.
    void SetTextButtonLabel(int index, const wchar_t* label);
    int Height() const;  // of the bar's window rectangle

protected:
    CWINDOW* parent_ = nullptr;
};
