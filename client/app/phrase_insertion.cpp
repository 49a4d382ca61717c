#include "client/app/phrase_insertion.h"

std::optional<std::size_t> PhraseCaretPosition(std::u16string_view phrase, std::size_t selectionStart) {
    std::size_t bar = phrase.find(u'|');
    if (bar == std::u16string_view::npos) return std::nullopt;
    return selectionStart + bar;
}
