// How long Drifmar takes from its start to the send view on the screen, with no history and
// with a full one (20,000 bottles in its journal), and how long a second instance takes to
// hand over to the running one and end; each the median of ten starts in a folder of its own
// (the Wine prefix is ready, as a user's is after the first start). Run under Wine with the
// program beside this one:
//   wine bench_startup_wine.exe [folder of Drifmar.exe and Glimmora.dll]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "client/log/history_journal.h"
#include "common/util/wide_text.h"

namespace {

constexpr int kRuns = 10;
constexpr DWORD kTimeoutMs = 30000;

double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

struct Search {
    DWORD pid;
    HWND found;
};

HWND MainWindowOf(DWORD pid) {
    Search search{pid, nullptr};
    EnumWindows(
        [](HWND w, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            wchar_t cls[64] = {};
            GetClassNameW(w, cls, 64);
            if (owner == s->pid && wcscmp(cls, L"DFMMainWindowClass") == 0) {
                s->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The send view is on the screen: the main window and its send panel (child 2003) are visible.
bool SendViewShown(DWORD pid) {
    HWND main = MainWindowOf(pid);
    HWND panel = main ? GetDlgItem(main, 2003) : nullptr;
    return main && IsWindowVisible(main) && panel && IsWindowVisible(panel);
}

bool Start(const std::wstring& exe, const std::wstring& folder, PROCESS_INFORMATION& pi) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring command = L"\"" + exe + L"\"";
    return CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi);
}

void End(PROCESS_INFORMATION& pi) {
    if (HWND main = MainWindowOf(pi.dwProcessId)) PostMessageW(main, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, kTimeoutMs) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "the program did not end; ended by force\n");
        TerminateProcess(pi.hProcess, 1);
    }
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// A journal of `bottles` live bottles on four channels, as the program writes it.
std::string FullJournal(int bottles) {
    std::string bytes(CHISTORYJOURNAL::kMagic, CHISTORYJOURNAL::kMagicBytes);
    const char16_t* channels[] = {u"雑談", u"ゴースト作り", u"テスト", u"お知らせ"};
    for (int i = 0; i < bottles; ++i) {
        HISTORYRECORD r;
        r.kind = u"$broadcastMessage";
        r.date = u"27/01/03 12:00:00";
        r.channel = channels[i % 4];
        r.ghost = u"さくら";
        r.votes = r.agrees = u"0";
        const std::u16string n = dm::Utf16String(std::to_wstring(i));
        r.script = u"\\h\\s[0]履歴のボトル" + n + u"番です。\\n\\u\\s[10]ふむふむ、昨日のことだね。\\e";
        r.mid = u"history" + std::u16string(9 - std::min<std::size_t>(9, n.size()), u'0') + n;
        bytes += CHISTORYJOURNAL::Encode(r);
    }
    return bytes;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// A program folder of its own: the program keeps its files beside its executable.
std::wstring MakeFolder(const std::wstring& programFolder, int n) {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    std::wstring folder = std::wstring(base) + L"dm-bench-startup-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(n) + L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    for (const wchar_t* file : {L"Drifmar.exe", L"Glimmora.dll"}) {
        CopyFileW((programFolder + file).c_str(), (folder + file).c_str(), FALSE);
    }
    // No closing question, the send view at start, no connection.
    HANDLE file =
        CreateFileW((folder + L"Drifmar_cfg.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const char settings[] = "WndMain.Property = 5206\r\n";
    DWORD written = 0;
    WriteFile(file, settings, sizeof settings - 1, &written, nullptr);
    CloseHandle(file);
    return folder;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring programFolder = argc > 1 ? argv[1] : std::wstring(self).substr(0, std::wstring(self).rfind(L'\\') + 1);
    if (!programFolder.empty() && programFolder.back() != L'\\') programFolder += L'\\';
    std::vector<double> toSendView, withHistory, secondInstance;
    const std::string journal = FullJournal(20000);
    for (int run = 0; run < 2 * kRuns; ++run) {
        // Every other start has the full history.
        const bool full = run % 2 == 1;
        std::wstring folder = MakeFolder(programFolder, run);
        if (full) WriteBytes(folder + L"Drifmar_history.dat", journal);
        std::wstring exe = folder + L"Drifmar.exe";
        PROCESS_INFORMATION first{};
        double started = Now();
        if (!Start(exe, folder, first)) {
            std::fprintf(stderr, "cannot start the program\n");
            return 1;
        }
        while (!SendViewShown(first.dwProcessId) && Now() - started < kTimeoutMs) Sleep(1);
        (full ? withHistory : toSendView).push_back(Now() - started);
        if (full) {
            End(first);
            continue;
        }

        PROCESS_INFORMATION second{};
        started = Now();
        if (Start(exe, folder, second)) {
            WaitForSingleObject(second.hProcess, kTimeoutMs);
            secondInstance.push_back(Now() - started);
            CloseHandle(second.hProcess);
            CloseHandle(second.hThread);
        }
        End(first);
    }
    auto show = [](const char* what, const std::vector<double>& v) {
        std::printf("%s: median %.0f ms, min %.0f ms, max %.0f ms over %zu runs\n", what, Median(v),
                    *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
    };
    show("start to the send view, no history", toSendView);
    show("start to the send view, 20,000 bottles of history", withHistory);
    show("second instance to its end", secondInstance);
    return 0;
}
