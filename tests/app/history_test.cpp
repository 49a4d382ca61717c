// The history of the real main window, in-process: the bottles taken in from the server are back
// in their tabs, in their order, with their dates and counts, after the program was closed and
// started again; a damaged journal opens up to its last whole record and says so in the
// diagnostic log; "履歴を消去..." asks first.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/main_window.h"
#include "client/ids/resource_ids.h"
#include "client/log/history_journal.h"
#include "client/log/log_entry.h"
#include "common/util/module_path.h"
#include "common/util/wide_text.h"
#include "tests/app/app_test_support.h"
#include "tests/app/test_folder.h"
#include "tests/util/recording_prompt.h"

namespace {

// Checks what the main window keeps in its journal by running the program in-process and comparing
// copies of the tabs' entries, taken inside the steps while the window exists. One test fills the
// journal through LogIntake, empties the global log list and starts a second run, so whatever
// shows up then was read from the file. Another writes a journal with a cut record by hand before
// the start, and the last sends the clear command twice with different answers. Files are compared
// after Run has returned, when the program has closed.
struct Row {
    std::u16string date, channel, script, votes;
    bool autoplay;
    // All five fields count, the autoplay mark included, so that mark has to be levelled before
    // rows of two runs are compared.
    bool operator==(const Row& o) const {
        return date == o.date && channel == o.channel && script == o.script && votes == o.votes &&
               autoplay == o.autoplay;
    }
};

class HistoryTest : public testing::Test {
protected:
    void SetUp() override {
        dm::SetModuleFolderForTests(dm::Utf16String(folder.Path()));
        // Start in the log view, never connect, never ask before quitting.
        WriteFileBytes(folder.File(L"Drifmar_cfg.txt"), "WndMain.Property = 2048\r\n");
    }
    void TearDown() override {
        dm::SetModuleFolderForTests(u"");
        // The list is global; entries left in it would be counted by the next test's Entries().
        LogList_Clear();
    }
    // Use it from a step only, since Main() needs a running program. Passing `owner` turns the
    // bottle into a downloaded line: `append` becomes 1 and the line goes to the tab named after
    // that text, here 12:34:56.
    static void Take(CSCRIPTEDRUN& run, const char16_t* kind, const char16_t* channel, const char16_t* script,
                     const char16_t* mid, const char16_t* date = nullptr, const char16_t* owner = nullptr) {
        dm::INTAKEITEM item;
        item.kind = kind;
        item.date = date;
        item.channel = channel;
        item.ghost = u"さくら";
        item.script = script;
        item.mid = mid;
        item.votes = item.agrees = u"0";
        item.ownerText = owner;
        item.append = owner ? 1 : 0;
        run.Main().LogIntake(item);
    }
    // The entries of a tab, newest first, as its rows show them.
    static std::vector<Row> Tab(CSCRIPTEDRUN& run, const std::u16string& name) {
        std::vector<Row> rows;
        CLOGPANEL& panel = run.Main().LogPanel();
        const int index = panel.FindTab(name);
        // A tab that does not exist yet gives an empty result, so steps can wait for a tab to
        // appear by polling this method.
        if (index < 0 || !panel.TabRecord(index)) return rows;
        // Entries are tied to a tab by its id, not by its position in the panel.
        const int id = panel.TabRecord(index)->id;
        // Goes from the newest entry to the oldest, so front() is the latest bottle and back() the
        // first one taken.
        for (CLOGENTRY* e = LogList_Newest(); e; e = e->older)
            if (LogEntry_InTab(e, id))
                rows.push_back(Row{std::u16string(e->Date()), std::u16string(e->Channel()), std::u16string(e->Script()),
                                   std::u16string(e->Votes()), (e->flags & LOGF_AUTOPLAY) != 0});
        return rows;
    }
    // Counts the whole list whatever the tab, downloaded lines included.
    static std::size_t Entries() {
        std::size_t n = 0;
        for (CLOGENTRY* e = LogList_Newest(); e; e = e->older) ++n;
        return n;
    }

