/*
 * Carries out the bottle protocol's commands: it parses a posted form, applies bans, content rules
 * and rate limits, stores through BottleStorage and pushes the outcome to connected streams.
 * Replies go through a callback because storage may answer later. Most commands that name a user
 * pass through WithUser, then a function that returns text to send at once, or an empty string
 * once it has handed the callback on. Channel membership lives in the hub, with counts from other
 * nodes added; when a directory is set, it is asked about streams held elsewhere. Counters, token
 * buckets and membership are changed without a lock, so calls and storage callbacks must run on
 * one thread.
 */
#include "server/bottle_service.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <memory>

#include "server/limits.h"
#include "server/request_parsers.h"
#include "server/secret_id.h"
#include "server/sjis_text.h"

namespace bsv {
namespace {

bool HasFrameBytes(std::string_view s) {
  // The length 4 is spelled out because the set contains a NUL: built from the bare literal, the
  // view would end before it and a NUL in the text would go unnoticed.
  return s.find_first_of(std::string_view("\r\n\t\0", 4)) != std::string_view::npos;
}

// Out-of-range settings are pulled into range: a burst of 0 becomes 1, and -5 seconds become 0.
TokenBuckets Buckets(const RateLimit& r) { return TokenBuckets(std::max(1, r.burst), std::max(0, r.seconds)); }

// The answer when the database cannot be reached or fails.
constexpr const char* kStorageBusy = "サーバーが混雑しています。しばらくしてからやり直してください。";

// "N秒後に" for a refusal that says when to try again.
std::string After(int seconds) { return std::to_string(std::max(1, seconds)) + "秒後に"; }

// A send's own id: what the clients make (hex digits) and a little more, never a frame byte.
bool IsSendId(std::string_view id) {
  // An id of exactly kMaxSendIdBytes still passes. An empty one does not, so a SendID field that
  // is present but empty is refused.
  if (id.empty() || id.size() > kMaxSendIdBytes) return false;
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

}  // namespace

// Returns nullptr for an acceptable script, otherwise the reason as UTF-8 text. The limit counts
// bytes, not characters, and a script of exactly kMaxScriptBytes passes.
const char* ScriptProblem(std::string_view script) {
  if (script.empty()) return "スクリプトが空です。";
  if (script.size() > kMaxScriptBytes) return "スクリプトが長すぎます。";
  if (HasFrameBytes(script)) return "スクリプトに改行やタブは使えません。";
  return nullptr;
}

// now_ counts whole seconds. Moderation gets a lambda that reads now_ at each call, not a copy of
// the clock, so both always go by the same time source.
BottleService::BottleService(BottleStorage& store, std::vector<Channel> channels, StreamHub& hub, EventLog& log,
                             ServiceLimits limits)
    : store_(store), channels_(std::move(channels)), hub_(hub), log_(log),
      now_([] { return static_cast<std::int64_t>(std::time(nullptr)); }), limits_(limits),
      new_ids_(limits.new_id_burst, limits.new_id_refill_seconds), posts_by_user_(Buckets(limits.posts_per_user)),
      posts_by_address_(Buckets(limits.posts_per_address)), votes_by_user_(Buckets(limits.votes_per_user)),
      votes_by_address_(Buckets(limits.votes_per_address)), counts_(hub, limits.channel_users_interval_ms),
      moderation_(store, log, [this] { return now_(); }) {
  // The counts are taken from Members and not from the hub directly, so that members on other
  // nodes are included.
  counts_.SetMembers([this](const std::string& channel) { return Members(channel); });
}

// Local plus remote members: 3 here and 2 reported from elsewhere give 5. A channel with no remote
// entry adds 0.
std::size_t BottleService::Members(const std::string& channel) const {
  auto it = remote_members_.find(channel);
  return hub_.Members(channel) + (it == remote_members_.end() ? 0 : it->second);
}

// Takes a complete new set of remote counts, not a difference: a channel missing from it drops to
// 0.
void BottleService::SetRemoteMembers(std::map<std::string, std::size_t> members) {
  std::set<std::string> changed;
  for (const Channel& c : channels_) {
    auto was = remote_members_.find(c.name);
    auto now = members.find(c.name);
    // A missing entry equals 0, so a channel going from absent to 0 is no change and causes no
    // push.
    if ((was == remote_members_.end() ? 0 : was->second) != (now == members.end() ? 0 : now->second))
      changed.insert(c.name);
  }
  // The new numbers must be in place before Changed is called, since a count taken from then on
  // reads them through Members.
  remote_members_ = std::move(members);
  counts_.Changed(changed);
}

// The buckets are replaced, not adjusted, so what senders had used up is forgotten. A lower
// streams_per_user closes nothing here; it applies when a user next opens a stream.
void BottleService::SetLimits(const ServiceLimits& limits) {
  limits_ = limits;
  new_ids_ = TokenBuckets(limits.new_id_burst, limits.new_id_refill_seconds);
  posts_by_user_ = Buckets(limits.posts_per_user);
  posts_by_address_ = Buckets(limits.posts_per_address);
  votes_by_user_ = Buckets(limits.votes_per_user);
  votes_by_address_ = Buckets(limits.votes_per_address);
  counts_.SetInterval(limits.channel_users_interval_ms);
}

// The pointer leads into channels_ and is nullptr for an unknown name. Names are compared byte for
// byte, so the caller's text must be in the same encoding as the configured names.
const Channel* BottleService::FindChannel(const std::string& name) const {
  for (const Channel& c : channels_)
    if (c.name == name) return &c;
  return nullptr;
}

// Builds a refusal and counts it in the same step, so call it only for a refusal that is really
// sent. The message is given in UTF-8 and converted by Sj.
std::string BottleService::Ng(const std::string& command, const std::string& utf8_message) {
  ++stats_.refused;
  return KeyValueReply({{"Command", command}, {"Result", "NG"}, {"ExtraMessage", Sj(utf8_message)}});
}

// Command and Result come first, then the extra lines in the order given.
std::string BottleService::Ok(const std::string& command, KeyValues extra) {
  KeyValues lines{{"Command", command}, {"Result", "OK"}};
  for (auto& kv : extra) lines.push_back(std::move(kv));
  return KeyValueReply(lines);
}

// Usable only with a storage that calls back before the call returns: reply is a local captured by
// reference, and a later callback would write to it after its end.
std::string BottleService::HandleBottle2(std::string_view body, const std::string& source) {
  std::string reply;
  HandleBottle2(body, source, [&reply](std::string r) { reply = std::move(r); });
  return reply;
}

void BottleService::HandleBottle2(std::string_view body, const std::string& source, Reply done) {
  // Without a peer, the address ban check falls back on the counted source.
  HandleBottle2(body, source, std::string(), std::move(done));
}

void BottleService::HandleBottle2(std::string_view body, const std::string& source, const std::string& peer,
                                  Reply done) {
  Fields f;
  ParseError e = ParseForm(body, f);
  // Read before the parse error is looked at, so that the refusal of a malformed form can still
  // name its command.
  std::string command = EchoableCommand(FindField(f, "Command"));
  if (e != ParseError::kNone) {
    log_.Line(std::string("http: malformed form (") + ParseErrorName(e) + ")");
    return done(Ng(command, "リクエストの形式が正しくありません。"));
  }
  // Only the commands that create something are closed to a banned address; channels can still be
  // listed and joined. Checking here, before any user lookup, spares the database those requests.
  if (command == "getNewId" || command == "sendBroadcast" || command == "voteMessage") {
    std::string banned = AddressBanned(command, source, peer);
    if (!banned.empty()) return done(std::move(banned));
  }
  if (command == "getNewId") return GetNewId(source, std::move(done));
  if (command == "sendBroadcast") return SendBroadcast(f, source, std::move(done));
  if (command == "voteMessage") return VoteMessage(f, source, std::move(done));
  if (command == "getChannels") return done(GetChannels());
  if (command == "setChannels") return SetChannels(f, std::move(done));
  log_.Line("http: unknown command" + (command.empty() ? std::string() : " " + command));
  done(Ng(command, "不明なコマンドです。"));
}

// Returns the finished refusal, or an empty string when the address may go on.
std::string BottleService::AddressBanned(const std::string& command, const std::string& source,
                                         const std::string& peer) {
  // Without any address ban the address need not be parsed at all.
  if (!moderation_.rules().HasAddressBans()) return {};
  // The peer's whole address; without one, the counted source (an IPv6 source's prefix
  // matches only a ban of that prefix or a shorter one).
  auto address = peer.empty() ? ParseAddressRange(source) : PeerAddress(peer);
  // An address that cannot be parsed matches no ban, and the request goes on.
  if (!address) return {};
  const Ban* ban = moderation_.rules().AddressBan(*address, now_());
  if (!ban) return {};
  ++stats_.refused;
  ++stats_.ban_refused;
  // Logs the 1st, 101st, 201st refusal and so on. The counter is shared with user bans and NG
  // words, so a given kind's first refusal may pass without a line.
  if (moderation_refusals_++ % 100 == 0)
    log_.Line(command + ": refused, " + (peer.empty() ? source : peer) + " is in the banned range " + ban->target);
  // Built without Ng because BanMessage is sent as it comes, not passed through Sj. That is why
  // stats_.refused is raised by hand above.
  return KeyValueReply({{"Command", command}, {"Result", "NG"}, {"ExtraMessage", BanMessage(*ban)}});
}

// Like AddressBanned, but by the hash of the LUID. Its callers run behind WithUser, which has
// already made sure that the LUID field exists.
std::string BottleService::UserBanned(const std::string& command, const std::string& luid) {
  const Ban* ban = moderation_.rules().UserBan(LuidHash(luid), now_());
  if (!ban) return {};
  ++stats_.refused;
  ++stats_.ban_refused;
  if (moderation_refusals_++ % 100 == 0) log_.Line(command + ": refused, " + LuidTag(luid) + " is banned");
  return KeyValueReply({{"Command", command}, {"Result", "NG"}, {"ExtraMessage", BanMessage(*ban)}});
}

// Three outcomes: nullopt when the lookup failed, 0 when there is no such user, otherwise the
// user's number. A malformed LUID yields 0 without asking the storage.
void BottleService::UserForLuid(std::string_view luid, BottleStorage::Done<std::optional<std::int64_t>> done) {
  if (!LooksLikeLuid(luid)) return done(std::int64_t{0});
  store_.LookUpUser(LuidHash(luid), std::move(done));
}

// Resolves the form's LUID and goes on with then, which takes over done. On a refusal, done is
// answered here and then never runs, so exactly one of the two gets the reply to deal with.
void BottleService::WithUser(const std::string& command, const Fields& f, Reply done,
                             std::function<void(std::int64_t user, Reply done)> then) {
  const std::string* luid = FindField(f, "LUID");
  if (!luid || !LooksLikeLuid(*luid)) return done(Ng(command, "ユーザーIDが登録されていません。"));
  store_.LookUpUser(LuidHash(*luid), [this, command, done = std::move(done),
                                      then = std::move(then)](std::optional<std::int64_t> user) mutable {
    // A failed lookup is kept apart from an unknown user: the client is told to try later, not
    // that its id is unregistered.
    if (!user) {
      log_.Line(command + ": the database failed looking up a user");
      return done(Ng(command, kStorageBusy));
    }
    if (!*user) return done(Ng(command, "ユーザーIDが登録されていません。"));
    then(*user, std::move(done));
  });
}

// Makes a fresh LUID and registers its hash. The storage is given only the hash and the log only a
// tag, so the reply is where the client learns the id itself.
void BottleService::GetNewId(const std::string& source, Reply done) {
  // A refill time of 0 or less switches the limit off. Take uses up the token before the user is
  // created, so an attempt that fails afterwards counts too.
  if (limits_.new_id_refill_seconds > 0 && !new_ids_.Take(source, now_())) {
    // Logged for the first and then every 100th, so a flood cannot flood the log too.
    if (stats_.ids_refused++ % 100 == 0)
      log_.Line("getNewId: too many new ids from " + (source.empty() ? std::string("?") : source) + ", refused");
    return done(Ng("getNewId", "新しいユーザーIDの発行が多すぎます。しばらくしてからやり直してください。"));
  }
  std::string luid = NewLuid();
  auto failed = [this] {
    log_.Line("getNewId: could not create a user");
    return Ng("getNewId", "ユーザーIDを発行できませんでした。しばらくしてからやり直してください。");
  };
  // An empty LUID means none could be made. It must stop here, or the hash of an empty string
  // would be registered as a user.
  if (luid.empty()) return done(failed());
  store_.CreateUser(LuidHash(luid), now_(), [this, luid, failed, done = std::move(done)](std::int64_t user) {
    // User number 0 stands for failure, which is why 0 can mean "no such user" in the lookups.
    if (!user) return done(failed());
    ++stats_.users_created;
    log_.Line("getNewId: new " + LuidTag(luid));
    done(Ok("getNewId", {{"NewID", luid}}));
  });
}

// The keys count from 1: two channels give Count=2, then CH1_name to CH1_count and CH2_name to
// CH2_count. The member counts include other nodes.
std::string BottleService::GetChannels() {
  KeyValues extra{{"Count", std::to_string(channels_.size())}};
  for (std::size_t i = 0; i < channels_.size(); ++i) {
    std::string n = "CH" + std::to_string(i + 1);
    const Channel& c = channels_[i];
    extra.push_back({n + "_name", c.name});
    extra.push_back({n + "_info", c.info});
    extra.push_back({n + "_nopost", c.nopost ? "1" : "0"});
    extra.push_back({n + "_count", std::to_string(Members(c.name))});
  }
  log_.Line("getChannels: " + std::to_string(channels_.size()) + " channel(s)");
  return Ok("getChannels", std::move(extra));
}

void BottleService::SetChannels(const Fields& f, Reply done) {
  // The form is copied into the callback, because the caller's Fields is a local of HandleBottle2
  // and may be gone when the lookup answers.
  WithUser("setChannels", f, std::move(done), [this, f](std::int64_t user, Reply done) {
    std::string refused = SetChannelsOf(user, f, done);
    if (!refused.empty()) done(std::move(refused));
  });
}

// A non-empty result is the reply to send, OK as well as NG. Empty means done has been moved into
// the directory's callback, and the caller must not touch it again.
std::string BottleService::SetChannelsOf(std::int64_t user, const Fields& f, Reply& done) {
  const std::string command = "setChannels";
  const std::string* luid = FindField(f, "LUID");
  // With a directory the user's stream may be on another node, so the question is left to the
  // answer of ChannelsSet below.
  if (!directory_ && !hub_.UserHasStream(user))
    return Ng(command, "ストリームに接続していません。接続し直してください。");
  const std::string* num_text = FindField(f, "Num");
  auto num = num_text ? ParseDecimal(*num_text) : std::nullopt;
  if (!num) return Ng(command, "チャンネル数が正しくありません。");
  // Checked before the loop, so that a huge Num cannot cause as many field lookups.
  if (*num > static_cast<long long>(kMaxChannelsPerSet)) return Ng(command, "チャンネルが多すぎます。");
  // A set, so repeats merge: Num=3 with A, B, A joins two channels. Num=0 leaves it empty, a
  // request for no channels. Nothing is changed until every name has been checked, so one bad name
  // refuses the whole request.
  std::set<std::string> wanted;
  for (long long i = 1; i <= *num; ++i) {
    const std::string* name = FindField(f, "Ch" + std::to_string(i));
    if (!name) return Ng(command, "チャンネル名が足りません。");
    if (!FindChannel(*name)) return Ng(command, "存在しないチャンネルが指定されました。");
    wanted.insert(*name);
  }
  std::string tag = LuidTag(*luid);
  if (!directory_) {
    std::size_t streams = SetLocalChannels(user, wanted);
    log_.Line("setChannels: " + tag + " joined " + std::to_string(wanted.size()) + " channel(s) on " +
              std::to_string(streams) + " stream(s)");
    return Ok(command);
  }
  // One node of several: the channels are stored for every node, and the nodes that hold the
  // user's streams (this one too) are told.
  std::size_t here = hub_.UserHasStream(user) ? SetLocalChannels(user, wanted) : 0;
  directory_->ChannelsSet(
      user, wanted,
      [this, command, tag, here, n = wanted.size(), done = std::move(done)](std::optional<bool> anywhere) {
        if (!anywhere) return done(Ng(command, kStorageBusy));
        // The user has no stream at all: neither the directory nor this node knows of one.
        if (!*anywhere && !here) return done(Ng(command, "ストリームに接続していません。接続し直してください。"));
        log_.Line("setChannels: " + tag + " joined " + std::to_string(n) + " channel(s) on " + std::to_string(here) +
                  " stream(s) here" + (*anywhere ? " and the streams on other nodes" : ""));
        done(Ok(command));
      });
  return {};
}

// Sets the channels on this node's streams of the user and sends each the new channelList. The hub
// fills streams with those to tell and returns the channels whose membership changed. Returns the
// number of streams.
std::size_t BottleService::SetLocalChannels(std::int64_t user, const std::set<std::string>& wanted) {
  std::vector<IStreamPeer*> streams;
  std::set<std::string> changed = hub_.SetChannels(user, wanted, streams);
  KeyValues entries;
  // Read after the hub was updated, so the counts already include this user.
  for (const Channel& c : channels_)  // in the configured order
    if (wanted.count(c.name)) entries.push_back({"Entry", c.name + " " + std::to_string(Members(c.name))});
  hub_.PushTo(streams, std::make_shared<const std::string>(PushBlock("channelList", entries)));
  counts_.Changed(changed);
  return streams.size();
}

// Applies a channel set decided elsewhere. Names not configured here are dropped, and the
// directory is not told, so applying a change cannot set off another one.
void BottleService::ApplyChannels(std::int64_t user, const std::set<std::string>& channels) {
  if (!hub_.UserHasStream(user)) return;
  std::set<std::string> known;
  for (const std::string& c : channels)
    if (FindChannel(c)) known.insert(c);
  SetLocalChannels(user, known);
}

void BottleService::StoreAndPush(std::int64_t user, const std::string& channel, const std::string& ghost,
                                 const std::string& script,
                                 std::function<void(std::string mid, std::size_t delivered)> done) {
  // The push waits for the storage because the bottle's MID comes from there, and a bottle that
  // was not stored must not be shown. An empty MID means failure.
  store_.StoreBottle(user, now_(), channel, ghost, script,
                     [this, channel, ghost, script, done = std::move(done)](std::string mid) {
                       if (mid.empty()) return done(std::move(mid), 0);
                       ++stats_.bottles;
                       // When bottles fan out through the storage, nothing is pushed from here and
                       // delivered is 0, whatever number of streams receives the bottle in the
                       // end.
                       std::size_t delivered = fan_out_through_storage_ ? 0 : PushBottle(channel, ghost, script, mid);
                       done(std::move(mid), delivered);
                     });
}

void BottleService::StoreOnceAndPush(std::int64_t user, const std::string& send_id, const std::string& channel,
                                     const std::string& ghost, const std::string& script,
                                     std::function<void(std::string mid, std::size_t delivered, bool again)> done) {
  store_.StoreBottleOnce(user, send_id, now_(), channel, ghost, script,
                         [this, channel, ghost, script, done = std::move(done)](OnceStored stored) {
                           // On a repeat, first is false and mid is the earlier bottle's: it is
                           // neither counted nor pushed again. An empty mid is a failure, and the
                           // receiver must test for that before looking at again.
                           if (stored.mid.empty() || !stored.first)
                             return done(std::move(stored.mid), 0, !stored.first);
                           ++stats_.bottles;
                           std::size_t delivered =
                               fan_out_through_storage_ ? 0 : PushBottle(channel, ghost, script, stored.mid);
                           done(std::move(stored.mid), delivered, false);
                         });
}

// Only looks and takes nothing, so a request refused later for another reason costs the sender
// nothing. The longer wait counts: 3 s for the user and 10 s for the address give 10. 0 lets the
// request through.
int BottleService::FloodWait(TokenBuckets& by_user, TokenBuckets& by_address, std::int64_t user,
                             const std::string& source) {
  int wait = by_user.Wait(std::to_string(user), now_());
  if (!source.empty()) wait = std::max(wait, by_address.Wait(source, now_()));
  return wait;
}

void BottleService::Spend(TokenBuckets& by_user, TokenBuckets& by_address, std::int64_t user,
                          const std::string& source) {
  // The counterpart of FloodWait, called once the request is accepted. Both buckets are charged,
  // except the address bucket when the source is unknown.
  if (by_user.limited()) by_user.Take(std::to_string(user), now_());
  if (by_address.limited() && !source.empty()) by_address.Take(source, now_());
}

void BottleService::SendBroadcast(const Fields& f, const std::string& source, Reply done) {
  WithUser("sendBroadcast", f, std::move(done), [this, f, source](std::int64_t user, Reply done) {
    const std::string* channel = FindField(f, "Channel");
    // Goes straight on when this node can decide alone. A missing or unknown channel goes this way
    // too, so that SendBroadcastAs words the refusal in one place.
    if (!directory_ || !channel || !FindChannel(*channel) || hub_.UserJoined(user, *channel))
      return SendBroadcastJoined(user, f, source, std::move(done));
    // The user's stream may be on another node.
    directory_->Joined(user, *channel, [this, user, f, source, done = std::move(done)](std::optional<bool> joined) {
      if (!joined) return done(Ng("sendBroadcast", kStorageBusy));
      if (!*joined) return done(Ng("sendBroadcast", "このチャンネルに参加していません。"));
      SendBroadcastJoined(user, f, source, done);
    });
  });
}

void BottleService::SendBroadcastJoined(std::int64_t user, const Fields& f, const std::string& source, Reply done) {
  std::string refused = SendBroadcastAs(user, f, source, done);
  if (!refused.empty()) done(std::move(refused));
}

// The refusal, or empty when the bottle went to the storage (done is then taken).
std::string BottleService::SendBroadcastAs(std::int64_t user, const Fields& f, const std::string& source, Reply& done) {
  // The checks end before done is moved into answer; a new check belongs above that point, as a
  // refusal returned after it would be sent through an emptied callback.
  const std::string command = "sendBroadcast";
  const std::string* luid = FindField(f, "LUID");
  const std::string* channel = FindField(f, "Channel");
  const Channel* ch = channel ? FindChannel(*channel) : nullptr;
  if (!ch) return Ng(command, "存在しないチャンネルです。");
  if (ch->nopost) return Ng(command, "このチャンネルには投稿できません。");
  // With a directory, SendBroadcast has already settled the membership, and the local hub alone
  // could wrongly say no.
  if (!directory_ && !hub_.UserJoined(user, ch->name)) return Ng(command, "このチャンネルに参加していません。");
  std::string banned = UserBanned(command, *luid);
  if (!banned.empty()) return banned;
  const std::string* talk = FindField(f, "Talk");
  if (!talk) return Ng(command, "スクリプトがありません。");
  if (const char* problem = ScriptProblem(*talk)) return Ng(command, problem);
  if (moderation_.rules().HasNgWord(*talk)) {
    ++stats_.ng_word_refused;
    if (moderation_refusals_++ % 100 == 0)
      log_.Line("sendBroadcast: a bottle from " + LuidTag(*luid) + " has an NG word, refused");
    return Ng(command, kNgWordMessage);
  }
  const std::string* ghost = FindField(f, "Ghost");
  std::string ghost_name = ghost ? *ghost : std::string();
  // A missing Ghost field counts as an empty name, which is allowed.
  if (ghost_name.size() > kMaxGhostBytes || HasFrameBytes(ghost_name))
    return Ng(command, "ゴースト名が正しくありません。");
  // A flood from one id or one address would reach every member of the channel.
  if (int wait = FloodWait(posts_by_user_, posts_by_address_, user, source)) {
    if (stats_.flood_refused++ % 100 == 0)
      log_.Line("sendBroadcast: too many bottles from " + LuidTag(*luid) + " at " + (source.empty() ? "?" : source) +
                ", refused for " + std::to_string(wait) + " s");
    return Ng(command, "短い間にボトルを送りすぎました。" + After(wait) + "もう一度送ってください。");
  }
  // A client names each bottle it sends (SendID) and sends it again with the same name when the
  // answer was lost: the second try is answered with the first one's MID and stores nothing.
  const std::string* send_id = FindField(f, "SendID");
  // Without a SendID the bottle is stored through StoreAndPush, with no guard against being sent
  // twice.
  if (send_id && !IsSendId(*send_id)) return Ng(command, "送信IDが正しくありません。");
  // Charged before the storage answers, so that bottles sent in quick succession count against
  // each other while the first is still being stored. A repeated SendID is charged as well.
  Spend(posts_by_user_, posts_by_address_, user, source);
  // Copied because answer may run after the form is gone.
  std::string tag = LuidTag(*luid), name = ch->name;
  std::size_t bytes = talk->size();
  auto answer = [this, command, tag, name, bytes, done = std::move(done)](std::string mid, std::size_t delivered,
                                                                          bool again) {
    if (mid.empty()) {
      log_.Line("sendBroadcast: storing failed for " + tag);
      return done(Ng(command, "ボトルを保存できませんでした。しばらくしてからやり直してください。"));
    }
    if (again) log_.Line("sendBroadcast: bottle " + mid + " from " + tag + " sent again, answered as before");
    else
      log_.Line("sendBroadcast: bottle " + mid + " on " + ForLog(name) + " from " + tag + " (" + std::to_string(bytes) +
                " bytes) to " + std::to_string(delivered) + " stream(s)");
    done(Ok(command, {{"MID", mid}}));
  };
  if (send_id && !send_id->empty()) StoreOnceAndPush(user, *send_id, ch->name, ghost_name, *talk, std::move(answer));
  else
    StoreAndPush(user, ch->name, ghost_name, *talk,
                 [answer = std::move(answer)](std::string mid, std::size_t delivered) mutable {
                   answer(std::move(mid), delivered, false);
                 });
  return {};
}

void BottleService::VoteMessage(const Fields& f, const std::string& source, Reply done) {
  WithUser("voteMessage", f, std::move(done), [this, f, source](std::int64_t user, Reply done) {
    std::string refused = VoteAs(user, f, source, done);
    if (!refused.empty()) done(std::move(refused));
  });
}

// The refusal, or empty when the vote went to the storage (done is then taken).
std::string BottleService::VoteAs(std::int64_t user, const Fields& f, const std::string& source, Reply& done) {
  // As in SendBroadcastAs, all refusals are returned before done is moved into the storage
  // callback.
  const std::string command = "voteMessage";
  const std::string* luid = FindField(f, "LUID");
  const std::string* mid = FindField(f, "MID");
  const std::string* type = FindField(f, "VoteType");
  std::string banned = UserBanned(command, *luid);
  if (!banned.empty()) return banned;
  if (!type || (*type != "Vote" && *type != "Agree")) return Ng(command, "投票の種類が正しくありません。");
  // The client's MID is later put into a push block and the log, so it is bounded to 64 bytes and
  // must hold no frame byte.
  if (!mid || mid->empty() || mid->size() > 64 || HasFrameBytes(*mid)) return Ng(command, "ボトルが見つかりません。");
  bool agree = *type == "Agree";
  if (int wait = FloodWait(votes_by_user_, votes_by_address_, user, source)) {
    if (stats_.flood_refused++ % 100 == 0)
      log_.Line("voteMessage: too many votes from " + LuidTag(*luid) + " at " + (source.empty() ? "?" : source) +
                ", refused for " + std::to_string(wait) + " s");
    return Ng(command, "短い間に投票や同意をしすぎました。" + After(wait) + "もう一度お試しください。");
  }
  store_.CastVote(user, *mid, agree,
                  [this, command, user, source, agree, mid = *mid, type = *type, tag = LuidTag(*luid),
                   done = std::move(done)](const VoteOutcome& v) {
                    // Only kCounted leaves the switch; the other results answer and return,
                    // without a push.
                    switch (v.result) {
                      case VoteResult::kNoSuchBottle:
                        return done(Ng(command, "ボトルが見つかりません。"));
                      case VoteResult::kAlreadyVoted:
                        return done(Ng(command, agree ? "このボトルには既に同意しています。"
                                                      : "このボトルには既に投票しています。"));
                      case VoteResult::kFailed:
                        return done(Ng(command, "投票を保存できませんでした。しばらくしてからやり直してください。"));
                      case VoteResult::kCounted:
                        break;
                    }
                    // Charged only for a vote that counted: a repeated vote, an unknown bottle or
                    // a storage failure costs nothing.
                    Spend(votes_by_user_, votes_by_address_, user, source);
                    ++stats_.votes;
                    // The request names no channel; the storage reports the one the bottle was
                    // posted on.
                    std::size_t delivered = fan_out_through_storage_ ? 0 : PushCount(v.channel, mid, agree, v.count);
                    log_.Line("voteMessage: " + type + " for " + mid + " by " + tag + ", now " +
                              std::to_string(v.count) + ", to " + std::to_string(delivered) + " stream(s)");
                    done(Ok(command));
                  });
  return {};
}

// Reads the whole log into one string by calling Next without a size limit until it returns false.
// OpenFetchLog hands out the cursor instead, for a caller that sends the log piece by piece.
std::string BottleService::HandleFetchLog(std::string_view body) {
  LogReplyStart start = OpenFetchLog(body);
  if (start.more) {
    while (start.more->Next(start.bytes, SIZE_MAX)) {
    }
  }
  return start.bytes;
}

// Returns the first bytes of the reply and, for a valid query, a cursor for the rest. The opening
// already says OK before any bottle has been read; a refusal has a null cursor.
LogReplyStart BottleService::OpenFetchLog(std::string_view body) {
  // Unlike Ng, this takes text that is already converted, and it uses the log reply's format.
  auto ng = [&](const std::string& sjis_message) {
    ++stats_.refused;
    return LogReplyStart{LogReply({{"Result", "NG"}, {"ExtraMessage", sjis_message}}, {}), nullptr};
  };
  LogQuery q;
  std::string problem;
  ParseError e = ParseLogQuery(body, q, &problem);
  if (e != ParseError::kNone) {
    log_.Line("fetchlog: malformed query (" + (problem.empty() ? std::string(ParseErrorName(e)) : problem) + ")");
    return ng(Sj("ログの検索条件が正しくありません。"));
  }
  BottleFilter filter;
  filter.limit = static_cast<int>(kMaxLogLines);
  // Minutes to seconds: 30 puts the lower bound 1800 s before now.
  if (q.recent_minutes) filter.from = now_() - q.recent_minutes * 60;
  // A start day without an end day means that one day: the 5th gives the start of the 5th up to
  // the start of the 6th. Together with recent_minutes the later lower bound wins.
  if (q.from) {
    std::int64_t start = DayStart(q.from->year, q.from->month, q.from->day);
    filter.from = std::max(filter.from, start);
    if (!q.to) filter.until = DayStart(q.from->year, q.from->month, q.from->day + 1);
  }
  // The end day is included: an end on the 7th puts the bound at the start of the 8th.
  if (q.to) filter.until = DayStart(q.to->year, q.to->month, q.to->day + 1);
  if (q.channel) {
    if (!FindChannel(*q.channel)) return ng(Sj("存在しないチャンネルです。"));
    filter.channel = q.channel;
  }
  return LogReplyStart{LogReply({{"Result", "OK"}, {"ExtraMessage", ""}}, {}),
                       std::make_unique<LogReplyCursor>(store_, std::move(filter))};
}

// Registers a stream and returns the older ones it pushes out. They are already out of the hub,
// and the caller has to close them.
std::vector<IStreamPeer*> BottleService::StreamOpened(IStreamPeer* peer, std::int64_t user) {
  hub_.Add(peer, user);
  // The new stream is added first and so counts: with a limit of 1, a second stream replaces the
  // first. A limit of 0 is raised to 1, or the new stream itself would be beyond it.
  std::vector<IStreamPeer*> replaced = hub_.OldestBeyond(user, std::max<std::size_t>(1, limits_.streams_per_user));
  std::set<std::string> changed;
  for (IStreamPeer* old : replaced) changed.merge(hub_.Remove(old));
  counts_.Changed(changed);
  // Reported after the removals, so the directory gets the final state once.
  if (directory_) directory_->StreamsHeld(user, hub_.StreamsOf(user));
  return replaced;
}

void BottleService::Latest(int count, BottleStorage::Done<std::optional<std::vector<StoredBottle>>> done) {
  BottleFilter filter;
  filter.limit = count;
  store_.ReadPage(filter, PageStart{}, std::move(done));
}

// The answer is nullopt for a failed lookup and an unknown or malformed LUID alike; the caller
// cannot tell them apart.
void BottleService::StatsForLuid(std::string_view luid, BottleStorage::Done<std::optional<UserStats>> done) {
  UserForLuid(luid, [this, done = std::move(done)](std::optional<std::int64_t> user) mutable {
    if (!user || !*user) return done(std::nullopt);
    store_.ReadStats(*user, std::move(done));
  });
}

std::size_t BottleService::PushBottle(const std::string& channel, const std::string& ghost, const std::string& script,
                                      const std::string& mid) {
  // One immutable block is shared by all receiving streams, so a large channel does not need a
  // copy per member.
  auto block = std::make_shared<const std::string>(
      PushBlock("broadcastMessage", {{"Channel", channel}, {"IfGhost", ghost}, {"Script", script}, {"MID", mid}}));
  std::size_t delivered = hub_.PushToChannel(channel, block);
  stats_.deliveries += delivered;
  return delivered;
}

// Sends the new total, not a step of one, so a client that missed an earlier push is right again
// with the next. These pushes are not added to stats_.deliveries.
std::size_t BottleService::PushCount(const std::string& channel, const std::string& mid, bool agree, int count) {
  auto block = std::make_shared<const std::string>(PushBlock(
      "forceBroadcastInformation", {{"Num", std::to_string(count)}, {"MID", mid}, {"Type", agree ? "Agree" : "Vote"}}));
  return hub_.PushToChannel(channel, block);
}

void BottleService::StreamClosed(IStreamPeer* peer) {
  // The user must be read before Remove, which takes the peer out of the hub. User 0 has nothing
  // to report to the directory.
  std::int64_t user = hub_.UserOf(peer);
  counts_.Changed(hub_.Remove(peer));
  if (directory_ && user) directory_->StreamsHeld(user, hub_.StreamsOf(user));
}

// Posts on behalf of the server itself, as user 0. Channel, script and ghost name are checked, but
// membership, nopost, bans, NG words and rate limits apply only to what clients send. done gets a
// MID with an empty error, or an empty MID with the reason.
void BottleService::Post(const std::string& channel, const std::string& ghost, const std::string& script,
                         const char* source, Posted done) {
  const Channel* ch = FindChannel(channel);
  if (!ch) return done({}, "no such channel");
  if (const char* problem = ScriptProblem(script)) return done({}, problem);
  if (ghost.size() > kMaxGhostBytes || HasFrameBytes(ghost)) return done({}, "bad ghost name");
  // source is copied into a string because the caller's pointer need not live until the storage
  // answers.
  StoreAndPush(0, ch->name, ghost, script,
               [this, source = std::string(source), name = ch->name, done = std::move(done)](std::string mid,
                                                                                             std::size_t delivered) {
                 if (mid.empty()) return done({}, "storing failed");
                 log_.Line(source + ": bottle " + mid + " on " + ForLog(name) + " to " + std::to_string(delivered) +
                           " stream(s)");
                 done(std::move(mid), {});
               });
}

}  // namespace bsv
