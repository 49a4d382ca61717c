#include "client/app/bridge_log.h"

#include "client/log/log_entry.h"

// The hand-off names the entry flags it reads and changes by value: they must be the log's.
static_assert(CSSTPBRIDGE::kLogPlayable == LOGF_PLAYABLE);
static_assert(CSSTPBRIDGE::kLogPlayRequest == LOGF_PLAYREQUEST);
static_assert(CSSTPBRIDGE::kLogAutoPlay == LOGF_AUTOPLAY);

namespace {
const CLOGENTRY* EntryOf(IBridgeLog::Entry entry) { return static_cast<const CLOGENTRY*>(entry); }
}  // namespace

IBridgeLog::Entry CBRIDGELOG::Oldest() { return LogList_Oldest(); }
IBridgeLog::Entry CBRIDGELOG::Newer(Entry entry) { return entry ? EntryOf(entry)->newer : nullptr; }
std::u16string CBRIDGELOG::Channel(Entry entry) { return std::u16string(EntryOf(entry)->Channel()); }
std::u16string CBRIDGELOG::Ghost(Entry entry) { return std::u16string(EntryOf(entry)->Ghost()); }
std::u16string CBRIDGELOG::Script(Entry entry) { return std::u16string(EntryOf(entry)->Script()); }
std::uint32_t CBRIDGELOG::Flags(Entry entry) { return EntryOf(entry)->flags; }
void CBRIDGELOG::SetFlags(Entry entry, std::uint32_t flags) {
    // The log owns its entries; the hand-off only ever changes their flags through it.
    LogEntry_SetFlags(const_cast<CLOGENTRY*>(EntryOf(entry)), flags);
}
