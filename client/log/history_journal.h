// CHISTORYJOURNAL: the bottles the client took in from the server (the stream and the log
// downloads), kept on disk beside the program so that they are back in their tabs after a
// restart. One record a bottle or vote update, appended as they arrive and handed to a thread
// of the journal's own to be written at least every half second (the main window's flush), so
// a killed process loses only what came in since the last flush, and the window never waits
// for the disk; compacted to the newest bottles now and then.
//
// The file: the 8 bytes "DMHIST01", then records, each [payload length, 4 bytes LE]
// [CRC-32 of the payload, 4 bytes LE][payload]. A payload is the append flag (1 byte) and
// nine texts (kind, owner, date, channel, ghost, votes, agrees, script, mid), each
// [UTF-16 units, 4 bytes LE; 0xFFFFFFFF for no text][the units, little-endian]. Reading
// stops at the first record that is cut short or does not match its CRC: what came before
// it is kept, what follows is dropped (and the file rewritten without it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One intake call as the journal keeps it: the texts and the intake context around it.
struct HISTORYRECORD {
    std::u16string kind;
    std::optional<std::u16string> owner, date, channel, ghost, votes, agrees, script, mid;
    int append = 0;
};

// The same texts as the intake has them, none copied (null: no text).
struct HISTORYTEXTS {
    const char16_t *kind, *owner, *date, *channel, *ghost, *votes, *agrees, *script, *mid;
    int append;
};

// A record of more than this many bytes is not kept (no bottle the server sends comes near it),
// and reading stops at one that claims more.
constexpr std::size_t kMaxHistoryRecordBytes = 1024 * 1024;
// A journal file larger than this is not read (it cannot have been written by the journal,
// which compacts long before): the history starts empty and the file is replaced.
constexpr std::size_t kMaxHistoryFileBytes = 512 * 1024 * 1024;

class CHISTORYJOURNAL {
public:
    // What Open found.
    struct OPENED {
        std::vector<HISTORYRECORD> records;  // oldest first; the newest `keep` bottles and what follows them
        std::size_t droppedBytes = 0;        // a cut-short or damaged tail left out
        bool unreadable = false;             // the file could not be read, or was no journal
    };

    // The journal at `path` keeping the newest `keep` bottles (0: the journal is off: Open
    // reads nothing and Append keeps nothing).
    CHISTORYJOURNAL(std::u16string path, std::size_t keep);
    // Waits until everything handed over is written.
    ~CHISTORYJOURNAL();
    CHISTORYJOURNAL(const CHISTORYJOURNAL&) = delete;
    CHISTORYJOURNAL& operator=(const CHISTORYJOURNAL&) = delete;

    // Reads the journal (creating none), and rewrites it when it held a damaged tail or more
    // than about half as many bottles again as it keeps. Call once, before Append.
    OPENED Open();
    // Keeps one record to be written at the next Flush. Vote updates, bottles and downloaded
    // lines alike; kinds are the intake's.
    void Append(const HISTORYRECORD& record);
    void Append(const HISTORYTEXTS& texts);
    // Hands what Append kept to the journal's thread, which writes it to the end of the file
    // (or the file anew) and compacts the file when it has grown past its bound. Returns at
    // once: 0, or the file result of a write that failed since the last call (what it was to
    // write is tried again with the next).
    int Flush();
    // Waits until the thread has written everything handed over; 0 or the last failure.
    int Finish();
    // Empties the journal (what waits to be written included): the file keeps its header and
    // nothing else. Waits for the thread, then writes; 0 or the file result.
    int Clear();
    bool Pending() const { return !marks_.empty(); }
    std::size_t keep() const { return keep_; }

    // The bytes of one record, and reading records from a journal's bytes (for the tests).
    static std::string Encode(const HISTORYRECORD& record);
    static void EncodeInto(std::string& out, const HISTORYTEXTS& texts);
    static OPENED Decode(const std::string& bytes);

    static constexpr char kMagic[] = "DMHIST01";
    static constexpr std::size_t kMagicBytes = 8;

    class CWRITER;

private:
    std::u16string path_;
    std::size_t keep_;
    void DropPending();

    // Records not yet written, oldest first, one after another in one buffer: no allocation a
    // record. Past `keep` bottles the oldest go (a download of a million lines keeps only what
    // the file would keep), and the file is then written anew. Positions count from the first
    // byte ever kept; pending_ holds the bytes from pendingBase_ on, the records from
    // pendingStart_ on.
    struct MARK {
        std::size_t end;  // where the record ends
        bool bottle;
    };
    std::string pending_;
    std::deque<MARK> marks_;
    std::size_t pendingBase_ = 0, pendingStart_ = 0;
    std::size_t pendingBottles_ = 0;
    bool replaceFile_ = false;         // the pending records are all the file is to hold
    std::size_t bottlesInFile_ = 0;    // bottle records in the file
    bool hasHeader_ = false;           // the file exists and starts with kMagic
    std::unique_ptr<CWRITER> writer_;  // started by the first Flush
};

// True for the kinds that the journal keeps a bottle of (a vote update is no bottle).
bool HistoryCountsAsBottle(std::u16string_view kind);
