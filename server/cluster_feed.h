// What a node of a cluster pushes to its streams: every bottle and every count of votes that
// any node stored, read back from the database in the order of its channel's numbers, so
// that every node (the one that stored it too) pushes the same blocks in the same order, and
// each exactly once.
//
// A notification on a listening connection of its own only wakes the feed (its payload
// names the channel); the feed then reads what follows the last number it pushed. The feed
// also reads every channel once a second, after its listening connection is back, and after
// a read failed, so that a lost notification, a lost connection or a lost database delays
// bottles but never loses one.
#pragma once
#include <asio.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "server/bottle_service.h"
#include "server/event_log.h"
#include "server/pg_storage.h"

namespace bsv {

struct ClusterFeedOptions {
  std::string node;          // this node's name, as the database shows its connections
  int poll_ms = 1000;        // every channel read at least this often
  int rows_per_read = 500;   // bottles (or counts) one read takes at most
  int heartbeat_ms = 1000;   // this node's member counts written this often ...
  int dead_after_ms = 5000;  // ... and another node's not counted when older than this
};

class ClusterFeed : public StreamDirectory {
 public:
  ClusterFeed(asio::io_context& io, PgStorage& store, std::string uri, BottleService& service, EventLog& log,
              ClusterFeedOptions options);
  // Blocking, before the loop serves: the listening connection, and the channels' numbers
  // as they are now (what was stored before is not pushed again). False with a reason.
  bool Start(std::string& error);
  void Stop();
  std::uint64_t bottles_pushed() const { return bottles_pushed_; }

  void StreamsHeld(std::int64_t user, std::size_t streams) override;
  void ChannelsSet(std::int64_t user, const std::set<std::string>& channels,
                   BottleStorage::Done<std::optional<bool>> done) override;
  void Joined(std::int64_t user, const std::string& channel, BottleStorage::Done<std::optional<bool>> done) override;

 private:
  struct Position {
    std::int64_t seq = 0, vote = 0;
    bool reading_bottles = false, bottles_again = false, reading_votes = false, votes_again = false;
  };
  void Notified(const std::string& payload);
  void ReadAll();
  void ReadBottles(const std::string& channel);
  void ReadVotes(const std::string& channel);
  void Tick();
  void Heartbeat();
  // Sums the other nodes' counts that are still recent enough and hands them to the service
  // when they changed.
  void PublishRemote(std::int64_t now_ms);
  void ChannelsChanged(std::int64_t user);

  PgStorage& store_;
  PgStorage listener_;
  BottleService& service_;
  EventLog& log_;
  ClusterFeedOptions options_;
  asio::steady_timer tick_;
  std::map<std::string, Position> channels_;  // by the channel's name (Shift-JIS)
  // The counts pushed per MID (votes, agreements): a count is never pushed lower again.
  std::unordered_map<std::string, std::pair<int, int>> counts_;
  // The other nodes' members per channel as last read, each with the time (this process's
  // steady clock, ms) when its heartbeat grows too old.
  struct RemoteNode {
    std::int64_t expires_ms = 0;
    std::map<std::string, std::size_t> members;
  };
  std::map<std::string, RemoteNode> remote_;
  std::map<std::string, std::size_t> published_;
  std::uint64_t bottles_pushed_ = 0;
  bool stopped_ = false;
  bool beating_ = false;
  std::int64_t last_beat_ms_ = 0;
};

}  // namespace bsv
