/*
 * Walks a comma-separated filter entry by entry, stopping at the first match and otherwise
 * answering from the last entry.
 */
#include "client/app/phrase_filter.h"

bool GhostFilterAccepts(std::u16string_view filter, std::u16string_view ghost) {
    bool lastExcluding = false;
    while (true) {
        std::size_t comma = filter.find(u',');
        std::u16string_view entry = filter.substr(0, comma);
        bool excluding = !entry.empty() && entry.front() == u'!';
        if (excluding) entry.remove_prefix(1);
        if (entry == ghost) return !excluding;
        lastExcluding = excluding;
        // With "!A,B" and ghost C, the last entry B includes, so the result is false.
        if (comma == std::u16string_view::npos) return lastExcluding;
        filter.remove_prefix(comma + 1);
    }
}
