// The buttons of the main window's menu bar after its two text buttons, and their tooltips.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <array>

// The images of bitmap 102: 13 of 14 x 16 pixels.
constexpr int kButtonImageCount = 13;
constexpr int kButtonImageWidth = 14;
constexpr int kButtonImageHeight = 16;
// Buttons added after the text buttons: a separator, the two views, play, vote, agree, link,
// search and the six phrase groups.
constexpr int kMenuBarAddedButtons = 14;
// One tooltip a button, separators not counted: the two text buttons and the 13 image buttons.
constexpr int kMenuBarToolTips = 15;
constexpr int kToolTipChars = 64;
// Where the phrase groups' tooltips start (button 49990).
constexpr int kPhraseGroupToolTipFirst = 9;

std::array<TBBUTTON, kMenuBarAddedButtons> MenuBarButtons();

// The tooltip texts, owned here and changed in place (the bar keeps the pointers).
class CMENUBARTIPS {
public:
    CMENUBARTIPS();
    const wchar_t* const* Texts() const { return pointers_.data(); }
    void Set(int index, const wchar_t* text);  // cut to kToolTipChars - 1

private:
    std::array<std::array<wchar_t, kToolTipChars>, kMenuBarToolTips> texts_{};
    std::array<const wchar_t*, kMenuBarToolTips> pointers_{};
};
