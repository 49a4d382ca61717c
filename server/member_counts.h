// channelUsers pushes, at most one per channel per interval. The first change after a quiet
// interval is pushed at once; later changes within the interval wait for its end, and then
// one block carries the count of that moment (none when it is back where it was). So 8,000
// streams leaving together, or one client toggling its channels, cost one block per member
// per interval instead of one per change.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "server/stream_hub.h"

namespace bsv {

class MemberCountPushes {
 public:
  using Later = std::function<void(int ms, std::function<void()> run)>;
  using NowMs = std::function<std::int64_t()>;

  MemberCountPushes(StreamHub& hub, int interval_ms) : hub_(hub), interval_ms_(interval_ms) {}
  // Without timers (or with an interval of 0) every change is pushed at once.
  void SetTimers(Later later, NowMs now) {
    later_ = std::move(later);
    now_ = std::move(now);
  }
  void SetInterval(int ms) { interval_ms_ = ms; }
  // Where the counts come from (the hub's own members without it).
  void SetMembers(std::function<std::size_t(const std::string&)> members) { members_ = std::move(members); }
  void Changed(const std::set<std::string>& channels);
  void Stop() { stopped_ = true; }

 private:
  struct State {
    std::int64_t sent_at = INT64_MIN / 2;
    std::size_t sent_count = SIZE_MAX;
    bool waiting = false;
  };
  void Send(const std::string& channel, bool unless_unchanged);

  StreamHub& hub_;
  int interval_ms_;
  Later later_;
  NowMs now_;
  std::function<std::size_t(const std::string&)> members_;
  std::map<std::string, State> state_;
  bool stopped_ = false;
};

}  // namespace bsv
