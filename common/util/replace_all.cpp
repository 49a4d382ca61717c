/*
 * Replaces text in two passes, one to count the matches and one to build the result in a single
 * reservation; one template serves both character widths.
 */
#include "common/util/replace_all.h"

namespace {

template <typename String, typename View>
String ReplaceAll(String text, View search, View replacement) {
    // An empty search would match at the same position forever, since the scan advances by its
    // length.
    if (search.empty()) return text;
    View whole(text);
    std::size_t count = 0;
    for (std::size_t at = whole.find(search); at != View::npos; at = whole.find(search, at + search.size())) ++count;
    if (count == 0) return text;  // the very same block goes back

    String result;
    // Replacing "%" by "xyz" in "a%b%" reserves 4 - 2 * 1 + 2 * 3 = 8 characters.
    result.reserve(text.size() - count * search.size() + count * replacement.size());
    std::size_t from = 0;
    for (std::size_t at = whole.find(search); at != View::npos; at = whole.find(search, from)) {
        result.append(whole.substr(from, at - from));
        result.append(replacement);
        from = at + search.size();
    }
    result.append(whole.substr(from));
    return result;
}

}  // namespace

std::string ReplaceAllA(std::string text, std::string_view search, std::string_view replacement) {
    return ReplaceAll(std::move(text), search, replacement);
}

std::u16string ReplaceAllW(std::u16string text, std::u16string_view search, std::u16string_view replacement) {
    return ReplaceAll(std::move(text), search, replacement);
}
