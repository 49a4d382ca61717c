// Where the caret stands after a template phrase was inserted: at its first '|', which the
// insertion removes again (further '|' characters stay in the text).
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

// The position, in characters, of the first '|' once `phrase` replaced a selection that
// started at `selectionStart`; none when the phrase holds no '|'.
std::optional<std::size_t> PhraseCaretPosition(std::u16string_view phrase, std::size_t selectionStart);
