// CLOGENTRY: one bottle of the log, and the process-wide entry list that owns every entry.
// Entries are linked newest-end first and live until LogList_Clear at shutdown; everyone
// else (list rows, tab records, play queue) holds plain pointers and never frees them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

// Kind and state bits of an entry.
enum : std::uint32_t {
    LOGF_BROADCAST = 0x00000001,
    LOGF_LOCALECHO = 0x00000008,
    LOGF_SYSTEMNOTIFY = 0x00000010,
    LOGF_FILELOAD = 0x00000020,
    LOGF_DOWNLOAD = 0x00000040,
    LOGF_PLAYABLE = 0x00010000,
    LOGF_VOTABLE = 0x00020000,
    LOGF_NOTICE = 0x00040000,
    LOGF_PLAYREQUEST = 0x00100000,
    LOGF_MARK1 = 0x00200000,
    LOGF_MARK2 = 0x00400000,
    LOGF_AUTOPLAY = 0x10000000,
    LOGF_ROUTED = 0x40000000,
};

// Tab identifiers are bits of a 256-bit set; identifiers of 256 or more belong to no tab.
constexpr int kLogTabBits = 256;
// Votes and agrees are kept in buffers of this many characters (the last one a terminator).
constexpr std::size_t kLogCountChars = 16;

struct CLOGENTRY {
    CLOGENTRY* older = nullptr;           // next older entry; null for the oldest
    CLOGENTRY* newer = nullptr;           // next newer entry; null for the newest
    std::uint32_t tabs[8] = {};           // bit n: member of tab n (word n / 32, bit n % 32)
    char16_t votes[kLogCountChars] = {};  // decimal text of the server, replaced in place
    char16_t agrees[kLogCountChars] = {};
    std::uint32_t flags = 0;  // change only through LogEntry_SetFlags
    std::uint32_t mark1 = 0;
    std::uint32_t mark2 = 0;
    const char16_t* url = nullptr;  // start of the first unescaped "\URL[" in the script, or null

    // The texts never change after construction; each is terminated by a zero.
    std::u16string_view Date() const { return Part(0); }
    std::u16string_view Channel() const { return Part(1); }
    std::u16string_view Ghost() const { return Part(2); }
    std::u16string_view Script() const { return Part(3); }
    std::u16string_view Mid() const { return Part(4); }
    std::u16string_view Votes() const { return votes; }
    std::u16string_view Agrees() const { return agrees; }
    const char16_t* ScriptText() const { return text_.get() + start_[3]; }

private:
    friend CLOGENTRY* LogEntry_New(const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                                   const char16_t*, const char16_t*, std::uint32_t);
    std::u16string_view Part(int i) const {
        return {text_.get() + start_[i], static_cast<std::size_t>(start_[i + 1] - start_[i] - 1)};
    }
    // Date, channel, ghost, script and mid in one block, each followed by a zero:
    // one allocation per entry keeps the log's memory close to the size of its texts.
    std::unique_ptr<char16_t[]> text_;
    std::uint32_t start_[6] = {};
};

// Makes an entry with copies of the texts (null counts as empty; votes and agrees keep at
// most 15 characters), the given flags, no tabs, both marks 0, and links it at the newest
// end. Returns null only when the entry cannot be allocated (nothing is linked then).
CLOGENTRY* LogEntry_New(const char16_t* date, const char16_t* channel, const char16_t* ghost, const char16_t* votes,
                        const char16_t* agrees, const char16_t* script, const char16_t* mid, std::uint32_t flags);
// Frees every entry, newest first. Both ends are null afterwards.
void LogList_Clear();
// The two ends of the list; null when it is empty.
CLOGENTRY* LogList_Newest();
CLOGENTRY* LogList_Oldest();

// which 'V' (votes) or 'A' (agrees): the newest entry whose mid equals `mid` exactly gets
// `number` (at most 15 characters; null counts as empty). Returns that entry, or null when
// `mid` is null or no entry has it (nothing changes then).
CLOGENTRY* LogEntry_SetCount(char which, const char16_t* mid, const char16_t* number);
void LogEntry_SetFlags(CLOGENTRY* entry, std::uint32_t flags);
// Adds the entry to tab `id`. Returns 1 (and changes nothing) for an id outside 0-255.
int LogEntry_SetTab(CLOGENTRY* entry, int id);
bool LogEntry_InTab(const CLOGENTRY* entry, int id);

// Start of the first "\URL[" of the script when the backslash of that first occurrence is not
// itself escaped (an even number of backslashes stands before it), else null.
// Returns the offset of that "\URL[", or npos.
std::size_t LogEntry_UrlOffset(std::u16string_view script);
// Reads a count text as an unsigned decimal number: digits up to the first non-digit
// (saturating at 2^32 - 1).
std::uint32_t LogEntry_CountValue(std::u16string_view text);
