// How long a bottle takes from the bottle server to the user: 100 bottles posted through the
// server's admin port while Drifmar runs (in-process, with the real Glimmora.dll and the sample
// ghosts), each timed until its entry is in the log and until the viewer shows the first
// character of its script in the balloon. The bottles are posted at every phase of the
// client's 500 ms polling. Run under Wine beside the server, as the tests are:
//   tests/client_server/run_with_server.sh BUILD/host/bin/bottle-server wine bench_latency_wine.exe
#include <winsock2.h>
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "client/app/main_window.h"
#include "client/app/startup.h"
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

enum class Stage { kJoining, kPosting, kToLog, kToCharacter, kToPark, kPause, kDone };

struct Run {
    BOTTLESERVERPORTS ports;
    HWND window = nullptr;
    Stage stage = Stage::kJoining;
    int posted = 0;
    std::u16string script;
    double postedAt = 0, pauseUntil = 0, startedAt = 0;
    std::vector<double> toLog, toCharacter;
    std::string failure;
} g_run;

double Now() {
    static LARGE_INTEGER frequency{};
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool InLog(const std::u16string& script) {
    for (CLOGENTRY* e = LogList_Newest(); e; e = e->older) {
        if (e->Script() == script) return true;
    }
    return false;
}

// A dark pixel in the balloon: the viewer has typed its first character.
bool BalloonHasText(HWND viewer) {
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
    bool text = false;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, source, kBalloon.left, kBalloon.top, SRCCOPY);
        GdiFlush();
        const auto* p = static_cast<const unsigned char*>(bits);
        for (int i = 0; i < width * height && !text; ++i) text = p[i * 4] < 80 && p[i * 4 + 1] < 80 && p[i * 4 + 2] < 80;
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(viewer, source);
    return text;
}

void Finish(const std::string& failure) {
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
        if (main->Client() && main->Client()->QueryState(3) == 1 && main->SendPanel().ChannelBox().ItemData(0)) {
            g_run.stage = Stage::kPosting;
        } else if (now - g_run.startedAt > 30000) {
            Finish("never joined the channels");
        }
        break;
    case Stage::kPosting: {
        const std::string number = std::to_string(g_run.posted);
        g_run.script = u"\\h\\s[0]" + dm::SjisToUtf16(number) + u"番目のボトル\\e";
        g_run.postedAt = Now();
        const std::string line = "post 雑談\t\\h\\s[0]" + number + "番目のボトル\\e";
        if (AdminCommand(g_run.ports.admin, line).rfind("OK", 0) != 0) return Finish("the admin port refused a post");
        ++g_run.posted;
        g_run.stage = Stage::kToLog;
        break;
    }
    case Stage::kToLog:
        if (InLog(g_run.script)) {
            g_run.toLog.push_back(now - g_run.postedAt);
            g_run.stage = Stage::kToCharacter;
        } else if (now - g_run.postedAt > 5000) {
            Finish("a bottle never reached the log");
        }
        break;
    case Stage::kToCharacter:
        if (viewer && BalloonHasText(viewer)) {
            g_run.toCharacter.push_back(now - g_run.postedAt);
            SendMessageW(viewer, WM_LBUTTONDBLCLK, 0, MAKELPARAM(100, 20));  // skip the rest
            g_run.stage = Stage::kToPark;
        } else if (now - g_run.postedAt > 10000) {
            Finish("the viewer never showed a bottle's first character");
        }
        break;
    case Stage::kToPark: {
        RECT r{};
        if (viewer) GetWindowRect(viewer, &r);
        if (!viewer || r.left < 0) {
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
    const std::wstring folder = std::wstring(temp) + L"dm-bench-latency-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    std::filesystem::create_directories(std::filesystem::path(folder));
    std::filesystem::copy(std::filesystem::path(DM_SAMPLE_GHOSTS_DIR), std::filesystem::path(folder + L"ghosts"),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    const std::string settings = "SLPP.Host = \"127.0.0.1\"\r\nSLPP.HttpPort = " + std::to_string(g_run.ports.http) +
                                 "\r\nSLPP.StreamPort = " + std::to_string(g_run.ports.stream) +
                                 "\r\nKEEP.Host = \"127.0.0.1\"\r\nKEEP.Port = " + std::to_string(g_run.ports.keep) +
                                 "\r\nWndMain.Property = 5975\r\n";
    HANDLE file = CreateFileW((folder + L"Drifmar_cfg.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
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
    };
    DrifmarMain(GetModuleHandleW(nullptr), &hooks);
    dm::SetPrompt(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder), ignored);
    WSACleanup();
    if (!g_run.failure.empty()) {
        std::printf("latency: %s (after %d bottles)\n", g_run.failure.c_str(), g_run.posted);
        return 1;
    }
    Show("posted to the log", g_run.toLog);
    Show("posted to the first character in the balloon", g_run.toCharacter);
    return 0;
}
