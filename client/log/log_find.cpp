/*
 * Holds one folded search text and tests, filters and locates against it; hits are mapped back to
 * positions in the unfolded text. Contains and Places share one mutable buffer for the folded
 * text, so const calls on the same object overwrite each other's work and must not run at the same
 * time. The strip function at the end only divides a rectangle.
 */
#include "client/log/log_find.h"

#include <algorithm>

#include "client/log/log_entry.h"
#include "client/log/log_panel_view.h"
#include "common/util/find_fold.h"

void CLOGFIND::SetText(std::u16string_view typed) { needle_ = dm::FoldForFind(typed); }

bool CLOGFIND::Contains(std::u16string_view text) const {
    // Folding never makes a text longer, so one with fewer units than the needle cannot hold it.
    if (text.size() < needle_.size()) return false;
    dm::FoldForFindInto(text, folded_);
    return std::search(folded_.begin(), folded_.end(), needle_.begin(), needle_.end()) != folded_.end();
}

bool CLOGFIND::Matches(const CLOGENTRY& entry) const {
    if (needle_.empty()) return true;
    return Contains(entry.Script()) || Contains(entry.Ghost()) || Contains(entry.Channel());
}

void CLOGFIND::Keep(std::vector<CLOGENTRY*>& entries) const {
    // Without a needle the list stays untouched, null pointers included; with one, nulls are
    // dropped along with the misses.
    if (needle_.empty()) return;
    entries.erase(std::remove_if(entries.begin(), entries.end(), [this](CLOGENTRY* e) { return !e || !Matches(*e); }),
                  entries.end());
}

bool CLOGFIND::Narrows(std::u16string_view folded) const {
    // With the needle "abc", an earlier "ab" gives true and an earlier "abcd" gives false.
    return !folded.empty() && std::u16string_view(needle_).find(folded) != std::u16string_view::npos;
}

std::vector<std::pair<std::size_t, std::size_t>> CLOGFIND::Places(std::u16string_view text) const {
    std::vector<std::pair<std::size_t, std::size_t>> places;
    if (needle_.empty()) return places;
    std::vector<std::size_t> from;
    dm::FoldForFindInto(text, folded_, &from);
    for (std::size_t at = folded_.find(needle_); at != std::u16string::npos;
         at = folded_.find(needle_, at + needle_.size())) {
        const std::size_t end = at + needle_.size();
        // The end is where the next folded unit came from, so source units that folded into one
        // stay inside the place; a hit at the very end has no next unit and closes at text.size().
        places.emplace_back(from[at], end < from.size() ? from[end] : text.size());
    }
    return places;
}

LogFindStrip LogFind_TakeStrip(LogPanelRect& list) {
    LogFindStrip strip;
    strip.x = list.x;
    strip.y = list.y;
    strip.height = kLogFindStripHeight;
    strip.closeWidth = std::min(kLogFindCloseWidth, std::max(list.width, 0));
    // A narrow list gives up the edit box first: width 50 leaves 20 for close, 30 for the count
    // and 0 for the edit.
    strip.countWidth = std::min(kLogFindCountWidth, std::max(list.width - strip.closeWidth, 0));
    strip.editWidth = std::max(list.width - strip.closeWidth - strip.countWidth, 0);
    list.y += kLogFindStripHeight;
    list.height = std::max(list.height - kLogFindStripHeight, 0);
    return strip;
}
