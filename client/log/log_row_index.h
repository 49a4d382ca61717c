// CLOGROWINDEX: which entry each row of the log list shows, and which row shows an entry, in
// constant time for the usual change of a shown tab (a new bottle at the top of the list),
// however many rows the list holds. The log panel keeps one beside its list view; the
// windowless model keeps one as its list.
#pragma once
#include <cstddef>
#include <cstdint>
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

    // The slot of each entry: an open-addressed table in one block (linear probing, at most
    // half full), so that a tab of 1,000,000 rows is indexed without an allocation a row
    // (the node map it replaces took 64-129 ms and about 50 MB for them under Wine).
    class CSLOTTABLE {
    public:
        int Get(const CLOGENTRY* entry) const;  // -1 when absent
        void Put(const CLOGENTRY* entry, int slot);
        void Erase(const CLOGENTRY* entry);
        void Reserve(std::size_t entries);
        void Clear();

    private:
        struct CELL {
            const CLOGENTRY* entry = nullptr;  // null: a free cell
            int slot = 0;
        };
        std::size_t Home(const CLOGENTRY* entry) const;
        std::size_t Locate(const CLOGENTRY* entry) const;  // its cell, or the free cell where it would go
        std::vector<CELL> cells_;                          // a power of two in size, or empty
        std::size_t used_ = 0;
    };
    std::vector<CLOGENTRY*> slots_;
    CSLOTTABLE slotOf_;
};
