// The ghost filter of a template phrase group: names separated by commas, each including,
// or excluding when it starts with '!'. Names compare exactly (case-sensitive).
#pragma once
#include <string_view>

// The first entry naming `ghost` decides (including: yes, excluding: no). When none does,
// the last entry decides the opposite way: yes after an excluding entry, no after an
// including one. So an empty filter accepts only the empty name.
bool GhostFilterAccepts(std::u16string_view filter, std::u16string_view ghost);
