/*
 * Holds the log panel's rules that need no window: column texts and widths, sorting, the wrapped
 * text of the detail pane and the placing of the panel's parts. Sorting goes through
 * LogPanel_CompareEntries, which takes its texts from LogPanel_CellText, so a change to a cell's
 * text also changes the order. LogPanel_DetailText and LogPanel_DetailOriginal are a pair: the
 * first records where it put line breaks, the second uses that record to leave them out again. The
 * layout and the column widths both scale designed sizes by the dpi.
 */
#include "client/log/log_panel_view.h"

#include <algorithm>
#include <vector>

#include "client/log/log_entry.h"
#include "common/ui/list_logic.h"
#include "common/util/screen_metrics.h"

const LogColumn kLogColumns[kLogColumnCount] = {
    {u"日付", 0, LVSK_TEXT | LVSK_DESCFIRST},
    {u"ﾁｬﾝﾈﾙ", 0, LVSK_TEXT},
    {u"ｺﾞｰｽﾄ", 0, LVSK_TEXT},
    {u"投票", 1, LVSK_NUMBER | LVSK_DESCFIRST},
    {u"同意", 1, LVSK_NUMBER | LVSK_DESCFIRST},
    {u"ｽｸﾘﾌﾟﾄ", 0, LVSK_TEXT},
};

// The widths stand in the order of kLogColumns: date, channel, ghost, votes, agrees, script. They
// are designed sizes, scaled in LogPanel_ColumnWidth, and 0 hides the column in that set.
const LogViewSet kLogViewSets[kLogViewSetCount] = {
    {u"時間 - ｺﾞｰｽﾄ", {55, 0, 55, 0, 0, 115}},       {u"ﾁｬﾝﾈﾙ - ｺﾞｰｽﾄ", {0, 55, 55, 0, 0, 115}},
    {u"ｺﾞｰｽﾄ - 投票/同意", {0, 0, 55, 27, 27, 115}}, {u"ｺﾞｰｽﾄ", {0, 0, 55, 0, 0, 170}},
    {u"投票/同意", {0, 0, 0, 27, 27, 170}},          {u"ｽｸﾘﾌﾟﾄ のみ", {0, 0, 0, 0, 0, 225}},
};

std::u16string_view LogPanel_CellText(const CLOGENTRY& entry, int column, bool wholeDate) {
    constexpr std::size_t kTimeStart = 9;  // "YY/MM/DD " comes before the time
    switch (column) {
    case kLogColumnDate: {
        const std::u16string_view date = entry.Date();
        if (wholeDate) return date;
        // "24/05/06 12:34:56" gives "12:34:56"; a date of nine units or fewer has no time part and
        // gives an empty cell.
        return date.size() > kTimeStart ? date.substr(kTimeStart) : std::u16string_view();
    }
    case kLogColumnChannel:
        return entry.Channel();
    case kLogColumnGhost:
        return entry.Ghost();
    case kLogColumnVotes:
        return entry.Votes();
    case kLogColumnAgrees:
        return entry.Agrees();
    case kLogColumnScript:
        return entry.Script();
    default:
        return {};
    }
}

int LogPanel_CompareEntries(std::uint32_t word, const CLOGENTRY& a, const CLOGENTRY& b) {
    const int column = static_cast<int>(word & LVSK_COLUMN);
    if (column >= kLogColumnCount) return 0;
    // Dates are compared whole although the cell may show just the time; by time alone, entries of
    // different days would mix.
    return ListCompareRows(word, LogPanel_CellText(a, column, true), LogPanel_CellText(b, column, true),
                           reinterpret_cast<std::uintptr_t>(&a), reinterpret_cast<std::uintptr_t>(&b));
}

