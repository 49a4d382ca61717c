/*
 * Walks the loaded groups once, giving each active one the next position, which serves as button
 * index and command offset alike.
 */
#include "client/app/phrase_popup_plan.h"

#include "client/app/phrase_book.h"

std::vector<CPHRASEPOPUPITEM> PlanPhrasePopup(IPHRASEBUTTONS& buttons) {
    std::vector<CPHRASEPOPUPITEM> items;
    int position = 0;
    for (const CPHRASEGROUP& group : PhraseGroups()) {
        if (!group.active) continue;
        if (position >= kPhraseGroupCommandCount) break;
        if (position < kPhraseButtonCount) buttons.SetGroupButton(position, true, group.name);
        items.push_back(CPHRASEPOPUPITEM{CMD_PHRASE_GROUP_FIRST + position, group.name, false});
        ++position;
    }
    // With two active groups this disables positions 2 to 5; with six or more it does nothing.
    for (int rest = position; rest < kPhraseButtonCount; ++rest) buttons.SetGroupButton(rest, false, u"");
    if (items.empty()) items.push_back(CPHRASEPOPUPITEM{CMD_PHRASE_GROUP_FIRST, u"定型句はありません", true});
    return items;
}
