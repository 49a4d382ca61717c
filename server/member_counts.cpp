/*
 * Turns reports of changed channels into count blocks: Changed chooses for each channel between
 * sending now and one delayed send, and Send reads the count only when it runs, so a delayed block
 * carries the latest number.
 */
#include "server/member_counts.h"

#include "server/wire_format.h"

namespace bsv {

void MemberCountPushes::Changed(const std::set<std::string>& channels) {
  if (stopped_) return;
  for (const std::string& ch : channels) {
    if (!later_ || interval_ms_ <= 0) {
      Send(ch, false);
      continue;
    }
    State& s = state_[ch];
    if (s.waiting) continue;  // the block at the end of the interval will carry this change
    std::int64_t now = now_();
    // Sent at 1000 with an interval of 500 and changed at 1200, wait is 300. A fresh State has
    // sent_at so far back that wait is negative.
    std::int64_t wait = s.sent_at + interval_ms_ - now;
    if (wait <= 0) {
      Send(ch, false);
      continue;
    }
    s.waiting = true;
    later_(static_cast<int>(wait), [this, ch] {
      state_[ch].waiting = false;
      if (!stopped_) Send(ch, true);
    });
  }
}

void MemberCountPushes::Send(const std::string& channel, bool unless_unchanged) {
  std::size_t members = members_ ? members_(channel) : hub_.Members(channel);
  State& s = state_[channel];
  if (members == 0 || (unless_unchanged && members == s.sent_count)) return;
  s.sent_count = members;
  s.sent_at = now_ ? now_() : 0;
  auto block = std::make_shared<const std::string>(
      PushBlock("channelUsers", {{"Channel", channel}, {"Num", std::to_string(members)}}));
  hub_.PushToChannel(channel, block);
}

}  // namespace bsv
