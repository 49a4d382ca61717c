// The small rules of template phrases, without a window: the shortcut written in front of a
// phrase, the ghost filter of a group, the caret mark of an insertion, and what the phrase
// popup and the six group buttons show.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/phrases/phrase_buttons.h"

// Keys: the shortcut written in front of a template phrase, such as "ctrl+shift+F5" or "alt+a".

// Accelerator flags, with the platform's values.
constexpr std::uint8_t kPhraseKeyVirtual = 0x01;
constexpr std::uint8_t kPhraseKeyShift = 0x04;
constexpr std::uint8_t kPhraseKeyCtrl = 0x08;
constexpr std::uint8_t kPhraseKeyAlt = 0x10;

struct CPHRASEKEYS {
    std::uint8_t flags = kPhraseKeyVirtual;
    std::uint16_t key = 0;  // virtual-key code
};

// Reads the parts between '+' signs, letters compared without regard to case: "shift", "ctrl"
// and "alt" add their flag, "space" is 32, "enter" 13, F followed by a number is 111 + the
// number (F1 = 112; "Fx" without digits 111), anything else is the code of its first
// character (upper-case letters and digits name their keys). A later key replaces an earlier
// one; an empty part does nothing. The result is always a virtual-key entry.
CPHRASEKEYS ReadPhraseKeys(std::u16string_view keys);

// Filter: the ghost filter of a template phrase group: names separated by commas, each
// including, or excluding when it starts with '!'. Names compare exactly (case-sensitive).

// The first entry naming `ghost` decides (including: yes, excluding: no). When none does,
// the last entry decides the opposite way: yes after an excluding entry, no after an
// including one. So an empty filter accepts only the empty name.
bool GhostFilterAccepts(std::u16string_view filter, std::u16string_view ghost);

// Insertion of a template phrase: the first '|' of its text marks where the caret ends up and
// is not itself inserted (further '|' characters stay in the text).

struct CPHRASEINSERTION {
    std::u16string text;               // what replaces the selection
    std::optional<std::size_t> caret;  // where the caret goes, in characters; none without '|'
};

// For `phrase` replacing a selection that starts at `selectionStart`.
CPHRASEINSERTION PlanPhraseInsertion(std::u16string_view phrase, std::size_t selectionStart);

// Popup plan: what the main window's phrase popup and the six group buttons show for the
// active groups: the groups in list order take the positions 0 to 9 (commands 49990 +
// position); the first six also get a button with the group's name as tooltip; the other
// buttons are disabled. With no active group the popup holds the grayed item "定型句はありません"
// (49990).

struct CPHRASEPOPUPITEM {
    int command = 0;
    std::u16string text;
    bool grayed = false;
};

// Sets all six buttons (positions 0-5, in order) and returns the popup's items in order.
// Uses the active flags as ActivatePhrases left them.
std::vector<CPHRASEPOPUPITEM> PlanPhrasePopup(IPhraseButtons& buttons);
