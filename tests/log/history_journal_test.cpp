// The history journal: what it writes comes back whole and in order, a damaged or cut-short
// tail costs only the records it touches (and is gone from the file afterwards), and the file
// keeps only about the newest bottles it is told to keep.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/log/history_journal.h"
#include "common/util/file_io.h"
#include "tests/log/log_test_support.h"

namespace {

HISTORYRECORD Bottle(const std::u16string& script, const std::u16string& mid = u"0123456789abcdef") {
    HISTORYRECORD r;
    r.kind = u"$broadcastMessage";
    r.date = u"27/01/04 06:50:00";
    r.channel = u"雑談";
    r.ghost = u"";
    r.script = script;
    r.mid = mid;
    return r;
}

HISTORYRECORD VoteUpdate(const std::u16string& mid, const std::u16string& votes) {
    HISTORYRECORD r;
    r.kind = u"$forceBroadcastInfomation";
    r.votes = votes;
    r.mid = mid;
    return r;
}

bool Same(const HISTORYRECORD& a, const HISTORYRECORD& b) {
    return a.kind == b.kind && a.owner == b.owner && a.date == b.date && a.channel == b.channel && a.ghost == b.ghost &&
           a.votes == b.votes && a.agrees == b.agrees && a.script == b.script && a.mid == b.mid && a.append == b.append;
}

std::vector<std::u16string> Scripts(const std::vector<HISTORYRECORD>& records) {
    std::vector<std::u16string> out;
    for (const HISTORYRECORD& r : records) out.push_back(r.script.value_or(u"<none>"));
    return out;
}

TEST(HistoryJournal, RecordsComeBackWholeAndInOrder) {
    CSCRATCHFOLDER folder;
    const std::u16string path = folder.File(u"history.dat");
    HISTORYRECORD download = Bottle(u"\\h\\s[0]ダウンロード\\e");
    download.kind = u":DOWNLOAD";
    download.owner = u"06:50:01";
    download.append = 1;
    download.votes = u"3";
    download.agrees = u"12";
    std::vector<HISTORYRECORD> written = {
        Bottle(u"\\h\\s[0]こんにちは。\\n\\u\\s[10]𠮷野家\\e"),  // a surrogate pair
        Bottle(u"", u""),                                        // empty texts stay empty, not absent
        VoteUpdate(u"0123456789abcdef", u"7"),                   // absent texts stay absent
        download,
    };
    {
        CHISTORYJOURNAL journal(path, 100);
        EXPECT_TRUE(journal.Open().records.empty());
        for (const HISTORYRECORD& r : written) journal.Append(r);
        EXPECT_EQ(OnDisk(path), "<missing>") << "nothing is written before the flush";
        EXPECT_EQ(journal.Flush(), dm::kFileOk);
        EXPECT_FALSE(journal.Pending());
    }
    CHISTORYJOURNAL again(path, 100);
    CHISTORYJOURNAL::OPENED opened = again.Open();
    EXPECT_FALSE(opened.unreadable);
    EXPECT_EQ(opened.droppedBytes, 0u);
    ASSERT_EQ(opened.records.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) EXPECT_TRUE(Same(opened.records[i], written[i])) << "record " << i;
    EXPECT_FALSE(opened.records[2].script.has_value());
    ASSERT_TRUE(opened.records[1].script.has_value());
    EXPECT_TRUE(opened.records[1].script->empty());
}

// A process killed in the middle of a write leaves part of a record; a disk fault changes a
// byte. Either way the records before it are kept, and the file is rewritten without the
// damage so that what is appended next can be read again.
TEST(HistoryJournal, ADamagedTailCostsOnlyTheRecordsItTouches) {
    const std::string one = CHISTORYJOURNAL::Encode(Bottle(u"one"));
    const std::string two = CHISTORYJOURNAL::Encode(Bottle(u"two"));
    const std::string three = CHISTORYJOURNAL::Encode(Bottle(u"three"));
    const std::string head(CHISTORYJOURNAL::kMagic, CHISTORYJOURNAL::kMagicBytes);
    std::string flipped = three;
    flipped[flipped.size() - 3] ^= 0x40;
    std::string huge(8, '\0');
    huge[3] = 0x7F;  // a length of about 2 GB
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::u16string> kept;
    } cases[] = {
        {"cut in the length", head + one + two + three.substr(0, 3), {u"one", u"two"}},
        {"cut after the CRC", head + one + two + three.substr(0, 8), {u"one", u"two"}},
        {"cut in the payload", head + one + two + three.substr(0, three.size() - 1), {u"one", u"two"}},
        {"a byte changed", head + one + two + flipped, {u"one", u"two"}},
        {"a changed record in the middle", head + one + flipped + two, {u"one"}},
        {"a length past any record", head + one + huge + two, {u"one"}},
        {"garbage after the last record", head + one + two + three + "\x01\x02", {u"one", u"two", u"three"}},
        {"only the header", head, {}},
    };
    for (const Case& c : cases) {
        CSCRATCHFOLDER folder;
        const std::u16string path = folder.File(u"history.dat");
        ASSERT_EQ(dm::WriteWholeFile(path, c.file), dm::kFileOk);
        {
            CHISTORYJOURNAL journal(path, 100);
            CHISTORYJOURNAL::OPENED opened = journal.Open();
            EXPECT_FALSE(opened.unreadable) << c.what;
            EXPECT_EQ(Scripts(opened.records), c.kept) << c.what;
            std::size_t whole = head.size();
            for (std::size_t i = 0; i < c.kept.size(); ++i) whole += CHISTORYJOURNAL::Encode(Bottle(c.kept[i])).size();
            EXPECT_EQ(opened.droppedBytes, c.file.size() - whole) << c.what;
            journal.Append(Bottle(u"after"));
            ASSERT_EQ(journal.Flush(), dm::kFileOk) << c.what;
        }
        std::vector<std::u16string> expected = c.kept;
        expected.push_back(u"after");
        CHISTORYJOURNAL again(path, 100);
        CHISTORYJOURNAL::OPENED reopened = again.Open();
        EXPECT_EQ(Scripts(reopened.records), expected) << c.what;
        EXPECT_EQ(reopened.droppedBytes, 0u) << c.what;
    }
}

