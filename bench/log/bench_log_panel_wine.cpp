// The log panel on the real list view, measured under Wine:
//   scripts/with-wine wine BUILD/target/bin/bench_log_panel_wine.exe
// - showing a tab of 1,000, 10,000 and 100,000 entries, from the pick of the tab until the list
//   is drawn: from a tab of one row (rows appended), and from the other large tab (rows
//   overwritten);
// - one bottle arriving into a shown tab of 1,000 and of 100,000 rows, until the list is drawn;
// - a script of 1,000 to 100,000 characters put into the detail pane, until it is drawn
//   (the argument "detail" measures this alone).
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string>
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

// Milliseconds on the performance counter, fractions kept because the sum is done in double:
// 25,000 ticks at 10,000,000 a second give 2.5. Only the difference between two calls means
// anything.
double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

// Handles what is queued and returns without waiting. Pending paints are delivered here too, so a
// call before a clock starts keeps earlier drawing out of the figure.
void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The visible top-level window that the panel is created in. CreateWindowExW runs Proc with
// WM_CREATE before it returns, so the handle is already set when the constructor ends.
class CMAIN : public CWINDOW {
public:
    CMAIN() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &CMAIN::Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
        wc.lpszClassName = L"DFMBenchMain";
        RegisterClassW(&wc);
        CreateWindowExW(0, wc.lpszClassName, L"bench", WS_POPUP | WS_VISIBLE, 0, 0, 240, 294, nullptr, nullptr,
                        wc.hInstance, this);
    }
    // DestroyWindow sends WM_DESTROY before it returns, so Proc detaches the object while it still
    // exists.
    ~CMAIN() override { DestroyWindow(window_); }

private:
    // The object arrives through the last argument of CreateWindowExW and is known only from
    // WM_CREATE on; earlier messages go straight to DefWindowProcW. At WM_DESTROY it is looked up
    // again through the chain, since a static procedure has no object of its own.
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

// What the panel asks of its program, cut down to default settings and the popup menus. The
// commands do nothing, so no work of a host is counted in the times.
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

