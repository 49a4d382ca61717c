/*
 * Turns rows that PostgreSQL numbers per channel into pushes to BottleService, and shares live
 * state with the other nodes through tables. The timer, a channel's notification and a reconnect
 * all lead to ReadBottles and ReadVotes, which ask for rows beyond the Position kept for the
 * channel and move it forward as they hand rows on. Those reads run on store_ with callbacks,
 * while listener_ does the blocking reads of Start and the LISTEN. Start has to come first because
 * it fills channels_; after Stop, callbacks that would push to the service see stopped_ and
 * return. Tick also drives the heartbeat, whose member counts reach the service through
 * PublishRemote.
 */
#include "server/cluster_feed.h"

#include <libpq-fe.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "server/sjis_text.h"

namespace bsv {
namespace {

// Bounds the memory of counts_. ReadVotes empties the whole map when a new MID would go beyond
// this.
constexpr std::size_t kMaxRememberedCounts = 100000;

PgStorage::Param Blob(const std::string& v) { return {v, true, false}; }
PgStorage::Param Number(std::int64_t v) { return {std::to_string(v), false, false}; }

// Holds only for statements that return rows. A plain INSERT or DELETE ends in PGRES_COMMAND_OK
// and would count as failed here.
bool Ok(const PgStorage::Result& r) { return r && PQresultStatus(r.get()) == PGRES_TUPLES_OK; }

// An SQL NULL reads as 0, since libpq gives an empty string for it.
std::int64_t Int(const PgStorage::Result& r, int row, int col) {
  return std::strtoll(PQgetvalue(r.get(), row, col), nullptr, 10);
}

std::string Text(const PgStorage::Result& r, int row, int col) {
  return std::string(PQgetvalue(r.get(), row, col), static_cast<std::size_t>(PQgetlength(r.get(), row, col)));
}

// The bytes of lower-case hex digits, or nullopt.
std::optional<std::string> FromHex(std::string_view hex) {
  // An empty string passes and gives empty bytes, not nullopt. "8365" gives the two bytes 0x83
  // 0x65.
  if (hex.size() % 2) return std::nullopt;
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

// The steady clock does not jump when the wall clock is set, but its values mean nothing outside
// this process. Ages of other nodes' rows are therefore computed by the database.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

PgOptions ListenerOptions(const std::string& node) {
  PgOptions o;
  o.application_name = "bottle-listen " + node;
  return o;
}

}  // namespace

ClusterFeed::ClusterFeed(asio::io_context& io, PgStorage& store, std::string uri, BottleService& service, EventLog& log,
                         ClusterFeedOptions options)
    : store_(store), listener_(io, std::move(uri), ListenerOptions(options.node)), service_(service), log_(log),
      options_(std::move(options)), tick_(io) {}

bool ClusterFeed::Start(std::string& error) {
  // Creates a Position for each configured channel. Names without an entry here are ignored later,
  // both in the table and in notifications.
  for (const Channel& c : service_.channels()) channels_[c.name];
  if (!listener_.Open(error)) return false;
  std::vector<std::vector<std::string>> rows;
  // LISTEN comes before the positions are read: a bottle stored between the two then still causes
  // a notification. The other way round it would wait for the next poll.
  if (!listener_.QueryNow("LISTEN bottle_feed", rows, error) ||
      !listener_.QueryNow("SELECT channel, last, last_vote FROM channel_sequences", rows, error))
    return false;
  for (const auto& row : rows) {
    auto it = channels_.find(row[0]);
    if (it == channels_.end()) continue;
    it->second.seq = std::strtoll(row[1].c_str(), nullptr, 10);
    it->second.vote = std::strtoll(row[2].c_str(), nullptr, 10);
  }
  // The bans, NG words and hidden bottles are in force before the first request is served.
  auto moderation = listener_.ReadModerationNow(static_cast<std::int64_t>(std::time(nullptr)), error);
  if (!moderation) return false;
  service_.moderation().Set(std::move(*moderation));
  // What an earlier run of this node left is no stream any more.
  store_.Run("DELETE FROM live_streams WHERE node = $1", {{options_.node, false, false}},
             [](const PgStorage::Result&) {});
  // Drops the first word of the listener's own line. Without a space, npos + 1 wraps to 0 and the
  // line is kept whole.
  listener_.SetLog(
      [this](const std::string& line) { log_.Line("feed: listening " + line.substr(line.find(' ') + 1)); });
  // LISTEN belongs to one database session, so a new connection hears nothing until it is issued
  // again.
  listener_.Listen([this](const std::string&, const std::string& payload) { Notified(payload); },
                   [this] {
                     // Back after a loss: listen again, and read what came meanwhile.
                     listener_.Run("LISTEN bottle_feed", {}, [](const PgStorage::Result&) {});
                     ReadAll();
                   });
  tick_.expires_after(std::chrono::milliseconds(options_.poll_ms));
  tick_.async_wait([this](std::error_code ec) {
    if (!ec) Tick();
  });
  return true;
}

// The flag is set before the cancel because a tick already queued without an error still runs;
// Tick then returns at once and does not start the timer again.
void ClusterFeed::Stop() {
  stopped_ = true;
  tick_.cancel();
  listener_.Shutdown();
}

void ClusterFeed::Tick() {
  if (stopped_) return;
  ReadAll();
  service_.moderation().Refresh();  // should a notification of a change have been lost
  std::int64_t now = NowMs();
  // Runs on every tick, not only after a heartbeat, so that a silent node's counts expire while
  // the database cannot be read.
  PublishRemote(now);
  if (now - last_beat_ms_ >= options_.heartbeat_ms) {
    last_beat_ms_ = now;
    Heartbeat();
  }
  // The shorter interval sets the pace, as heartbeats are only started from here. With poll_ms
  // 1000 and heartbeat_ms 250, the channels are read every 250 ms too.
  tick_.expires_after(std::chrono::milliseconds(std::min(options_.poll_ms, options_.heartbeat_ms)));
  tick_.async_wait([this](std::error_code ec) {
    if (!ec) Tick();
  });
}

// Writes this node's members of every channel with the time, and reads the other nodes'
// that are recent enough.
void ClusterFeed::Heartbeat() {
  // A beat still under way makes this one a no-op, so slow queries do not pile up. The flag covers
  // both chained queries and is cleared by the second one's callback.
  if (beating_) return;
  beating_ = true;
  // Joined counts only streams with a recent beat, so the rows of streams still held must be
  // refreshed here.
  store_.Run("UPDATE live_streams SET beat = now() WHERE node = $1", {{options_.node, false, false}},
             [](const PgStorage::Result&) {});
  std::string sql = "INSERT INTO node_members (node, channel, members, beat) VALUES ";
  std::vector<PgStorage::Param> params{{options_.node, false, false}};
  for (const Channel& c : service_.channels()) {
    if (params.size() > 1) sql += ", ";
    // $1 is the node for all rows. The first channel finds one parameter and takes $2 and $3, the
    // next finds three and takes $4 and $5, so the text must be built before the two pushes.
    sql += "($1, $" + std::to_string(params.size() + 1) + "::bytea, $" + std::to_string(params.size() + 2) +
           "::integer, now())";
    params.push_back(Blob(c.name));
    params.push_back(Number(static_cast<std::int64_t>(service_.hub().Members(c.name))));
  }
  sql += " ON CONFLICT (node, channel) DO UPDATE SET members = EXCLUDED.members, beat = EXCLUDED.beat";
  if (params.size() == 1) sql = "SELECT 1";
  store_.Run(sql, std::move(params), [this](const PgStorage::Result&) {
    // Each node's counts with their age, so that they are left out here when they grow too
    // old even if no later read succeeds (the database is away): a node's members count for
    // dead_after_ms after its last heartbeat, whoever can no longer see it.
    store_.Run(
        "SELECT node, channel, members, GREATEST(0, EXTRACT(EPOCH FROM now() - beat) * 1000)::bigint"
        " FROM node_members WHERE node <> $1 AND beat > now() - $2 * interval '1 millisecond'",
        {{options_.node, false, false}, Number(options_.dead_after_ms)}, [this](const PgStorage::Result& r) {
          // Cleared before the checks, or one failed read would end the heartbeats for good.
          beating_ = false;
          if (stopped_ || !Ok(r)) return;  // the counts read before stay until they are too old
          std::int64_t now = NowMs();
          // Replaced as a whole, so a node that the query no longer returns disappears at once.
          remote_.clear();
          for (int i = 0; i < PQntuples(r.get()); ++i) {
            RemoteNode& n = remote_[Text(r, i, 0)];
            // What is left of the node's lifetime, on this process's clock: with dead_after_ms
            // 5000 and a beat 1200 ms old it expires 3800 ms from now. The cap keeps the expiry
            // from lying before now.
            n.expires_ms = now + options_.dead_after_ms - std::min<std::int64_t>(Int(r, i, 3), options_.dead_after_ms);
            n.members[PgBytes(r.get(), i, 1)] = static_cast<std::size_t>(Int(r, i, 2));
          }
          PublishRemote(now);
        });
  });
}

void ClusterFeed::PublishRemote(std::int64_t now) {
  std::map<std::string, std::size_t> members;
  for (auto it = remote_.begin(); it != remote_.end();) {
    if (it->second.expires_ms <= now) {
      it = remote_.erase(it);
      continue;
    }
    for (const auto& [channel, count] : it->second.members) members[channel] += count;
    ++it;
  }
  // The service gets the complete map, not a difference: 3 members on one node and 2 on another
  // arrive as 5, and a channel that no live node reports is absent.
  if (members == published_) return;
  published_ = members;
  service_.SetRemoteMembers(std::move(members));
}

void ClusterFeed::Notified(const std::string& payload) {
  // Without a payload there is no channel to go by, so all are read.
  if (payload.empty()) return ReadAll();
  // "m": the bans or the NG words changed.
  if (payload == "m") return service_.moderation().Refresh();
  if (payload[0] == 'u') {  // "uUSER NODE": a user's channels were set on NODE
    std::size_t space = payload.find(' ');
    // This node's own changes are skipped. In "u42 b" the user is 42, as strtoll stops at the
    // space, and the node is "b".
    if (space == std::string::npos || payload.substr(space + 1) == options_.node) return;
    std::int64_t user = std::strtoll(payload.c_str() + 1, nullptr, 10);
    if (user > 0 && service_.hub().UserHasStream(user)) ChannelsChanged(user);
    return;
  }
  auto channel = FromHex(std::string_view(payload).substr(1));
  // An unknown name must stop here, because the reads look it up with operator[] and would add it
  // to channels_.
  if (!channel || !channels_.count(*channel)) return;
  if (payload[0] == 'b') ReadBottles(*channel);
  else if (payload[0] == 'v') ReadVotes(*channel);
}

// The notification carries only the user, so the whole set is read back. No rows means an empty
// set and is applied as such, while a failed read changes nothing.
void ClusterFeed::ChannelsChanged(std::int64_t user) {
  store_.Run("SELECT channel FROM user_channels WHERE user_id = $1", {Number(user)},
             [this, user](const PgStorage::Result& r) {
               if (stopped_ || !Ok(r)) return;
               std::set<std::string> channels;
               for (int i = 0; i < PQntuples(r.get()); ++i) channels.insert(PgBytes(r.get(), i, 0));
               service_.ApplyChannels(user, channels);
             });
}

// streams is the total now held on this node, not a change, so repeating a call does no harm. Zero
// removes the row instead of storing it.
void ClusterFeed::StreamsHeld(std::int64_t user, std::size_t streams) {
  if (stopped_) return;
  if (streams == 0) {
    store_.Run("DELETE FROM live_streams WHERE user_id = $1 AND node = $2",
               {Number(user), {options_.node, false, false}}, [](const PgStorage::Result&) {});
    return;
  }
  store_.Run(
      "INSERT INTO live_streams (user_id, node, streams, beat) VALUES ($1, $2, $3, now())"
      " ON CONFLICT (user_id, node) DO UPDATE SET streams = EXCLUDED.streams, beat = EXCLUDED.beat",
      {Number(user), {options_.node, false, false}, Number(static_cast<std::int64_t>(streams))},
      [](const PgStorage::Result&) {});
}

// Sends the names as comma-separated hex, so their bytes need no escaping: {"ab", "c"} becomes
// "6162,63". done gets nullopt when the database failed, otherwise the function's own yes or no.
void ClusterFeed::ChannelsSet(std::int64_t user, const std::set<std::string>& channels,
                              BottleStorage::Done<std::optional<bool>> done) {
  static const char kHex[] = "0123456789abcdef";
  std::string list;
  for (const std::string& c : channels) {
    if (!list.empty()) list += ',';
    // Unsigned, because a Shift-JIS byte of 0x80 or more would be negative as a signed char and
    // index outside kHex.
    for (unsigned char b : c) {
      list += kHex[b >> 4];
      list += kHex[b & 15];
    }
  }
  store_.Run("SELECT bottle_set_channels($1, $2, $3)",
             {Number(user), {list, false, false}, {options_.node, false, false}},
             [done = std::move(done)](const PgStorage::Result& r) {
               if (!Ok(r) || PQntuples(r.get()) != 1) return done(std::nullopt);
               done(std::string(PQgetvalue(r.get(), 0, 0)) == "t");
             });
}

// True when the user is in the channel and some node, this one or another, refreshed a stream of
// theirs within 5 seconds. nullopt means the question could not be answered.
void ClusterFeed::Joined(std::int64_t user, const std::string& channel, BottleStorage::Done<std::optional<bool>> done) {
  store_.Run(
      "SELECT EXISTS (SELECT 1 FROM user_channels u JOIN live_streams l ON l.user_id = u.user_id"
      " WHERE u.user_id = $1 AND u.channel = $2 AND l.beat > now() - interval '5 seconds')",
      {Number(user), Blob(channel)}, [done = std::move(done)](const PgStorage::Result& r) {
        if (!Ok(r) || PQntuples(r.get()) != 1) return done(std::nullopt);
        done(std::string(PQgetvalue(r.get(), 0, 0)) == "t");
      });
}

void ClusterFeed::ReadAll() {
  for (auto& [name, position] : channels_) {
    ReadBottles(name);
    ReadVotes(name);
  }
}

void ClusterFeed::ReadBottles(const std::string& channel) {
  if (stopped_) return;
  Position& p = channels_[channel];
  if (p.reading_bottles) {  // one read at a time per channel; one more after it
    p.bottles_again = true;
    return;
  }
  p.reading_bottles = true;
  // Cleared before the query starts, so that a wake-up arriving while it runs is remembered and
  // leads to another read.
  p.bottles_again = false;
  store_.Run("SELECT seq, mid, ghost, script FROM bottles WHERE channel = $1 AND seq > $2 ORDER BY seq LIMIT $3",
             {Blob(channel), Number(p.seq), Number(options_.rows_per_read)},
             [this, channel](const PgStorage::Result& r) {
               Position& p = channels_[channel];
               p.reading_bottles = false;
               if (stopped_) return;
               if (!Ok(r)) return;  // read again at the next tick
               int n = PQntuples(r.get());
               for (int i = 0; i < n; ++i) {
                 std::int64_t seq = Int(r, i, 0);
                 // Guards against pushing a bottle twice: only numbers above the position go out.
                 if (seq <= p.seq) continue;
                 // A gap is only logged. The bottle is still pushed and the position moves past
                 // the missing numbers.
                 if (seq != p.seq + 1)
                   log_.Line("feed: " + ForLog(channel) + " jumps from " + std::to_string(p.seq) + " to " +
                             std::to_string(seq));
                 p.seq = seq;
                 service_.PushBottle(channel, PgBytes(r.get(), i, 2), PgBytes(r.get(), i, 3), Text(r, i, 1));
                 ++bottles_pushed_;
               }
               // A full read may have left rows behind: 1200 waiting bottles at 500 a read take
               // reads of 500, 500 and 200.
               if (n >= options_.rows_per_read || p.bottles_again) ReadBottles(channel);
             });
}

// Works like ReadBottles, but on vote_seq, a column of the bottle's own row. A bottle voted on
// several times between two reads thus comes back once, with its latest totals.
void ClusterFeed::ReadVotes(const std::string& channel) {
  if (stopped_) return;
  Position& p = channels_[channel];
  if (p.reading_votes) {
    p.votes_again = true;
    return;
  }
  p.reading_votes = true;
  p.votes_again = false;
  store_.Run(
      "SELECT vote_seq, mid, votes, agrees FROM bottles WHERE channel = $1 AND vote_seq > $2 ORDER BY vote_seq LIMIT "
      "$3",
      {Blob(channel), Number(p.vote), Number(options_.rows_per_read)}, [this, channel](const PgStorage::Result& r) {
        Position& p = channels_[channel];
        p.reading_votes = false;
        if (stopped_) return;
        if (!Ok(r)) return;
        int n = PQntuples(r.get());
        for (int i = 0; i < n; ++i) {
          p.vote = std::max(p.vote, Int(r, i, 0));
          std::string mid = Text(r, i, 1);
          int votes = static_cast<int>(Int(r, i, 2)), agrees = static_cast<int>(Int(r, i, 3));
          // Must come before the reference below is taken, since clear() would leave it dangling.
          // A forgotten MID starts again at 0 and 0, so its next row pushes its counts anew.
          if (counts_.size() >= kMaxRememberedCounts && !counts_.count(mid)) counts_.clear();
          std::pair<int, int>& pushed = counts_[mid];
          // With (3, 1) remembered and a row of 4 votes and 1 agreement, only the votes are
          // pushed.
          if (votes > pushed.first) service_.PushCount(channel, mid, false, votes);
          if (agrees > pushed.second) service_.PushCount(channel, mid, true, agrees);
          pushed = {std::max(votes, pushed.first), std::max(agrees, pushed.second)};
        }
        if (n >= options_.rows_per_read || p.votes_again) ReadVotes(channel);
      });
}

}  // namespace bsv
