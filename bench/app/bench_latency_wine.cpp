// How long a bottle takes from the bottle server to the user: 100 bottles posted through the
// server's admin port while Drifmar runs (in-process, with the real Glimmora.dll and the sample
// ghosts), each timed until its entry is in the log, until the viewer takes it, and until the
// viewer shows the first character of its script in the balloon. The bottles are posted at
// every phase of the client's 500 ms polling. Run under Wine beside the server, as the tests are:
//   tests/client_server/run_with_server.sh BUILD/host/bin/bottle-server wine bench_latency_wine.exe
// With DM_LATENCY_VIEW=log the program starts in the log view instead of the send view.
//
// The first character is the first dark pixel in the balloon after the viewer took this bottle
// (the hand-off cleared its auto-play flag) and the balloon was seen empty, and it must be one
// character wide. Before the take the balloon's pixels say nothing about this bottle: read
// through the parked window's DC, the part off the screen comes back black, and the balloon
// can still hold the previous bottle's characters.
// With DM_LATENCY_TRACE set to a file name, one line per bottle gives the wall-clock times
// (milliseconds since 1970) of the post and of each stage, and the file's name + ".viewer"
// where the viewer shows itself, for a probe outside the process (latency_screen_probe.sh).
// The stages include the steps in between, seen from a message hook of the program's thread
// and a procedure in front of the log list's (nothing in the program itself changes for it):
// the admin port's connection and answer, WM_SOCKETREADY taken, the list's insert, its paint,
// the offer to the viewer; the file's name + ".messages" lists the messages of each bottle.
#include <winsock2.h>
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client/app/main_window.h"
#include "client/app/startup.h"
#include "client/ids/resource_ids.h"
#include "client/log/log_entry.h"
#include "client/server/slpp_client.h"
#include "common/util/module_path.h"
#include "common/util/sjis.h"
#include "common/util/user_prompt.h"
#include "tests/support/bottle_server_admin.h"

