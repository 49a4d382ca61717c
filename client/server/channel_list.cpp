/*
 * Keeps the channels in a doubly linked list whose two ends are file-level pointers. Adding
 * appends at the tail, so walking from the first record gives the order of insertion, which
 * searching relies on for its first match. Linked records are held by raw pointer, and removal
 * turns one back into an owning pointer.
 */
#include "client/server/channel_list.h"

#include "common/util/ascii_case.h"

namespace {
CCHANNEL* g_first = nullptr;
CCHANNEL* g_last = nullptr;
}  // namespace

CCHANNEL* Channel_First() { return g_first; }
CCHANNEL* Channel_Last() { return g_last; }

CCHANNEL* Channel_Add(const char16_t* name, const char16_t* info, unsigned count, bool noPost) {
    auto record = std::make_unique<CCHANNEL>();
    if (name) record->name = name;
    if (info) record->info = info;
    record->count = count;
    record->flags = noPost ? CHF_NOPOST : 0;
    record->previous = g_last;
    // From here the links hold the record; nothing frees it until Channel_Remove wraps it again.
    CCHANNEL* raw = record.release();
    if (g_last) g_last->next = raw;
    else g_first = raw;
    g_last = raw;
    return raw;
}

std::unique_ptr<CCHANNEL> Channel_Remove(CCHANNEL* record) {
    if (!record) return nullptr;
    if (record->previous) record->previous->next = record->next;
    else if (g_first == record) g_first = record->next;
    if (record->next) record->next->previous = record->previous;
    else if (g_last == record) g_last = record->previous;
    record->previous = record->next = nullptr;
    // The caller gets a record without texts, so a name needed later must be copied before the
    // removal.
    record->name.reset();
    record->info.reset();
    return std::unique_ptr<CCHANNEL>(record);
}

void ChannelList_Clear() {
    while (g_last) Channel_Remove(g_last);  // the returned owner frees it
}

CCHANNEL* Channel_Find(std::u16string_view name) {
    for (CCHANNEL* c = g_first; c; c = c->next) {
        if (c->name && dm::EqualsIgnoreAsciiCase(std::u16string_view(*c->name), name)) return c;
    }
    return nullptr;
}
