/*
 * Keeps users, bottles, votes and moderation rules in PostgreSQL over one libpq connection driven
 * by the asio loop. Open connects and brings the schema up to date with blocking calls. After that
 * Run queues statements, Pump sends them one at a time, and Flush, WaitReadable and Collect carry
 * each one to its answer and its callback. A broken connection or an overdue statement goes
 * through Lost, which fails what is queued and starts Reconnect after a pause. Close raises
 * generation_, and the socket and timer handlers compare it with the value they captured, so one
 * left over from an earlier connection does nothing.
 */
#include "server/pg_storage.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "server/secret_id.h"

namespace bsv {
namespace {

// Goes up together with a new step in Open, which refuses a database whose number is higher than
// this.
constexpr int kSchemaVersion = 3;
constexpr long long kSchemaLock = 0x626f74746c65LL;  // the advisory lock of the schema's setup

// Version 1: the tables of the embedded store, with each bottle's number in its channel,
// and the two changes that must be one transaction each as functions.
const char* const kSchemaV1 = R"SQL(
CREATE TABLE users (
  id bigserial PRIMARY KEY, luid_hash text NOT NULL UNIQUE, created bigint NOT NULL);
CREATE TABLE channel_sequences (
  channel bytea PRIMARY KEY, last bigint NOT NULL, last_vote bigint NOT NULL DEFAULT 0);
CREATE TABLE bottles (
  id bigserial PRIMARY KEY, mid text NOT NULL UNIQUE, posted bigint NOT NULL,
  channel bytea NOT NULL, seq bigint NOT NULL, ghost bytea NOT NULL, script bytea NOT NULL,
  user_id bigint, votes integer NOT NULL DEFAULT 0, agrees integer NOT NULL DEFAULT 0,
  vote_seq bigint NOT NULL DEFAULT 0, UNIQUE (channel, seq));
CREATE INDEX bottles_channel_vote_seq ON bottles (channel, vote_seq);
CREATE INDEX bottles_posted ON bottles (posted);
CREATE INDEX bottles_channel_posted ON bottles (channel, posted);
CREATE INDEX bottles_user ON bottles (user_id);
-- Each node's members per channel, written with a heartbeat; the counts of nodes that have
-- not written for a few seconds are not counted.
CREATE TABLE node_members (
  node text NOT NULL, channel bytea NOT NULL, members integer NOT NULL,
  beat timestamptz NOT NULL, PRIMARY KEY (node, channel));
-- The streams each node holds per user, with a heartbeat, and each user's channels, so that
-- setChannels and sendBroadcast are right whichever node gets them.
CREATE TABLE live_streams (
  user_id bigint NOT NULL, node text NOT NULL, streams integer NOT NULL,
  beat timestamptz NOT NULL, PRIMARY KEY (user_id, node));
CREATE TABLE user_channels (user_id bigint NOT NULL, channel bytea NOT NULL, PRIMARY KEY (user_id, channel));
-- p_channels: the channels in hex, separated by commas. Tells every node (the payload names
-- the user and the node that stored the set); answers whether a node holds a stream of the user.
CREATE FUNCTION bottle_set_channels(p_user bigint, p_channels text, p_node text) RETURNS boolean
LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM user_channels WHERE user_id = p_user;
  INSERT INTO user_channels (user_id, channel)
    SELECT p_user, decode(c, 'hex') FROM unnest(string_to_array(p_channels, ',')) AS c WHERE c <> '';
  PERFORM pg_notify('bottle_feed', 'u' || p_user || ' ' || p_node);
  RETURN EXISTS (SELECT 1 FROM live_streams WHERE user_id = p_user AND beat > now() - interval '5 seconds');
END $$;
CREATE TABLE votes (
  bottle_id bigint NOT NULL, user_id bigint NOT NULL, agree boolean NOT NULL,
  PRIMARY KEY (bottle_id, user_id, agree));
-- The channel's row in channel_sequences stays locked until the bottle's transaction ends, so
-- the numbers of a channel become visible in their order. The notification (sent at commit)
-- only wakes the nodes, who read what is new from the table: its payload is the channel in
-- hex, whatever the bottle's size.
CREATE FUNCTION bottle_store(p_mid text, p_posted bigint, p_channel bytea, p_ghost bytea,
                             p_script bytea, p_user bigint) RETURNS bigint
LANGUAGE plpgsql AS $$
DECLARE s bigint;
BEGIN
  INSERT INTO channel_sequences AS c (channel, last) VALUES (p_channel, 1)
    ON CONFLICT (channel) DO UPDATE SET last = c.last + 1 RETURNING c.last INTO s;
  INSERT INTO bottles (mid, posted, channel, seq, ghost, script, user_id)
    VALUES (p_mid, p_posted, p_channel, s, p_ghost, p_script, p_user);
  PERFORM pg_notify('bottle_feed', 'b' || encode(p_channel, 'hex'));
  RETURN s;
END $$;
-- result: 0 counted, 1 already voted, 2 no such bottle. Counted under the bottle's row lock;
-- the bottle takes the next vote number of its channel (its row there locked to the end, so
-- that the numbers become visible in their order) for the nodes that push the counts.
CREATE FUNCTION bottle_vote(p_mid text, p_user bigint, p_agree boolean,
                            OUT result integer, OUT total integer, OUT out_channel bytea)
LANGUAGE plpgsql AS $$
DECLARE b bigint; vs bigint;
BEGIN
  total := 0;
  SELECT id, channel INTO b, out_channel FROM bottles WHERE mid = p_mid FOR UPDATE;
  IF NOT FOUND THEN result := 2; RETURN; END IF;
  INSERT INTO votes (bottle_id, user_id, agree) VALUES (b, p_user, p_agree) ON CONFLICT DO NOTHING;
  IF NOT FOUND THEN result := 1; RETURN; END IF;
  IF p_agree THEN
    UPDATE bottles SET agrees = agrees + 1 WHERE id = b RETURNING agrees INTO total;
  ELSE
    UPDATE bottles SET votes = votes + 1 WHERE id = b RETURNING votes INTO total;
  END IF;
  UPDATE channel_sequences SET last_vote = last_vote + 1 WHERE channel = out_channel RETURNING last_vote INTO vs;
  UPDATE bottles SET vote_seq = vs WHERE id = b;
  PERFORM pg_notify('bottle_feed', 'v' || encode(out_channel, 'hex'));
  result := 0;
END $$;
)SQL";

// Version 2: moderation. Hidden bottles leave the listings, the statistics and the votes;
// bans, NG words, and what every moderator did. Every change wakes the nodes ("m"), who read
// the bans, the words and the hidden bottles again.
const char* const kSchemaV2 = R"SQL(
ALTER TABLE bottles ADD COLUMN hidden boolean NOT NULL DEFAULT false;
CREATE INDEX bottles_hidden ON bottles (mid) WHERE hidden;
CREATE TABLE bans (
  kind text NOT NULL, target text NOT NULL, until bigint NOT NULL, reason bytea NOT NULL,
  made_by text NOT NULL, made bigint NOT NULL, PRIMARY KEY (kind, target));
CREATE TABLE ng_words (word bytea PRIMARY KEY, made_by text NOT NULL, made bigint NOT NULL);
CREATE TABLE moderation_log (
  id bigserial PRIMARY KEY, at bigint NOT NULL, made_by text NOT NULL, action text NOT NULL,
  target bytea NOT NULL, until bigint, reason bytea, changed integer NOT NULL);
CREATE OR REPLACE FUNCTION bottle_vote(p_mid text, p_user bigint, p_agree boolean,
                            OUT result integer, OUT total integer, OUT out_channel bytea)
LANGUAGE plpgsql AS $$
DECLARE b bigint; vs bigint;
BEGIN
  total := 0;
  SELECT id, channel INTO b, out_channel FROM bottles WHERE mid = p_mid AND NOT hidden FOR UPDATE;
  IF NOT FOUND THEN result := 2; RETURN; END IF;
  INSERT INTO votes (bottle_id, user_id, agree) VALUES (b, p_user, p_agree) ON CONFLICT DO NOTHING;
  IF NOT FOUND THEN result := 1; RETURN; END IF;
  IF p_agree THEN
    UPDATE bottles SET agrees = agrees + 1 WHERE id = b RETURNING agrees INTO total;
  ELSE
    UPDATE bottles SET votes = votes + 1 WHERE id = b RETURNING votes INTO total;
  END IF;
  UPDATE channel_sequences SET last_vote = last_vote + 1 WHERE channel = out_channel RETURNING last_vote INTO vs;
  UPDATE bottles SET vote_seq = vs WHERE id = b;
  PERFORM pg_notify('bottle_feed', 'v' || encode(out_channel, 'hex'));
  result := 0;
END $$;
-- One moderator's change and its record, one transaction. p_target: a MID or a ban's target;
-- p_word: an NG word. Answers the rows changed, or -1 for a MID that names no bottle.
CREATE FUNCTION bottle_moderate(p_action text, p_target text, p_word bytea, p_until bigint,
                                p_reason bytea, p_who text, p_at bigint) RETURNS integer
LANGUAGE plpgsql AS $$
DECLARE n integer := 0;
BEGIN
  IF p_action IN ('hide', 'unhide') THEN
    UPDATE bottles SET hidden = (p_action = 'hide') WHERE mid = p_target AND hidden <> (p_action = 'hide');
    GET DIAGNOSTICS n = ROW_COUNT;
    IF n = 0 AND NOT EXISTS (SELECT 1 FROM bottles WHERE mid = p_target) THEN n := -1; END IF;
  ELSIF p_action IN ('ban user', 'ban address') THEN
    INSERT INTO bans VALUES (substr(p_action, 5), p_target, p_until, p_reason, p_who, p_at)
      ON CONFLICT (kind, target) DO UPDATE SET until = EXCLUDED.until, reason = EXCLUDED.reason,
        made_by = EXCLUDED.made_by, made = EXCLUDED.made;
    n := 1;
  ELSIF p_action IN ('unban user', 'unban address') THEN
    DELETE FROM bans WHERE kind = substr(p_action, 7) AND target = p_target;
    GET DIAGNOSTICS n = ROW_COUNT;
  ELSIF p_action = 'ngword add' THEN
    INSERT INTO ng_words VALUES (p_word, p_who, p_at) ON CONFLICT DO NOTHING;
    GET DIAGNOSTICS n = ROW_COUNT;
  ELSIF p_action = 'ngword remove' THEN
    DELETE FROM ng_words WHERE word = p_word;
    GET DIAGNOSTICS n = ROW_COUNT;
  ELSE
    RAISE 'unknown moderation action %', p_action;
  END IF;
  INSERT INTO moderation_log (at, made_by, action, target, until, reason, changed)
    VALUES (p_at, p_who, p_action, COALESCE(p_word, convert_to(p_target, 'UTF8')), p_until, p_reason, n);
  IF n > 0 THEN PERFORM pg_notify('bottle_feed', 'm'); END IF;
  RETURN n;
END $$;
)SQL";

