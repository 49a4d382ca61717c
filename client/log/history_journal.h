// CHISTORYJOURNAL: the bottles the client took in from the server (the stream and the log
// downloads), kept on disk beside the program so that they are back in their tabs after a
// restart. One record a bottle or vote update, appended as they arrive and written out at
// least every half second (the main window's flush), so a killed process loses only what came
// in since the last flush; compacted to the newest bottles now and then.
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
#include <optional>
#include <string>
#include <vector>

// One intake call as the journal keeps it: the texts and the intake context around it.
struct HISTORYRECORD {
    std::u16string kind;
    std::optional<std::u16string> owner, date, channel, ghost, votes, agrees, script, mid;
    int append = 0;
};

// A record of more than this many bytes is not kept (no bottle the server sends comes near it),
// and reading stops at one that claims more.
constexpr std::size_t kMaxHistoryRecordBytes = 1024 * 1024;
// A journal file larger than this is not read (it cannot have been written by the journal,
// which compacts long before): the history starts empty and the file is replaced.
constexpr std::size_t kMaxHistoryFileBytes = 512 * 1024 * 1024;
// The newest bottles kept unless the setting says otherwise.
constexpr std::size_t kDefaultHistoryKeep = 20000;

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

    // Reads the journal (creating none), and rewrites it when it held a damaged tail or more
    // than about half as many bottles again as it keeps. Call once, before Append.
    OPENED Open();
    // Keeps one record to be written at the next Flush. Vote updates, bottles and downloaded
    // lines alike; kinds are the intake's.
    void Append(const HISTORYRECORD& record);
    // Writes what Append kept to the end of the file, and compacts the file when it has grown
    // past its bound. 0, or the file result of the failed write (the records stay kept and are
    // tried again at the next Flush).
    int Flush();
    // Empties the journal: the file keeps its header and nothing else.
    int Clear();
    bool Pending() const { return !pending_.empty(); }
    std::size_t keep() const { return keep_; }

    // The bytes of one record, and reading records from a journal's bytes (for the tests).
    static std::string Encode(const HISTORYRECORD& record);
    static OPENED Decode(const std::string& bytes);

    static constexpr char kMagic[] = "DMHIST01";
    static constexpr std::size_t kMagicBytes = 8;

private:
    int Compact();

    std::u16string path_;
    std::size_t keep_;
    // Records not yet written, oldest first. Past `keep` bottles the oldest go (a download of
    // a million lines keeps only what the file would keep), and the file is then written anew.
    struct PENDING {
        std::string bytes;
        bool bottle;
    };
    std::deque<PENDING> pending_;
    std::size_t pendingBottles_ = 0;
    bool replaceFile_ = false;       // the pending records are all the file is to hold
    std::size_t bottlesInFile_ = 0;  // bottle records in the file
    bool hasHeader_ = false;         // the file exists and starts with kMagic
};

// True for the kinds that the journal keeps a bottle of (a vote update is no bottle).
bool HistoryCountsAsBottle(const std::u16string& kind);
