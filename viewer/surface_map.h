// CSURFACEMAP: surface number -> cell index of a ghost's surface sheet, kept as a trie on the
// hexadecimal digits of the number, least significant digit first. The key at level i is the
// number with every digit but digit i cleared (0x2A has the keys 0x0A and 0x20). Entries made
// on the way to a longer number are real entries with cell 0, so after defining only 0x14 a
// lookup of 4 finds cell 0.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

class CSURFACEMAP {
public:
    CSURFACEMAP() = default;
    CSURFACEMAP(CSURFACEMAP&&) = default;
    CSURFACEMAP& operator=(CSURFACEMAP&&) = default;
    virtual ~CSURFACEMAP() = default;

    // Defines (or redefines) `number` as `cell`.
    void Insert(std::int32_t number, std::int32_t cell);
    // The cell of `number`, or -1 when its path is missing.
    std::int32_t Lookup(std::int32_t number) const;

    // Levels a number walks: position of its highest non-zero hex digit plus one (8 when negative).
    static int LevelCount(std::int32_t number);
    static std::int32_t LevelKey(std::int32_t number, int level);

private:
    struct Entry;
    using Level = std::vector<Entry>;  // sorted by key, ascending signed order
    struct Entry {
        std::int32_t key = 0;
        std::int32_t cell = 0;
        std::unique_ptr<Level> next;  // null stands for an empty level
    };
    Level root_;
};