// Version 3: the ids that clients gave their sends, so that a send tried again after a lost
// answer is stored once, whichever node takes each try. A second try waits on the first one's
// row until that commits, then answers its MID; if the first rolled back, the second stores.
const char* const kSchemaV3 = R"SQL(
CREATE TABLE sent_ids (
  user_id bigint NOT NULL, send_id text NOT NULL, mid text NOT NULL, PRIMARY KEY (user_id, send_id));
CREATE FUNCTION bottle_store_once(p_mid text, p_posted bigint, p_channel bytea, p_ghost bytea,
                                  p_script bytea, p_user bigint, p_send_id text,
                                  OUT out_mid text, OUT out_first boolean)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO sent_ids (user_id, send_id, mid) VALUES (p_user, p_send_id, p_mid) ON CONFLICT DO NOTHING;
  IF NOT FOUND THEN
    SELECT s.mid INTO out_mid FROM sent_ids s WHERE s.user_id = p_user AND s.send_id = p_send_id;
    out_first := false;
    RETURN;
  END IF;
  PERFORM bottle_store(p_mid, p_posted, p_channel, p_ghost, p_script, p_user);
  out_mid := p_mid;
  out_first := true;
END $$;
)SQL";

// A null result is what callbacks get when the connection is down or lost, so it counts as a
// failure here.
bool Ok(const PgStorage::Result& r) {
  if (!r) return false;
  ExecStatusType s = PQresultStatus(r.get());
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

// 23505 is PostgreSQL's unique_violation. A null result gives false, so that a lost connection is
// not taken for a MID clash and tried again.
bool IsUniqueViolation(const PgStorage::Result& r) {
  if (!r) return false;
  const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
  return state && std::string(state) == "23505";
}

// A NULL column reads as an empty string and so gives 0; callers that must tell the two apart have
// to ask PQgetisnull.
std::int64_t Int(const PgStorage::Result& r, int row, int col) {
  return std::strtoll(PQgetvalue(r.get(), row, col), nullptr, 10);
}

std::string Text(const PgStorage::Result& r, int row, int col) {
  return std::string(PQgetvalue(r.get(), row, col), static_cast<std::size_t>(PQgetlength(r.get(), row, col)));
}

std::string Bytes(const PgStorage::Result& r, int row, int col) { return PgBytes(r.get(), row, col); }

// The two flags are "bytes" and then "null". Bytes go to the server in binary format, so zero
// bytes and backslashes need no escaping; the other values go as text, which the server parses
// into the parameter's type.
PgStorage::Param Number(std::int64_t v) { return {std::to_string(v), false, false}; }
PgStorage::Param Blob(const std::string& v) { return {v, true, false}; }
PgStorage::Param Word(const std::string& v) { return {v, false, false}; }

// One blocking statement (only while opening, before the loop serves).
bool ExecBlocking(pg_conn* c, const char* sql, std::string& error, PGresult** keep = nullptr) {
  // PQexec accepts several statements in one string, which the schema steps need. With `keep`, a
  // successful result belongs to the caller, who must PQclear it; on failure *keep is left as it
  // was and the result is freed here.
  PGresult* r = PQexec(c, sql);
  ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  bool ok = s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
  if (!ok) error = PQerrorMessage(c);
  if (ok && keep) *keep = r;
  else PQclear(r);
  return ok;
}

}  // namespace