namespace {

constexpr int kBottles = 100;
// The sakura balloon inside the viewer's 240 x 80 client area, without its frame.
constexpr RECT kBalloon{4, 5, 190, 31};

struct OkPrompt : dm::IUserPrompt {
    int MessageBox(void*, const std::u16string&, const std::u16string&, unsigned) override { return dm::kIdOk; }
};

enum class Stage { kJoining, kPosting, kToLog, kToTaken, kToEmpty, kToCharacter, kHold, kToPark, kPause, kDone };

// How long the first character stays on show before the rest is skipped, so that a probe
// grabbing the screen every 50 ms or so sees it too.
constexpr double kHoldMs = 150;

// Where the dark pixels of the balloon lie. The first character of the first line ends by
// about 17 pixels from the balloon's left (full width); with a second one beside it the ink
// reaches 27.
struct Ink {
    int pixels = 0;
    int right = 0;  // one past the rightmost dark column, from the balloon's left
};
constexpr int kOneCharacterWidth = 22;

struct Run {
    BOTTLESERVERPORTS ports;
    HWND window = nullptr;
    Stage stage = Stage::kJoining;
    int posted = 0;
    std::u16string script;
    double postedAt = 0, pauseUntil = 0, startedAt = 0;
    double postedWall = 0, logWall = 0, takenWall = 0, emptyWall = 0, characterWall = 0;
    std::vector<double> toLog, toTaken, toCharacter, takenToCharacter;
    bool sawEarlyInk = false;
    int earlyInk = 0;  // bottles with dark pixels in the balloon before the take
    bool sawStale = false;
    int staleWidth = 0;         // the widest stale ink seen, in pixels from the balloon's left
    int staleBalloons = 0;      // bottles whose balloon still showed dark pixels once taken
    std::vector<double> stale;  // how long, from the take to the balloon seen empty
    std::string trace;
    std::string failure;
    std::thread poster;              // the post of the bottle on its way
    std::atomic<int> postAnswer{0};  // 0 while it runs, 1 OK, 2 refused
    // The stages of the bottle on its way (wall clock, 0 until seen): the poster thread
    // running, connected to the admin port, its answer read (the server pushes the bottle
    // before it answers); the program's thread taking the first WM_SOCKETREADY after the post,
    // the list's first insert after it, and the start and end of the list's next paint; the
    // offer to the viewer taken off the queue, and the next message taken after it.
    std::atomic<double> threadWall{0}, connectedWall{0}, answeredWall{0};
    double readyWall = 0, insertWall = 0, paintWall = 0, paintedWall = 0, offerWall = 0, offeredWall = 0;
    HWND list = nullptr;
    WNDPROC listProc = nullptr;
    // From the socket's message to the end of the list's paint, every message the program's
    // thread took ("BOTTLE MS-AFTER-POST MESSAGE WINDOW") and every one the list handled
    // ("BOTTLE MS-AFTER-POST list MESSAGE took MS"), for the file DM_LATENCY_TRACE.messages.
    std::string messages;
} g_run;

double Now() {
    static LARGE_INTEGER frequency{};
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Milliseconds since 1970 by the system clock, which a probe outside the process shares.
double WallNow() {
    FILETIME t;
    GetSystemTimePreciseAsFileTime(&t);
    const unsigned long long ticks = (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return static_cast<double>(ticks - 116444736000000000ull) / 10000.0;
}

// AdminCommand with the times of its steps kept in g_run.
bool TimedPost(const std::string& line) {
    g_run.threadWall = WallNow();
    SOCKET s = ConnectLoopback(g_run.ports.admin);
    if (s == INVALID_SOCKET) return false;
    g_run.connectedWall = WallNow();
    const std::string out = line + "\n";
    send(s, out.data(), static_cast<int>(out.size()), 0);
    std::string answer;
    char c = 0;
    while (recv(s, &c, 1, 0) == 1 && c != '\n') answer += c;
    g_run.answeredWall = WallNow();
    closesocket(s);
    return answer.rfind("OK", 0) == 0;
}

// The program's thread taking a socket's message off its queue, the first after the post.
LRESULT CALLBACK TakenMessage(int code, WPARAM how, LPARAM lParam) {
    const MSG* m = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && how == PM_REMOVE) {
        if (g_run.readyWall && !g_run.paintedWall && g_run.messages.size() < 400000) {
            char line[120];
            std::snprintf(line, sizeof line, "%d %.2f %04x %p\n", g_run.posted, WallNow() - g_run.postedWall,
                          m->message, static_cast<void*>(m->hwnd));
            g_run.messages += line;
        }
        if (g_run.offerWall && !g_run.offeredWall) g_run.offeredWall = WallNow();
        if (m->message == WM_SOCKETREADY && g_run.stage == Stage::kToLog && !g_run.readyWall)
            g_run.readyWall = WallNow();
        if (m->message == WM_BOTTLEOFFER && g_run.insertWall && !g_run.offerWall) g_run.offerWall = WallNow();
    }
    return CallNextHookEx(nullptr, code, how, lParam);
}

// In front of the log list's procedure: its insert (the list takes rows by their count), its
// paint after it, and every message it handles until then (for the .messages file).
LRESULT CALLBACK ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const bool waiting = g_run.stage == Stage::kToLog || g_run.stage == Stage::kToTaken;
    if (message == LVM_SETITEMCOUNT && waiting && !g_run.insertWall) g_run.insertWall = WallNow();
    const bool paint = message == WM_PAINT && waiting && g_run.insertWall && !g_run.paintWall;
    if (paint) g_run.paintWall = WallNow();
    const double began = WallNow();
    const LRESULT result = CallWindowProcW(g_run.listProc, window, message, wParam, lParam);
    if (paint) g_run.paintedWall = WallNow();
    if (g_run.readyWall && !g_run.paintedWall && g_run.messages.size() < 400000) {
        char line[120];
        std::snprintf(line, sizeof line, "%d %.2f list %04x took %.2f\n", g_run.posted, began - g_run.postedWall,
                      message, WallNow() - began);
        g_run.messages += line;
    }
    return result;
}

void WatchList(HWND main) {
    HWND list = nullptr;
    EnumChildWindows(
        main,
        [](HWND child, LPARAM found) -> BOOL {
            if (GetDlgCtrlID(child) != IDC_LOG_LIST) return TRUE;
            *reinterpret_cast<HWND*>(found) = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&list));
    if (!list) return;
    g_run.list = list;
    g_run.listProc =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ListProc)));
}

CLOGENTRY* FindEntry(const std::u16string& script) {
    for (CLOGENTRY* e = LogList_Newest(); e; e = e->older) {
        if (e->Script() == script) return e;
    }
    return nullptr;
}

