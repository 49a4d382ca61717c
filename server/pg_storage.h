// Users, bottles and votes in PostgreSQL, driven through libpq's asynchronous calls on the
// main event loop: a statement is sent, and the loop goes on serving while the answer is on
// its way (the connection's socket is watched like any other). One statement runs at a time
// on the connection, in the order the calls came; each call is one statement (or one call of
// a function in the schema), so every change is one transaction committed before its answer.
//
// The schema is created or upgraded by Open, under an advisory lock, so that several nodes
// starting together agree (table schema_version holds its version). Every bottle takes the
// next number of its channel's sequence in the transaction that stores it. A vote is counted
// under the bottle's row lock.
//
// When the database goes away, or a statement takes longer than the statement timeout, the
// connection is dropped: every call under way and every call until it is back answers as a
// failure at once (the service answers busy), and the storage connects again in the
// background.
#pragma once
#include <asio.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/bottle_storage.h"

struct pg_conn;
struct pg_result;

namespace bsv {

struct PgOptions {
  int statement_timeout_ms = 5000;                 // a statement not answered by then drops the connection
  int reconnect_ms = 500;                          // wait between attempts to connect again
  int connect_timeout_s = 5;                       // one attempt to connect
  std::string application_name = "bottle-server";  // as the database shows the connection
};

class PgStorage : public BottleStorage {
 public:
  // uri: a libpq connection URI (postgresql://USER@HOST:PORT/DBNAME). Calls and completions
  // run on io.
  PgStorage(asio::io_context& io, std::string uri, PgOptions options = {});
  ~PgStorage() override;
  PgStorage(const PgStorage&) = delete;
  PgStorage& operator=(const PgStorage&) = delete;

  // Connects (blocking, before the loop serves), creates or upgrades the schema, and counts
  // the bottles. False with a reason in error.
  bool Open(std::string& error, std::int64_t* bottles = nullptr);
  // One statement, blocking, before the loop serves (after Open): its rows as text (bytea
  // columns as their bytes), or false with a reason in error.
  bool QueryNow(const std::string& sql, std::vector<std::vector<std::string>>& rows, std::string& error);
  // Reports why the connection was lost and when it is back (one line each).
  void SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }
  // Drops the connection; every call under way answers as a failure, and the storage
  // connects again after a while.
  void Close();
  // Drops the connection for good (the server is stopping, or a test takes the database
  // away): every call under way and every later call answers as a failure.
  void Shutdown() {
    closed_ = true;
    Close();
  }
  bool connected() const { return state_ == State::kReady; }
  // Times the connection was lost (statement timeouts included).
  std::uint64_t losses() const { return losses_; }

  void CreateUser(const std::string& luid_hash, std::int64_t now, Done<std::int64_t> done) override;
  void LookUpUser(const std::string& luid_hash, Done<std::optional<std::int64_t>> done) override;
  void StoreBottle(std::int64_t user, std::int64_t posted, const std::string& channel, const std::string& ghost,
                   const std::string& script, Done<std::string> done) override;
  void StoreBottleOnce(std::int64_t user, const std::string& send_id, std::int64_t posted, const std::string& channel,
                       const std::string& ghost, const std::string& script, Done<OnceStored> done) override;
  void CastVote(std::int64_t user, const std::string& mid, bool agree, Done<VoteOutcome> done) override;
  void ReadPage(const BottleFilter& filter, const PageStart& start,
                Done<std::optional<std::vector<StoredBottle>>> done) override;
  void ReadStats(std::int64_t user, Done<std::optional<UserStats>> done) override;
  void Moderate(const ModerationChange& change, Done<std::optional<int>> done) override;
  void ReadModeration(std::int64_t now, Done<std::optional<ModerationRows>> done) override;
  // The same, blocking, before the loop serves (after Open); nullopt with a reason in error.
  std::optional<ModerationRows> ReadModerationNow(std::int64_t now, std::string& error);

  // A parameter of a statement: text, or bytes sent as they are (bytea).
  struct Param {
    std::string value;
    bool bytes = false;
    bool null = false;
  };
  using Result = std::shared_ptr<pg_result>;  // null when the connection failed
  // Runs one statement; done gets its result (which may be an error) or null.
  void Run(std::string sql, std::vector<Param> params, std::function<void(Result)> done);

  // Makes this a listening connection: the socket is watched while idle too, every
  // notification goes to notified (channel, payload), and connected runs after every
  // connect that follows a loss (to LISTEN again, and to catch up on what was missed).
  void Listen(std::function<void(const std::string&, const std::string&)> notified, std::function<void()> connected);

 private:
  enum class State { kDown, kConnecting, kReady };
  struct Op {
    std::string sql;
    std::vector<Param> params;
    std::function<void(Result)> done;
  };
  void Pump();
  void Flush();
  void WaitReadable();
  void Collect();
  void Lost(const char* why);
  void Reconnect();
  void PollConnect(int status);
  void WatchSocket();
  void Notifications();
  void TryStore(std::int64_t user, std::int64_t posted, std::string channel, std::string ghost, std::string script,
                int attempt, Done<std::string> done);
  void TryStoreOnce(std::int64_t user, std::string send_id, std::int64_t posted, std::string channel, std::string ghost,
                    std::string script, int attempt, Done<OnceStored> done);

  asio::io_context& io_;
  std::string uri_;
  PgOptions options_;
  pg_conn* conn_ = nullptr;
  asio::posix::stream_descriptor socket_;
  asio::steady_timer deadline_, retry_;
  State state_ = State::kDown;
  std::deque<Op> queue_;
  bool busy_ = false;
  Result result_;
  std::uint64_t generation_ = 0;  // a handler of an older connection does nothing
  std::uint64_t losses_ = 0;
  bool closed_ = false;
  bool reading_ = false;  // a wait for the socket to be readable is under way
  std::function<void(const std::string&, const std::string&)> notified_;
  std::function<void()> connected_;
  std::function<void(const std::string&)> log_;
};

// A bytea column of a result as its bytes.
std::string PgBytes(const pg_result* r, int row, int col);

}  // namespace bsv
