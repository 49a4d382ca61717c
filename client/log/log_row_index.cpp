#include "client/log/log_row_index.h"

CLOGENTRY* CLOGROWINDEX::At(int row) const {
    if (row < 0 || row >= Count()) return nullptr;
    return slots_[Slot(row)];
}

int CLOGROWINDEX::Find(const CLOGENTRY* entry) const {
    const int slot = entry ? slotOf_.Get(entry) : -1;
    return slot < 0 ? -1 : Slot(slot);
}

void CLOGROWINDEX::Insert(int row, CLOGENTRY* entry) {
    if (row < 0 || row > Count()) row = Count();
    const int slot = Count() - row;
    slots_.insert(slots_.begin() + slot, entry);
    // Rows below the new one keep their slots; those above it move up by one.
    for (int s = slot; s < Count(); ++s) slotOf_.Put(slots_[s], s);
}

void CLOGROWINDEX::Set(int row, CLOGENTRY* entry) {
    if (row < 0 || row >= Count()) return;
    const int slot = Slot(row);
    if (slotOf_.Get(slots_[slot]) == slot) slotOf_.Erase(slots_[slot]);
    slots_[slot] = entry;
    slotOf_.Put(entry, slot);
}

void CLOGROWINDEX::Assign(const std::vector<CLOGENTRY*>& topFirst) {
    slots_.assign(topFirst.rbegin(), topFirst.rend());
    slotOf_.Clear();
    slotOf_.Reserve(slots_.size());
    for (int s = 0; s < Count(); ++s) slotOf_.Put(slots_[s], s);
}

void CLOGROWINDEX::Clear() {
    slots_.clear();
    slotOf_.Clear();
}

// ---- the slot table ----------------------------------------------------------------------

std::size_t CLOGROWINDEX::CSLOTTABLE::Home(const CLOGENTRY* entry) const {
    // Entries are heap blocks: the low bits say little, a multiplication spreads the rest.
    const std::uint64_t key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(entry)) >> 4;
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 17) & (cells_.size() - 1);
}

std::size_t CLOGROWINDEX::CSLOTTABLE::Locate(const CLOGENTRY* entry) const {
    std::size_t at = Home(entry);
    while (cells_[at].entry && cells_[at].entry != entry) at = (at + 1) & (cells_.size() - 1);
    return at;
}

int CLOGROWINDEX::CSLOTTABLE::Get(const CLOGENTRY* entry) const {
    if (cells_.empty() || !entry) return -1;
    const CELL& cell = cells_[Locate(entry)];
    return cell.entry ? cell.slot : -1;
}

void CLOGROWINDEX::CSLOTTABLE::Put(const CLOGENTRY* entry, int slot) {
    if (!entry) return;
    if ((used_ + 1) * 2 > cells_.size()) Reserve(used_ + 1);
    CELL& cell = cells_[Locate(entry)];
    if (!cell.entry) {
        cell.entry = entry;
        ++used_;
    }
    cell.slot = slot;
}

void CLOGROWINDEX::CSLOTTABLE::Erase(const CLOGENTRY* entry) {
    if (cells_.empty() || !entry) return;
    std::size_t hole = Locate(entry);
    if (!cells_[hole].entry) return;
    cells_[hole] = CELL{};
    --used_;
    // The cells after it that probed past the hole move back into it, so that no search stops
    // short at the new free cell.
    const std::size_t mask = cells_.size() - 1;
    for (std::size_t at = (hole + 1) & mask; cells_[at].entry; at = (at + 1) & mask) {
        const std::size_t home = Home(cells_[at].entry);
        // The cell may move to the hole when its home is not between the hole and it (cyclically).
        if (((at - home) & mask) >= ((at - hole) & mask)) {
            cells_[hole] = cells_[at];
            cells_[at] = CELL{};
            hole = at;
        }
    }
}

void CLOGROWINDEX::CSLOTTABLE::Reserve(std::size_t entries) {
    std::size_t size = 16;
    while (size < entries * 2) size *= 2;
    if (size <= cells_.size()) return;
    std::vector<CELL> old(size);
    old.swap(cells_);
    used_ = 0;
    for (const CELL& cell : old)
        if (cell.entry) Put(cell.entry, cell.slot);
}

void CLOGROWINDEX::CSLOTTABLE::Clear() {
    std::vector<CELL>().swap(cells_);
    used_ = 0;
}
