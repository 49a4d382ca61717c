// The bans and NG words in force, as the service checks them for every getNewId, bottle and
// vote. A copy of what the database holds, replaced whole by each read (main loop only).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "server/address_range.h"
#include "server/bottle_storage.h"

namespace bsv {

class ModerationRules {
 public:
  void Replace(ModerationRows rows);
  // The ban of the user (by the SHA-256 of the LUID) in force at `now`, or nullptr.
  const Ban* UserBan(const std::string& luid_hash, std::int64_t now) const;
  // The ban of a range holding the address in force at `now`, or nullptr.
  const Ban* AddressBan(const AddressRange& address, std::int64_t now) const;
  bool HasAddressBans() const { return !addresses_.empty(); }
  // Whether the script (Shift-JIS) contains an NG word, both compared folded (FoldForFind).
  bool HasNgWord(std::string_view script) const;
  // The listed word whose folded form is that of `word` (Shift-JIS), or nullptr.
  const std::string* ListedWord(std::string_view word) const;
  // Whether the bottle is hidden (the pages of saved logs leave it out).
  bool Hidden(const std::string& mid) const { return hidden_.count(mid) != 0; }
  const ModerationRows& rows() const { return rows_; }

 private:
  ModerationRows rows_;
  std::unordered_map<std::string, std::size_t> users_;           // LUID hash -> index in rows_.bans
  std::vector<std::pair<AddressRange, std::size_t>> addresses_;  // range -> index in rows_.bans
  std::vector<std::u16string> folded_words_;                     // in the order of rows_.words
  std::unordered_set<std::string> hidden_;
};

// The NG answer's text for a banned user or address (Shift-JIS): the reason and the end of
// the ban in the server's local time, or that it has none.
std::string BanMessage(const Ban& ban);
// "2027/01/05 12:00 JST" in the server's local time; "無期限" (UTF-8) for 0.
std::string BanEnd(std::int64_t until);

// The NG answer to a bottle with an NG word (UTF-8).
inline constexpr const char* kNgWordMessage = "禁止されている語句が含まれているため、このボトルは送信できません。";

}  // namespace bsv
