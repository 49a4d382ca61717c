// The history of Drifmar.exe killed while it runs: every bottle it took in from our server more
// than a second before the kill is in its journal, in the order they came, and the next start
// reads them back. Run beside the server by run_with_server.sh.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/log/history_journal.h"
#include "tests/app/started_program.h"
#include "tests/app/test_folder.h"
#include "tests/support/bottle_server_admin.h"

namespace {

void WriteBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
}

// The scripts of the journal's bottles, oldest first.
std::vector<std::u16string> JournalScripts(const std::wstring& path) {
    std::vector<std::u16string> scripts;
    for (const HISTORYRECORD& r : CHISTORYJOURNAL::Decode(ReadFileBytes(path)).records)
        if (HistoryCountsAsBottle(r.kind) && r.script) scripts.push_back(*r.script);
    return scripts;
}

TEST(HistoryProcess, AKilledProgramLosesNoBottleItHadTakenInASecondBefore) {
    BOTTLESERVERPORTS ports;
    if (!ReadBottleServerPorts(ports)) GTEST_SKIP() << "DM_BOTTLE_PORTS not set: run through run_with_server.sh";
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    TestFolder folder;
    const std::wstring exe = folder.File(L"Drifmar.exe");
    ASSERT_TRUE(CopyFileW(WindowsPath(DM_DRIFMAR_EXE).c_str(), exe.c_str(), FALSE));
    // Connect at start, take the channel list as it comes, start in the log view, ask nothing.
    WriteBytes(folder.File(L"Drifmar_cfg.txt"),
               "SLPP.Host = \"127.0.0.1\"\r\nSLPP.HttpPort = " + std::to_string(ports.http) +
                   "\r\nSLPP.StreamPort = " + std::to_string(ports.stream) + "\r\nKEEP.Host = \"127.0.0.1\"\r\n" +
                   "KEEP.Port = " + std::to_string(ports.keep) +
                   "\r\nWndMain.Property = " + std::to_string(0x100 | 0x200 | 0x800) + "\r\n");
    const std::wstring journal = folder.File(L"Drifmar_history.dat");
    std::vector<std::u16string> posted;
    auto post = [&](int i) {
        const std::string script = "\\h\\s[0]kill-" + std::to_string(i) + "\\e";
        posted.emplace_back(script.begin(), script.end());
        EXPECT_EQ(AdminCommand(ports.admin, "post 雑談\t" + script).substr(0, 2), "OK");
    };
    {
        Started program;
        ASSERT_TRUE(Start(program, exe, folder.Path()));
        // Until the client has joined, the server's bottles pass it by: the first one is posted
        // again, a second apart, until it reaches the journal.
        bool first = false;
        for (int tries = 0; tries < 30 && !first; ++tries) {
            posted.clear();
            post(0);
            first = WaitFor([&] { return !JournalScripts(journal).empty(); }, 1000);
        }
        ASSERT_TRUE(first) << "no bottle of the server ever reached the journal";
        for (int i = 1; i <= 5; ++i) post(i);
        Sleep(1500);
        TerminateProcess(program.pi.hProcess, 9);
        WaitForSingleObject(program.pi.hProcess, 10000);
    }
    std::vector<std::u16string> kept = JournalScripts(journal);
    // The first bottle may have been posted more than once before the client joined.
    while (kept.size() > posted.size() && kept[0] == kept[1]) kept.erase(kept.begin());
    EXPECT_EQ(kept, posted);
    WSACleanup();
}

}  // namespace