TEST(HistoryJournal, AFileThatIsNoJournalIsReplaced) {
    CSCRATCHFOLDER folder;
    const std::u16string path = folder.File(u"history.dat");
    ASSERT_EQ(dm::WriteWholeFile(path, "SLPP.Host = \"x\"\r\n"), dm::kFileOk);
    CHISTORYJOURNAL journal(path, 100);
    CHISTORYJOURNAL::OPENED opened = journal.Open();
    EXPECT_TRUE(opened.unreadable);
    EXPECT_TRUE(opened.records.empty());
    journal.Append(Bottle(u"new"));
    ASSERT_EQ(journal.Flush(), dm::kFileOk);
    ASSERT_EQ(journal.Finish(), dm::kFileOk);  // the journal's thread has written it
    CHISTORYJOURNAL again(path, 100);
    EXPECT_EQ(Scripts(again.Open().records), std::vector<std::u16string>{u"new"});
}

// The file keeps about the newest `keep` bottles: past half as many again it is compacted to
// exactly those, with the vote updates that follow the oldest of them.
TEST(HistoryJournal, TheFileKeepsTheNewestBottles) {
    CSCRATCHFOLDER folder;
    const std::u16string path = folder.File(u"history.dat");
    constexpr std::size_t kKeep = 40;
    std::size_t largest = 0;
    {
        CHISTORYJOURNAL journal(path, kKeep);
        journal.Open();
        for (int i = 0; i < 500; ++i) {
            journal.Append(Bottle(u"b" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) +
                                  std::u16string(static_cast<std::size_t>(i), u'.')));
            if (i % 3 == 0) journal.Append(VoteUpdate(u"0123456789abcdef", u"1"));
            if (i % 7 == 0) {
                // Written before the file is looked at: on Windows a file being read cannot be
                // appended to meanwhile.
                ASSERT_EQ(journal.Flush(), dm::kFileOk);
                ASSERT_EQ(journal.Finish(), dm::kFileOk);
                largest = std::max(largest, OnDisk(path).size());
            }
        }
        ASSERT_EQ(journal.Flush(), dm::kFileOk);
    }
    // Bounded throughout: never near the 500 bottles' size.
    std::size_t all = 0;
    for (int i = 0; i < 500; ++i)
        all += CHISTORYJOURNAL::Encode(Bottle(std::u16string(static_cast<std::size_t>(i) + 2, u'.'))).size();
    EXPECT_LT(largest, all / 3);
    CHISTORYJOURNAL reopened(path, kKeep);
    std::vector<HISTORYRECORD> records = reopened.Open().records;
    std::size_t bottles = 0;
    for (const HISTORYRECORD& r : records) bottles += HistoryCountsAsBottle(r.kind) ? 1 : 0;
    EXPECT_GE(bottles, kKeep);
    EXPECT_LE(bottles, kKeep + kKeep / 2 + 16);
    ASSERT_FALSE(records.empty());
    EXPECT_TRUE(HistoryCountsAsBottle(records.front().kind)) << "a vote update before every kept bottle";
    EXPECT_EQ(records.back().script, Bottle(u"b9" + std::u16string(499, u'.')).script) << "the newest bottle is kept";
    // Opened with a smaller bound, it is cut to exactly that many, newest kept.
    CHISTORYJOURNAL smaller(path, 5);
    std::vector<HISTORYRECORD> five = smaller.Open().records;
    std::size_t kept = 0;
    for (const HISTORYRECORD& r : five) kept += HistoryCountsAsBottle(r.kind) ? 1 : 0;
    EXPECT_EQ(kept, 5u);
    EXPECT_EQ(five.back().script, records.back().script);
}

