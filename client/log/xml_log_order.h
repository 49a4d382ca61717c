// The order in which the messages of a file are taken into the log: by their times, oldest
// first, whichever order the file holds them in (ours holds the newest first).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One message of a file as read, before it is handed over.
struct CXMLLOGMESSAGE {
    std::optional<std::u16string> date, channel, ghost, votes, agrees, script;
    std::u16string mid;
};

// The time of a date text as one number that sorts as the times do (YY/MM/DD hh:mm:ss, a
// two-digit year in this century, or a four-digit year; '-' also separates the date's parts
// and the seconds may be missing); nothing for any other text.
std::optional<std::int64_t> XmlLog_TimeKey(const std::optional<std::u16string>& date);

// The indexes of `messages` in the order in which they are handed over: by their times, oldest
// first. A file whose readable times rise more often than they fall is read from its start,
// any other (ours, or one of equal times) from its end; equal times keep that order, so that a
// saved tab reads back as it was, and a message without a readable time stays after the one it
// follows.
std::vector<std::size_t> XmlLog_OldestFirst(const std::vector<CXMLLOGMESSAGE>& messages);
