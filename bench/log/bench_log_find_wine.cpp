// Find in the log view on the real panel under Wine, on a tab of 100,000 bottles:
//   scripts/with-wine wine BUILD/target/bin/bench_log_find_wine.exe
// Each keystroke is typed into the find box as a user types it (SendInput) and timed from the
// key until the list is drawn with the rows found: a first letter (the whole tab looked
// through), letters that narrow the rows shown, Backspace (the whole tab again), and a number
// that leaves a few rows. The script pane's refresh that follows each key 100 ms later (with
// the found text marked) is let finish before the next key. Meanwhile a thread of its own sends WM_NULL to the panel's
// parent every 20 ms and records how long the answers took; a stall of 300 ms made on purpose first shows that the
// probe sees one. Exits 1 when a keystroke took more than 100 ms.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "client/app/settings_catalogue.h"
#include "client/ids/resource_ids.h"
#include "client/log/action_file.h"
#include "client/log/log_entry.h"
#include "client/log/log_intake.h"
#include "client/log/win32/log_panel.h"
#include "common/config/config_file.h"
#include "common/ui/chain_window.h"
#include "common/util/sjis.h"
#include "common/util/wide_text.h"

namespace {

constexpr double kKeystrokeGoalMs = 100;
constexpr DWORD kProbeEveryMs = 20, kProbeWaitMs = 10000;

double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

class CMAIN : public CWINDOW {
public:
    CMAIN() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &CMAIN::Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
        wc.lpszClassName = L"DFMBenchFindMain";
        RegisterClassW(&wc);
        CreateWindowExW(0, wc.lpszClassName, L"bench", WS_POPUP | WS_VISIBLE, 0, 0, 240, 294, nullptr, nullptr,
                        wc.hInstance, this);
    }
    ~CMAIN() override { DestroyWindow(window_); }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_CREATE) {
            auto* self = static_cast<CMAIN*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            self->SetHandle(window);
            ChainAttach(window, &CMAIN::Proc, self);
        } else if (message == WM_DESTROY) {
            ChainDetach(window, &CMAIN::Proc, ChainOwner(window, &CMAIN::Proc));
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
};

class CHOST : public ILogPanelHost {
public:
    explicit CHOST(const std::u16string& path) : config(path) {
        FillInDefaults(config);
        popups = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDM_POPUPS));
    }
    CCONFIGFILE& Config() override { return config; }
    HMENU PopupMenus() override { return popups; }
    void EnableBarButton(int, bool) override {}
    void Play(const std::u16string&, const std::u16string&, const std::u16string&, CLOGENTRY*) override {}
    void RefreshCommands() override {}
    CCONFIGFILE config;
    HMENU popups;
};

// WM_NULL to the window every kProbeEveryMs from a thread of its own: the slowest answer while
// measuring.
class CPROBE {
public:
    explicit CPROBE(HWND window) : window_(window) {
        thread_ = std::thread([this] {
            while (!stop_) {
                const double start = Now();
                DWORD_PTR answer = 0;
                SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, kProbeWaitMs, &answer);
                const double took = Now() - start;
                if (measuring_) {
                    ++probes_;
                    worst_ = std::max(worst_.load(), took);
                }
                Sleep(kProbeEveryMs);
            }
        });
    }
    ~CPROBE() {
        stop_ = true;
        thread_.join();
    }
    void Measure(bool on) {
        if (on) probes_ = 0, worst_ = 0;
        measuring_ = on;
    }
    int probes() const { return probes_; }
    double worst() const { return worst_; }

private:
    HWND window_;
    std::thread thread_;
    std::atomic<bool> stop_{false}, measuring_{false};
    std::atomic<int> probes_{0};
    std::atomic<double> worst_{0};
};

void SendKey(WORD vk, wchar_t unit) {
    INPUT keys[2]{};
    for (int i = 0; i < 2; ++i) {
        keys[i].type = INPUT_KEYBOARD;
        keys[i].ki.wVk = vk;
        keys[i].ki.wScan = unit;
        keys[i].ki.dwFlags = (unit ? KEYEVENTF_UNICODE : 0) | (i ? KEYEVENTF_KEYUP : 0);
    }
    SendInput(2, keys, sizeof(INPUT));
}

std::wstring BoxText(HWND box) {
    wchar_t text[128] = {};
    GetWindowTextW(box, text, 128);
    return text;
}

}  // namespace

