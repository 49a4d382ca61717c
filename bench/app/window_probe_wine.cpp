// A probe of Drifmar's main window from another process: every 100 ms it sends WM_NULL to the
// window (found by its class) and waits up to 10 s for the answer, until the window has gone
// or the file named by the first argument exists. Prints the number of probes, how many took
// longer than 250 ms and the slowest answer. Used to confirm bench_log_load_wine's own probe
// (download_outside_probe.sh runs both in one Wine prefix).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {
double Now() {
    static LARGE_INTEGER frequency{};
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(frequency.QuadPart);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring stop = argc > 1 ? argv[1] : L"";
    int probes = 0, slow = 0;
    double worst = 0, worstAt = 0, start = Now();
    bool seen = false;
    for (;;) {
        if (!stop.empty() && GetFileAttributesW(stop.c_str()) != INVALID_FILE_ATTRIBUTES) break;
        HWND window = FindWindowW(L"DFMMainWindowClass", nullptr);
        if (!window) {
            if (seen || Now() - start > 120000) break;
            Sleep(20);
            continue;
        }
        if (!seen) start = Now();
        seen = true;
        const double before = Now();
        DWORD_PTR answer = 0;
        const bool answered = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer) != 0;
        const double took = Now() - before;
        if (!answered && !IsWindow(window)) break;
        ++probes;
        if (took > 250 || !answered) ++slow;
        if (took > worst) worst = took, worstAt = before - start;
        Sleep(100);
    }
    std::printf(
        "outside probe: %d probes of the main window, %d slower than 250 ms; the slowest took %.0f ms, "
        "%.0f ms after the window was found\n",
        probes, slow, worst, worstAt);
    return seen ? 0 : 1;
}