// A download of many more bottles than are kept, between two flushes, is never held whole: the
// journal keeps only the newest, and the file then holds those alone.
TEST(HistoryJournal, MoreNewBottlesThanAreKeptReplaceTheFile) {
    CSCRATCHFOLDER folder;
    const std::u16string path = folder.File(u"history.dat");
    {
        CHISTORYJOURNAL journal(path, 10);
        journal.Open();
        for (int i = 0; i < 5; ++i) journal.Append(Bottle(u"old"));
        ASSERT_EQ(journal.Flush(), dm::kFileOk);
        for (int i = 0; i < 100000; ++i) {
            HISTORYRECORD r = Bottle(u"new" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)));
            r.kind = u":DOWNLOAD";
            journal.Append(r);
            if (i % 1000 == 0) journal.Append(VoteUpdate(u"0123456789abcdef", u"1"));
        }
        ASSERT_EQ(journal.Flush(), dm::kFileOk);
    }
    EXPECT_LT(OnDisk(path).size(), 12 * CHISTORYJOURNAL::Encode(Bottle(u"new0")).size());
    CHISTORYJOURNAL again(path, 10);
    std::vector<std::u16string> scripts = Scripts(again.Open().records);
    ASSERT_EQ(scripts.size(), 10u);
    EXPECT_EQ(scripts.front(), u"new0");  // bottles 99990-99999
    EXPECT_EQ(scripts.back(), u"new9");
}

// A write that fails (the folder is gone, the disk full) says so at the next flush, and what it
// was to write goes with the next one.
TEST(HistoryJournal, AFailedWriteIsToldAndTriedAgainWithTheNext) {
    CSCRATCHFOLDER folder;
    const std::u16string sub = folder.File(u"sub");
    const std::u16string path = sub + u"/history.dat";
    CHISTORYJOURNAL journal(path, 100);
    journal.Open();
    journal.Append(Bottle(u"one"));
    EXPECT_EQ(journal.Flush(), dm::kFileOk);
    EXPECT_NE(journal.Finish(), dm::kFileOk) << "a write into a folder that is not there succeeded";
    ASSERT_NE(dm::WriteWholeFile(sub + u"/x", ""), dm::kFileOk);
    std::error_code made;
    std::filesystem::create_directory(std::filesystem::path(std::u16string(sub.begin(), sub.end())), made);
    ASSERT_FALSE(made) << made.message();
    journal.Append(Bottle(u"two"));
    EXPECT_EQ(journal.Flush(), dm::kFileOk);
    EXPECT_EQ(journal.Finish(), dm::kFileOk);
    CHISTORYJOURNAL again(path, 100);
    EXPECT_EQ(Scripts(again.Open().records), (std::vector<std::u16string>{u"one", u"two"}));
}

TEST(HistoryJournal, ClearEmptiesItAndAJournalKeepingNothingWritesNothing) {
    CSCRATCHFOLDER folder;
    const std::u16string path = folder.File(u"history.dat");
    {
        CHISTORYJOURNAL journal(path, 100);
        journal.Open();
        journal.Append(Bottle(u"one"));
        ASSERT_EQ(journal.Flush(), dm::kFileOk);
        journal.Append(Bottle(u"unflushed"));
        ASSERT_EQ(journal.Clear(), dm::kFileOk);
        EXPECT_FALSE(journal.Pending());
        journal.Append(Bottle(u"two"));
        ASSERT_EQ(journal.Flush(), dm::kFileOk);
    }
    CHISTORYJOURNAL again(path, 100);
    EXPECT_EQ(Scripts(again.Open().records), std::vector<std::u16string>{u"two"});

    const std::u16string off = folder.File(u"off.dat");
    CHISTORYJOURNAL none(off, 0);
    none.Open();
    none.Append(Bottle(u"one"));
    EXPECT_EQ(none.Flush(), dm::kFileOk);
    EXPECT_EQ(OnDisk(off), "<missing>");
}

}  // namespace
