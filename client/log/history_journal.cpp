#include "client/log/history_journal.h"

#include <array>
#include <cstring>
#include <utility>

#include "common/util/ascii_case.h"
#include "common/util/file_io.h"

namespace {

constexpr std::uint32_t kNoText = 0xFFFFFFFFu;
constexpr std::size_t kRecordHead = 8;  // length and CRC

std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

// CRC-32 (the polynomial of zip and PNG).
std::uint32_t Crc32(const char* data, std::size_t size) {
    static const std::array<std::uint32_t, 256> table = MakeCrcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t GetU32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

void PutText(std::string& out, const std::u16string* text) {
    if (!text) {
        PutU32(out, kNoText);
        return;
    }
    PutU32(out, static_cast<std::uint32_t>(text->size()));
    for (char16_t c : *text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
}

// Reads one text at `at` of the payload; false when the payload ends first.
bool GetText(const std::string& payload, std::size_t& at, std::optional<std::u16string>& text) {
    if (payload.size() - at < 4) return false;
    const std::uint32_t units = GetU32(payload.data() + at);
    at += 4;
    if (units == kNoText) {
        text.reset();
        return true;
    }
    if ((payload.size() - at) / 2 < units) return false;
    std::u16string t(units, u'\0');
    for (std::uint32_t i = 0; i < units; ++i, at += 2)
        t[i] = static_cast<char16_t>(static_cast<unsigned char>(payload[at]) |
                                     (static_cast<unsigned char>(payload[at + 1]) << 8));
    text = std::move(t);
    return true;
}

bool DecodePayload(const std::string& payload, HISTORYRECORD& record) {
    if (payload.empty()) return false;
    record.append = payload[0] ? 1 : 0;
    std::size_t at = 1;
    std::optional<std::u16string> kind;
    if (!GetText(payload, at, kind) || !kind) return false;
    record.kind = std::move(*kind);
    for (std::optional<std::u16string>* field : {&record.owner, &record.date, &record.channel, &record.ghost,
                                                 &record.votes, &record.agrees, &record.script, &record.mid})
        if (!GetText(payload, at, *field)) return false;
    return at == payload.size();
}

std::size_t CountBottles(const std::vector<HISTORYRECORD>& records) {
    std::size_t n = 0;
    for (const HISTORYRECORD& r : records)
        if (HistoryCountsAsBottle(r.kind)) ++n;
    return n;
}

// Drops the oldest records until `keep` bottles are left (and the vote updates after them).
void KeepNewest(std::vector<HISTORYRECORD>& records, std::size_t keep) {
    std::size_t bottles = 0, start = records.size();
    while (start > 0 && bottles < keep) {
        --start;
        if (HistoryCountsAsBottle(records[start].kind)) ++bottles;
    }
    // Vote updates older than the oldest kept bottle have no bottle to update.
    while (start < records.size() && !HistoryCountsAsBottle(records[start].kind)) ++start;
    records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(start));
}

bool OverBound(std::size_t bottles, std::size_t keep) { return bottles > keep + keep / 2 + 16; }

}  // namespace

bool HistoryCountsAsBottle(const std::u16string& kind) {
    const std::u16string_view k(kind);
    return dm::EqualsIgnoreAsciiCase(k, std::u16string_view(u"$broadcastMessage")) ||
           dm::EqualsIgnoreAsciiCase(k, std::u16string_view(u":DOWNLOAD"));
}

CHISTORYJOURNAL::CHISTORYJOURNAL(std::u16string path, std::size_t keep) : path_(std::move(path)), keep_(keep) {}

std::string CHISTORYJOURNAL::Encode(const HISTORYRECORD& record) {
    std::string payload(1, static_cast<char>(record.append ? 1 : 0));
    PutText(payload, &record.kind);
    for (const std::optional<std::u16string>* field : {&record.owner, &record.date, &record.channel, &record.ghost,
                                                       &record.votes, &record.agrees, &record.script, &record.mid})
        PutText(payload, *field ? &**field : nullptr);
    std::string out;
    out.reserve(kRecordHead + payload.size());
    PutU32(out, static_cast<std::uint32_t>(payload.size()));
    PutU32(out, Crc32(payload.data(), payload.size()));
    out += payload;
    return out;
}

CHISTORYJOURNAL::OPENED CHISTORYJOURNAL::Decode(const std::string& bytes) {
    OPENED opened;
    if (bytes.size() < kMagicBytes || std::memcmp(bytes.data(), kMagic, kMagicBytes) != 0) {
        opened.unreadable = !bytes.empty();
        opened.droppedBytes = bytes.size();
        return opened;
    }
    std::size_t at = kMagicBytes;
    while (at < bytes.size()) {
        if (bytes.size() - at < kRecordHead) break;
        const std::uint32_t length = GetU32(bytes.data() + at);
        const std::uint32_t crc = GetU32(bytes.data() + at + 4);
        if (length > kMaxHistoryRecordBytes || bytes.size() - at - kRecordHead < length) break;
        const char* payload = bytes.data() + at + kRecordHead;
        if (Crc32(payload, length) != crc) break;
        HISTORYRECORD record;
        if (!DecodePayload(std::string(payload, length), record)) break;
        opened.records.push_back(std::move(record));
        at += kRecordHead + length;
    }
    opened.droppedBytes = bytes.size() - at;
    return opened;
}

CHISTORYJOURNAL::OPENED CHISTORYJOURNAL::Open() {
    OPENED opened;
    if (keep_ == 0) return opened;
    std::string bytes;
    int read = dm::ReadWholeFile(path_, bytes, kMaxHistoryFileBytes);
    if (read == dm::kFileCannotOpen) return opened;  // no journal yet: the first Flush makes it
    if (read != dm::kFileOk) {
        opened.unreadable = true;
        Clear();
        return opened;
    }
    hasHeader_ = true;
    opened = Decode(bytes);
    std::size_t bottles = CountBottles(opened.records);
    const bool over = OverBound(bottles, keep_);
    if (over) {
        KeepNewest(opened.records, keep_);
        bottles = CountBottles(opened.records);
    }
    if (opened.unreadable || opened.droppedBytes || over) {
        std::string rewritten(kMagic, kMagicBytes);
        for (const HISTORYRECORD& r : opened.records) rewritten += Encode(r);
        hasHeader_ = dm::WriteWholeFile(path_, rewritten) == dm::kFileOk;
    }
    bottlesInFile_ = bottles;
    return opened;
}

void CHISTORYJOURNAL::Append(const HISTORYRECORD& record) {
    if (keep_ == 0) return;
    std::string bytes = Encode(record);
    if (bytes.size() - kRecordHead > kMaxHistoryRecordBytes) return;
    const bool bottle = HistoryCountsAsBottle(record.kind);
    pending_.push_back(PENDING{std::move(bytes), bottle});
    if (!bottle) return;
    ++pendingBottles_;
    if (pendingBottles_ <= keep_) return;
    // More new bottles than are kept: the oldest pending ones (and the vote updates before the
    // next bottle) go, and so does everything in the file, which is older still.
    do {
        if (pending_.front().bottle) --pendingBottles_;
        pending_.pop_front();
    } while (!pending_.empty() && !pending_.front().bottle);
    replaceFile_ = true;
}

int CHISTORYJOURNAL::Flush() {
    if (pending_.empty()) return dm::kFileOk;
    std::string bytes;
    // A file that is not there yet gets its header first; one written anew holds the pending
    // records alone.
    if (!hasHeader_ || replaceFile_) bytes.assign(kMagic, kMagicBytes);
    for (const PENDING& p : pending_) bytes += p.bytes;
    int result = replaceFile_ ? dm::WriteWholeFile(path_, bytes) : dm::AppendToFile(path_, bytes);
    if (result != dm::kFileOk) return result;
    hasHeader_ = true;
    bottlesInFile_ = (replaceFile_ ? 0 : bottlesInFile_) + pendingBottles_;
    pending_.clear();
    pendingBottles_ = 0;
    replaceFile_ = false;
    if (OverBound(bottlesInFile_, keep_)) return Compact();
    return dm::kFileOk;
}

int CHISTORYJOURNAL::Compact() {
    std::string bytes;
    int read = dm::ReadWholeFile(path_, bytes, kMaxHistoryFileBytes);
    if (read != dm::kFileOk) return read;
    OPENED all = Decode(bytes);
    KeepNewest(all.records, keep_);
    std::string rewritten(kMagic, kMagicBytes);
    for (const HISTORYRECORD& r : all.records) rewritten += Encode(r);
    int result = dm::WriteWholeFile(path_, rewritten);
    if (result == dm::kFileOk) bottlesInFile_ = CountBottles(all.records);
    return result;
}

int CHISTORYJOURNAL::Clear() {
    pending_.clear();
    pendingBottles_ = 0;
    replaceFile_ = false;
    bottlesInFile_ = 0;
    const int result = dm::WriteWholeFile(path_, std::string(kMagic, kMagicBytes));
    hasHeader_ = result == dm::kFileOk;
    return result;
}
