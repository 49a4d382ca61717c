// Inserting a template phrase: the first '|' of its text marks where the caret ends up and is
// not itself inserted (further '|' characters stay in the text).
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct CPHRASEINSERTION {
    std::u16string text;                // what replaces the selection
    std::optional<std::size_t> caret;   // where the caret goes, in characters; none without '|'
};

// For `phrase` replacing a selection that starts at `selectionStart`.
CPHRASEINSERTION PlanPhraseInsertion(std::u16string_view phrase, std::size_t selectionStart);
