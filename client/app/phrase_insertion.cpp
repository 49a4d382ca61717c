/*
 * Copies the phrase, cuts its first bar and turns the bar's index into a caret position.
 */
#include "client/app/phrase_insertion.h"

CPHRASEINSERTION PlanPhraseInsertion(std::u16string_view phrase, std::size_t selectionStart) {
    CPHRASEINSERTION plan{std::u16string(phrase), std::nullopt};
    std::size_t bar = phrase.find(u'|');
    if (bar != std::u16string_view::npos) {
        plan.text.erase(bar, 1);
        // "ab|c" at selection start 10 gives "abc" and caret 12.
        plan.caret = selectionStart + bar;
    }
    return plan;
}
