/*
 * Turns the text rules of template phrases into plain values, with no window calls. Shortcut,
 * filter and insertion are functions of their arguments alone, while the popup plan reads the
 * groups' active flags from the phrase book and reports button states through the interface passed
 * in. ActivatePhrases must therefore have run before the plan is made.
 */
#include "client/app/phrases/phrase_rules.h"

#include "client/app/phrases/phrase_book.h"
#include "common/util/ascii_case.h"

namespace {

constexpr std::uint16_t kSpaceKey = 32;
constexpr std::uint16_t kEnterKey = 13;
constexpr std::uint16_t kFunctionKeyBase = 111;  // F1 is 112

bool Is(std::u16string_view part, std::u16string_view word) { return dm::EqualsIgnoreAsciiCase(part, word); }

// F followed by the digits that open the rest of the part; the sum wraps to 16 bits as the
// key of an accelerator entry does.
std::uint16_t FunctionKey(std::u16string_view part) {
    std::uint32_t number = 0;
    // Starts after the F and stops at the first non-digit. Masking at each step keeps the product
    // within 32 bits however many digits follow.
    for (std::size_t i = 1; i < part.size() && part[i] >= u'0' && part[i] <= u'9'; ++i)
        number = (number * 10 + static_cast<std::uint32_t>(part[i] - u'0')) & 0xFFFF;
    return static_cast<std::uint16_t>((kFunctionKeyBase + number) & 0xFFFF);
}

}  // namespace

// "ctrl+shift+F5" collects the flags 0x01, 0x08 and 0x04, which make 0x0D, and the key 111 + 5 =
// 116.
CPHRASEKEYS ReadPhraseKeys(std::u16string_view keys) {
    CPHRASEKEYS result;
    while (true) {
        std::size_t plus = keys.find(u'+');
        std::u16string_view part = keys.substr(0, plus);
        if (part.empty()) {
            // "ctrl++" or a trailing '+': nothing to read
        } else if (Is(part, u"shift")) {
            result.flags |= kPhraseKeyShift;
        } else if (Is(part, u"ctrl")) {
            result.flags |= kPhraseKeyCtrl;
        } else if (Is(part, u"alt")) {
            result.flags |= kPhraseKeyAlt;
        } else if (Is(part, u"space")) {
            result.key = kSpaceKey;
        } else if (Is(part, u"enter")) {
            result.key = kEnterKey;
        } else if ((part[0] == u'f' || part[0] == u'F') && part.size() > 1) {
            result.key = FunctionKey(part);
        } else {
            // A lone "F" comes here too, because the branch above needs a second character; it
            // gives 70, the code of the letter.
            result.key = static_cast<std::uint16_t>(part[0]);
        }
        if (plus == std::u16string_view::npos) break;
        keys.remove_prefix(plus + 1);
    }
    return result;
}

bool GhostFilterAccepts(std::u16string_view filter, std::u16string_view ghost) {
    bool lastExcluding = false;
    while (true) {
        std::size_t comma = filter.find(u',');
        std::u16string_view entry = filter.substr(0, comma);
        bool excluding = !entry.empty() && entry.front() == u'!';
        if (excluding) entry.remove_prefix(1);
        // The first match wins, so "A,!A" accepts A. An entry of just "!" has become empty here
        // and excludes the empty name.
        if (entry == ghost) return !excluding;
        lastExcluding = excluding;
        // With the filter "!A", ghost B matches nothing and is accepted because the last entry
        // excludes.
        if (comma == std::u16string_view::npos) return lastExcluding;
        filter.remove_prefix(comma + 1);
    }
}

CPHRASEINSERTION PlanPhraseInsertion(std::u16string_view phrase, std::size_t selectionStart) {
    CPHRASEINSERTION plan{std::u16string(phrase), std::nullopt};
    std::size_t bar = phrase.find(u'|');
    if (bar != std::u16string_view::npos) {
        plan.text.erase(bar, 1);
        // The characters before the bar keep their places, so its old index is still right after
        // the erase: "ab|c" at 10 puts the caret at 12.
        plan.caret = selectionStart + bar;
    }
    return plan;
}

std::vector<CPHRASEPOPUPITEM> PlanPhrasePopup(IPhraseButtons& buttons) {
    std::vector<CPHRASEPOPUPITEM> items;
    int position = 0;
    for (const CPHRASEGROUP& group : PhraseGroups()) {
        if (!group.active) continue;
        // Position counts active groups only, so inactive ones use up no slot. Eight active groups
        // fill six buttons and eight popup items; an eleventh is left out.
        if (position >= kPhraseGroupCommandCount) break;
        if (position < kPhraseButtonCount) buttons.SetGroupButton(position, true, group.name);
        items.push_back(CPHRASEPOPUPITEM{CMD_PHRASE_GROUP_FIRST + position, group.name, false});
        ++position;
    }
    // Buttons without a group are switched off explicitly, since they may still show one from an
    // earlier plan.
    for (int rest = position; rest < kPhraseButtonCount; ++rest) buttons.SetGroupButton(rest, false, u"");
    if (items.empty()) items.push_back(CPHRASEPOPUPITEM{CMD_PHRASE_GROUP_FIRST, u"定型句はありません", true});
    return items;
}