// Where the viewer shows itself, for the probe outside the process: "left top" in the file
// DM_LATENCY_TRACE.viewer, written when it changes.
void PublishViewerPlace(HWND viewer) {
    static RECT last{-1, -1, -1, -1};
    const char* trace = std::getenv("DM_LATENCY_TRACE");
    RECT r{};
    if (!trace || !viewer || !GetWindowRect(viewer, &r) || (r.left == last.left && r.top == last.top)) return;
    last = r;
    const std::string path = std::string(trace) + ".viewer", part = path + ".part";
    if (FILE* f = std::fopen(part.c_str(), "w")) {
        std::fprintf(f, "%ld %ld\n", r.left, r.top);
        std::fclose(f);
        MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
}

// The dark pixels in the balloon as the window shows it; with `save`, the whole window goes to
// that file as a PPM picture too (to see what a failed run saw).
Ink BalloonInk(HWND viewer, const char* save = nullptr) {
    const int width = kBalloon.right - kBalloon.left, height = kBalloon.bottom - kBalloon.top;
    HDC source = GetDC(viewer);
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    Ink ink;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, source, kBalloon.left, kBalloon.top, SRCCOPY);
        GdiFlush();
        const auto* p = static_cast<const unsigned char*>(bits);
        for (int i = 0; i < width * height; ++i) {
            if (p[i * 4] < 80 && p[i * 4 + 1] < 80 && p[i * 4 + 2] < 80) {
                ++ink.pixels;
                ink.right = std::max(ink.right, i % width + 1);
            }
        }
        if (save) {
            RECT whole{};
            GetClientRect(viewer, &whole);
            std::vector<unsigned char> rgb;
            HDC all = CreateCompatibleDC(source);
            info.bmiHeader.biWidth = whole.right;
            info.bmiHeader.biHeight = -whole.bottom;
            void* wholeBits = nullptr;
            HBITMAP wholeBitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &wholeBits, nullptr, 0);
            if (wholeBitmap && whole.right > 0 && whole.bottom > 0) {
                HGDIOBJ was = SelectObject(all, wholeBitmap);
                BitBlt(all, 0, 0, whole.right, whole.bottom, source, 0, 0, SRCCOPY);
                GdiFlush();
                const auto* q = static_cast<const unsigned char*>(wholeBits);
                for (int i = 0; i < whole.right * whole.bottom; ++i) {
                    rgb.push_back(q[i * 4 + 2]);
                    rgb.push_back(q[i * 4 + 1]);
                    rgb.push_back(q[i * 4]);
                }
                if (FILE* f = std::fopen(save, "wb")) {
                    std::fprintf(f, "P6\n%ld %ld\n255\n", whole.right, whole.bottom);
                    std::fwrite(rgb.data(), 1, rgb.size(), f);
                    std::fclose(f);
                }
                SelectObject(all, was);
            }
            if (wholeBitmap) DeleteObject(wholeBitmap);
            DeleteDC(all);
        }
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(viewer, source);
    return ink;
}

void Finish(const std::string& failure) {
    if (g_run.list && GetWindowLongPtrW(g_run.list, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&ListProc))
        SetWindowLongPtrW(g_run.list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_run.listProc));
    g_run.failure = failure;
    g_run.stage = Stage::kDone;
    PostMessageW(g_run.window, WM_COMMAND, 40002, 0);
}

