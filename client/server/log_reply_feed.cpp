/*
 * Holds the lines of a log reply in one buffer and gives them to a sink one at a time. The
 * constructor copies the lines, so the reply's memory need not outlive it. Each call of Next moves
 * next_ past lines that do not qualify, converts the first that does and returns true, or returns
 * false at the end.
 */
#include "client/server/log_reply_feed.h"

#include <cstring>
#include <string_view>

#include "common/util/sjis.h"

namespace {
constexpr std::size_t kLogDateDigits = 14;
constexpr int kLogFields = 8;
}  // namespace

CLOGREPLYFEED::CLOGREPLYFEED(const char* const* keys, std::u16string owner) : owner_(std::move(owner)) {
    std::size_t total = 0, count = 0;
    // A first pass measures the lines so that the buffers are allocated once. The total includes
    // lines dropped later, so it is an upper bound.
    for (std::size_t i = 0; keys && keys[i]; ++i, ++count) total += std::strlen(keys[i]);
    text_.reserve(total);
    starts_.reserve(count);
    ends_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Only lines with a TAB can be log lines: the others are not kept.
        if (!std::strchr(keys[i], '\t')) continue;
        // Offsets, unlike pointers, stay valid when text_ moves its storage.
        starts_.push_back(static_cast<std::uint32_t>(text_.size()));
        text_ += keys[i];
        ends_.push_back(static_cast<std::uint32_t>(text_.size()));
    }
}

bool CLOGREPLYFEED::Next(dm::ILogIntakeSink& sink) {
    while (next_ < starts_.size()) {
        const std::string_view line(text_.data() + starts_[next_], ends_[next_] - starts_[next_]);
        // Advanced before the line is examined, so a rejected line is passed over for good and is
        // not seen again by the next call.
        ++next_;
        std::string_view field[kLogFields];
        int n = 0;
        std::size_t at = 0;
        for (; n < kLogFields - 1; ++n) {
            std::size_t tab = line.find('\t', at);
            if (tab == std::string_view::npos) break;
            field[n] = line.substr(at, tab - at);
            at = tab + 1;
        }
        if (n < kLogFields - 1) continue;  // fewer than seven TABs: not a log line
        field[kLogFields - 1] = line.substr(at);
        std::string_view stamp = field[0];
        if (stamp.size() < kLogDateDigits) continue;
        bool digits = true;
        for (std::size_t d = 0; d < kLogDateDigits; ++d) digits = digits && stamp[d] >= '0' && stamp[d] <= '9';
        if (!digits) continue;
        std::string date;
        date.reserve(17);
        // The century is dropped: 20010203040506 becomes "01/02/03 04:05:06", the 17 characters
        // reserved above.
        date.append(stamp.substr(2, 2)).append("/").append(stamp.substr(4, 2)).append("/");
        date.append(stamp.substr(6, 2)).append(" ").append(stamp.substr(8, 2)).append(":");
        date.append(stamp.substr(10, 2)).append(":").append(stamp.substr(12, 2));
        using dm::SjisToUtf16;
        // The field at index 4 is not passed on. These strings live until the end of this call, so
        // the item's pointers into them are good only while LogIntake runs.
        const std::u16string d = SjisToUtf16(date), mid = SjisToUtf16(field[1]), channel = SjisToUtf16(field[2]),
                             ghost = SjisToUtf16(field[3]), votes = SjisToUtf16(field[5]),
                             agrees = SjisToUtf16(field[6]), script = SjisToUtf16(field[7]);
        dm::INTAKEITEM item;
        item.kind = u":DOWNLOAD";
        item.date = d.c_str();
        item.channel = channel.c_str();
        item.ghost = ghost.c_str();
        item.votes = votes.c_str();
        item.agrees = agrees.c_str();
        item.script = script.c_str();
        item.mid = mid.c_str();
        item.ownerText = owner_.c_str();
        item.append = 1;
        sink.LogIntake(item);
        return true;
    }
    return false;
}
