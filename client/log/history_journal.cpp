/*
 * Keeps the newest bottles in a file of checksummed records and writes them from a background
 * thread. Open reads and trims the file and sets the header flag and bottle count that later calls
 * rely on. Append encodes records into one memory buffer; Flush turns that buffer into a job for
 * CWRITER, which appends it or replaces the file, then compacts if asked. The journal's own fields
 * have no lock and belong to the calling thread, while the writer's queue, state flags and last
 * failure are guarded by its mutex.
 */
#include "client/log/history_journal.h"

#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "common/util/ascii_case.h"
#include "common/util/file_io.h"

namespace {

constexpr std::uint32_t kNoText = 0xFFFFFFFFu;
constexpr std::size_t kRecordHead = 8;  // length and CRC

// Precomputes the effect of eight shift steps for each byte value, so that Crc32 handles a byte
// with one lookup. The polynomial is in its bit-reversed form, which is why the shifts go right
// and test the low bit.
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
    // Built on the first call. C++ makes this initialisation thread-safe, which matters because
    // the caller (Append) and the journal's thread (Compact) both compute checksums.
    static const std::array<std::uint32_t, 256> table = MakeCrcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Shifts instead of copying memory, so the file is little-endian whatever the host: 0x01020304 is
// stored as 04 03 02 01.
void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t GetU32(const char* p) {
    std::uint32_t v = 0;
    // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // bits already gathered.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

void PutText(std::string& out, const char16_t* text) {
    if (!text) {
        PutU32(out, kNoText);
        return;
    }
    // The length stops at the first zero, so no stored text holds one; GetText relies on this to
    // reject damaged texts.
    const std::size_t units = std::char_traits<char16_t>::length(text);
    PutU32(out, static_cast<std::uint32_t>(units));
    const std::size_t at = out.size();
    out.resize(at + 2 * units);
    char* p = &out[at];
    for (std::size_t i = 0; i < units; ++i) {
        p[2 * i] = static_cast<char>(text[i] & 0xFF);
        p[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
}

// Overwrites four bytes that must already exist in `out`; EncodeInto reserves them before it knows
// their values.
void PutU32At(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

const char16_t* OrNull(const std::optional<std::u16string>& text) { return text ? text->c_str() : nullptr; }

bool IsBottleKind(std::u16string_view k) {
    return dm::EqualsIgnoreAsciiCase(k, std::u16string_view(u"$broadcastMessage")) ||
           dm::EqualsIgnoreAsciiCase(k, std::u16string_view(u":DOWNLOAD"));
}

// Reads one text at `at` of the payload; false when the payload ends first.
bool GetText(const std::string& payload, std::size_t& at, std::optional<std::u16string>& text) {
    // The subtraction cannot wrap: `at` moves only past bytes already checked to be there, so it
    // never exceeds the size.
    if (payload.size() - at < 4) return false;
    const std::uint32_t units = GetU32(payload.data() + at);
    at += 4;
    if (units == kNoText) {
        text.reset();
        return true;
    }
    // Halves what remains instead of doubling `units`, which could overflow 32 bits: 0x80000000
    // doubled would be 0 and pass. The test also comes before the allocation, so a false length
    // cannot ask for gigabytes.
    if ((payload.size() - at) / 2 < units) return false;
    std::u16string t(units, u'\0');
    for (std::uint32_t i = 0; i < units; ++i, at += 2) {
        t[i] = static_cast<char16_t>(static_cast<unsigned char>(payload[at]) |
                                     (static_cast<unsigned char>(payload[at + 1]) << 8));
        if (t[i] == u'\0') return false;  // the intake's texts end at a zero: none holds one
    }
    text = std::move(t);
    return true;
}

// Fills the record from one payload, or returns false if anything does not fit. The empty case
// needs its own test because the CRC of no bytes is 0, so eight zero bytes in the file look like a
// valid head of an empty record.
bool DecodePayload(const std::string& payload, HISTORYRECORD& record) {
    // The append flag is written as 0 or 1: any other byte is no record of the journal's.
    if (payload.empty() || static_cast<unsigned char>(payload[0]) > 1) return false;
    record.append = static_cast<unsigned char>(payload[0]);
    std::size_t at = 1;
    std::optional<std::u16string> kind;
    // The kind is the one text that must be present; Append refuses a null kind for the same
    // reason.
    if (!GetText(payload, at, kind) || !kind) return false;
    record.kind = std::move(*kind);
    // The order must match the list in EncodeInto: the payload carries no field names, so a swap
    // would mix up the texts unnoticed.
    for (std::optional<std::u16string>* field : {&record.owner, &record.date, &record.channel, &record.ghost,
                                                 &record.votes, &record.agrees, &record.script, &record.mid})
        if (!GetText(payload, at, *field)) return false;
    // Bytes left over after the last text make the record invalid, just as missing ones do.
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
    // Walks back from the newest record. With keep 2 and bottle 1, vote, bottle 2, vote, bottle 3,
    // it stops at bottle 2 and erases the first two records. With fewer bottles than `keep` it
    // reaches the start, and then only leading vote updates go.
    std::size_t bottles = 0, start = records.size();
    while (start > 0 && bottles < keep) {
        --start;
        if (HistoryCountsAsBottle(records[start].kind)) ++bottles;
    }
    // Vote updates older than the oldest kept bottle have no bottle to update.
    while (start < records.size() && !HistoryCountsAsBottle(records[start].kind)) ++start;
    records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(start));
}

// The slack keeps a full journal from being rewritten at every flush. With keep 100 the limit is
// 100 + 50 + 16 = 166, so the 167th bottle triggers compaction; the 16 gives small values of
// `keep` some room too.
bool OverBound(std::size_t bottles, std::size_t keep) { return bottles > keep + keep / 2 + 16; }

}  // namespace

bool HistoryCountsAsBottle(std::u16string_view kind) { return IsBottleKind(kind); }

// Appends one record behind whatever `out` already holds. The head is reserved as zeros and
// patched at the end, since length and CRC are known only once the payload is written in place.
void CHISTORYJOURNAL::EncodeInto(std::string& out, const HISTORYTEXTS& t) {
    const std::size_t head = out.size();
    out.append(kRecordHead, '\0');
    out += static_cast<char>(t.append ? 1 : 0);
    for (const char16_t* text : {t.kind, t.owner, t.date, t.channel, t.ghost, t.votes, t.agrees, t.script, t.mid})
        PutText(out, text);
    const std::size_t payload = out.size() - head - kRecordHead;
    PutU32At(out, head, static_cast<std::uint32_t>(payload));
    PutU32At(out, head + 4, Crc32(out.data() + head + kRecordHead, payload));
}

CHISTORYJOURNAL::CHISTORYJOURNAL(std::u16string path, std::size_t keep) : path_(std::move(path)), keep_(keep) {}

std::string CHISTORYJOURNAL::Encode(const HISTORYRECORD& record) {
    std::string out;
    EncodeInto(out, HISTORYTEXTS{record.kind.c_str(), OrNull(record.owner), OrNull(record.date), OrNull(record.channel),
                                 OrNull(record.ghost), OrNull(record.votes), OrNull(record.agrees),
                                 OrNull(record.script), OrNull(record.mid), record.append});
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
    // `at` advances only after a record has passed every check, so on a break it marks the start
    // of the first bad record and the rest counts as dropped.
    while (at < bytes.size()) {
        if (bytes.size() - at < kRecordHead) break;
        const std::uint32_t length = GetU32(bytes.data() + at);
        const std::uint32_t crc = GetU32(bytes.data() + at + 4);
        // The length is checked before the CRC is computed, so a damaged value cannot make Crc32
        // read past the buffer. The subtraction is covered by the test for a whole head above.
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
        // Counted again because KeepNewest has removed bottles; the result becomes the file's
        // count, on which Flush bases compaction.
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
    Append(HISTORYTEXTS{record.kind.c_str(), OrNull(record.owner), OrNull(record.date), OrNull(record.channel),
                        OrNull(record.ghost), OrNull(record.votes), OrNull(record.agrees), OrNull(record.script),
                        OrNull(record.mid), record.append});
}

void CHISTORYJOURNAL::Append(const HISTORYTEXTS& texts) {
    if (keep_ == 0 || !texts.kind) return;
    const std::size_t before = pending_.size();
    EncodeInto(pending_, texts);
    // Uses the same limit as Decode. A larger record would stop reading there and lose everything
    // after it, so it is cut off the buffer again, leaving earlier records untouched.
    if (pending_.size() - before - kRecordHead > kMaxHistoryRecordBytes) {
        pending_.resize(before);
        return;
    }
    const bool bottle = IsBottleKind(texts.kind);
    // The end is an absolute position, not an index into pending_, so it stays valid when the
    // front of the buffer is erased.
    marks_.push_back(MARK{pendingBase_ + pending_.size(), bottle});
    if (!bottle) return;
    ++pendingBottles_;
    if (pendingBottles_ <= keep_) return;
    // More new bottles than are kept: the oldest pending ones (and the vote updates before the
    // next bottle) go, and so does everything in the file, which is older still.
    do {
        // With keep 2 and bottle 1, vote, bottle 2 pending, a third bottle drops bottle 1 and its
        // vote and stops at bottle 2. Only the marks and pendingStart_ move here; the bytes stay
        // for now.
        if (marks_.front().bottle) --pendingBottles_;
        pendingStart_ = marks_.front().end;
        marks_.pop_front();
    } while (!marks_.empty() && !marks_.front().bottle);
    replaceFile_ = true;
    // The bytes of records dropped go once they are half the buffer.
    const std::size_t dropped = pendingStart_ - pendingBase_;
    // Waiting for more than half means each erase moves fewer bytes than it frees. With 1000 bytes
    // and 600 dropped, 400 remain and the base becomes 600, so a mark ending at 1000 still fits.
    if (dropped > pending_.size() / 2) {
        pending_.erase(0, dropped);
        pendingBase_ = pendingStart_;
    }
}

// The journal's thread: takes the bytes of each Flush in order and writes them, appended or as
// the whole file, then compacts the file when told to. What a failed write was to write is kept
// and written with the next job (a file written anew takes the place of what waits).
class CHISTORYJOURNAL::CWRITER {
public:
    struct JOB {
        std::string bytes;
        bool replace = false;
        bool compact = false;
    };
    CWRITER(std::u16string path, std::size_t keep) : path_(std::move(path)), keep_(keep) {
        try {
            // Started in the body, when all members are initialised, because Run uses them at
            // once.
            thread_ = std::thread([this] { Run(); });
            threaded_ = true;
        } catch (const std::system_error&) {
            threaded_ = false;  // no thread to be had: each job is written at once
        }
    }
    ~CWRITER() {
        {
            // Setting the flag under the lock keeps Run from missing it between its test and its
            // wait. Run still works through the queued jobs before it returns, so the join waits
            // for them.
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (threaded_) thread_.join();
    }
    void Hand(JOB job) {
        if (!threaded_) {
            Take(std::move(job));
            Write();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        // Run, Finish and Reset wait on the same condition variable, so all are woken and each
        // tests its own condition.
        changed_.notify_all();
    }
    // Waits until no job waits or runs. Returns and forgets the last failure.
    int Finish() {
        std::unique_lock<std::mutex> lock(mutex_);
        // An empty queue is not enough: Run takes a job out before writing it, and busy_ covers
        // that time.
        changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
        return TakeFailure();
    }
    // Waits, then forgets what a failed write was to write (the journal is being emptied).
    void Reset() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
        // These fields belong to the thread and are normally touched without the lock. Here it is
        // idle, and it cannot take a job while the lock is held.
        unwritten_.clear();
        unwrittenReplace_ = compactAfter_ = false;
        failure_ = dm::kFileOk;
    }
    // Clears the failure as it reads it, so each is reported once. With a running thread the
    // caller must hold mutex_, which is public so that Flush can lock it.
    int TakeFailure() {
        const int f = failure_;
        failure_ = dm::kFileOk;
        return f;
    }
    std::mutex mutex_;

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping, with nothing left to write
            JOB job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
            // The disk work runs unlocked, so Hand can queue further jobs without waiting for it.
            lock.unlock();
            Take(std::move(job));
            const int result = Write();
            lock.lock();
            // A later success does not erase an earlier failure; it stays until TakeFailure
            // fetches it.
            if (result != dm::kFileOk) failure_ = result;
            busy_ = false;
            changed_.notify_all();
        }
    }
    // Merges a job into what is still unwritten. Bytes appended after a failed replacement join
    // it, and unwrittenReplace_ stays set, so both go out together as the new file.
    void Take(JOB job) {
        if (job.replace) {
            unwritten_ = std::move(job.bytes);
            unwrittenReplace_ = true;
        } else {
            unwritten_ += job.bytes;
        }
        compactAfter_ = compactAfter_ || job.compact;
    }
    int Write() {
        int result = unwrittenReplace_ ? dm::WriteWholeFile(path_, unwritten_) : dm::AppendToFile(path_, unwritten_);
        if (result != dm::kFileOk) {
            // Without a thread there is no Run to store the result, so it is kept here for the
            // next Flush or Finish.
            if (!threaded_) failure_ = result;
            return result;
        }
        // Swapping with an empty string gives the memory back, which clear() need not do; a large
        // download would otherwise keep its buffer.
        std::string().swap(unwritten_);
        unwrittenReplace_ = false;
        if (compactAfter_) {
            compactAfter_ = false;
            result = Compact();
        }
        if (result != dm::kFileOk && !threaded_) failure_ = result;
        return result;
    }
    // Reads the file back instead of using the journal's fields, which belong to the other thread.
    // Decode and Encode are static and share no state with it.
    int Compact() {
        std::string bytes;
        int read = dm::ReadWholeFile(path_, bytes, kMaxHistoryFileBytes);
        if (read != dm::kFileOk) return read;
        OPENED all = Decode(bytes);
        KeepNewest(all.records, keep_);
        std::string rewritten(kMagic, kMagicBytes);
        for (const HISTORYRECORD& r : all.records) rewritten += Encode(r);
        return dm::WriteWholeFile(path_, rewritten);
    }

    std::u16string path_;
    std::size_t keep_;
    std::condition_variable changed_;
    std::deque<JOB> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    bool threaded_ = false;
    std::thread thread_;
    int failure_ = dm::kFileOk;
    std::string unwritten_;  // the thread's own, outside the lock
    bool unwrittenReplace_ = false;
    bool compactAfter_ = false;
};

// Defined here because the unique_ptr needs the complete CWRITER to delete it. Records appended
// since the last Flush are not written, so call Flush first to keep them.
CHISTORYJOURNAL::~CHISTORYJOURNAL() = default;

int CHISTORYJOURNAL::Flush() {
    int failure = dm::kFileOk;
    // Reports an earlier write; the job handed over below is reported by a later call, or by
    // Finish.
    if (writer_) {
        std::lock_guard<std::mutex> lock(writer_->mutex_);
        failure = writer_->TakeFailure();
    }
    if (marks_.empty()) return failure;
    if (!writer_) writer_ = std::make_unique<CWRITER>(path_, keep_);
    CWRITER::JOB job;
    // A file that is not there yet gets its header first; one written anew holds the pending
    // records alone.
    if (!hasHeader_ || replaceFile_) job.bytes.assign(kMagic, kMagicBytes);
    // Skips the bytes of dropped records that Append has not yet erased from the front.
    job.bytes.append(pending_, pendingStart_ - pendingBase_, std::string::npos);
    job.replace = replaceFile_;
    // Set before the write has happened: if it fails, the header stays at the front of the
    // writer's unwritten bytes and goes out with the next job.
    hasHeader_ = true;
    bottlesInFile_ = (replaceFile_ ? 0 : bottlesInFile_) + pendingBottles_;
    job.compact = OverBound(bottlesInFile_, keep_);
    // Assumes the compaction's outcome without waiting for it. With keep 100, 160 bottles in the
    // file and 10 pending make 170, above 166, so the count continues from 100.
    if (job.compact) bottlesInFile_ = keep_;
    DropPending();
    writer_->Hand(std::move(job));
    return failure;
}

// Positions may restart at 0 only because the marks that refer to them go too. It also resets
// replaceFile_, so Flush must copy that into the job first.
void CHISTORYJOURNAL::DropPending() {
    std::string().swap(pending_);
    marks_.clear();
    pendingBase_ = pendingStart_ = 0;
    pendingBottles_ = 0;
    replaceFile_ = false;
}

int CHISTORYJOURNAL::Finish() { return writer_ ? writer_->Finish() : dm::kFileOk; }

int CHISTORYJOURNAL::Clear() {
    // Must come first: a job still running could otherwise write old bottles after the file was
    // emptied. With the thread idle, writing from the caller's thread below cannot collide with
    // it.
    if (writer_) writer_->Reset();
    DropPending();
    bottlesInFile_ = 0;
    const int result = dm::WriteWholeFile(path_, std::string(kMagic, kMagicBytes));
    hasHeader_ = result == dm::kFileOk;
    return result;
}