void CALLBACK Watch(HWND, UINT, UINT_PTR, DWORD) {
    CMAINWINDOW* main = CMAINWINDOW::FromHandle(g_run.window);
    if (!main || g_run.stage == Stage::kDone) return;
    HWND viewer = FindWindowW(L"GLMMainWindowClass", nullptr);
    const double now = Now();
    switch (g_run.stage) {
    case Stage::kJoining:
        if (main->Client() && main->Client()->Can(kCanSend) && main->SendPanel().ChannelBox().ItemData(0)) {
            g_run.stage = Stage::kPosting;
            WatchList(g_run.window);
        } else if (now - g_run.startedAt > 30000) {
            Finish("never joined the channels");
        }
        break;
    case Stage::kPosting: {
        const std::string number = std::to_string(g_run.posted);
        // It begins with a kanji: a digit or letter may be drawn in a face that lacks it, as a
        // grey box the dark-pixel test would pass over.
        g_run.script = u"\\h\\s[0]第" + dm::SjisToUtf16(number) + u"番目のボトル\\e";
        g_run.postedAt = Now();
        g_run.postedWall = WallNow();
        const std::string line = "post 雑談\t\\h\\s[0]第" + number + "番目のボトル\\e";
        // Posted from a thread of its own, as another user's client would: the program's thread
        // is free to take the bottle while the admin port's answer is on its way.
        g_run.postAnswer.store(0);
        g_run.threadWall = 0;
        g_run.connectedWall = 0;
        g_run.answeredWall = 0;
        g_run.readyWall = g_run.insertWall = g_run.paintWall = g_run.paintedWall = 0;
        g_run.offerWall = g_run.offeredWall = 0;
        g_run.poster = std::thread([line] { g_run.postAnswer.store(TimedPost(line) ? 1 : 2); });
        ++g_run.posted;
        g_run.stage = Stage::kToLog;
        break;
    }
    case Stage::kToLog:
        if (g_run.postAnswer.load() == 2) {
            g_run.poster.join();
            return Finish("the admin port refused a post");
        }
        if (FindEntry(g_run.script)) {
            g_run.toLog.push_back(now - g_run.postedAt);
            g_run.logWall = WallNow();
            g_run.sawEarlyInk = false;
            g_run.stage = Stage::kToTaken;
        } else if (now - g_run.postedAt > 5000) {
            Finish("a bottle never reached the log");
        }
        break;
    case Stage::kToTaken: {
        // The hand-off clears the flag when the viewer has taken the bottle. Before that the
        // window shows no character of this bottle, whatever its pixels are.
        CLOGENTRY* entry = FindEntry(g_run.script);
        if (viewer && !g_run.sawEarlyInk && BalloonInk(viewer).pixels > 0) {
            g_run.sawEarlyInk = true;
            ++g_run.earlyInk;
        }
        if (entry && !(entry->flags & LOGF_AUTOPLAY)) {
            g_run.toTaken.push_back(now - g_run.postedAt);
            g_run.takenWall = WallNow();
            g_run.sawStale = false;
            g_run.stage = Stage::kToEmpty;
            PublishViewerPlace(viewer);
        } else if (now - g_run.postedAt > 10000) {
            Finish("the viewer never took a bottle");
        }
        break;
    }
    case Stage::kToEmpty: {
        // The balloon of this bottle starts empty; dark pixels before that are the last one's.
        const Ink ink = viewer ? BalloonInk(viewer) : Ink{};
        if (ink.pixels > 0) {
            g_run.sawStale = true;
            g_run.staleWidth = std::max(g_run.staleWidth, ink.right);
        }
        if (viewer && ink.pixels == 0) {
            g_run.emptyWall = WallNow();
            if (g_run.sawStale) {
                ++g_run.staleBalloons;
                g_run.stale.push_back(g_run.emptyWall - g_run.takenWall);
            }
            g_run.stage = Stage::kToCharacter;
        } else if (now - g_run.postedAt > 10000) {
            Finish("the balloon never showed empty after the viewer took a bottle");
        }
        break;
    }
    case Stage::kToCharacter: {
        const Ink ink = viewer ? BalloonInk(viewer) : Ink{};
        if (ink.pixels > 0) {
            if (ink.right > kOneCharacterWidth) {
                if (const char* trace = std::getenv("DM_LATENCY_TRACE")) {
                    BalloonInk(viewer, (std::string(trace) + ".failed.ppm").c_str());
                }
                return Finish("more than one character appeared at once (" + std::to_string(ink.right) +
                              " pixels wide): not this bottle's first character");
            }
            g_run.characterWall = WallNow();
            g_run.toCharacter.push_back(now - g_run.postedAt);
            g_run.takenToCharacter.push_back(g_run.characterWall - g_run.takenWall);
            char line[400];
            std::snprintf(line, sizeof line,
                          "%d posted %.1f thread %.1f connected %.1f answered %.1f ready %.1f insert %.1f paint %.1f "
                          "painted %.1f offer %.1f offered %.1f log %.1f taken %.1f empty %.1f character %.1f\n",
                          g_run.posted, g_run.postedWall, g_run.threadWall.load(), g_run.connectedWall.load(),
                          g_run.answeredWall.load(), g_run.readyWall, g_run.insertWall, g_run.paintWall,
                          g_run.paintedWall, g_run.offerWall, g_run.offeredWall, g_run.logWall, g_run.takenWall,
                          g_run.emptyWall, g_run.characterWall);
            g_run.trace += line;
            g_run.pauseUntil = now + kHoldMs;
            g_run.stage = Stage::kHold;
        } else if (now - g_run.postedAt > 10000) {
            Finish("the viewer never showed a bottle's first character");
        }
        break;
    }
    case Stage::kHold:
        if (now >= g_run.pauseUntil) {
            if (viewer) SendMessageW(viewer, WM_LBUTTONDBLCLK, 0, MAKELPARAM(100, 20));  // skip the rest
            g_run.stage = Stage::kToPark;
        }
        break;
    case Stage::kToPark: {
        RECT r{};
        if (viewer) GetWindowRect(viewer, &r);
        // A viewer that follows the main window hides when it parks; a docked one moves off
        // the screen's left edge.
        if ((!viewer || r.left < 0 || !IsWindowVisible(viewer)) && g_run.postAnswer.load() != 0) {
            g_run.poster.join();
            // The next bottle at another phase of the client's 500 ms polling.
            g_run.pauseUntil = now + 100 + (g_run.posted * 137) % 500;
            g_run.stage = g_run.posted == kBottles ? Stage::kDone : Stage::kPause;
            if (g_run.stage == Stage::kDone) Finish("");
        }
        break;
    }
    case Stage::kPause:
        if (now >= g_run.pauseUntil) g_run.stage = Stage::kPosting;
        break;
    case Stage::kDone:
        break;
    }
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void Show(const char* what, const std::vector<double>& v) {
    std::printf("%s: p50 %.0f ms, p99 %.0f ms, best %.0f ms, worst %.0f ms over %zu bottles\n", what,
                Percentile(v, 0.5), Percentile(v, 0.99), Percentile(v, 0), Percentile(v, 1), v.size());
}

// WndMain.Property: the send view at start, or the log view with DM_LATENCY_VIEW=log (its
// list then shows each bottle's row, which a probe outside the process can count).
int StartProperty() {
    constexpr int kSendViewProperty = 5975;  // connect at start, take the channel list, send view
    const char* view = std::getenv("DM_LATENCY_VIEW");
    if (view && std::string(view) == "log") return (kSendViewProperty & ~0x0400) | 0x0800;
    return kSendViewProperty;
}

}  // namespace

