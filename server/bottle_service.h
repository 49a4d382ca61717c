// The commands of bottle2.cgi and fetchlog.cgi: checks, storage and the blocks pushed to the
// streams. Knows nothing of sockets or of the test faults: the routes hand in request bodies and get
// complete HTTP reply bytes back through a completion (at once when the storage answers at
// once, later when it is a database server); pushes go to the peers registered in the hub.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "server/bottle_storage.h"
#include "server/channel_config.h"
#include "server/event_log.h"
#include "server/limits.h"
#include "server/log_reply.h"
#include "server/member_counts.h"
#include "server/moderation.h"
#include "server/request_parsers.h"
#include "server/source_limits.h"
#include "server/stream_hub.h"
#include "server/wire_format.h"

namespace bsv {

struct ServiceStats {
  std::uint64_t users_created = 0, bottles = 0, votes = 0, refused = 0, ids_refused = 0, flood_refused = 0;
  std::uint64_t ban_refused = 0, ng_word_refused = 0;  // requests refused by a ban; bottles by an NG word
  std::uint64_t deliveries = 0;                        // bottles pushed to streams, one per stream
};

// A token bucket's size: `burst` at once, then one more every `seconds` (0: no limit).
struct RateLimit {
  int burst = 1;
  int seconds = 0;
};

struct ServiceLimits {
  int new_id_burst = kNewIdBurst;                   // getNewId per source address at once
  int new_id_refill_seconds = kNewIdRefillSeconds;  // one more every this many seconds (0: no limit)
  // Bottles and votes (agreements count as votes); the server's own posts are not limited.
  RateLimit posts_per_user{kPostBurst, kPostRefillSeconds};
  RateLimit posts_per_address{kPostBurstPerAddress, kPostRefillSecondsPerAddress};
  RateLimit votes_per_user{kVoteBurst, kVoteRefillSeconds};
  RateLimit votes_per_address{kVoteBurstPerAddress, kVoteRefillSecondsPerAddress};
  std::size_t streams_per_user = kMaxStreamsPerUser;
  int channel_users_interval_ms = kChannelUsersIntervalMs;
};

// Where the streams on the other nodes of a cluster are known; without one, only the streams
// of this process count.
class StreamDirectory {
 public:
  virtual ~StreamDirectory() = default;
  // This node now holds `streams` streams of the user (0: none any more).
  virtual void StreamsHeld(std::int64_t user, std::size_t streams) = 0;
  // Stores the user's channels and tells the nodes that hold the user's streams: whether any
  // node holds one, or nullopt when the database failed.
  virtual void ChannelsSet(std::int64_t user, const std::set<std::string>& channels,
                           BottleStorage::Done<std::optional<bool>> done) = 0;
  // Whether a stream of the user on any node has joined the channel; nullopt on failure.
  virtual void Joined(std::int64_t user, const std::string& channel, BottleStorage::Done<std::optional<bool>> done) = 0;
};

class BottleService {
 public:
  using Reply = std::function<void(std::string)>;

  BottleService(BottleStorage& store, std::vector<Channel> channels, StreamHub& hub, EventLog& log,
                ServiceLimits limits = {});
  // Unix seconds; tests set a fixed clock.
  void SetClock(std::function<std::int64_t()> now) { now_ = std::move(now); }
  // Timers for the channelUsers interval (the server's main loop); without them every
  // change of a member count is pushed at once.
  void SetTimers(MemberCountPushes::Later later, MemberCountPushes::NowMs now_ms) {
    counts_.SetTimers(std::move(later), std::move(now_ms));
  }
  void SetLimits(const ServiceLimits& limits);
  // From now on streams come and go without member count pushes (the server is stopping).
  void Stopping() { counts_.Stop(); }

  // source is the client's address; getNewId is limited per address. done gets the whole
  // reply once.
  void HandleBottle2(std::string_view body, const std::string& source, Reply done);
  // The same for a storage that answers at once (tests, fuzzing): the reply, or empty when
  // the storage had not answered by the time the call returned.
  std::string HandleBottle2(std::string_view body, const std::string& source = std::string());
  // The same with the connection's peer ("ADDR:PORT"), whose whole address the address bans
  // are checked against (source may hold only an IPv6 source's prefix).
  void HandleBottle2(std::string_view body, const std::string& source, const std::string& peer, Reply done);
  // The whole reply at once (tests, fuzzing); the server uses OpenFetchLog.
  std::string HandleFetchLog(std::string_view body);
  // A refusal as a whole reply, or the head of the reply with a cursor for its lines.
  LogReplyStart OpenFetchLog(std::string_view body);

  // The user row of a LUID, 0 when the LUID is not one of ours, nullopt when the storage
  // failed.
  void UserForLuid(std::string_view luid, BottleStorage::Done<std::optional<std::int64_t>> done);
  // Registers an accepted stream. Returns the user's oldest streams beyond the per-user
  // limit, already forgotten by the hub: the caller closes them.
  std::vector<IStreamPeer*> StreamOpened(IStreamPeer* peer, std::int64_t user);
  void StreamClosed(IStreamPeer* peer);

