/*
 * Models the log panel without a window: a vector of tab items and an index of rows. The tab box's
 * choice (selected_) and the tab whose rows are listed (current_) are separate, and they meet only
 * in ShowTab, which rebuilds the rows from the entry list through the tab bits. Callers therefore
 * select first and show afterwards, as LogPanel_ShowMadeTab does at the end of a load.
 */
#include "client/log/log_panel_model.h"

#include <algorithm>

#include "client/log/log_entry.h"
#include "client/log/log_intake.h"
#include "client/log/log_panel_view.h"
#include "common/ui/list_logic.h"

void LogPanel_ShowMadeTab(ILogPanelModel& panel, LogIntakeContext& context) {
    CLOGTAB* made = context.madeTab;
    // Cleared before any return, so the next load starts without a leftover tab. The pointer is
    // only compared with the records, not followed, and a tab that is not found changes nothing.
    context.madeTab = nullptr;
    if (!made || panel.ShownTab() == made) return;
    for (int i = 0; i < panel.TabCount(); ++i) {
        if (panel.TabRecord(i) == made) {
            panel.SelectTab(i);
            panel.ShowTab();
            return;
        }
    }
}

void CLOGPANELMODEL::BeginLoad(LogIntakeContext& context) { context.madeTab = nullptr; }

// BeginLoad sets no queue here, so the entries are already in and only the made tab is left to
// show.
void CLOGPANELMODEL::EndLoad(LogIntakeContext& context) { LogPanel_ShowMadeTab(*this, context); }

CLOGPANELMODEL::CLOGPANELMODEL() {
    items_.push_back(Item{std::u16string(kLogTabSeparatorText), nullptr});
    selected_ = 0;
}

CLOGPANELMODEL::~CLOGPANELMODEL() = default;

int CLOGPANELMODEL::TabCount() { return static_cast<int>(items_.size()); }

std::u16string CLOGPANELMODEL::TabText(int index) {
    if (index < 0 || index >= TabCount()) return {};
    return items_[index].text;
}

CLOGTAB* CLOGPANELMODEL::TabRecord(int index) {
    if (index < 0 || index >= TabCount()) return nullptr;
    return items_[index].record.get();
}

int CLOGPANELMODEL::FindTab(std::u16string_view name) {
    for (int i = 0; i < TabCount(); ++i) {
        if (items_[i].text == name) return i;
    }
    return -1;
}

int CLOGPANELMODEL::SelectedTab() { return selected_; }

// An index out of range means no selection (-1), for which TabRecord gives null.
void CLOGPANELMODEL::SelectTab(int index) { selected_ = index >= 0 && index < TabCount() ? index : -1; }

void CLOGPANELMODEL::InsertTab(int index, std::u16string text, std::unique_ptr<CLOGTAB> record) {
    if (index < 0 || index > TabCount()) index = TabCount();
    items_.insert(items_.begin() + index, Item{std::move(text), std::move(record)});
    // Inserting at or before the selected item moves it one place down: with the separator
    // selected at 0, a tab inserted at 0 makes the selection 1. A selection of -1 stays, as index
    // is at least 0 here.
    if (selected_ >= index) ++selected_;
}

int CLOGPANELMODEL::FindRow(const CLOGENTRY* entry) { return rows_.Find(entry); }

void CLOGPANELMODEL::InsertRow(int index, CLOGENTRY* entry) { rows_.Insert(index, entry); }

void CLOGPANELMODEL::RefillRow(int index) {
    if (index >= 0 && index < RowCount()) ++refillCount_;
}

void CLOGPANELMODEL::ShowTab() {
    if (items_.empty()) {
        rows_.Clear();
        return;
    }
    CLOGTAB* tab = TabRecord(selected_);
    if (!tab) {
        // The separator chosen: go back to the tab on show, if there is one yet.
        for (int i = 0; current_ && i < TabCount(); ++i) {
            // The loop runs only with a tab on show; a null current_ would otherwise match the
            // separator's null record.
            if (items_[i].record.get() == current_) selected_ = i;
        }
        return;
    }
    // The list is rebuilt newest first, then put in the order of the tab's sort state.
    std::vector<CLOGENTRY*> shown;
    for (CLOGENTRY* e = LogList_Newest(); e; e = e->older) {
        if (LogEntry_InTab(e, tab->id)) shown.push_back(e);
    }
    // A sort state without a direction gets the first direction of its key for this sort only; the
    // tab's own state is left as it was.
    const std::uint32_t word =
        (tab->sort & LVSK_DIRECTIONS) ? tab->sort : tab->sort | CLISTSORTSTATE::FirstDirection(tab->sort);
    LogPanel_SortEntries(word, shown);
    // Must come before Assign, while rows_ still holds the old rows: 5 entries put over 3 rows
    // count as 3 rewritten rows.
    refillCount_ += std::min(static_cast<int>(shown.size()), rows_.Count());
    rows_.Assign(shown);
    current_ = tab;
    ++showCount_;
}
