/*
 * Decides whether a user, an address or a script falls under the moderation rules, and words the
 * refusal. Replace takes over the rows and rebuilds the lookups, which hold positions in rows_
 * rather than copies, so the two must change together. The pointers the queries return lead into
 * rows_ and last until the next Replace.
 */
#include "server/moderation_rules.h"

#include <ctime>

#include "common/util/find_fold.h"
#include "common/util/sjis.h"
#include "server/sjis_text.h"

namespace bsv {
namespace {

// `until` is the first second without the ban: with until = 100 it holds at 99 and no longer at
// 100.
bool InForce(const Ban& b, std::int64_t now) { return b.until == 0 || b.until > now; }

}  // namespace

void ModerationRules::Replace(ModerationRows rows) {
  rows_ = std::move(rows);
  users_.clear();
  hidden_.clear();
  addresses_.clear();
  folded_words_.clear();
  for (std::size_t i = 0; i < rows_.bans.size(); ++i) {
    const Ban& b = rows_.bans[i];
    if (b.kind == BanKind::kUser) {
      users_[b.target] = i;
    } else if (auto range = ParseAddressRange(b.target)) {
      // A target that does not parse as a range stays in rows() but matches no address.
      addresses_.emplace_back(*range, i);
    }
  }
  // A word that folds to nothing still gets its entry, because ListedWord uses the position here
  // as the one in rows_.words.
  for (const std::string& w : rows_.words) folded_words_.push_back(dm::FoldForFind(dm::SjisToUtf16(w)));
  hidden_ = std::unordered_set<std::string>(rows_.hidden.begin(), rows_.hidden.end());
}

const Ban* ModerationRules::UserBan(const std::string& luid_hash, std::int64_t now) const {
  auto it = users_.find(luid_hash);
  if (it == users_.end()) return nullptr;
  const Ban& b = rows_.bans[it->second];
  return InForce(b, now) ? &b : nullptr;
}

const Ban* ModerationRules::AddressBan(const AddressRange& address, std::int64_t now) const {
  // A ban that has run out does not end the search: a later range may still hold the address.
  for (const auto& [range, i] : addresses_)
    if (range.Contains(address) && InForce(rows_.bans[i], now)) return &rows_.bans[i];
  return nullptr;
}

bool ModerationRules::HasNgWord(std::string_view script) const {
  if (folded_words_.empty()) return false;
  std::u16string folded = dm::FoldForFind(dm::SjisToUtf16(script));
  for (const std::u16string& w : folded_words_)
    if (!w.empty() && folded.find(w) != std::u16string::npos) return true;
  return false;
}

const std::string* ModerationRules::ListedWord(std::string_view word) const {
  std::u16string folded = dm::FoldForFind(dm::SjisToUtf16(word));
  for (std::size_t i = 0; i < folded_words_.size(); ++i)
    if (folded_words_[i] == folded) return &rows_.words[i];
  return nullptr;
}

std::string BanEnd(std::int64_t until) {
  if (until == 0) return "無期限";
  std::time_t t = static_cast<std::time_t>(until);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M %Z", &local);
  return std::string(buf, n);
}

std::string BanMessage(const Ban& ban) {
  std::string head = ban.kind == BanKind::kUser ? "このユーザーIDは利用を停止されています（理由: "
                                                : "この接続元からの利用は停止されています（理由: ";
  std::string end;
  if (!Utf8ToSjis(BanEnd(ban.until), end)) end = Sj("不明");
  return Sj(head) + ban.reason + Sj("、期限: ") + end + Sj("）。");
}

}  // namespace bsv
