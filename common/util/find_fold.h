// The form two texts are compared in when one is looked for in the other: a find that a user
// types should not care how a word was typed. ASCII letters compare without case, full-width
// ASCII (U+FF01-U+FF5E) and the ideographic space compare as their half-width forms, and
// half-width katakana compare as full-width katakana, a half-width voiced or semi-voiced mark
// joining the kana before it (ｶﾞ is ガ, ﾊﾟ is パ). Everything else stays as it is. The bottle
// server's NG words use it; a find in the client's log is meant to use the same rules.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace dm {

// The folded form of `text` (never longer than it).
std::u16string FoldForFind(std::u16string_view text);
// The same into `out`, whose memory is reused (a find over many texts allocates once). When
// `from` is given it receives, for each unit of the folded form, the offset in `text` of the
// unit it came from, so that a match in the folded form can be marked in the text itself.
void FoldForFindInto(std::u16string_view text, std::u16string& out, std::vector<std::size_t>* from = nullptr);
// Whether `needle` (already folded) occurs in the folded form of `haystack`. An empty needle
// occurs in every text.
bool ContainsFolded(std::u16string_view haystack, std::u16string_view folded_needle);

}  // namespace dm