void LogPanel_SortEntries(std::uint32_t word, std::vector<CLOGENTRY*>& entries) {
    if (!(word & (LVSK_KINDS)) || !(word & LVSK_DIRECTIONS)) return;
    const auto before = [word](const CLOGENTRY* a, const CLOGENTRY* b) {
        return LogPanel_CompareEntries(word, *a, *b) < 0;
    };
    // A tab is mostly in order already (the log's order is by time): a look through it costs
    // a comparison an entry, the sort about seventeen for 100,000.
    if (std::is_sorted(entries.begin(), entries.end(), before)) return;
    // A download comes newest first, so its tab (entries newest in the log first) stands in
    // the reverse of its order: taken from the end, each run of equal entries kept in its own
    // order, it is what the stable sort gives, at one comparison an entry (the sort of
    // 1,000,000 took 0.7 s).
    std::vector<bool> tie(entries.size() > 1 ? entries.size() - 1 : 0);
    bool reversed = true;
    for (std::size_t i = 0; reversed && i + 1 < entries.size(); ++i) {
        const int c = LogPanel_CompareEntries(word, *entries[i], *entries[i + 1]);
        // Neighbours may fall or be equal; the first rising pair ends the check and leaves the
        // work to the stable sort.
        reversed = c >= 0;
        tie[i] = c == 0;
    }
    if (reversed) {
        std::vector<CLOGENTRY*> sorted;
        sorted.reserve(entries.size());
        // For D, C1, C2, A with C1 and C2 equal, the runs are taken from the end as A, then C1 C2,
        // then D. Reversing entry by entry would swap C1 and C2.
        for (std::size_t last = entries.size(); last > 0;) {
            std::size_t first = last - 1;
            while (first > 0 && tie[first - 1]) --first;
            sorted.insert(sorted.end(), entries.begin() + static_cast<std::ptrdiff_t>(first),
                          entries.begin() + static_cast<std::ptrdiff_t>(last));
            last = first;
        }
        entries.swap(sorted);
        return;
    }
    std::stable_sort(entries.begin(), entries.end(), before);
}

// Copies the script and puts a break before each character that would exceed the pixel width or
// the unit limit of a line. The recorded positions are offsets in the returned text, earlier
// breaks counted, and they rise.
std::u16string LogPanel_DetailText(std::u16string_view script, int lineWidth, const std::function<int(char32_t)>& width,
                                   std::vector<std::size_t>* inserted) {
    if (inserted) inserted->clear();
    std::u16string text;
    text.reserve(script.size() + script.size() / 8 + 2);
    int used = 0;           // pixels of the line so far
    std::size_t units = 0;  // units of the line so far
    for (std::size_t i = 0; i < script.size();) {
        const char16_t c = script[i];
        std::size_t n = 1;
        char32_t point = c;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < script.size() && script[i + 1] >= 0xDC00 && script[i + 1] <= 0xDFFF) {
            n = 2;
            // A surrogate pair is measured and kept as one character: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = 0x1F600. A lone surrogate goes through as a single unit.
            point = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (script[i + 1] - 0xDC00);
        }
        if (c == u'\r' || c == u'\n') {
            // The script's own breaks are not recorded in inserted, so LogPanel_DetailOriginal
            // keeps them.
            text.push_back(c);  // the script's own break: a new line starts after it
            used = 0;
            units = 0;
            ++i;
            continue;
        }
        const int w = width ? width(point) : 0;
        // With a line width of 20 and characters of 8, the third would reach 24 and starts a new
        // line. The test for units lets a character wider than the line stand alone instead of
        // adding a break before it on an empty line.
        if (units > 0 && (used + w > lineWidth || units + n > kDetailLineUnits)) {
            if (inserted) inserted->push_back(text.size());
            text.append(u"\r\n");
            used = 0;
            units = 0;
        }
        text.append(script.substr(i, n));
        used += w;
        units += n;
        i += n;
    }
    return text;
}