// Turns the text form of a bytea value back into its bytes: "\x6869" becomes "hi". The length
// comes from libpq, so zero bytes inside the value are kept. The buffer is libpq's and must go
// back through PQfreemem; if it could not be allocated, the answer is an empty string.
std::string PgBytes(const pg_result* r, int row, int col) {
  std::size_t n = 0;
  unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, col)), &n);
  if (!raw) return {};
  std::string out(reinterpret_cast<const char*>(raw), n);
  PQfreemem(raw);
  return out;
}

// Blocks the calling thread until the answer is there. It refuses while a statement is in flight,
// because PQexec would throw away the results that Collect is waiting for.
bool PgStorage::QueryNow(const std::string& sql, std::vector<std::vector<std::string>>& rows, std::string& error) {
  rows.clear();
  if (!conn_ || state_ != State::kReady || busy_) {
    error = "not connected";
    return false;
  }
  PQsetnonblocking(conn_, 0);
  PGresult* r = PQexec(conn_, sql.c_str());
  // Non-blocking mode has to be back before the loop goes on, since Flush counts on PQflush
  // returning instead of waiting.
  PQsetnonblocking(conn_, 1);
  bool ok = r && (PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK);
  if (!ok) error = PQerrorMessage(conn_);
  for (int i = 0; ok && i < PQntuples(r); ++i) {
    std::vector<std::string> row;
    // Results come in text format, so only bytea columns need decoding. A NULL ends up as an empty
    // string.
    for (int c = 0; c < PQnfields(r); ++c)
      row.push_back(PQftype(r, c) == 17 /* bytea */ ? PgBytes(r, i, c) : std::string(PQgetvalue(r, i, c)));
    rows.push_back(std::move(row));
  }
  PQclear(r);
  return ok;
}

PgStorage::PgStorage(asio::io_context& io, std::string uri, PgOptions options)
    : io_(io), uri_(std::move(uri)), options_(std::move(options)), socket_(io), deadline_(io), retry_(io) {}

