// What the main window's phrase popup and the six group buttons show for the active groups:
// the groups in list order take the positions 0 to 9 (commands 49990 + position); the first
// six also get a button with the group's name as tooltip; the other buttons are disabled.
// With no active group the popup holds the grayed item "定型句はありません" (49990).
#pragma once
#include <string>
#include <vector>

#include "client/app/phrase_buttons.h"

struct CPHRASEPOPUPITEM {
    int command = 0;
    std::u16string text;
    bool grayed = false;
};

// Sets all six buttons (positions 0-5, in order) and returns the popup's items in order.
// Uses the active flags as ActivatePhrases left them.
std::vector<CPHRASEPOPUPITEM> PlanPhrasePopup(IPHRASEBUTTONS& buttons);
