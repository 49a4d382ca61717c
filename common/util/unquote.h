// Reading of one quoted text as the configuration file and the rule file write it
// (doubled quotes inside a quoted text stand for one quote).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Decodes `source` into `out`. Returns false when a quote is left unterminated (`out` then
// holds the text decoded up to the last complete quote pair, which callers use anyway).
// `end`, when given, receives the offset of the character after the closing quote, or
// source.size() for an unquoted or unterminated text.
bool UnquoteValue(std::string_view source, std::string& out, std::size_t* end = nullptr);