PgStorage::~PgStorage() {
  closed_ = true;  // what is still queued is dropped unanswered: its callers are gone
  queue_.clear();
  // A destructor that throws ends the process (cancel() throws on a failed system call).
  try {
    Close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bottle-server: closing the database connection: %s\n", e.what());
  }
}

// On success the connection is ready and non-blocking. On failure it is closed, `error` says why,
// and no retry is started: reconnecting begins only from Lost.
bool PgStorage::Open(std::string& error, std::int64_t* bottles) {
  std::string timeout = std::to_string(options_.connect_timeout_s);
  const char* keys[] = {"dbname", "connect_timeout", "application_name", nullptr};
  const char* values[] = {uri_.c_str(), timeout.c_str(), options_.application_name.c_str(), nullptr};
  // The last argument lets "dbname" hold a whole connection string. Keywords are taken in order
  // and the last value wins, so the timeout and application name after it override any in the URI.
  // Reconnect builds the same list.
  conn_ = PQconnectdbParams(keys, values, 1);
  // Without a processor of its own libpq prints notices to stderr, such as the one CREATE TABLE IF
  // NOT EXISTS gives when the table is already there.
  if (conn_)
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    // The message is copied before Close, because it lives in the connection that Close frees.
    error = conn_ ? PQerrorMessage(conn_) : "out of memory";
    Close();
    return false;
  }
  PGresult* version = nullptr;
  // The lock is taken before the version is read and is held until the transaction ends. When two
  // nodes start on an empty database, the second waits here, then reads the version the first one
  // committed and has no step left to run.
  bool ok = ExecBlocking(conn_, "BEGIN", error) &&
            ExecBlocking(conn_, ("SELECT pg_advisory_xact_lock(" + std::to_string(kSchemaLock) + ")").c_str(), error) &&
            ExecBlocking(conn_, "CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL)", error) &&
            ExecBlocking(conn_, "SELECT COALESCE(MAX(version), 0) FROM schema_version", error, &version);
  // If a statement before it failed, `version` is still null: it is not read then, and PQclear
  // accepts null.
  int have = ok ? std::atoi(PQgetvalue(version, 0, 0)) : 0;
  PQclear(version);
  // The steps only lead upwards, so a newer schema cannot be brought to this version. No ROLLBACK
  // is needed on this or any later failure: Close ends the session and the server drops the open
  // transaction with it.
  if (ok && have > kSchemaVersion) {
    error = "the database's schema (version " + std::to_string(have) + ") is newer than this server's (" +
            std::to_string(kSchemaVersion) + ")";
    ok = false;
  }
  // The steps from the database's version to this server's, in order, in this transaction.
  if (ok && have < 1) ok = ExecBlocking(conn_, kSchemaV1, error);
  // Each test looks at the version found at the start, so a database at 1 runs steps 2 and 3, and
  // an empty one (0) runs all three.
  if (ok && have < 2) ok = ExecBlocking(conn_, kSchemaV2, error);
  if (ok && have < 3) ok = ExecBlocking(conn_, kSchemaV3, error);
  // The old row is replaced, so the table holds one number; the write is part of the same
  // transaction as the steps, so the number and the tables cannot disagree.
  if (ok && have < kSchemaVersion)
    ok = ExecBlocking(
        conn_,
        ("DELETE FROM schema_version; INSERT INTO schema_version VALUES (" + std::to_string(kSchemaVersion) + ")")
            .c_str(),
        error);
  ok = ok && ExecBlocking(conn_, "COMMIT", error);
  PGresult* count = nullptr;
  // The count is only information: if it fails, *bottles keeps its value and opening still
  // succeeds.
  if (ok && bottles && ExecBlocking(conn_, "SELECT COUNT(*) FROM bottles", error, &count)) {
    *bottles = std::strtoll(PQgetvalue(count, 0, 0), nullptr, 10);
    PQclear(count);
  }
  if (!ok || PQsetnonblocking(conn_, 1) != 0) {
    if (ok) error = PQerrorMessage(conn_);
    Close();
    return false;
  }
  state_ = State::kReady;
  WatchSocket();
  return true;
}

// Hands libpq's current descriptor to asio for waiting. release() gives the old one up without
// closing it and cancels the waits on it, so reading_ must be cleared too, or WaitReadable would
// think a wait was still pending.
void PgStorage::WatchSocket() {
  std::error_code ec;
  if (socket_.is_open()) socket_.release();
  reading_ = false;
  socket_.assign(PQsocket(conn_), ec);
}

// Sets the handlers and sends no LISTEN itself. `connected` is called after a reconnection, not
// after Open; a LISTEN ends with its connection, so that is the moment to send it again.
void PgStorage::Listen(std::function<void(const std::string&, const std::string&)> notified,
                       std::function<void()> connected) {
  notified_ = std::move(notified);
  connected_ = std::move(connected);
  // While a statement is in flight its own handling starts the wait, and Collect goes on waiting
  // afterwards because notified_ is now set.
  if (state_ == State::kReady && !busy_) WaitReadable();
}

void PgStorage::Notifications() {
  while (PGnotify* n = PQnotifies(conn_)) {
    // Both strings are copied and the notification freed before the handler runs, so nothing of
    // libpq's is held if the handler closes the connection.
    std::string channel = n->relname ? n->relname : "", payload = n->extra ? n->extra : "";
    PQfreemem(n);
    if (notified_) notified_(channel, payload);
    if (state_ != State::kReady) return;  // the handler closed the connection
  }
}

