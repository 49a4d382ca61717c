#include "client/log/log_panel_view.h"

#include <algorithm>

#include "client/log/log_entry.h"
#include "common/ui/list_logic.h"

const LogColumn kLogColumns[kLogColumnCount] = {
    {u"日付", 0, LVSK_TEXT | LVSK_DESCFIRST},
    {u"ﾁｬﾝﾈﾙ", 0, LVSK_TEXT},
    {u"ｺﾞｰｽﾄ", 0, LVSK_TEXT},
    {u"投票", 1, LVSK_NUMBER | LVSK_DESCFIRST},
    {u"同意", 1, LVSK_NUMBER | LVSK_DESCFIRST},
    {u"ｽｸﾘﾌﾟﾄ", 0, LVSK_TEXT},
};

const LogViewSet kLogViewSets[kLogViewSetCount] = {
    {u"時間 - ｺﾞｰｽﾄ", {55, 0, 55, 0, 0, 115}},
    {u"ﾁｬﾝﾈﾙ - ｺﾞｰｽﾄ", {0, 55, 55, 0, 0, 115}},
    {u"ｺﾞｰｽﾄ - 投票/同意", {0, 0, 55, 27, 27, 115}},
    {u"ｺﾞｰｽﾄ", {0, 0, 55, 0, 0, 170}},
    {u"投票/同意", {0, 0, 0, 27, 27, 170}},
    {u"ｽｸﾘﾌﾟﾄ のみ", {0, 0, 0, 0, 0, 225}},
};

std::u16string_view LogPanel_CellText(const CLOGENTRY& entry, int column, bool wholeDate) {
    constexpr std::size_t kTimeStart = 9;  // "YY/MM/DD " comes before the time
    switch (column) {
    case kLogColumnDate: {
        const std::u16string_view date = entry.Date();
        if (wholeDate) return date;
        return date.size() > kTimeStart ? date.substr(kTimeStart) : std::u16string_view();
    }
    case kLogColumnChannel: return entry.Channel();
    case kLogColumnGhost: return entry.Ghost();
    case kLogColumnVotes: return entry.Votes();
    case kLogColumnAgrees: return entry.Agrees();
    case kLogColumnScript: return entry.Script();
    default: return {};
    }
}

int LogPanel_CompareEntries(std::uint32_t word, const CLOGENTRY& a, const CLOGENTRY& b) {
    const int column = static_cast<int>(word & LVSK_COLUMN);
    if (column >= kLogColumnCount) return 0;
    return ListCompareRows(word, LogPanel_CellText(a, column, true), LogPanel_CellText(b, column, true),
                           reinterpret_cast<std::uintptr_t>(&a), reinterpret_cast<std::uintptr_t>(&b));
}

void LogPanel_SortEntries(std::uint32_t word, std::vector<CLOGENTRY*>& entries) {
    if (!(word & (LVSK_KINDS)) || !(word & LVSK_DIRECTIONS)) return;
    std::stable_sort(entries.begin(), entries.end(), [word](const CLOGENTRY* a, const CLOGENTRY* b) {
        return LogPanel_CompareEntries(word, *a, *b) < 0;
    });
}

LogPanelLayout LogPanel_Layout(int height, int border) {
    constexpr int kBoxDropDown = 240, kListTop = 22, kWidth = 240;
    LogPanelLayout layout;
    layout.tabBox = {0, 1, 119, kBoxDropDown};
    layout.viewBox = {120, 1, 120, kBoxDropDown};
    int listHeight = border == kLogBorderHalf ? height / 2 : border;
    if (listHeight < 0) listHeight = 0;
    layout.list = {0, kListTop, kWidth, listHeight};
    const int detailHeight = height - listHeight - 24;
    layout.detail = {0, listHeight + 23, kWidth, detailHeight > 0 ? detailHeight : 0};
    return layout;
}
