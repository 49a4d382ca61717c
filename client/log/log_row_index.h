// CLOGROWINDEX: which entry each row of the log list shows, and which row shows an entry, in
// constant time for the usual change of a shown tab (a new bottle at the top of the list),
// however many rows the list holds. The log panel keeps one beside its list view; the
// windowless model keeps one as its list.
#pragma once
#include <unordered_map>
#include <vector>

struct CLOGENTRY;

class CLOGROWINDEX {
public:
    int Count() const { return static_cast<int>(slots_.size()); }
    CLOGENTRY* At(int row) const;            // null for a bad row
    int Find(const CLOGENTRY* entry) const;  // -1 when no row shows it
    // Inserts at `row` (out of range: at the end). Costs the number of rows above it.
    void Insert(int row, CLOGENTRY* entry);
    // Makes `row` show `entry` (nothing for a bad row). An entry shown twice is found at the
    // row it was set to last.
    void Set(int row, CLOGENTRY* entry);
    // The rows, from the top of the list down; replaces whatever was there.
    void Assign(const std::vector<CLOGENTRY*>& topFirst);
    void Clear();

private:
    // Rows are held bottom row first (row i is slots_[size - 1 - i]), so that an insertion at
    // the top is an append and leaves every other slot as it is.
    int Slot(int row) const { return Count() - 1 - row; }
    std::vector<CLOGENTRY*> slots_;
    std::unordered_map<const CLOGENTRY*, int> slotOf_;
};