// Ends the connection and fails everything queued, the statement in flight included, since Pump
// leaves that one at the front of the queue. For it a null answer means "not known": the server
// may have carried it out before the connection went.
void PgStorage::Close() {
  ++generation_;
  deadline_.cancel();
  retry_.cancel();
  // This comes before PQfinish, which closes the descriptor; asio must no longer own it by then.
  if (socket_.is_open()) socket_.release();  // the descriptor is libpq's
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
  state_ = State::kDown;
  busy_ = false;
  result_.reset();
  // The callbacks run last, on a queue moved aside, when the state is already kDown. One that
  // calls Run again is then answered through a posted task and cannot add to the list being
  // walked.
  std::deque<Op> failed;
  failed.swap(queue_);
  for (Op& op : failed) op.done(nullptr);
}

void PgStorage::Run(std::string sql, std::vector<Param> params, std::function<void(Result)> done) {
  if (state_ != State::kReady) {
    // Down: the answer is a failure, given from a task of its own like any other answer.
    asio::post(io_, [done = std::move(done)] { done(nullptr); });
    return;
  }
  // Statements go out in the order of these calls; if one is already in flight, Pump returns at
  // once and Collect sends this one when its turn comes.
  queue_.push_back(Op{std::move(sql), std::move(params), std::move(done)});
  Pump();
}

// Sends the front statement if the connection is ready and idle. The statement stays in the queue
// until its answer is complete, so Close finds its callback there if the connection is lost
// meanwhile.
void PgStorage::Pump() {
  if (state_ != State::kReady || busy_ || queue_.empty()) return;
  const Op& op = queue_.front();
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  for (const Param& p : op.params) {
    // These pointers lead into the queued statement and are needed only until PQsendQueryParams
    // returns, which copies the values into libpq's buffer. A null pointer means SQL NULL; the
    // length matters only for binary values.
    values.push_back(p.null ? nullptr : p.value.data());
    lengths.push_back(static_cast<int>(p.value.size()));
    formats.push_back(p.bytes ? 1 : 0);
  }
  // No parameter types are given, so the server works them out from the statement. The final 0
  // asks for results as text, which is why bytea columns go through PgBytes.
  if (!PQsendQueryParams(conn_, op.sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), lengths.data(),
                         formats.data(), 0)) {
    Lost("sending a statement failed");
    return;
  }
  busy_ = true;
  // The time runs from sending, not from Run, so waiting in the queue does not use it up. When it
  // runs out the whole connection is dropped, and the statements queued behind fail as well.
  deadline_.expires_after(std::chrono::milliseconds(options_.statement_timeout_ms));
  deadline_.async_wait([this, g = generation_](std::error_code ec) {
    if (!ec && g == generation_ && busy_) Lost("a statement took too long");
  });
  Flush();
}

// PQflush answers 1 while data is left that the socket will not take yet, and 0 once all of it is
// out. A large script may take several rounds through the wait below before reading starts.
void PgStorage::Flush() {
  int r = PQflush(conn_);
  if (r < 0) return Lost("writing to the database failed");
  if (r == 1) {
    socket_.async_wait(asio::posix::stream_descriptor::wait_write, [this, g = generation_](std::error_code ec) {
      if (ec || g != generation_) return;
      Flush();
    });
    return;
  }
  WaitReadable();
}

// At most one read wait is pending, whoever asks: reading_ makes further calls do nothing. The
// same wait serves answers and, while idle, notifications.
void PgStorage::WaitReadable() {
  if (reading_) return;
  reading_ = true;
  socket_.async_wait(asio::posix::stream_descriptor::wait_read, [this, g = generation_](std::error_code ec) {
    // A handler of an earlier connection leaves reading_ alone, since the flag may by now belong
    // to the new connection's wait.
    if (ec || g != generation_) return;
    // Cleared before the input is handled, because Collect and the notification handlers may need
    // to start the next wait themselves.
    reading_ = false;
    if (!PQconsumeInput(conn_)) return Lost("reading from the database failed");
    if (busy_) return Collect();
    Notifications();
    // A notification handler may have closed the connection, and conn_ must not be touched after
    // that.
    if (g != generation_) return;
    if (PQstatus(conn_) == CONNECTION_BAD) return Lost("the database closed the connection");
    WaitReadable();
  });
}

void PgStorage::Collect() {
  // PQgetResult would block while libpq is busy, so it is called only when a result, or the end of
  // the answer, is already in memory.
  while (!PQisBusy(conn_)) {
    PGresult* r = PQgetResult(conn_);
    if (!r) {  // the statement's answer is complete
      deadline_.cancel();
      busy_ = false;
      // The statement leaves the queue and busy_ is cleared before its callback runs. If the
      // callback calls Run, Pump then sends the oldest waiting statement, which keeps the order,
      // and not the finished one again.
      Op op = std::move(queue_.front());
      queue_.pop_front();
      Result result = std::move(result_);
      result_.reset();
      std::uint64_t g = generation_;
      op.done(std::move(result));
      // The callback may have closed the connection, so nothing more is done for this generation.
      // The same holds for the notification handlers below.
      if (g != generation_) return;
      Notifications();
      if (g != generation_) return;
      // Does nothing if the callback has already caused the next statement to be sent.
      Pump();
      // An idle connection is watched only when someone wants notifications; otherwise the next
      // statement starts the wait.
      if (!busy_ && notified_) WaitReadable();
      return;
    }
    // The first result is kept and any later one freed; PQgetResult still has to be called until
    // it gives null before another statement may be sent.
    if (!result_) result_ = Result(r, PQclear);
    else PQclear(r);
  }
  if (PQstatus(conn_) == CONNECTION_BAD) return Lost("the database closed the connection");
  WaitReadable();
}

