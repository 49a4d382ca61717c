// The six phrase group buttons of the menu bar (commands 49990-49995). The main window
// implements this on its menu bar; RebuildPhrasePopup drives it.
#pragma once
#include <string>

class IPhraseButtons {
public:
    virtual ~IPhraseButtons() = default;
    // Enables or disables the button at `position` (0..5, command 49990 + position) and makes
    // `toolTip` its tooltip text (empty for a disabled button). A rebuild calls it once for
    // every position, in order.
    virtual void SetGroupButton(int position, bool enabled, const std::u16string& toolTip) = 0;
};
