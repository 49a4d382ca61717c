// The characters of a script that the wire's Shift-JIS (code page 932) cannot carry, and the
// box that names them before a bottle goes out: the converter would send each as "?".
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Each character (a surrogate pair counts as one; a lone surrogate as itself) that the
// conversion to Shift-JIS turns into "?", once, in the order of first appearance.
std::vector<char32_t> UnsendableCharacters(std::u16string_view text);
// The box's text, naming at most kUnsendableShown of the characters with their code points.
constexpr std::size_t kUnsendableShown = 10;
std::u16string UnsendableWarning(const std::vector<char32_t>& characters);
// Where the first of the characters stands in `text`: its first unit and its length in units;
// {-1, 0} when none of them is there.
std::pair<int, int> FirstUnsendable(std::u16string_view text, const std::vector<char32_t>& characters);
