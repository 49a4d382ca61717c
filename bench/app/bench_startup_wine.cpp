// How long Drifmar takes from its start to the send view on the screen, and how long a second
// instance takes to hand over to the running one and end; each the median of ten starts in a
// folder of its own (the Wine prefix is ready, as a user's is after the first start). Run
// under Wine with the program beside this one:
//   wine bench_startup_wine.exe [folder of Drifmar.exe and Glimmora.dll]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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
    std::vector<double> toSendView, secondInstance;
    for (int run = 0; run < kRuns; ++run) {
        std::wstring folder = MakeFolder(programFolder, run);
        std::wstring exe = folder + L"Drifmar.exe";
        PROCESS_INFORMATION first{};
        double started = Now();
        if (!Start(exe, folder, first)) {
            std::fprintf(stderr, "cannot start the program\n");
            return 1;
        }
        while (!SendViewShown(first.dwProcessId) && Now() - started < kTimeoutMs) Sleep(1);
        toSendView.push_back(Now() - started);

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
    show("start to the send view", toSendView);
    show("second instance to its end", secondInstance);
    return 0;
}
