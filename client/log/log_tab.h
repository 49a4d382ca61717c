// CLOGTAB, the record behind one tab of the log panel's tab box, and the set of tab
// identifiers in use. Tabs are never removed, so identifiers are never given back.
#pragma once
#include <cstdint>

struct CLOGENTRY;

// Sort state of a new tab's list: column 0, sorted as text, descending first, no direction.
constexpr std::uint32_t kLogTabInitialSort = 0x000C0000;
// Tab identifiers 0 to 127 are handed out; at most this many tabs exist in one run.
constexpr int kLogTabMaxTabs = 128;

struct CLOGTAB {
    std::int32_t id = 0;                      // the bit of the entries' tab sets
    std::uint32_t sort = kLogTabInitialSort;  // restored when the tab is shown
    CLOGENTRY* remembered = nullptr;          // entry to select when shown; null for none
};

// 256 bits, of which 0 to 127 are used.
class CTABIDSET {
public:
    bool Has(int id) const { return id >= 0 && id < 256 && ((words_[id / 32] >> (id % 32)) & 1u); }
    void Add(int id) {
        if (id >= 0 && id < 256) words_[id / 32] |= 1u << (id % 32);
    }
    // Marks the lowest free identifier as used and returns it; -1 when all 128 are taken.
    int TakeLowestFree() {
        for (int id = 0; id < kLogTabMaxTabs; ++id) {
            if (!Has(id)) {
                Add(id);
                return id;
            }
        }
        return -1;
    }

private:
    std::uint32_t words_[8] = {};
};