int wmain() {
    INITCOMMONCONTROLSEX controls{sizeof controls, 0x5FF};
    InitCommonControlsEx(&controls);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    ActionFile_Parse(dm::Utf16ToSjis(u"\"チャンネルタブ\"\r\n\td\t\"0001\"\r\n\t\t1\t\"%channel%\"\r\n"));
    CMAIN main;
    CHOST host(dm::Utf16String(temp) + u"dm_bench_find_cfg.txt");
    CLOGPANEL panel(host);
    panel.Create(&main);
    MoveWindow(panel.Handle(), 0, 0, 240, 294, TRUE);
    LogIntakeContext context;
    context.panel = &panel;
    const char16_t* const ghosts[] = {u"さくら", u"まゆら", u"Naru", u"ﾕｳｷ"};
    constexpr int kBottles = 100000;
    for (int n = 0; n < kBottles; ++n) {
        const std::string digits = std::to_string(n);
        const std::u16string script = u"\\h\\s[0]ボトル" + std::u16string(digits.begin(), digits.end()) +
                                      u"番です。今日はいい天気ですね。Weather report\\w8\\u\\s[10]そうだな。\\e";
        LogIntake(&context, kLogKindBroadcast, nullptr, u"雑談", ghosts[n % 4], u"0", u"0", script.c_str(),
                  u"0123456789abcdef");
    }
    panel.SelectTab(panel.FindTab(u"雑談"));
    panel.ShowTab();
    SetForegroundWindow(main.Handle());
    panel.OpenFind();
    UpdateWindow(main.Handle());
    Pump();
    HWND box = panel.FindBox();
    std::printf("find in a tab of %d bottles (%d rows shown), under Wine\n", kBottles, panel.RowCount());

    CPROBE probe(main.Handle());
    Sleep(50);
    // The probe sees a stall: the window kept from its messages for 300 ms.
    probe.Measure(true);
    Sleep(3 * kProbeEveryMs);
    Sleep(300);
    Pump();
    Sleep(3 * kProbeEveryMs);
    probe.Measure(false);
    std::printf("probe check: a 300 ms stall made on purpose, slowest answer %.1f ms (%d probes)\n", probe.worst(),
                probe.probes());

    struct Key {
        const char* name;
        WORD vk;
        wchar_t unit;
    };
    const Key keys[] = {
        {"W (the whole tab)", 0, L'W'},
        {"e (narrows)", 0, L'e'},
        {"a (narrows)", 0, L'a'},
        {"t (narrows)", 0, L't'},
        {"Backspace (the whole tab)", VK_BACK, 0},
        {"Backspace (the whole tab)", VK_BACK, 0},
        {"Backspace (the whole tab)", VK_BACK, 0},
        {"Backspace (empty: all)", VK_BACK, 0},
        {"ボ (the whole tab)", 0, L'ボ'},
        {"ト (narrows)", 0, L'ト'},
        {"ル (narrows)", 0, L'ル'},
        {"1 (narrows)", 0, L'1'},
        {"2 (narrows)", 0, L'2'},
        {"3 (narrows)", 0, L'3'},
        {"4 (narrows)", 0, L'4'},
        {"Backspace (the whole tab)", VK_BACK, 0},
        {"ｗ (narrows)", 0, L'ｗ'},
    };
    probe.Measure(true);
    double worst = 0;
    bool lost = false;
    for (const Key& key : keys) {
        const std::wstring before = BoxText(box);
        const double start = Now();
        SendKey(key.vk, key.unit);
        // Until the box holds the key's change and the list is drawn with its rows.
        const double limit = start + 5000;
        while (BoxText(box) == before && Now() < limit) {
            Pump();
            Sleep(0);
        }
        Pump();
        UpdateWindow(panel.List().Handle());
        const double took = Now() - start;
        if (BoxText(box) == before) lost = true;
        worst = std::max(worst, took);
        std::printf("  %-28s %7.1f ms, %6d rows found\n", key.name, took, panel.RowCount());
        // The script pane follows the selection 100 ms later (with the found text marked):
        // that is done before the next key, so each figure is one keystroke's filter.
        const double settle = Now() + 250;
        while (Now() < settle) {
            Pump();
            Sleep(5);
        }
    }
    probe.Measure(false);
    std::printf("slowest keystroke %.1f ms (goal %.0f ms); window probed %d times, slowest answer %.1f ms\n", worst,
                kKeystrokeGoalMs, probe.probes(), probe.worst());
    if (lost) std::printf("a key never reached the find box\n");
    return worst <= kKeystrokeGoalMs && !lost ? 0 : 1;
}
