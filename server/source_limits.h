// Limits kept per source address: how many connections of one kind an address has open, and
// token buckets (getNewId per address; bottles and votes per user id and per address). All
// live on the server's main loop (no locking).
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

namespace bsv {

// Open connections per address. Add refuses an address already at the limit.
class AddressCounts {
 public:
  bool Add(const std::string& address, std::size_t limit);
  void Remove(const std::string& address);
  std::size_t Count(const std::string& address) const;

 private:
  std::unordered_map<std::string, std::size_t> open_;
};

// A bucket of `burst` tokens per key (an address or a user id), refilled with one token every `refill_seconds`.
// Take spends one token, or answers false when the bucket is empty. At most max_addresses
// buckets are kept; when that many exist, the full ones (idle addresses) are forgotten, and
// if none is full every bucket starts again full (a flood of addresses must not lock out
// the rest).
class TokenBuckets {
 public:
  TokenBuckets(int burst, int refill_seconds, std::size_t max_addresses = 65536)
      : burst_(burst), refill_seconds_(refill_seconds), max_(max_addresses) {}
  bool Take(const std::string& address, std::int64_t now_seconds);
  // Whole seconds until the key's bucket holds a token again: 0 when it holds one now. Takes
  // nothing and remembers nothing.
  int Wait(const std::string& key, std::int64_t now_seconds) const;
  bool limited() const { return refill_seconds_ > 0; }

 private:
  struct Bucket {
    double tokens = 0;
    std::int64_t at = 0;
  };
  double Refilled(const Bucket& b, std::int64_t now) const;
  int burst_, refill_seconds_;
  std::size_t max_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace bsv