// Logs only when a working connection is lost, so a database that stays down gives one line and
// not one per attempt. losses_ counts the failed attempts too.
void PgStorage::Lost(const char* why) {
  if (log_ && state_ == State::kReady) log_(std::string("database: ") + why + ", connecting again");
  ++losses_;
  // Close must come before the retry is set: it cancels retry_ and raises generation_, so a timer
  // started earlier would be cancelled and its handler would see an old generation.
  Close();
  if (!closed_) {
    retry_.expires_after(std::chrono::milliseconds(options_.reconnect_ms));
    retry_.async_wait([this, g = generation_](std::error_code ec) {
      if (!ec && g == generation_) Reconnect();
    });
  }
}

// Starts connecting without blocking the loop on the handshake; PollConnect carries it on. The
// schema is not looked at again: only Open does that.
void PgStorage::Reconnect() {
  std::string timeout = std::to_string(options_.connect_timeout_s);
  const char* keys[] = {"dbname", "connect_timeout", "application_name", nullptr};
  const char* values[] = {uri_.c_str(), timeout.c_str(), options_.application_name.c_str(), nullptr};
  conn_ = PQconnectStartParams(keys, values, 1);
  if (!conn_ || PQstatus(conn_) == CONNECTION_BAD) return Lost("connecting failed");
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
  state_ = State::kConnecting;
  // libpq applies connect_timeout only to its blocking connect, so this timer enforces the limit
  // here. It is the timer that statements use too, which is free since none is in flight while
  // connecting.
  deadline_.expires_after(std::chrono::seconds(options_.connect_timeout_s));
  deadline_.async_wait([this, g = generation_](std::error_code ec) {
    if (!ec && g == generation_ && state_ == State::kConnecting) Lost("connecting took too long");
  });
  // libpq asks that a connection just started be treated as if PQconnectPoll had answered
  // "writing": wait until the socket can be written, then poll.
  PollConnect(PGRES_POLLING_WRITING);
}

// One step of connecting: it waits for what libpq asked for, polls, and comes back with the new
// status until that is OK or FAILED.
void PgStorage::PollConnect(int status) {
  if (status == PGRES_POLLING_FAILED) return Lost("connecting failed");
  if (status == PGRES_POLLING_OK) {
    if (PQsetnonblocking(conn_, 1) != 0) return Lost("connecting failed");
    deadline_.cancel();
    // The state is set before connected_ is called, because Run fails statements in any other
    // state and the handler could not send its LISTEN.
    state_ = State::kReady;
    WatchSocket();
    if (log_) log_("database: connected again");
    if (connected_) connected_();
    // The handler's own statement may already have failed and closed the connection.
    if (state_ != State::kReady) return;
    Pump();
    if (!busy_ && notified_) WaitReadable();
    return;
  }
  WatchSocket();  // the socket may change while connecting
  auto wait = status == PGRES_POLLING_READING ? asio::posix::stream_descriptor::wait_read
                                              : asio::posix::stream_descriptor::wait_write;
  socket_.async_wait(wait, [this, g = generation_](std::error_code ec) {
    if (ec || g != generation_) return;
    PollConnect(PQconnectPoll(conn_));
  });
}

// Answers the new user's id, or 0 if none was made, which includes a hash that is already in the
// table. Ids come from a bigserial, which starts at 1, so 0 is never one of them.
void PgStorage::CreateUser(const std::string& luid_hash, std::int64_t now, Done<std::int64_t> done) {
  Run("INSERT INTO users (luid_hash, created) VALUES ($1, $2) RETURNING id", {Word(luid_hash), Number(now)},
      [done = std::move(done)](const Result& r) { done(Ok(r) && PQntuples(r.get()) == 1 ? Int(r, 0, 0) : 0); });
}

// Tells three cases apart: nullopt when the database could not answer, 0 when the hash is unknown,
// otherwise the id. A caller that treats the first like the second would take a known user for a
// new one during an outage.
void PgStorage::LookUpUser(const std::string& luid_hash, Done<std::optional<std::int64_t>> done) {
  Run("SELECT id FROM users WHERE luid_hash = $1", {Word(luid_hash)}, [done = std::move(done)](const Result& r) {
    if (!Ok(r)) return done(std::nullopt);
    done(PQntuples(r.get()) == 1 ? Int(r, 0, 0) : 0);
  });
}

void PgStorage::StoreBottle(std::int64_t user, std::int64_t posted, const std::string& channel,
                            const std::string& ghost, const std::string& script, Done<std::string> done) {
  TryStore(user, posted, channel, ghost, script, 0, std::move(done));
}

