/*
 * Keeps a vector of entries, bottom row first, and a map from entry to slot in step with each
 * other. Callers speak in rows, which are turned into slots on the way in and back on the way out.
 * A change to one container has to reach the other, or At and Find would disagree.
 */
#include "client/log/log_row_index.h"

CLOGENTRY* CLOGROWINDEX::At(int row) const {
    if (row < 0 || row >= Count()) return nullptr;
    return slots_[Slot(row)];
}

int CLOGROWINDEX::Find(const CLOGENTRY* entry) const {
    const auto it = slotOf_.find(entry);
    return it == slotOf_.end() ? -1 : Slot(it->second);
}

void CLOGROWINDEX::Insert(int row, CLOGENTRY* entry) {
    if (row < 0 || row > Count()) row = Count();
    // With three rows, row 0 becomes slot 3, a plain append, while row 3 becomes slot 0 and
    // renumbers every entry.
    const int slot = Count() - row;
    slots_.insert(slots_.begin() + slot, entry);
    // Rows below the new one keep their slots; those above it move up by one.
    for (int s = slot; s < Count(); ++s) slotOf_[slots_[s]] = s;
}

void CLOGROWINDEX::Set(int row, CLOGENTRY* entry) {
    if (row < 0 || row >= Count()) return;
    const int slot = Slot(row);
    const auto old = slotOf_.find(slots_[slot]);
    // An entry shown twice may be mapped to its other row; that mapping must survive when this row
    // is overwritten.
    if (old != slotOf_.end() && old->second == slot) slotOf_.erase(old);
    slots_[slot] = entry;
    slotOf_[entry] = slot;
}

void CLOGROWINDEX::Assign(const std::vector<CLOGENTRY*>& topFirst) {
    slots_.assign(topFirst.rbegin(), topFirst.rend());
    slotOf_.clear();
    slotOf_.reserve(slots_.size());
    // Slots run upward, so an entry listed twice ends up mapped to its topmost row.
    for (int s = 0; s < Count(); ++s) slotOf_[slots_[s]] = s;
}

void CLOGROWINDEX::Clear() {
    slots_.clear();
    slotOf_.clear();
}
