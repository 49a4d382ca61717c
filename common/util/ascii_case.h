// Case-insensitive comparison for the ASCII letters only: keys, kind words, channel names and
// file suffixes compare A-Z with a-z and every other character exactly (Japanese stays as is).
#pragma once
#include <cstddef>
#include <string_view>

namespace dm {

template <typename Char>
constexpr Char LowerAscii(Char c) {
    return (c >= Char('A') && c <= Char('Z')) ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

template <typename Char>
constexpr bool EqualsIgnoreAsciiCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

template <typename Char>
constexpr bool StartsWithIgnoreAsciiCase(std::basic_string_view<Char> text, std::basic_string_view<Char> prefix) {
    return text.size() >= prefix.size() && EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

template <typename Char>
constexpr bool EndsWithIgnoreAsciiCase(std::basic_string_view<Char> text, std::basic_string_view<Char> suffix) {
    return text.size() >= suffix.size() && EqualsIgnoreAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace dm
