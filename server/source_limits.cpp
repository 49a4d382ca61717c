/*
 * Counts open connections per address and meters actions with per-key token buckets. Each Add that
 * answers true needs one later Remove, or the address keeps its place for good. Buckets have no
 * timer: Refilled works out the tokens from the time passed, Take stores that result and Wait only
 * reads it.
 */
#include "server/source_limits.h"

#include <algorithm>
#include <cmath>

namespace bsv {

bool AddressCounts::Add(const std::string& address, std::size_t limit) {
  std::size_t& n = open_[address];
  if (n >= limit) {
    // With a limit of 0 the lookup has just made this entry; erasing it keeps refused addresses
    // from filling the map.
    if (n == 0) open_.erase(address);
    return false;
  }
  ++n;
  return true;
}

void AddressCounts::Remove(const std::string& address) {
  auto it = open_.find(address);
  if (it == open_.end()) return;
  if (--it->second == 0) open_.erase(it);
}

std::size_t AddressCounts::Count(const std::string& address) const {
  auto it = open_.find(address);
  return it == open_.end() ? 0 : it->second;
}

double TokenBuckets::Refilled(const Bucket& b, std::int64_t now) const {
  if (refill_seconds_ <= 0) return burst_;
  // A clock that steps back counts as no time passed, so tokens are never taken away here.
  double gained = static_cast<double>(std::max<std::int64_t>(0, now - b.at)) / refill_seconds_;
  return std::min<double>(burst_, b.tokens + gained);
}

int TokenBuckets::Wait(const std::string& key, std::int64_t now) const {
  if (refill_seconds_ <= 0) return 0;
  auto it = buckets_.find(key);
  if (it == buckets_.end()) return burst_ >= 1 ? 0 : refill_seconds_;
  double tokens = Refilled(it->second, now);
  if (tokens >= 1) return 0;
  // With 0.25 tokens and a 10 s refill, 0.75 * 10 = 7.5 rounds up to 8. The 1e-9 keeps a tiny
  // floating-point excess from adding a second.
  return static_cast<int>(std::ceil((1 - tokens) * refill_seconds_ - 1e-9));
}

bool TokenBuckets::Take(const std::string& address, std::int64_t now) {
  auto it = buckets_.find(address);
  if (it == buckets_.end()) {
    if (buckets_.size() >= max_) {
      for (auto b = buckets_.begin(); b != buckets_.end();)
        b = Refilled(b->second, now) >= burst_ ? buckets_.erase(b) : std::next(b);
      if (buckets_.size() >= max_) buckets_.clear();
    }
    it = buckets_.emplace(address, Bucket{static_cast<double>(burst_), now}).first;
  }
  Bucket& b = it->second;
  b.tokens = Refilled(b, now);
  b.at = now;
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}

}  // namespace bsv