    TestFolder folder;
    CINSTALLEDPROMPT prompt;
};

TEST_F(HistoryTest, BottlesAreBackInTheirTabsInOrderAfterAQuitAndAStart) {
    const std::u16string download = u"ﾀﾞｳﾝﾛｰﾄﾞ - 12:34:56";
    std::vector<Row> current, chat, downloaded;
    {
        CSCRIPTEDRUN run;
        run.WaitFor("the log view", [&] { return run.Main().View() == CMAINWINDOW::kLogView; })
            .Then("bottles, a vote update and a downloaded line come in",
                  [&] {
                      // The mids differ because the vote below finds its bottle by mid.
                      Take(run, u"$broadcastMessage", u"雑談", u"\\h\\s[0]一つ目\\e", u"0000000000000001");
                      Take(run, u"$broadcastMessage", u"テスト", u"\\h\\s[0]two\\e", u"0000000000000002");
                      Take(run, u":DOWNLOAD", u"雑談", u"\\h\\s[0]昔の\\e", u"0000000000000003", u"27/01/03 12:00:00",
                           u"12:34:56");
                      Take(run, u"$broadcastMessage", u"雑談", u"\\h\\s[0]三つ目\\e", u"0000000000000004");
                      // Carries just a kind, a count and the mid of the first bottle. It changes
                      // that entry and adds none: the current tab still holds three rows
                      // afterwards.
                      dm::INTAKEITEM vote;
                      vote.kind = u"$forceBroadcastInfomation";
                      vote.votes = u"5";
                      vote.mid = u"0000000000000001";
                      run.Main().LogIntake(vote);
                  })
            .WaitFor("the downloaded line in its tab", [&] { return !Tab(run, download).empty(); })
            .Then("what the tabs hold", [&] {
                current = Tab(run, u"カレント");
                chat = Tab(run, u"雑談");
                downloaded = Tab(run, download);
            });
        EXPECT_EQ(run.Run(), 0);
        // The text after << is evaluated only when the check fails, so front() is never called on
        // an empty list.
        EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    }
    ASSERT_EQ(current.size(), 3u);  // a downloaded line goes to its own tab alone
    // The first and fourth bottles; the second came on another channel and the third went to the
    // download tab.
    ASSERT_EQ(chat.size(), 2u);
    ASSERT_EQ(downloaded.size(), 1u);
    EXPECT_EQ(current.back().votes, u"5");
    // Without this the second run would find the old entries in memory and the test would pass
    // with no journal at all.
    LogList_Clear();
    for (std::vector<Row>* rows : {&current, &chat, &downloaded})
        for (Row& r : *rows) r.autoplay = false;  // back from the history, nothing plays again

    CSCRIPTEDRUN again;
    std::vector<Row> currentAgain, chatAgain, downloadedAgain;
    again
        .WaitFor("every bottle and the vote back",
                 [&] {
                     // Four entries are the three live bottles and the downloaded line. The vote
                     // is waited for separately, on the oldest row, and the empty check keeps
                     // back() off an empty vector.
                     return Entries() == 4 && !Tab(again, u"カレント").empty() &&
                            Tab(again, u"カレント").back().votes == u"5";
                 })
        .Then("what the tabs hold now", [&] {
            currentAgain = Tab(again, u"カレント");
            chatAgain = Tab(again, u"雑談");
            downloadedAgain = Tab(again, download);
        });
    EXPECT_EQ(again.Run(), 0);
    EXPECT_TRUE(again.failures.empty()) << again.failures.front();
    EXPECT_EQ(currentAgain, current);
    EXPECT_EQ(chatAgain, chat);
    EXPECT_EQ(downloadedAgain, downloaded);
}

TEST_F(HistoryTest, ADamagedJournalOpensUpToItsLastWholeRecordAndSaysSo) {
    auto bottle = [](const char16_t* script) {
        HISTORYRECORD r;
        r.kind = u"$broadcastMessage";
        r.date = u"27/01/03 10:00:00";
        r.channel = u"雑談";
        r.ghost = u"";
        r.votes = r.agrees = u"0";
        r.script = script;
        r.mid = u"0123456789abcdef";
        return r;
    };
    // A valid journal: the leading mark, copied by length whatever bytes it holds, followed by two
    // complete records.
    const std::string whole = std::string(CHISTORYJOURNAL::kMagic, CHISTORYJOURNAL::kMagicBytes) +
                              CHISTORYJOURNAL::Encode(bottle(u"one")) + CHISTORYJOURNAL::Encode(bottle(u"two"));
    // Keeps the first 20 bytes of a third record, as if writing had stopped in the middle.
    const std::string cut = CHISTORYJOURNAL::Encode(bottle(u"three")).substr(0, 20);
    WriteFileBytes(folder.File(L"Drifmar_history.dat"), whole + cut);
    CSCRIPTEDRUN run;
    std::vector<Row> current;
    run.WaitFor("the two whole bottles", [&] { return Entries() == 2; }).Then("the tab", [&] {
        current = Tab(run, u"カレント");
    });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    ASSERT_EQ(current.size(), 2u);
    // Newest first, so the record written last to the file is at the top.
    EXPECT_EQ(current[0].script, u"two");
    EXPECT_EQ(current[1].script, u"one");
    EXPECT_EQ(current[1].date, u"27/01/03 10:00:00");
    const std::string log = ReadFileBytes(folder.File(L"Drifmar_log.txt"));
    // 0x14 is 20, the length of the cut piece added above.
    EXPECT_NE(log.find("CHISTORYJOURNAL.Open(damaged tail): ErrorCode 0x00000014"), std::string::npos) << log;
    // Opening also trims the file back to the last complete record.
    EXPECT_EQ(ReadFileBytes(folder.File(L"Drifmar_history.dat")), whole) << "the damaged tail is still in the file";
}

TEST_F(HistoryTest, ClearingTheHistoryAsksFirst) {
    CSCRIPTEDRUN run;
    const std::wstring journal = folder.File(L"Drifmar_history.dat");
    std::string afterCancel;
    run.WaitFor("the log view", [&] { return run.Main().View() == CMAINWINDOW::kLogView; })
        .Then("a bottle comes in",
              [&] { Take(run, u"$broadcastMessage", u"雑談", u"\\h\\s[0]消える\\e", u"0123456789abcdef"); })
        .WaitFor("it is in the journal", [&] { return ReadFileBytes(journal).size() > CHISTORYJOURNAL::kMagicBytes; })
        .Then("clear, cancelled",
              [&] {
                  // The answer has to be set before the command is posted, as the box opens when
                  // the program's loop gets to it.
                  prompt.answer = dm::kIdCancel;
                  PostMessageW(run.Window(), WM_COMMAND, CMD_CLEAR_HISTORY, 0);
              })
        .Then("clear, confirmed",
              [&] {
                  // Read at the start of the next step, when the cancelled command has already
                  // been handled.
                  afterCancel = ReadFileBytes(journal);
                  prompt.answer = dm::kIdOk;
                  // The empty step after this one gives the posted command its turn before the
                  // program is closed.
                  PostMessageW(run.Window(), WM_COMMAND, CMD_CLEAR_HISTORY, 0);
              })
        .Then("done", [] {});
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    // Both commands asked, the cancelled one as well as the confirmed one.
    ASSERT_EQ(prompt.boxes.size(), 2u);
    EXPECT_EQ(prompt.boxes[0].text, u"保存した履歴をすべて消去します。\r\nよろしいですか？");
    EXPECT_GT(afterCancel.size(), CHISTORYJOURNAL::kMagicBytes) << "Cancel emptied the history";
    // A cleared journal is not an empty file: the leading mark remains and no record follows it.
    EXPECT_EQ(ReadFileBytes(journal), std::string(CHISTORYJOURNAL::kMagic, CHISTORYJOURNAL::kMagicBytes));
}

}  // namespace
