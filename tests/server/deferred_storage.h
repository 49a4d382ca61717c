// A storage that answers every call later, on the loop, the way a database server's answer
// comes back: the call returns first, the completion runs from a task of its own. Wrapped
// around the embedded store, it shows that no caller depends on an answer arriving inside
// the call.
#pragma once
#include <asio.hpp>
#include <utility>

#include "server/bottle_storage.h"

namespace bsvtest {

class DeferredStorage : public bsv::BottleStorage {
 public:
  DeferredStorage(bsv::BottleStorage& inner, asio::io_context& io) : inner_(inner), io_(io) {}

  void CreateUser(const std::string& luid_hash, std::int64_t now, Done<std::int64_t> done) override {
    inner_.CreateUser(luid_hash, now, Later(std::move(done)));
  }
  void LookUpUser(const std::string& luid_hash, Done<std::optional<std::int64_t>> done) override {
    inner_.LookUpUser(luid_hash, Later(std::move(done)));
  }
  void StoreBottle(std::int64_t user, std::int64_t posted, const std::string& channel, const std::string& ghost,
                   const std::string& script, Done<std::string> done) override {
    inner_.StoreBottle(user, posted, channel, ghost, script, Later(std::move(done)));
  }
  void StoreBottleOnce(std::int64_t user, const std::string& send_id, std::int64_t posted, const std::string& channel,
                       const std::string& ghost, const std::string& script, Done<bsv::OnceStored> done) override {
    inner_.StoreBottleOnce(user, send_id, posted, channel, ghost, script, Later(std::move(done)));
  }
  void CastVote(std::int64_t user, const std::string& mid, bool agree, Done<bsv::VoteOutcome> done) override {
    inner_.CastVote(user, mid, agree, Later(std::move(done)));
  }
  void ReadPage(const bsv::BottleFilter& filter, const bsv::PageStart& start,
                Done<std::optional<std::vector<bsv::StoredBottle>>> done) override {
    inner_.ReadPage(filter, start, Later(std::move(done)));
  }
  void ReadStats(std::int64_t user, Done<std::optional<bsv::UserStats>> done) override {
    inner_.ReadStats(user, Later(std::move(done)));
  }
  void Moderate(const bsv::ModerationChange& change, Done<std::optional<int>> done) override {
    inner_.Moderate(change, Later(std::move(done)));
  }
  void ReadModeration(std::int64_t now, Done<std::optional<bsv::ModerationRows>> done) override {
    inner_.ReadModeration(now, Later(std::move(done)));
  }

 private:
  template <class T>
  Done<T> Later(Done<T> done) {
    return [this, done = std::move(done)](T value) {
      asio::post(io_, [done, value = std::move(value)]() mutable { done(std::move(value)); });
    };
  }
  bsv::BottleStorage& inner_;
  asio::io_context& io_;
};

}  // namespace bsvtest
