// CLOGFIND: the find of the log view. The text the user typed in the find bar, folded once
// (common/util/find_fold.h: ASCII letters without case, full- and half-width forms alike),
// decides which entries of a tab are shown: those whose script, ghost or channel contain it.
// It also gives the places of the found text in a script, for the detail pane to mark.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct CLOGENTRY;
struct LogPanelRect;

class CLOGFIND {
public:
    // The typed text; an empty text finds every entry (the find is then not active).
    void SetText(std::u16string_view typed);
    bool Active() const { return !needle_.empty(); }
    const std::u16string& Folded() const { return needle_; }
    // Whether the entry's script, ghost or channel contain the text (every entry when the find
    // is not active).
    bool Matches(const CLOGENTRY& entry) const;
    // Keeps the entries that match, in their order.
    void Keep(std::vector<CLOGENTRY*>& entries) const;
    // Whether every entry that `folded` would find is found by the text now: true when the
    // text now holds `folded` (a letter typed at either end), so that the entries shown for
    // `folded` can be narrowed instead of looking through the whole tab again.
    bool Narrows(std::u16string_view folded) const;
    // The places [start, end) of the found text in `text`, in its own units, one after the
    // other without overlap; none when the find is not active.
    std::vector<std::pair<std::size_t, std::size_t>> Places(std::u16string_view text) const;

private:
    bool Contains(std::u16string_view text) const;

    std::u16string needle_;
    mutable std::u16string folded_;  // the text being looked through, folded (memory reused)
};

// The find bar's strip stands in the list's place at its top, as wide as the list: the edit
// box, the count beside it and the close button; the list keeps the rest of its height.
struct LogFindStrip {
    int x = 0, y = 0, editWidth = 0, countWidth = 0, closeWidth = 0, height = 0;
};
constexpr int kLogFindStripHeight = 20;
constexpr int kLogFindCountWidth = 64;
constexpr int kLogFindCloseWidth = 20;
// The strip taken from the top of `list`, which is made that much shorter (never below 0).
LogFindStrip LogFind_TakeStrip(LogPanelRect& list);
