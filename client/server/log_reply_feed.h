// CLOGREPLYFEED: the lines of a fetchlog.cgi reply, kept as they came and turned into log
// intake calls one at a time. A line is a log line when it holds at least seven TABs and its
// first field starts with the fourteen digits of its time (YYYYMMDDhhmmss); the eighth field
// runs to the end of the line (a script may hold TABs).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "client/server/client_seams.h"

class CBIC_SLPPCLIENT;

class CLOGREPLYFEED : public dm::ILogLineFeed {
public:
    // Copies the lines `keys` (the reply's lines, ended by a null entry); `owner` is the
    // owner text of every intake (the time of day the reply came).
    CLOGREPLYFEED(const char* const* keys, std::u16string owner);
    bool Next(dm::ILogIntakeSink& sink) override;
    std::size_t Left() const override { return starts_.size() - next_; }

private:
    std::string text_;                   // the lines one after another
    std::vector<std::uint32_t> starts_;  // where each line starts in text_
    std::vector<std::uint32_t> ends_;
    std::size_t next_ = 0;
    std::u16string owner_;
};
