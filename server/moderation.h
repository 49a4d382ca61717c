// The moderation commands of the admin port (hide, unhide, ban, unban, bans, ngword, ngwords):
// each change goes to the database with who made it and when, is written to the event log,
// and is in force on this node when the command is answered. The rules in force are read
// from the database again whenever another node may have changed them (Refresh), so every
// node of a cluster applies the same ones.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "server/bottle_storage.h"
#include "server/event_log.h"
#include "server/moderation_rules.h"

namespace bsv {

inline constexpr std::size_t kMaxBanReasonBytes = 200;  // Shift-JIS
inline constexpr std::size_t kMaxNgWordBytes = 200;     // Shift-JIS
inline constexpr long long kMaxBanSeconds = 100LL * 366 * 24 * 3600;

class Moderation {
 public:
  using Answer = std::function<void(std::string)>;
  Moderation(BottleStorage& store, EventLog& log, std::function<std::int64_t()> now)
      : store_(store), log_(log), now_(std::move(now)) {}

  // Whether the first word of an admin line is one of these commands.
  static bool Handles(std::string_view word);
  // Runs one command line (UTF-8) for the admin connection `who` ("127.0.0.1:PORT"); done
  // gets "OK ..." or "NG reason" once.
  void Run(const std::string& line, const std::string& who, Answer done);
  // Reads the rules again; then runs once the rules read after this call are in force (or
  // the read failed: the rules before stay).
  void Refresh(std::function<void()> then = {});
  // The rules read before the server serves (a database server's node reads them blocking).
  void Set(ModerationRows rows) { rules_.Replace(std::move(rows)); }
  const ModerationRules& rules() const { return rules_; }

 private:
  void Change(ModerationChange change, std::string done_text, std::string unchanged_text, std::string log_text,
              Answer done);
  void BanCommand(const std::vector<std::string>& words, const std::string& reason, const std::string& who,
                  Answer done);
  void UnbanCommand(const std::vector<std::string>& words, const std::string& who, Answer done);
  void WordCommand(bool add, const std::string& text, const std::string& who, Answer done);
  std::string ListBans() const;
  std::string ListWords() const;

  BottleStorage& store_;
  EventLog& log_;
  std::function<std::int64_t()> now_;
  ModerationRules rules_;
  bool reading_ = false, again_ = false, failing_ = false;
  std::vector<std::function<void()>> waiting_;  // for the next read
};

}  // namespace bsv
