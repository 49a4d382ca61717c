// How long a bottle waits between entering the log and being taken by the viewer: Drifmar's
// start-up, message loop and hand-off in-process, with the real Glimmora.dll beside this
// program. The hand-off offers one request per 200 ms tick, so the figure lies between 0 and
// 200 ms plus what the message loop adds. Run under Wine:
//   wine bench_handoff_wine.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "client/app/startup.h"
#include "client/log/log_entry.h"
#include "common/util/module_path.h"
#include "common/util/user_prompt.h"

namespace {

constexpr int kBottles = 40;

struct OkPrompt : dm::IUserPrompt {
    int MessageBox(void*, const std::u16string&, const std::u16string&, unsigned) override { return dm::kIdOk; }
};

struct Run {
    LARGE_INTEGER frequency{}, madeAt{};
    CLOGENTRY* entry = nullptr;
    int made = 0;
    std::vector<double> waitedMs;
} g_run;

void MakeBottle() {
    g_run.entry = LogEntry_New(nullptr, u"雑談", u"さくら", u"0", u"0", u"\\h\\s[0]やあ\\e", u"0123456789abcdef",
                               LOGF_BROADCAST | LOGF_PLAYABLE | LOGF_AUTOPLAY);
    ++g_run.made;
    QueryPerformanceCounter(&g_run.madeAt);
}

void CALLBACK MakeNext(HWND window, UINT, UINT_PTR id, DWORD) {
    KillTimer(window, id);
    MakeBottle();
}

// Every millisecond: once the viewer has taken the bottle, note the wait, skip the playback
// with a double-tap so that the viewer is free again, and make the next bottle a little later
// each time, so that the bottles arrive at every phase of the hand-off's 200 ms tick.
void CALLBACK Watch(HWND window, UINT, UINT_PTR id, DWORD) {
    if (!g_run.entry || (g_run.entry->flags & LOGF_AUTOPLAY)) return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    g_run.waitedMs.push_back((now.QuadPart - g_run.madeAt.QuadPart) * 1000.0 / g_run.frequency.QuadPart);
    HWND viewer = FindWindowW(L"GLMMainWindowClass", nullptr);
    if (viewer) SendMessageW(viewer, WM_LBUTTONDBLCLK, 0, MAKELPARAM(100, 20));
    if (g_run.made == kBottles) {
        KillTimer(window, id);
        PostMessageW(window, WM_COMMAND, 40002, 0);
        return;
    }
    g_run.entry = nullptr;
    // The viewer parks 33 ms after the double-tap.
    SetTimer(window, 79, 40 + (g_run.made * 53) % 200, &MakeNext);
}

}  // namespace

int wmain() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"dm-bench-handoff-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    dm::SetModuleFolderForTests(std::u16string(folder.begin(), folder.end()));
    OkPrompt prompt;
    dm::SetPrompt(&prompt);
    QueryPerformanceFrequency(&g_run.frequency);
    DrifmarHooks hooks;
    hooks.afterCreate = [](HWND window, void*) {
        MakeBottle();
        SetTimer(window, 78, 1, &Watch);
    };
    DrifmarMain(GetModuleHandleW(nullptr), &hooks);
    dm::SetPrompt(nullptr);
    for (const wchar_t* name : {L"Drifmar_cfg.txt", L"Action_cfg.txt", L"Drifmar_log.txt"}) {
        DeleteFileW((folder + name).c_str());
    }
    RemoveDirectoryW(folder.c_str());
    if (g_run.waitedMs.size() != static_cast<std::size_t>(kBottles)) {
        std::printf("hand-off: only %zu of %d bottles were taken\n", g_run.waitedMs.size(), kBottles);
        return 1;
    }
    std::vector<double> sorted = g_run.waitedMs;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double ms : sorted) sum += ms;
    std::printf(
        "bottle from the log to the viewer (%d bottles): mean %.1f ms, median %.1f ms, best %.1f ms, "
        "worst %.1f ms\n",
        kBottles, sum / kBottles, sorted[sorted.size() / 2], sorted.front(), sorted.back());
    return 0;
}