int wmain() {
    if (!ReadBottleServerPorts(g_run.ports)) {
        std::printf("DM_BOTTLE_PORTS is not set: run through run_with_server.sh\n");
        return 2;
    }
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder =
        std::wstring(temp) + L"dm-bench-latency-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    std::filesystem::create_directories(std::filesystem::path(folder));
    std::filesystem::copy(std::filesystem::path(DM_SAMPLE_GHOSTS_DIR), std::filesystem::path(folder + L"ghosts"),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    const std::string settings = "SLPP.Host = \"127.0.0.1\"\r\nSLPP.HttpPort = " + std::to_string(g_run.ports.http) +
                                 "\r\nSLPP.StreamPort = " + std::to_string(g_run.ports.stream) +
                                 "\r\nKEEP.Host = \"127.0.0.1\"\r\nKEEP.Port = " + std::to_string(g_run.ports.keep) +
                                 "\r\nWndMain.Property = " + std::to_string(StartProperty()) + "\r\n";
    HANDLE file =
        CreateFileW((folder + L"Drifmar_cfg.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, settings.data(), static_cast<DWORD>(settings.size()), &written, nullptr);
    CloseHandle(file);
    dm::SetModuleFolderForTests(std::u16string(folder.begin(), folder.end()));
    OkPrompt prompt;
    dm::SetPrompt(&prompt);
    DrifmarHooks hooks;
    hooks.afterCreate = [](HWND window, void*) {
        g_run.window = window;
        g_run.startedAt = Now();
        timeBeginPeriod(1);
        SetTimer(nullptr, 0, 1, &Watch);
        SetWindowsHookExW(WH_GETMESSAGE, &TakenMessage, nullptr, GetCurrentThreadId());
    };
    DrifmarMain(GetModuleHandleW(nullptr), &hooks);
    if (g_run.poster.joinable()) g_run.poster.join();
    dm::SetPrompt(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder), ignored);
    WSACleanup();
    if (!g_run.failure.empty()) {
        std::printf("latency: %s (after %d bottles)\n", g_run.failure.c_str(), g_run.posted);
        return 1;
    }
    Show("posted to the log", g_run.toLog);
    Show("posted to taken by the viewer", g_run.toTaken);
    Show("posted to the first character in the balloon", g_run.toCharacter);
    Show("taken by the viewer to the first character", g_run.takenToCharacter);
    std::printf("dark pixels in the balloon between the log and the take (not this bottle's): %d of %zu bottles\n",
                g_run.earlyInk, g_run.toCharacter.size());
    std::printf("the previous bottle's balloon was still on show after the take for %d of %zu bottles",
                g_run.staleBalloons, g_run.toCharacter.size());
    if (!g_run.stale.empty()) {
        std::printf(" (p50 %.1f ms, worst %.1f ms; up to %d pixels wide)", Percentile(g_run.stale, 0.5),
                    Percentile(g_run.stale, 1), g_run.staleWidth);
    }
    std::printf("\n");
    if (const char* trace = std::getenv("DM_LATENCY_TRACE")) {
        if (FILE* f = std::fopen(trace, "w")) {
            std::fputs(g_run.trace.c_str(), f);
            std::fclose(f);
        }
        if (FILE* f = std::fopen((std::string(trace) + ".messages").c_str(), "w")) {
            std::fputs(g_run.messages.c_str(), f);
            std::fclose(f);
        }
    }
    return 0;
}
