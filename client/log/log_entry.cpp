/*
 * Builds log entries and keeps them in one process-wide doubly linked list, reached through
 * g_newest and g_oldest. LogEntry_New packs five texts into one block, looks for the script's URL
 * tag and links the entry; later calls change its counts, flags and tab bits in place. Between
 * calls the two list ends are either both null or both set. Nothing here takes a lock, so callers
 * must keep calls from overlapping.
 */
#include "client/log/log_entry.h"

#include <algorithm>
#include <new>

namespace {

CLOGENTRY* g_newest = nullptr;
CLOGENTRY* g_oldest = nullptr;

std::size_t Length(const char16_t* text) { return text ? std::char_traits<char16_t>::length(text) : 0; }

void CopyCount(char16_t (&buffer)[kLogCountChars], const char16_t* text) {
    std::size_t n = 0;
    if (text) {
        while (n < kLogCountChars - 1 && text[n] != 0) {
            buffer[n] = text[n];
            ++n;
        }
    }
    // Zeroing the whole tail ends the text and leaves nothing of a longer old one: "9" written
    // over "120" is "9" and 15 zeros.
    std::fill(buffer + n, buffer + kLogCountChars, u'\0');
}

}  // namespace

std::size_t LogEntry_UrlOffset(std::u16string_view script) {
    constexpr std::u16string_view kTag = u"\\URL[";
    const std::size_t at = script.find(kTag);
    if (at == std::u16string_view::npos) return at;
    // With two backslashes before URL[ the tag is found at 1 with one before it, which gives npos;
    // with three it is found at 2 with two before it, which gives 2.
    std::size_t backslashes = 0;
    for (std::size_t i = at; i > 0 && script[i - 1] == u'\\'; --i) ++backslashes;
    // An odd count means the tag's own backslash is escaped: a literal "\URL[" text.
    return backslashes % 2 == 0 ? at : std::u16string_view::npos;
}

std::uint32_t LogEntry_CountValue(std::u16string_view text) {
    std::uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') break;
        // Clamping at each digit keeps the 64-bit product from overflowing however long the text
        // is: "4294967296" reaches 429496729 * 10 + 6 and becomes 4294967295.
        value = std::min<std::uint64_t>(value * 10 + (c - u'0'), 0xFFFFFFFFu);
    }
    return static_cast<std::uint32_t>(value);
}

CLOGENTRY* LogEntry_New(const char16_t* date, const char16_t* channel, const char16_t* ghost, const char16_t* votes,
                        const char16_t* agrees, const char16_t* script, const char16_t* mid, std::uint32_t flags) {
    const char16_t* parts[5] = {date, channel, ghost, script, mid};
    std::size_t lengths[5];
    std::size_t total = 0;
    for (int i = 0; i < 5; ++i) {
        lengths[i] = Length(parts[i]);
        total += lengths[i] + 1;
    }
    // The part starts are 32-bit offsets, so a larger block could not be addressed.
    if (total > 0xFFFFFFFFu) return nullptr;

    std::unique_ptr<CLOGENTRY> entry(new (std::nothrow) CLOGENTRY);
    if (!entry) return nullptr;
    entry->text_.reset(new (std::nothrow) char16_t[total]);
    if (!entry->text_) return nullptr;
    std::uint32_t at = 0;
    for (int i = 0; i < 5; ++i) {
        entry->start_[i] = at;
        std::copy_n(parts[i] ? parts[i] : u"", lengths[i], entry->text_.get() + at);
        at += static_cast<std::uint32_t>(lengths[i]);
        entry->text_[at++] = 0;
    }
    // This extra start closes the last part. Part subtracts its own start and the zero from the
    // next start: "ab" at 0 with the next part at 3 has length 2.
    entry->start_[5] = at;
    CopyCount(entry->votes, votes);
    CopyCount(entry->agrees, agrees);
    entry->flags = flags;
    // Script() reads start_[3] and start_[4], so the search has to wait until the block is laid
    // out. The resulting pointer goes into the entry's own copy.
    const std::size_t url = LogEntry_UrlOffset(entry->Script());
    entry->url = url == std::u16string_view::npos ? nullptr : entry->ScriptText() + url;

    // The list owns its entries from here on; LogList_Clear frees them.
    CLOGENTRY* e = entry.release();
    e->older = g_newest;
    if (g_newest) g_newest->newer = e;
    g_newest = e;
    if (!g_oldest) g_oldest = e;
    return e;
}

void LogList_Clear() {
    while (g_newest) {
        std::unique_ptr<CLOGENTRY> e(g_newest);
        // The link must be read before e leaves scope and deletes the entry.
        g_newest = e->older;
    }
    g_oldest = nullptr;
}

CLOGENTRY* LogList_Newest() { return g_newest; }
CLOGENTRY* LogList_Oldest() { return g_oldest; }

CLOGENTRY* LogEntry_SetCount(char which, const char16_t* mid, const char16_t* number) {
    if (!mid) return nullptr;
    const std::u16string_view wanted(mid);
    for (CLOGENTRY* e = g_newest; e; e = e->older) {
        if (e->Mid() != wanted) continue;
        CopyCount(which == 'A' ? e->agrees : e->votes, number);
        return e;
    }
    return nullptr;
}

void LogEntry_SetFlags(CLOGENTRY* entry, std::uint32_t flags) {
    if (entry) entry->flags = flags;
}

int LogEntry_SetTab(CLOGENTRY* entry, int id) {
    if (!entry || id < 0 || id >= kLogTabBits) return 1;
    // Id 37 is bit 5 of word 1. Setting a bit twice changes nothing, so an entry can be routed to
    // the same tab repeatedly.
    entry->tabs[id / 32] |= 1u << (id % 32);
    return 0;
}

bool LogEntry_InTab(const CLOGENTRY* entry, int id) {
    if (!entry || id < 0 || id >= kLogTabBits) return false;
    return (entry->tabs[id / 32] >> (id % 32)) & 1u;
}
