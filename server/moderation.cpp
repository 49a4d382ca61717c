/*
 * Runs the admin commands for hidden bottles, bans and NG words, and keeps rules_ in step with the
 * database. Run splits the line and picks the command; those that alter something fill a
 * ModerationChange and hand it to Change, which writes it to the store and then calls Refresh.
 * Refresh reads all rows anew and replaces the rules, from which the two listings are made.
 * Answers go through the done callback, often after the method has returned, and begin with OK or
 * NG.
 */
#include "server/moderation.h"

#include "server/request_parsers.h"
#include "server/secret_id.h"
#include "server/sjis_text.h"

namespace bsv {
namespace {

// The line's first `n` words and the rest after them (the rest keeps its spaces).
std::vector<std::string> Words(const std::string& line, std::size_t n, std::string* rest) {
  // Several spaces in a row make no empty words, but only one space is dropped before the rest:
  // "ngword add  big sale" with n = 2 gives ngword, add and the rest " big sale".
  std::vector<std::string> words;
  std::size_t at = 0;
  while (words.size() < n && at < line.size()) {
    std::size_t space = line.find(' ', at);
    if (space == std::string::npos) space = line.size();
    if (space > at) words.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  if (rest) *rest = at < line.size() ? line.substr(at) : std::string();
  return words;
}

bool LooksLikeMid(std::string_view mid) {
  if (mid.empty() || mid.size() > 64) return false;
  for (char c : mid)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// Text that does not convert is still shown, in the form ForLog gives it.
std::string Utf8(std::string_view sjis) {
  std::string out;
  return SjisToUtf8(sjis, out) ? out : ForLog(sjis);
}

// A stored ban holds only the hash of the user id, so the listing is made from its first 8
// characters.
std::string TagOfHash(const std::string& hash) { return "user#" + hash.substr(0, 8); }

// "until END", or "for ever".
std::string Until(const std::string& end) { return end == "for ever" ? end : "until " + end; }

std::string BanTarget(const Ban& b) { return b.kind == BanKind::kUser ? TagOfHash(b.target) : b.target; }

}  // namespace

// Must name the same words as Run, which answers "NG unknown command" to others.
bool Moderation::Handles(std::string_view word) {
  return word == "hide" || word == "unhide" || word == "ban" || word == "unban" || word == "bans" || word == "ngword" ||
         word == "ngwords";
}

// At most one read runs at a time. A caller who comes during a read waits for the next one, since
// the running read may have started before that caller's change was stored. If B and C both come
// while A's read runs, a single second read serves both. The callbacks run even when the read
// failed; the rules are then the last ones read.
void Moderation::Refresh(std::function<void()> then) {
  if (then) waiting_.push_back(std::move(then));
  if (reading_) {
    again_ = true;
    return;
  }
  reading_ = true;
  std::vector<std::function<void()>> batch;
  batch.swap(waiting_);
  store_.ReadModeration(now_(), [this, batch = std::move(batch)](std::optional<ModerationRows> rows) {
    reading_ = false;
    if (rows) {
      rules_.Replace(std::move(*rows));
      if (failing_) log_.Line("moderation: the bans and NG words are read again");
      failing_ = false;
    } else if (!failing_) {
      // failing_ limits the log to one line when reads begin to fail and one when they work again,
      // however many fail in between.
      failing_ = true;
      log_.Line("moderation: the bans and NG words could not be read; the last ones read stay in force");
    }
    for (const auto& f : batch) f();
    if (again_) {
      again_ = false;
      Refresh();
    }
  });
}

// The line must hold at least one word, as at(0) throws on an empty list.
void Moderation::Run(const std::string& line, const std::string& who, Answer done) {
  std::string rest;
  std::vector<std::string> words = Words(line, 2, &rest);
  const std::string& command = words.at(0);
  // Both listings read the database first, so they also show changes that did not go through this
  // object.
  if (command == "bans") return Refresh([this, done] { done(ListBans()); });
  if (command == "ngwords") return Refresh([this, done] { done(ListWords()); });
  if (command == "hide" || command == "unhide") {
    if (words.size() != 2 || !rest.empty() || !LooksLikeMid(words[1])) return done("NG usage: " + command + " MID");
    bool hide = command == "hide";
    ModerationChange c;
    c.op = hide ? ModerationOp::kHide : ModerationOp::kUnhide;
    c.target = words[1];
    c.who = who;
    return Change(std::move(c), "OK", hide ? "NG hidden already" : "NG not hidden",
                  (hide ? "hid bottle " : "brought back bottle ") + words[1], std::move(done));
  }
  // The line is split again with a higher count: "ban user ID 3600 being rude" gives four words
  // and the reason "being rude".
  if (command == "ban") return BanCommand(Words(line, 4, &rest), rest, who, std::move(done));
  // Asks for one word more than the command takes, so that surplus text shows up as a fourth word
  // and is refused.
  if (command == "unban") return UnbanCommand(Words(line, 4, nullptr), who, std::move(done));
  if (command == "ngword") {
    if (words.size() < 2 || (words[1] != "add" && words[1] != "remove") || rest.empty())
      return done("NG usage: ngword add TEXT, ngword remove TEXT");
    return WordCommand(words[1] == "add", rest, who, std::move(done));
  }
  done("NG unknown command");
}

// The store's answer decides the reply: no value is a failed database, below 0 an unknown bottle,
// 0 nothing altered, above 0 a stored change. Only the first and the last are logged.
void Moderation::Change(ModerationChange change, std::string done_text, std::string unchanged_text,
                        std::string log_text, Answer done) {
  change.at = now_();
  std::string who = change.who;
  store_.Moderate(change, [this, who, done_text = std::move(done_text), unchanged_text = std::move(unchanged_text),
                           log_text = std::move(log_text), done = std::move(done)](std::optional<int> changed) {
    if (!changed) {
      log_.Line("admin: " + who + ": the database failed (" + log_text + ")");
      return done("NG the database failed; nothing changed");
    }
    if (*changed < 0) return done("NG no such bottle");
    if (*changed == 0) return done(unchanged_text);
    log_.Line("admin: " + who + " " + log_text);
    // Answered once this node's rules hold the change.
    Refresh([done, done_text] { done(done_text); });
  });
}

void Moderation::BanCommand(const std::vector<std::string>& words, const std::string& reason_utf8,
                            const std::string& who, Answer done) {
  const char* usage = "NG usage: ban user LUID SECONDS REASON, ban address ADDR[/PREFIX] SECONDS REASON";
  if (words.size() != 4 || (words[1] != "user" && words[1] != "address") || reason_utf8.empty()) return done(usage);
  auto seconds = ParseDecimal(words[3]);
  if (!seconds || *seconds > kMaxBanSeconds)
    return done("NG SECONDS must be 0 (for ever) to " + std::to_string(kMaxBanSeconds));
  ModerationChange c;
  c.op = ModerationOp::kBan;
  c.who = who;
  // The limit counts Shift-JIS bytes, not the UTF-8 bytes typed. Tabs and line breaks are refused
  // because ListBans puts a tab between bans and an answer is one line. The length 4 is needed:
  // without it the set would end before its NUL.
  if (!Utf8ToSjis(reason_utf8, c.reason) || c.reason.size() > kMaxBanReasonBytes ||
      c.reason.find_first_of(std::string_view("\r\n\t\0", 4)) != std::string::npos)
    return done("NG the reason must be Shift-JIS text of at most " + std::to_string(kMaxBanReasonBytes) + " bytes");
  // 0 is stored for a ban without end. Otherwise the end is absolute: 3600 seconds given at time
  // 1000 are stored as 4600.
  c.until = *seconds == 0 ? 0 : now_() + *seconds;
  std::string end = c.until ? BanEnd(c.until) : std::string("for ever");
  if (words[1] == "address") {
    auto range = ParseAddressRange(words[2]);
    if (!range) return done("NG not an address or a range: " + words[2]);
    c.kind = BanKind::kAddress;
    c.target = range->Text();
    // Both texts are built before the call, because c may already be moved from when the other
    // arguments are evaluated.
    std::string text = "banned address " + c.target + " " + Until(end) + " (" + reason_utf8 + ")";
    std::string answer = "OK address " + c.target + " banned " + Until(end);
    return Change(std::move(c), std::move(answer), "NG nothing changed", std::move(text), std::move(done));
  }
  if (!LooksLikeLuid(words[2])) return done("NG not a user id: " + words[2]);
  c.kind = BanKind::kUser;
  c.target = LuidHash(words[2]);
  std::string tag = LuidTag(words[2]);
  // Only a user this server made can be banned, so that a mistyped id says so.
  std::string hash = c.target;
  // The hash is passed as a copy, since the lambda moves c away in the same call.
  store_.LookUpUser(hash, [this, c = std::move(c), tag, end, reason_utf8, done](std::optional<std::int64_t> user) {
    if (!user) return done("NG the database failed; nothing changed");
    // Two kinds of nothing: no value is a failed query, while the value 0 is an id the database
    // does not know.
    if (!*user) return done("NG no such user");
    std::string text = "banned " + tag + " " + Until(end) + " (" + reason_utf8 + ")";
    Change(c, "OK " + tag + " banned " + Until(end), "NG nothing changed", text, done);
  });
}

void Moderation::UnbanCommand(const std::vector<std::string>& words, const std::string& who, Answer done) {
  if (words.size() != 3 || (words[1] != "user" && words[1] != "address"))
    return done("NG usage: unban user LUID, unban address ADDR[/PREFIX]");
  ModerationChange c;
  c.op = ModerationOp::kUnban;
  c.who = who;
  std::string shown;
  if (words[1] == "address") {
    auto range = ParseAddressRange(words[2]);
    if (!range) return done("NG not an address or a range: " + words[2]);
    c.kind = BanKind::kAddress;
    // shown is a copy of its own, because c is moved into Change while the log text is built from
    // it.
    c.target = shown = range->Text();
  } else {
    if (!LooksLikeLuid(words[2])) return done("NG not a user id: " + words[2]);
    c.kind = BanKind::kUser;
    c.target = LuidHash(words[2]);
    shown = LuidTag(words[2]);
  }
  Change(std::move(c), "OK", "NG no such ban", "lifted the ban of " + shown, std::move(done));
}

void Moderation::WordCommand(bool add, const std::string& text, const std::string& who, Answer done) {
  ModerationChange c;
  c.op = add ? ModerationOp::kAddWord : ModerationOp::kRemoveWord;
  c.who = who;
  if (!Utf8ToSjis(text, c.target) || c.target.size() > kMaxNgWordBytes ||
      c.target.find_first_of(std::string_view("\r\n\t\0", 4)) != std::string::npos)
    return done("NG the word must be Shift-JIS text of at most " + std::to_string(kMaxNgWordBytes) + " bytes");
  // Words that fold alike are one word: ＳＰＡＭ is listed when spam is.
  Refresh([this, add, c = std::move(c), done = std::move(done)]() mutable {
    // Looked up after the refresh, so the check sees the list as the database has it now.
    const std::string* listed = rules_.ListedWord(c.target);
    if (add && listed) return done("NG listed already as " + Utf8(*listed));
    if (!add) {
      if (!listed) return done("NG not listed");
      // The row is removed under its stored spelling: removing ＳＰＡＭ when spam is listed must name
      // spam to the store.
      c.target = *listed;
    }
    std::string log_text = (add ? "added the NG word " : "removed the NG word ") + Utf8(c.target);
    // The "unchanged" answers are still needed after the check above, as another writer may add or
    // remove the word between the read and this change.
    Change(std::move(c), "OK", add ? "NG listed already" : "NG not listed", log_text, done);
  });
}

// The whole list is one line, because the admin client reads each answer up to a line feed. A tab
// opens each ban, as in "OK 1 ban", a tab, then "address", the range, the end, who set it and the
// reason.
std::string Moderation::ListBans() const {
  const auto& bans = rules_.rows().bans;
  std::string out = "OK " + std::to_string(bans.size()) + (bans.size() == 1 ? " ban" : " bans");
  for (const auto& b : bans)
    out += "\t" + std::string(b.kind == BanKind::kUser ? "user " : "address ") + BanTarget(b) + " " +
           Until(b.until ? BanEnd(b.until) : "for ever") + " by " + b.by + ": " + Utf8(b.reason);
  return out;
}

// WordCommand refuses tabs and line breaks in a word, so each tab here starts a new one, even when
// words hold spaces.
std::string Moderation::ListWords() const {
  const auto& words = rules_.rows().words;
  std::string out = "OK " + std::to_string(words.size()) + (words.size() == 1 ? " NG word" : " NG words");
  for (const auto& w : words) out += "\t" + Utf8(w);
  return out;
}

}  // namespace bsv
