// A probe of Drifmar's log list and viewer from another process, for bench_latency_wine: every
// millisecond or so it asks the log list (the main window's child with id 2107) for its number
// of rows and reads where the viewer window stands, and writes a line with the system clock
// (milliseconds since 1970) whenever either changes: "row MS COUNT" and "viewer MS LEFT TOP
// VISIBLE" (a viewer that follows the main window hides when it parks; a docked one moves to a
// negative left). With a third argument N, the
// file named by the second argument + ".shot" is made when the list reaches N rows, for a
// screenshot at that moment (latency_screen_probe.sh takes it). Ends when the main window has
// gone. Usage: log_row_probe_wine.exe OUT [N]
#include <windows.h>
#include <commctrl.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double WallNow() {
    FILETIME t;
    GetSystemTimePreciseAsFileTime(&t);
    const unsigned long long ticks = (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return static_cast<double>(ticks - 116444736000000000ull) / 10000.0;
}

BOOL CALLBACK FindList(HWND child, LPARAM found) {
    if (GetDlgCtrlID(child) == 2107) {
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    FILE* out = _wfopen(argv[1], L"w");
    if (!out) return 2;
    const long shotAt = argc > 2 ? std::wcstol(argv[2], nullptr, 10) : 0;
    const std::wstring shot = std::wstring(argv[1]) + L".shot";
    timeBeginPeriod(1);
    HWND window = nullptr, list = nullptr;
    const double start = WallNow();
    long rows = -1;
    RECT place{1, 1, 1, 1};
    bool visible = false;
    bool shotTaken = false;
    for (;;) {
        if (!window) {
            window = FindWindowW(L"DFMMainWindowClass", nullptr);
            if (!window && WallNow() - start > 120000) break;
        } else if (!IsWindow(window)) {
            break;
        }
        if (window && !list) EnumChildWindows(window, &FindList, reinterpret_cast<LPARAM>(&list));
        if (list) {
            DWORD_PTR count = 0;
            if (SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 5000, &count) &&
                static_cast<long>(count) != rows) {
                rows = static_cast<long>(count);
                std::fprintf(out, "row %.1f %ld\n", WallNow(), rows);
                if (!shotTaken && shotAt > 0 && rows >= shotAt) {
                    shotTaken = true;
                    if (FILE* f = _wfopen(shot.c_str(), L"w")) std::fclose(f);
                }
            }
        }
        if (HWND viewer = FindWindowW(L"GLMMainWindowClass", nullptr)) {
            RECT r{};
            const bool shown = IsWindowVisible(viewer) != FALSE;
            if (GetWindowRect(viewer, &r) && (r.left != place.left || r.top != place.top || shown != visible)) {
                place = r;
                visible = shown;
                std::fprintf(out, "viewer %.1f %ld %ld %d\n", WallNow(), r.left, r.top, shown ? 1 : 0);
            }
        }
        std::fflush(out);
        Sleep(1);
    }
    std::fclose(out);
    timeEndPeriod(1);
    return 0;
}