// Stores under a fresh MID and answers it, or an empty string if nothing is known to be stored.
// The texts are taken by value because the callback must still have them for another try after the
// caller's are gone.
void PgStorage::TryStore(std::int64_t user, std::int64_t posted, std::string channel, std::string ghost,
                         std::string script, int attempt, Done<std::string> done) {
  std::string mid = NewMid();
  if (mid.empty()) return done({});
  // User 0 is stored as NULL, so the bottle belongs to nobody and counts in no user's statistics.
  Param who = user ? Number(user) : Param{{}, false, true};
  Run("SELECT bottle_store($1, $2, $3, $4, $5, $6)",
      {Word(mid), Number(posted), Blob(channel), Blob(ghost), Blob(script), who},
      [this, mid, user, posted, channel, ghost, script, attempt, done = std::move(done)](const Result& r) mutable {
        if (Ok(r)) return done(mid);
        // Attempts run from 0 to 3, so at most four MIDs are tried. A failed call is rolled back
        // whole, the channel's number included, so trying again leaves no gap in the channel's
        // sequence.
        if (IsUniqueViolation(r) && attempt < 3)  // a MID taken already: another one
          return TryStore(user, posted, std::move(channel), std::move(ghost), std::move(script), attempt + 1,
                          std::move(done));
        done({});
      });
}

void PgStorage::StoreBottleOnce(std::int64_t user, const std::string& send_id, std::int64_t posted,
                                const std::string& channel, const std::string& ghost, const std::string& script,
                                Done<OnceStored> done) {
  TryStoreOnce(user, send_id, posted, channel, ghost, script, 0, std::move(done));
}

// Like TryStore, but a send_id the user has already used answers the MID stored then, with first =
// false, and stores nothing.
void PgStorage::TryStoreOnce(std::int64_t user, std::string send_id, std::int64_t posted, std::string channel,
                             std::string ghost, std::string script, int attempt, Done<OnceStored> done) {
  std::string mid = NewMid();
  if (mid.empty()) return done({});
  Run("SELECT out_mid, out_first FROM bottle_store_once($1, $2, $3, $4, $5, $6, $7)",
      {Word(mid), Number(posted), Blob(channel), Blob(ghost), Blob(script), Number(user), Word(send_id)},
      [this, user, send_id, posted, channel, ghost, script, attempt, done = std::move(done)](const Result& r) mutable {
        // A boolean comes as "t" or "f" in text format. A NULL MID counts as a failure, not as a
        // bottle without a name.
        if (Ok(r) && PQntuples(r.get()) == 1 && !PQgetisnull(r.get(), 0, 0)) {
          OnceStored out;
          out.mid = Text(r, 0, 0);
          out.first = Text(r, 0, 1) == "t";
          return done(std::move(out));
        }
        // The clash also rolls back the row in sent_ids, so the next try with another MID is not
        // mistaken for a repeated send.
        if (IsUniqueViolation(r) && attempt < 3)  // a MID taken already: another one
          return TryStoreOnce(user, std::move(send_id), posted, std::move(channel), std::move(ghost), std::move(script),
                              attempt + 1, std::move(done));
        done({});
      });
}

// A failed call and an unknown result code both leave the outcome at its defaults. The count and
// the channel are filled only for a vote that counted; the count is the new total of the kind
// cast, agrees or votes, not their sum.
void PgStorage::CastVote(std::int64_t user, const std::string& mid, bool agree, Done<VoteOutcome> done) {
  Run("SELECT result, total, out_channel FROM bottle_vote($1, $2, $3)",
      {Word(mid), Number(user), Word(agree ? "true" : "false")}, [done = std::move(done)](const Result& r) {
        VoteOutcome v;
        if (!Ok(r) || PQntuples(r.get()) != 1) return done(v);
        switch (Int(r, 0, 0)) {
          case 0:
            v.result = VoteResult::kCounted;
            v.count = static_cast<int>(Int(r, 0, 1));
            v.channel = Bytes(r, 0, 2);
            break;
          case 1:
            v.result = VoteResult::kAlreadyVoted;
            break;
          case 2:
            v.result = VoteResult::kNoSuchBottle;
            break;
          default:
            break;
        }
        done(std::move(v));
      });
}

// Reads the bottles after `start`, newest first. The pair (posted, id) is compared as a whole:
// from (100, 7) the page goes on with id 6 of second 100 and then with second 99. Bottles arriving
// meanwhile therefore do not shift the pages, and equal times neither repeat nor skip a row.
// `from` is included, `until` is not.
void PgStorage::ReadPage(const BottleFilter& filter, const PageStart& start,
                         Done<std::optional<std::vector<StoredBottle>>> done) {
  // A NULL channel switches the channel condition off. The ::bytea casts in the statement give the
  // parameter a type even where it is only tested for NULL.
  Param channel = filter.channel ? Blob(*filter.channel) : Param{{}, true, true};
  Run("SELECT id, posted, mid, channel, ghost, script, votes, agrees FROM bottles"
      " WHERE posted >= $1 AND posted < $2 AND ($3::bytea IS NULL OR channel = $3::bytea)"
      " AND (posted, id) < ($5, $6) AND NOT hidden ORDER BY posted DESC, id DESC LIMIT $4",
      {Number(filter.from), Number(filter.until), channel, Number(filter.limit), Number(start.posted),
       Number(start.id)},
      [done = std::move(done)](const Result& r) {
        // A failure gives nullopt, while a page with no bottles gives an empty vector.
        if (!Ok(r)) return done(std::nullopt);
        std::vector<StoredBottle> rows;
        int n = PQntuples(r.get());
        rows.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
          StoredBottle b;
          b.id = Int(r, i, 0);
          b.posted = Int(r, i, 1);
          b.mid = Text(r, i, 2);
          b.channel = Bytes(r, i, 3);
          b.ghost = Bytes(r, i, 4);
          b.script = Bytes(r, i, 5);
          b.votes = static_cast<int>(Int(r, i, 6));
          b.agrees = static_cast<int>(Int(r, i, 7));
          rows.push_back(std::move(b));
        }
        done(std::move(rows));
      });
}