  // Injects a bottle as the server itself (admin port, demo bot); receive-only channels
  // accept it. done gets the MID, or an empty MID and a reason (UTF-8).
  // source names the poster in the event log ("admin", "demo").
  using Posted = std::function<void(std::string mid, std::string error)>;
  void Post(const std::string& channel, const std::string& ghost, const std::string& script, const char* source,
            Posted done);

  // For the web pages: the newest bottles (nullopt when the storage failed), and the
  // statistics of the user of a LUID (nullopt when the LUID is not one of ours or the
  // storage failed).
  void Latest(int count, BottleStorage::Done<std::optional<std::vector<StoredBottle>>> done);
  void StatsForLuid(std::string_view luid, BottleStorage::Done<std::optional<UserStats>> done);

  // One node of several: bottles and counts are pushed by what reads them back from the
  // database (PushBottle, PushCount), never straight after storing them.
  void SetFanOutThroughStorage(bool on) { fan_out_through_storage_ = on; }
  // One node of several: setChannels and sendBroadcast see the user's streams on every node.
  void SetDirectory(StreamDirectory* directory) { directory_ = directory; }
  // The user's channels changed on another node: this node's streams of the user take them.
  void ApplyChannels(std::int64_t user, const std::set<std::string>& channels);
  std::size_t PushBottle(const std::string& channel, const std::string& ghost, const std::string& script,
                         const std::string& mid);
  std::size_t PushCount(const std::string& channel, const std::string& mid, bool agree, int count);
  // The members of a channel: this process's streams and those the other nodes reported.
  std::size_t Members(const std::string& channel) const;
  // The other nodes' members per channel (replaces what was there); changed counts are pushed.
  void SetRemoteMembers(std::map<std::string, std::size_t> members);

  const std::vector<Channel>& channels() const { return channels_; }
  StreamHub& hub() { return hub_; }
  const ServiceStats& stats() const { return stats_; }
  const Channel* FindChannel(const std::string& name) const;
  // The bans, the NG words and the admin port's moderation commands.
  Moderation& moderation() { return moderation_; }

 private:
  // The refusal of a banned address (for getNewId, bottles and votes), or empty.
  std::string AddressBanned(const std::string& command, const std::string& source, const std::string& peer);
  // The refusal of a banned user, or empty.
  std::string UserBanned(const std::string& command, const std::string& luid);
  void GetNewId(const std::string& source, Reply done);
  void SendBroadcast(const Fields& f, const std::string& source, Reply done);
  std::string SendBroadcastAs(std::int64_t user, const Fields& f, const std::string& source, Reply& done);
  void VoteMessage(const Fields& f, const std::string& source, Reply done);
  std::string VoteAs(std::int64_t user, const Fields& f, const std::string& source, Reply& done);
  // Seconds until both buckets (the user's and the address's) hold a token; 0: go ahead.
  int FloodWait(TokenBuckets& by_user, TokenBuckets& by_address, std::int64_t user, const std::string& source);
  void Spend(TokenBuckets& by_user, TokenBuckets& by_address, std::int64_t user, const std::string& source);
  std::string GetChannels();
  void SetChannels(const Fields& f, Reply done);
  // The refusal, or empty when the channels were set (done is then taken).
  std::string SetChannelsOf(std::int64_t user, const Fields& f, Reply& done);
  // Replaces the channels of this node's streams of the user and pushes their channel list;
  // returns how many streams took them.
  std::size_t SetLocalChannels(std::int64_t user, const std::set<std::string>& wanted);
  void SendBroadcastJoined(std::int64_t user, const Fields& f, const std::string& source, Reply done);
  // Looks up the user of the request's LUID, answers the reply of a missing user or a failed
  // storage, and otherwise runs then(user).
  void WithUser(const std::string& command, const Fields& f, Reply done,
                std::function<void(std::int64_t user, Reply done)> then);
  std::string Ng(const std::string& command, const std::string& utf8_message);
  std::string Ok(const std::string& command, KeyValues extra = {});
  // Stores and pushes; done gets the MID (or empty) and the streams it went to.
  void StoreAndPush(std::int64_t user, const std::string& channel, const std::string& ghost, const std::string& script,
                    std::function<void(std::string mid, std::size_t delivered)> done);
  void StoreOnceAndPush(std::int64_t user, const std::string& send_id, const std::string& channel,
                        const std::string& ghost, const std::string& script,
                        std::function<void(std::string mid, std::size_t delivered, bool again)> done);

  BottleStorage& store_;
  std::vector<Channel> channels_;
  StreamHub& hub_;
  EventLog& log_;
  std::function<std::int64_t()> now_;
  ServiceStats stats_;
  ServiceLimits limits_;
  TokenBuckets new_ids_;
  TokenBuckets posts_by_user_, posts_by_address_, votes_by_user_, votes_by_address_;
  MemberCountPushes counts_;
  bool fan_out_through_storage_ = false;
  StreamDirectory* directory_ = nullptr;
  std::map<std::string, std::size_t> remote_members_;
  Moderation moderation_;
  // Refusals of bans and NG words: logged for the first and then every 100th, so that a
  // banned client cannot flood the log.
  std::uint64_t moderation_refusals_ = 0;
};

// Why a script cannot be sent, or nullptr when it can (UTF-8 message for the user).
const char* ScriptProblem(std::string_view script);

}  // namespace bsv
