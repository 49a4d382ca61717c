/*
 * Stores surface numbers as chains of sorted vectors, one level per hex digit, and finds a cell by
 * binary search at each level. Insert and Lookup walk the same path from LevelCount and LevelKey,
 * so a change to either helper affects both storing and finding.
 */
#include "viewer/surface_map.h"

#include <algorithm>

int CSURFACEMAP::LevelCount(std::int32_t number) {
    std::uint32_t u = static_cast<std::uint32_t>(number);
    // Zero still takes one level, and the bound of 8 ends the loop before a shift by 32 bits,
    // which would be undefined.
    int levels = 1;
    while (levels < 8 && (u >> (4 * levels)) != 0) ++levels;
    return levels;
}

std::int32_t CSURFACEMAP::LevelKey(std::int32_t number, int level) {
    std::uint32_t u = static_cast<std::uint32_t>(number) & (0xFu << (4 * level));
    return static_cast<std::int32_t>(u);
}

void CSURFACEMAP::Insert(std::int32_t number, std::int32_t cell) {
    const int levels = LevelCount(number);
    Level* level = &root_;
    for (int i = 0; i < levels; ++i) {
        const std::int32_t key = LevelKey(number, i);
        auto it = std::lower_bound(level->begin(), level->end(), key,
                                   [](const Entry& e, std::int32_t k) { return e.key < k; });
        if (it == level->end() || it->key != key) {
            Entry fresh;
            fresh.key = key;
            // Inserting may move the vector's entries, so the iterator is taken anew; child levels
            // live on the heap and stay where they are.
            it = level->insert(it, std::move(fresh));
        }
        if (i == levels - 1) {
            it->cell = cell;
            return;
        }
        if (!it->next) it->next = std::make_unique<Level>();
        level = it->next.get();
    }
}

std::int32_t CSURFACEMAP::Lookup(std::int32_t number) const {
    const int levels = LevelCount(number);
    const Level* level = &root_;
    for (int i = 0; i < levels; ++i) {
        if (!level) return -1;
        const std::int32_t key = LevelKey(number, i);
        auto it = std::lower_bound(level->begin(), level->end(), key,
                                   [](const Entry& e, std::int32_t k) { return e.key < k; });
        if (it == level->end() || it->key != key) return -1;
        if (i == levels - 1) return it->cell;
        level = it->next.get();
    }
    return -1;
}