// SUM over no rows is NULL, hence the COALESCE: a user without visible bottles gets three zeros,
// and nullopt is left for a failed query.
void PgStorage::ReadStats(std::int64_t user, Done<std::optional<UserStats>> done) {
  Run("SELECT COUNT(*), COALESCE(SUM(votes), 0), COALESCE(SUM(agrees), 0) FROM bottles WHERE user_id = $1 AND NOT "
      "hidden",
      {Number(user)}, [done = std::move(done)](const Result& r) {
        if (!Ok(r) || PQntuples(r.get()) != 1) return done(std::nullopt);
        done(UserStats{Int(r, 0, 0), Int(r, 0, 1), Int(r, 0, 2)});
      });
}

// Answers the number of rows changed: 0 if things were already so, such as hiding a hidden bottle,
// -1 for a MID that names none, and nullopt if the call failed. Banning the same target again
// replaces the ban and answers 1.
void PgStorage::Moderate(const ModerationChange& change, Done<std::optional<int>> done) {
  bool word = change.op == ModerationOp::kAddWord || change.op == ModerationOp::kRemoveWord;
  bool ban = change.op == ModerationOp::kBan;
  Param none{{}, false, true}, no_bytes{{}, true, true};
  // An NG word travels as bytes in $3 with an empty $2; other targets go as text in $2 with $3
  // NULL. The NULL matters, because the log records $3 whenever it is not NULL. Only a ban carries
  // an end and a reason.
  Run("SELECT bottle_moderate($1, $2, $3, $4, $5, $6, $7)",
      {Word(ModerationActionName(change)), word ? Word("") : Word(change.target), word ? Blob(change.target) : no_bytes,
       ban ? Number(change.until) : none, ban ? Blob(change.reason) : no_bytes, Word(change.who), Number(change.at)},
      [done = std::move(done)](const Result& r) {
        if (!Ok(r) || PQntuples(r.get()) != 1) return done(std::nullopt);
        done(static_cast<int>(Int(r, 0, 0)));
      });
}

namespace {

// Reads the three lists in one statement, so they show the same moment. The first column says
// which list a row is from, and unused columns are filled to make the types match; an NG word sits
// in the reason's column. The order is list, then time made, then target and word, so rows made in
// the same second keep a fixed order.
const char* const kReadModeration =
    "SELECT 'b', kind, target, until, reason, made_by, made FROM bans WHERE until = 0 OR until > $1"
    " UNION ALL SELECT 'w', '', '', 0, word, made_by, made FROM ng_words"
    " UNION ALL SELECT 'h', '', mid, 0, ''::bytea, '', 0 FROM bottles WHERE hidden ORDER BY 1, 7, 3, 5";

// Only reads the result and does not free it, so both the queued and the blocking read can use it.
ModerationRows ModerationOf(const pg_result* r) {
  ModerationRows rows;
  auto text = [r](int i, int c) {
    return std::string(PQgetvalue(r, i, c), static_cast<std::size_t>(PQgetlength(r, i, c)));
  };
  for (int i = 0, n = PQntuples(r); i < n; ++i) {
    std::string what = text(i, 0);
    if (what == "w") {
      rows.words.push_back(PgBytes(r, i, 4));
    } else if (what == "h") {
      rows.hidden.push_back(text(i, 2));
    } else {
      Ban b;
      // bottle_moderate stores the kind as the rest of the action's name: "ban user" from its
      // fifth character on is "user".
      b.kind = text(i, 1) == "user" ? BanKind::kUser : BanKind::kAddress;
      b.target = text(i, 2);
      b.until = std::strtoll(PQgetvalue(r, i, 3), nullptr, 10);
      b.reason = PgBytes(r, i, 4);
      b.by = text(i, 5);
      b.made = std::strtoll(PQgetvalue(r, i, 6), nullptr, 10);
      rows.bans.push_back(std::move(b));
    }
  }
  return rows;
}

}  // namespace

// `now` leaves out the bans that are already over. nullopt means the read failed, which must not
// be taken for an empty set of rules: that would lift all bans.
void PgStorage::ReadModeration(std::int64_t now, Done<std::optional<ModerationRows>> done) {
  Run(kReadModeration, {Number(now)}, [done = std::move(done)](const Result& r) {
    if (!Ok(r)) return done(std::nullopt);
    done(ModerationOf(r.get()));
  });
}

// The same read, but blocking the thread, with the same condition as QueryNow: the connection is
// ready and no statement is in flight.
std::optional<ModerationRows> PgStorage::ReadModerationNow(std::int64_t now, std::string& error) {
  if (!conn_ || state_ != State::kReady || busy_) {
    error = "not connected";
    return std::nullopt;
  }
  std::string at = std::to_string(now);
  const char* values[] = {at.c_str()};
  // Blocking only for this call; the mode is put back before the result is looked at, so a failed
  // read leaves the connection as the loop expects it.
  PQsetnonblocking(conn_, 0);
  PGresult* r = PQexecParams(conn_, kReadModeration, 1, nullptr, values, nullptr, nullptr, 0);
  PQsetnonblocking(conn_, 1);
  std::optional<ModerationRows> rows;
  if (r && PQresultStatus(r) == PGRES_TUPLES_OK) rows = ModerationOf(r);
  else error = PQerrorMessage(conn_);
  PQclear(r);
  return rows;
}

}  // namespace bsv
