/*
 * Decodes a text that may be quoted, copying an unquoted one whole and otherwise joining the
 * pieces between doubled quotes.
 */
#include "common/util/unquote.h"

bool UnquoteValue(std::string_view source, std::string& out, std::size_t* end) {
    out.clear();
    if (source.empty() || source.front() != '"') {
        out.assign(source);
        if (end) *end = source.size();
        return true;
    }
    std::size_t from = 1;
    for (;;) {
        std::size_t quote = source.find('"', from);
        if (quote == std::string_view::npos) {
            // Unterminated: what follows the last complete pair is dropped.
            if (end) *end = source.size();
            return false;
        }
        out.append(source.substr(from, quote - from));
        // In "a""b"x the quote at offset 2 is doubled, so reading resumes at 4; the one at 5
        // closes, and end becomes 6.
        if (quote + 1 < source.size() && source[quote + 1] == '"') {
            out.push_back('"');
            from = quote + 2;
            continue;
        }
        if (end) *end = quote + 1;
        return true;
    }
}