struct Stats {
    double median, best, worst;
};
// Sorts its own copy, so the caller's order stays. The median is the element at size / 2: the
// third of 5, the eleventh of 20 (the upper of the two middle ones). The list must not be empty.
Stats Of(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // "detail": the detail pane alone.
    const bool all = !(argc > 1 && std::wstring(argv[1]) == L"detail");
    INITCOMMONCONTROLSEX controls{sizeof controls, 0x5FF};
    InitCommonControlsEx(&controls);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // Every bottle goes to the tab of its channel only.
    ActionFile_Parse(dm::Utf16ToSjis(u"\"チャンネルタブ\"\r\n\td\t\"0001\"\r\n\t\t1\t\"%channel%\"\r\n"));
    CMAIN main;
    CHOST host(dm::Utf16String(temp) + u"dm_bench_panel_cfg.txt");
    CLOGPANEL panel(host);
    panel.Create(&main);
    // The panel fills the parent's 240 by 294, so the same area is drawn in each run.
    MoveWindow(panel.Handle(), 0, 0, 240, 294, TRUE);
    LogIntakeContext context;
    context.panel = &panel;
    // Takes one bottle in through the intake; by the rule parsed above, the channel's name picks
    // the tab. The number goes into the script, so texts differ while ghost and id stay the same.
    auto bottle = [&](const char16_t* channel, int n) {
        const std::string digits = std::to_string(n);
        const std::u16string script = u"\\h\\s[0]ボトル" + std::u16string(digits.begin(), digits.end()) +
                                      u"番です。今日はいい天気ですね。\\w8\\u\\s[10]そうだな。\\e";
        LogIntake(&context, kLogKindBroadcast, nullptr, channel, u"さくら", u"0", u"0", script.c_str(),
                  u"0123456789abcdef");
    };
    // The first tab stays shown while the large ones fill, so their rows are made by the shows.
    bottle(u"one", 0);
    // Two tabs of 100,000, so that one large tab can replace another of the same size.
    const struct {
        const char16_t* name;
        int count;
    } tabs[] = {{u"1k", 1000}, {u"10k", 10000}, {u"100k", 100000}, {u"100k-b", 100000}};
    int n = 1;
    for (const auto& tab : tabs) {
        // With "detail" the condition fails at once and the tabs stay unfilled. Otherwise n runs
        // on over the tabs and ends at 211,001.
        for (int i = 0; all && i < tab.count; ++i) bottle(tab.name, n++);
    }
    UpdateWindow(main.Handle());
    Pump();

    double lastOnScreen = 0;
    // UpdateWindow paints the list at once instead of leaving it to the queue, so drawing falls
    // inside the time. The Pump comes after the clock is read: what the switch left queued is not
    // counted, nor carried into the next show.
    auto show = [&](const char16_t* name) {
        const double start = Now();
        panel.SelectTab(panel.FindTab(name));
        panel.ShowTab();
        UpdateWindow(panel.List().Handle());
        const double onScreen = Now() - start;
        const double took = Now() - start;
        lastOnScreen = onScreen;
        Pump();
        return took;
    };
    if (all) {
        std::printf("showing a tab (pick until every row is in), under Wine, ms: median / best / worst of 5\n");
        for (const auto& tab : tabs) {
            if (tab.count > 100000 || std::u16string(tab.name) == u"100k-b") continue;
            std::vector<double> times, screens;
            for (int round = 0; round < 5; ++round) {
                // Back to the single row before each round, untimed, so that each timed show
                // starts from the same state.
                show(u"one");
                times.push_back(show(tab.name));
                screens.push_back(lastOnScreen);
            }
            const Stats s = Of(times), f = Of(screens);
            std::printf("  %6d entries, from a tab of 1 row:      %8.1f / %8.1f / %8.1f  (first screens: %.1f)\n",
                        tab.count, s.median, s.best, s.worst, f.median);
        }
        {
            std::vector<double> times;
            // Puts the other large tab up first, so round 0 (100k) already replaces 100,000 rows;
            // the rounds then alternate.
            show(u"100k-b");
            for (int round = 0; round < 5; ++round) times.push_back(show(round % 2 ? u"100k-b" : u"100k"));
            const Stats s = Of(times);
            std::printf("  %6d entries, from another of 100,000:  %8.1f / %8.1f / %8.1f\n", 100000, s.median, s.best,
                        s.worst);
        }

        std::printf("one bottle arriving into the shown tab (intake until drawn), ms: median / best / worst of 20\n");
        for (const char16_t* name : {u"1k", u"100k"}) {
            show(name);
            for (int shown : {1, 0}) {
                // The same arrivals with the window shown and hidden: a hidden window is not
                // painted, so the difference is roughly the cost of drawing. SW_SHOWNA shows it
                // without activating it.
                ShowWindow(main.Handle(), shown ? SW_SHOWNA : SW_HIDE);
                Pump();
                std::vector<double> times;
                for (int i = 0; i < 20; ++i) {
                    const double start = Now();
                    bottle(name, n++);
                    Pump();  // the list draws again once the turn of the message loop is over
                    UpdateWindow(panel.List().Handle());
                    times.push_back(Now() - start);
                    Pump();
                }
                const Stats s = Of(times);
                std::printf("  into %-5ls rows (%d shown now), window %s: %7.2f / %7.2f / %7.2f\n", dm::Wide(name),
                            panel.List().RowCount(), shown ? "shown " : "hidden", s.median, s.best, s.worst);
            }
            // The last pass left the window hidden; without this the next tab and the detail pane
            // would be timed without drawing.
            ShowWindow(main.Handle(), SW_SHOWNA);
        }
    }
    std::printf(
        "filling the detail pane with a script, ms: text set until drawn (median / best / worst of 5); "
        "until the whole script is in, the longest message-loop gap meanwhile\n");
    for (int length : {1000, 10000, 30000, 100000, 1000000, 4000000}) {
        // Built to exactly the wanted length: for 1,000 the text is repeated past 998, cut to 998,
        // and the two characters of the ending are added.
        std::u16string script = u"\\h\\s[0]";
        while (static_cast<int>(script.size()) < length - 2) script += u"長いボトルです。とても長い。\\n";
        script.resize(static_cast<std::size_t>(length - 2));
        script += u"\\e";
        std::vector<double> times;
        double whole = 0, gap = 0;
        for (int round = 0; round < 5; ++round) {
            // Empties the pane and draws it before the clock starts, so each round fills from
            // nothing.
            panel.ShowDetail(u"");
            UpdateWindow(panel.Detail().Handle());
            const double start = Now();
            panel.ShowDetail(script);
            UpdateWindow(panel.Detail().Handle());
            times.push_back(Now() - start);
            double last = Now();
            // ShowDetail can return before the whole script is in; the rest goes in while this
            // loop dispatches messages, one a turn, so that a long handler shows up as a gap.
            while (panel.DetailFilling()) {
                MSG msg;
                if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    DispatchMessageW(&msg);
                } else {
                    // Sleeps until a message comes or 5 ms pass, instead of spinning. This wait
                    // counts in the gap too, so a gap of about 5 ms may be mere idling.
                    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
                }
                gap = std::max(gap, Now() - last);
                last = Now();
            }
            // The whole time and the gap are the worst of the five rounds, unlike the median
            // printed beside them. A script that is in at once leaves the gap at 0.
            whole = std::max(whole, Now() - start);
            Pump();
        }
        const Stats s = Of(times);
        std::printf("  %7d characters: %7.1f / %7.1f / %7.1f; whole in %8.1f, longest gap %5.1f\n", length, s.median,
                    s.best, s.worst, whole, gap);
    }
    // Closed while the host and the parent window still exist, and before the entries its tabs
    // list are cleared.
    panel.Close();
    LogList_Clear();
    return 0;
}
