// Drifmar.exe started from a test as a user starts it, in a folder of its own: the Windows path
// of a file of the build, the started program (ended when the test leaves, whatever happened),
// a bounded wait and a window of that process found from outside.
#pragma once
#include <windows.h>

#include <cwchar>
#include <string>

inline std::wstring WindowsPath(const char* unixPath) {
    std::wstring path = L"Z:";
    for (const char* p = unixPath; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
    return path;
}

struct Started {
    PROCESS_INFORMATION pi{};
    Started() = default;
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    ~Started() {
        if (!pi.hProcess) return;
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
};

// Starts `exe` in `folder`; false when the process could not be made.
inline bool Start(Started& started, const std::wstring& exe, const std::wstring& folder) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring command = L"\"" + exe + L"\"";
    return CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si,
                          &started.pi) != FALSE;
}

// Asks `condition` every 20 ms until it holds or `ms` have passed; its last answer.
template <typename F>
bool WaitFor(F condition, DWORD ms) {
    for (DWORD waited = 0; waited < ms; waited += 20) {
        if (condition()) return true;
        Sleep(20);
    }
    return condition();
}

// A visible top-level window of one process with that class and title (another program's
// window must not count); null when there is none.
inline HWND FindWindowOf(DWORD pid, const wchar_t* cls, const wchar_t* title) {
    struct Search {
        DWORD pid;
        const wchar_t* cls;
        const wchar_t* title;
        HWND found;
    } search{pid, cls, title, nullptr};
    EnumWindows(
        [](HWND w, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            wchar_t title[32] = {}, cls[32] = {};
            GetWindowTextW(w, title, 32);
            GetClassNameW(w, cls, 32);
            if (owner == s->pid && IsWindowVisible(w) && std::wcscmp(title, s->title) == 0 &&
                std::wcscmp(cls, s->cls) == 0) {
                s->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}
