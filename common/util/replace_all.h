// Replace every occurrence of a placeholder, scanning from the start; matches do not
// overlap and the replacement is never searched again. An empty search text, or one that
// does not occur, returns the text unchanged.
#pragma once
#include <string>
#include <string_view>

std::string ReplaceAllA(std::string text, std::string_view search, std::string_view replacement);
std::u16string ReplaceAllW(std::u16string text, std::u16string_view search, std::u16string_view replacement);
