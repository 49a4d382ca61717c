#include "client/log/log_panel_model.h"

#include <algorithm>

#include "client/log/log_entry.h"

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

void CLOGPANELMODEL::SelectTab(int index) {
    selected_ = index >= 0 && index < TabCount() ? index : -1;
}

void CLOGPANELMODEL::InsertTab(int index, std::u16string text, std::unique_ptr<CLOGTAB> record) {
    if (index < 0 || index > TabCount()) index = TabCount();
    items_.insert(items_.begin() + index, Item{std::move(text), std::move(record)});
    if (selected_ >= index) ++selected_;
}

int CLOGPANELMODEL::FindRow(const CLOGENTRY* entry) {
    const auto it = slotOf_.find(entry);
    return it == slotOf_.end() ? -1 : Slot(it->second);
}

CLOGENTRY* CLOGPANELMODEL::RowEntry(int index) const {
    if (index < 0 || index >= RowCount()) return nullptr;
    return rows_[Slot(index)];
}

void CLOGPANELMODEL::InsertRow(int index, CLOGENTRY* entry) {
    if (index < 0 || index > RowCount()) index = RowCount();
    const int slot = RowCount() - index;
    rows_.insert(rows_.begin() + slot, entry);
    // Rows below the new one keep their slots; those above it move up by one.
    for (int s = slot; s < RowCount(); ++s) slotOf_[rows_[s]] = s;
}

void CLOGPANELMODEL::RefillRow(int index) {
    if (index >= 0 && index < RowCount()) ++refillCount_;
}

void CLOGPANELMODEL::ShowTab() {
    if (items_.empty()) {
        rows_.clear();
        slotOf_.clear();
        return;
    }
    CLOGTAB* tab = TabRecord(selected_);
    if (!tab) {
        // The separator chosen: go back to the tab on show, if there is one yet.
        for (int i = 0; current_ && i < TabCount(); ++i) {
            if (items_[i].record.get() == current_) selected_ = i;
        }
        return;
    }
    // The list is rebuilt newest first, which is also the order of the date sort every tab
    // restores for live bottles.
    std::vector<CLOGENTRY*> shown;
    for (CLOGENTRY* e = LogList_Newest(); e; e = e->older) {
        if (LogEntry_InTab(e, tab->id)) shown.push_back(e);
    }
    refillCount_ += static_cast<int>(std::min(shown.size(), rows_.size()));
    rows_.assign(shown.rbegin(), shown.rend());
    slotOf_.clear();
    slotOf_.reserve(rows_.size());
    for (int s = 0; s < RowCount(); ++s) slotOf_[rows_[s]] = s;
    current_ = tab;
    ++showCount_;
}