// Gives the script text behind the range [start, end) of the shown text. For "abc", an inserted
// break at 3 and "def", the range 1 to 7 gives "bc", skips to 5 and adds "de". The positions must
// be in rising order, since the loop stops at the first break at or past the end.
std::u16string LogPanel_DetailOriginal(std::u16string_view shown, const std::vector<std::size_t>& inserted,
                                       std::size_t start, std::size_t end) {
    end = std::min(end, shown.size());
    std::u16string original;
    std::size_t at = std::min(start, end);
    for (std::size_t brk : inserted) {
        if (brk + 2 <= at) continue;
        if (brk >= end) break;
        if (brk > at) original.append(shown.substr(at, brk - at));
        // A range that starts between the two units of a break moves past the second one; if it
        // also ends there, at passes end and nothing more is added.
        at = std::max(at, brk + 2);
    }
    if (at < end) original.append(shown.substr(at, end - at));
    return original;
}

LogPanelLayout LogPanel_Layout(const LogPanelFrame& frame, int border) {
    const int dpi = frame.dpi > 0 ? frame.dpi : 96;
    auto S = [dpi](int designed) { return dm::ScaleToDpi(designed, dpi); };
    const int designedWidth = S(kLogPanelDesignedWidth);
    const int extraWidth = frame.width > designedWidth ? frame.width - designedWidth : 0;
    const int height = frame.height;
    // Without a designed height the frame's own height stands in, so the list is not stretched
    // below.
    const int designedHeight = frame.designedHeight > 0 ? frame.designedHeight : height;
    LogPanelLayout layout;
    // The row of the two boxes.
    const int boxDropDown = S(240);
    layout.tabBox = {0, S(1), S(119) + extraWidth / 2, boxDropDown};
    // The right box takes the odd pixel: an extra width of 5 gives 2 to the left box and 3 to this
    // one.
    layout.viewBox = {S(120) + extraWidth / 2, S(1), S(120) + extraWidth - extraWidth / 2, boxDropDown};
    // The list and the pane below it, sharing the rest by the border.
    const int listTop = S(22), belowList = S(24), paneGap = S(23) - S(22);
    const int width = designedWidth + extraWidth;
    int listHeight = border == kLogBorderHalf ? height / 2 : S(border);
    if (listHeight < 0) listHeight = 0;
    const int designedShare = designedHeight - belowList;
    if (border != kLogBorderHalf && height > designedHeight && designedShare > 0) {
        // List and pane grow in proportion: a list of 188 in a designed height of 400, with 24 set
        // aside, becomes 188 * 752 / 376 = 376 at a height of 776. The product is formed in long
        // long so that it cannot overflow an int.
        const long long grown = static_cast<long long>(listHeight) * (height - belowList) / designedShare;
        listHeight = static_cast<int>(grown);
    }
    layout.list = {0, listTop, width, listHeight};
    const int detailTop = listTop + listHeight + paneGap;
    const int detailHeight = height - listHeight - belowList;
    // A border set too low for the frame leaves the pane a height of 0; the list is not shortened
    // for it.
    layout.detail = {0, detailTop, width, detailHeight > 0 ? detailHeight : 0};
    return layout;
}

LogPanelLayout LogPanel_Layout(int height, int border) {
    LogPanelFrame frame;
    frame.height = height;
    return LogPanel_Layout(frame, border);
}

int LogPanel_ColumnWidth(int set, int column, int listWidth, int dpi) {
    if (set < 0 || set >= kLogViewSetCount || column < 0 || column >= kLogColumnCount) return 0;
    const int designed = kLogViewSets[set].widths[column];
    if (designed == 0) return 0;
    int width = dm::ScaleToDpi(designed, dpi);
    if (column == kLogColumnScript) {
        const int designedList = dm::ScaleToDpi(kLogPanelDesignedWidth, dpi);
        // The script column alone takes the extra width: in the first set, unscaled, a list 60
        // wider than designed gives it 115 + 60 = 175. A narrower list takes nothing away.
        if (listWidth > designedList) width += listWidth - designedList;
    }
    return width;
}
