// A probe of Drifmar's log list and viewer from another process, for bench_latency_wine: every
// millisecond or so it asks the log list (the main window's child with id 2107) for its number
// of rows and reads where the viewer window stands, and writes a line with the system clock
// (milliseconds since 1970) whenever either changes: "row MS COUNT" and "viewer MS LEFT TOP
// VISIBLE" (a viewer that follows the main window hides when it parks; a docked one moves to a
// negative left), and "list MS LEFT TOP RIGHT BOTTOM" when it changes, where the list's rows lie on the
// screen (for latency_x_row_probe.py). With a third argument N, the
// file named by the second argument + ".shot" is made when the list reaches N rows, for a
// screenshot at that moment (latency_screen_probe.sh takes it). Ends when the main window has
// gone. Usage: log_row_probe_wine.exe OUT [N]
//
// The probe's own lag is measured the same way: a thread of its own keeps a list of its own and
// adds a row to it now and then, at random, and the loop looks at that list right after
// Drifmar's; each of those rows gives a line "self INSERTED SEEN" (the probe's sampling delay).
#include <windows.h>
#include <commctrl.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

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

// Where the list's rows lie on the screen (below its header), for a probe of the X display:
// "list MS LEFT TOP RIGHT BOTTOM" when it changes.
void PublishListPlace(FILE* out, HWND list, RECT& last) {
    RECT rows{};
    if (!GetClientRect(list, &rows)) return;
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&rows), 2);
    RECT head{};
    if (HWND header = FindWindowExW(list, nullptr, WC_HEADERW, nullptr); header && GetWindowRect(header, &head))
        rows.top = head.bottom;
    if (EqualRect(&rows, &last)) return;
    last = rows;
    std::fprintf(out, "list %.1f %ld %ld %ld %ld\n", WallNow(), rows.left, rows.top, rows.right, rows.bottom);
}

// The probe's own list: rows added at random times, each time kept by its row count.
constexpr int kSelfRows = 4096;
std::atomic<double> g_selfInserted[kSelfRows];
std::atomic<HWND> g_selfList{nullptr};
std::atomic<DWORD> g_selfThread{0};

void SelfRows() {
    g_selfThread = GetCurrentThreadId();
    HWND holder =
        CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP, -400, -400, 200, 200, nullptr, nullptr, nullptr, nullptr);
    HWND list =
        CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | LVS_REPORT, 0, 0, 200, 200, holder, nullptr, nullptr, nullptr);
    std::mt19937 random(GetCurrentProcessId());
    std::uniform_int_distribution<int> gap(150, 450);
    g_selfList = list;
    SetTimer(nullptr, 0, static_cast<UINT>(gap(random)), nullptr);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        if (m.message == WM_TIMER && list) {
            const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
            if (rows + 1 < kSelfRows) {
                LVITEMW item{};
                item.mask = LVIF_TEXT;
                item.iItem = rows;
                item.pszText = const_cast<wchar_t*>(L"row");
                g_selfInserted[rows + 1] = WallNow();
                SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            }
            KillTimer(nullptr, m.wParam);
            SetTimer(nullptr, 0, static_cast<UINT>(gap(random)), nullptr);
        }
        DispatchMessageW(&m);
    }
    if (holder) DestroyWindow(holder);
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
    RECT listPlace{};
    RECT place{1, 1, 1, 1};
    bool visible = false;
    bool shotTaken = false;
    std::thread self(&SelfRows);
    long selfRows = 0;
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
                PublishListPlace(out, list, listPlace);
                if (!shotTaken && shotAt > 0 && rows >= shotAt) {
                    shotTaken = true;
                    if (FILE* f = _wfopen(shot.c_str(), L"w")) std::fclose(f);
                }
            }
        }
        if (HWND mine = g_selfList.load()) {
            DWORD_PTR count = 0;
            if (SendMessageTimeoutW(mine, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 5000, &count) &&
                static_cast<long>(count) != selfRows) {
                selfRows = static_cast<long>(count);
                if (selfRows > 0 && selfRows < kSelfRows)
                    std::fprintf(out, "self %.1f %.1f\n", g_selfInserted[selfRows].load(), WallNow());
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
    while (!g_selfThread.load()) Sleep(1);
    PostThreadMessageW(g_selfThread, WM_QUIT, 0, 0);
    self.join();
    std::fclose(out);
    timeEndPeriod(1);
    return 0;
}
