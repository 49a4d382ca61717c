// The commands of bottle2.cgi and fetchlog.cgi: checks, storage and the blocks pushed to the
// streams. Knows nothing of sockets: the network layer hands in request bodies and gets
// complete HTTP reply bytes back; pushes go to the peers registered in the hub.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "server/bottle_store.h"
#include "server/channel_config.h"
#include "server/event_log.h"
#include "server/request_parsers.h"
#include "server/stream_hub.h"
#include "server/wire_format.h"

namespace bsv {

// A fault chosen by the tests of the client: answer "Result: NG" instead of running the
// command, with or without an ExtraMessage.
struct ForcedNg {
  bool with_extra = true;
  std::string extra;  // Shift-JIS; a default text when empty
};

struct ServiceStats {
  std::uint64_t users_created = 0, bottles = 0, votes = 0, refused = 0;
};

class BottleService {
 public:
  BottleService(BottleStore& store, std::vector<Channel> channels, StreamHub& hub, EventLog& log);
  // Unix seconds; tests set a fixed clock.
  void SetClock(std::function<std::int64_t()> now) { now_ = std::move(now); }

  std::string HandleBottle2(std::string_view body, const ForcedNg* forced = nullptr);
  std::string HandleFetchLog(std::string_view body, const ForcedNg* forced = nullptr);

  // The user row of a LUID, or 0 when the LUID is not one of ours.
  std::int64_t UserForLuid(std::string_view luid);
  void StreamOpened(IStreamPeer* peer, std::int64_t user);
  void StreamClosed(IStreamPeer* peer);

  // Injects a bottle as the server itself (admin port, demo bot); receive-only channels
  // accept it. Returns the MID, or empty with a reason in error (UTF-8).
  // source names the poster in the event log ("admin", "demo").
  std::string Post(const std::string& channel, const std::string& ghost, const std::string& script,
                   std::string& error, const char* source = "admin");

  const std::vector<Channel>& channels() const { return channels_; }
  const ServiceStats& stats() const { return stats_; }
  const Channel* FindChannel(const std::string& name) const;

 private:
  std::string GetNewId();
  std::string SendBroadcast(const Fields& f);
  std::string VoteMessage(const Fields& f);
  std::string GetChannels();
  std::string SetChannels(const Fields& f);
  std::string Ng(const std::string& command, const std::string& utf8_message);
  std::string Ok(const std::string& command, KeyValues extra = {});
  // Stores and pushes; returns the MID or empty.
  std::string StoreAndPush(std::int64_t user, const std::string& channel, const std::string& ghost,
                           const std::string& script, std::size_t& delivered);
  void PushChannelUsers(const std::set<std::string>& channels);

  BottleStore& store_;
  std::vector<Channel> channels_;
  StreamHub& hub_;
  EventLog& log_;
  std::function<std::int64_t()> now_;
  ServiceStats stats_;
};

// "yyyyMMddhhmmss" of a Unix time in the server's local time zone.
std::string LogDate(std::int64_t unix_seconds);
// Local midnight that starts the day.
std::int64_t DayStart(int year, int month, int day);

// Why a script cannot be sent, or nullptr when it can (UTF-8 message for the user).
const char* ScriptProblem(std::string_view script);

}  // namespace bsv
