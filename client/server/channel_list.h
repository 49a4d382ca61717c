// The process-wide list of the bottle server's channels: what the last getChannels reply
// offered (in the server's order), what the user chose and what the server confirmed.
// GUI thread only. Records are linked by hand; the list owns them.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

enum : std::uint8_t {
    CHF_NOPOST = 0x01,    // posting is not allowed on the channel
    CHF_SELECTED = 0x02,  // chosen in the channel dialog
    CHF_JOINED = 0x04,    // listed as joined by the server's channelList
};

struct CCHANNEL {
    CCHANNEL* previous = nullptr;
    CCHANNEL* next = nullptr;
    std::optional<std::u16string> name;
    std::optional<std::u16string> info;
    unsigned count = 0;
    std::uint8_t flags = 0;
};

// First and last record, null when the list is empty.
CCHANNEL* Channel_First();
CCHANNEL* Channel_Last();

// Appends a record (name and info copied, each may be absent); flags are CHF_NOPOST or 0.
CCHANNEL* Channel_Add(const char16_t* name, const char16_t* info, unsigned count, bool noPost);
// Unlinks `record` and frees its texts; the caller receives the record itself.
std::unique_ptr<CCHANNEL> Channel_Remove(CCHANNEL* record);
// Frees every record, from the last towards the first.
void ChannelList_Clear();
// The first record whose name equals `name` ignoring the case of the letters A-Z, or null.
CCHANNEL* Channel_Find(std::u16string_view name);
