// Large amounts of bottles into the log of the whole program (Drifmar in-process, log view
// shown), under Wine, with the window probed from another thread every 100 ms by
// SendMessageTimeout(WM_NULL) with a limit of 250 ms:
//   burst     10,000 bottles posted through our server's admin port within 10 s into the shown
//             "カレント": every bottle in the log, the probes, and the time from the last post
//             to the last row on screen. Runs beside the server:
//             tests/client_server/run_with_server.sh BUILD/host/bin/bottle-server wine bench_log_load_wine.exe burst
//   open      a saved log of 20,000 bottles opened (the command with its file chosen), until
//             its tab is shown with every row
//   download  a download of 100,000 bottles (the command, its dialog confirmed; the reply from
//             a loopback stand-in, as our server sends at most 1,000 lines), until its tab is
//             shown with every row
//   download-large  the same with 1,000,000 bottles (31.9 MB, just under the reply's bound),
//             and the program's resident memory before the command and once the tab is shown
// Prints the figures; exits 1 when a goal is missed (every bottle in, every probe within
// 250 ms, the last row within 2 s of the last bottle, a load shown within 2 s; the large
// download within 60 s).
#include <winsock2.h>
#include <windows.h>
#include <mmsystem.h>
#include <psapi.h>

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
#include "client/log/history_journal.h"
#include "client/log/log_entry.h"
#include "client/log/win32/xml_log_commands.h"
#include "client/log/xml_log.h"
#include "client/server/slpp_client.h"
#include "common/util/file_io.h"
#include "common/util/module_path.h"
#include "common/util/sjis.h"
#include "common/util/user_prompt.h"
#include "tests/support/bottle_server_admin.h"
#include "tests/support/gui_support.h"

namespace {

constexpr int kBurstBottles = 10000;
constexpr double kBurstSeconds = 10.0;
constexpr int kOpenBottles = 20000;
constexpr int kDownloadBottles = 100000;
constexpr int kLargeDownloadBottles = 1000000;
// A probe waits up to kProbeWaitMs for its answer, so that a long stall is measured whole; an
// answer slower than kProbeLimitMs counts as missed.
constexpr DWORD kProbeEveryMs = 100, kProbeLimitMs = 250, kProbeWaitMs = 10000;

// The process's resident memory (working set) and its private bytes, in MB.
struct MEMORYFIGURES {
    double resident = 0, committed = 0;
};
MEMORYFIGURES Memory() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    MEMORYFIGURES m;
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters)) {
        m.resident = static_cast<double>(counters.WorkingSetSize) / 1e6;
        m.committed = static_cast<double>(counters.PrivateUsage) / 1e6;
    }
    return m;
}

// Performance-counter ticks turned into milliseconds: at 10,000,000 ticks a second, a count of
// 25,000,000 gives 2500. The poster's thread and Watch both use this clock, so their times can be
// subtracted from one another.
double Now() {
    static LARGE_INTEGER frequency{};
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Answers a prompt with OK at once, so that no message box holds up an unattended run.
struct OkPrompt : dm::IUserPrompt {
    int MessageBox(void*, const std::u16string&, const std::u16string&, unsigned) override { return dm::kIdOk; }
};

// Sends WM_NULL to the window every 100 ms from a thread of its own while it runs.
class CPROBE {
public:
    void Start(HWND window) {
        window_ = window;
        thread_ = std::thread([this] {
            while (!stop_) {
                const double start = Now();
                DWORD_PTR answer = 0;
                const bool answered =
                    SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, kProbeWaitMs, &answer) != 0;
                const double took = Now() - start;
                if (measuring_) {
                    ++probes_;
                    if (!answered || took > kProbeLimitMs) ++missed_;
                    worst_ = std::max(worst_.load(), took);
                }
                Sleep(kProbeEveryMs);
            }
        });
    }
    void Measure(bool on) {
        if (on) probes_ = missed_ = 0, worst_ = 0;
        measuring_ = on;
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int probes() const { return probes_; }
    int missed() const { return missed_; }
    double worst() const { return worst_; }

private:
    HWND window_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false}, measuring_{false};
    std::atomic<int> probes_{0}, missed_{0};
    std::atomic<double> worst_{0};
};

// Posts bottles through one admin connection at an even pace from a thread of its own.
class CPOSTER {
public:
    void Start(int adminPort, int count, double seconds) {
        thread_ = std::thread([=] {
            SOCKET s = ConnectLoopback(adminPort);
            if (s == INVALID_SOCKET) {
                // failed_ is set before done_, and Watch asks for failed() first, so a lost
                // connection is reported as a failure and not taken for a finished burst.
                failed_ = true;
                done_ = true;
                return;
            }
            const double start = Now();
            // The posts that are due go out together, then their answers are read.
            std::string answers;
            for (int i = 0; i < count && !failed_;) {
                // How many posts should be out by now, counting from 1. With 10,000 in 10 s, one
                // falls due each millisecond: at 0 ms due is 1, at 2.5 ms it is 3, and from 9,999
                // ms on it stays at 10,000. The pace follows the clock, so a late round catches up
                // with a larger batch.
                const int due = std::min(count, static_cast<int>((Now() - start) / (seconds * 1000.0) * count) + 1);
                if (due <= i) {
                    Sleep(1);
                    continue;
                }
                std::string lines;
                for (int j = i; j < due; ++j) lines += "post 雑談\t\\h\\s[0]" + std::to_string(j) + "番目のボトル\\e\n";
                send(s, lines.data(), static_cast<int>(lines.size()), 0);
                // One answer line is awaited for each post of the batch before the next batch is
                // worked out, so a slow server delays the posting and shows in its duration.
                for (int got = 0; got < due - i && !failed_;) {
                    char buffer[4096];
                    const int n = recv(s, buffer, sizeof buffer, 0);
                    if (n <= 0) {
                        failed_ = true;
                        break;
                    }
                    answers.append(buffer, static_cast<std::size_t>(n));
                    // A recv may end in the middle of a line. Whole lines are checked and cut off
                    // here; the rest stays in answers, which outlives the batch, until more bytes
                    // complete it.
                    for (std::size_t end; (end = answers.find('\n')) != std::string::npos; answers.erase(0, end + 1)) {
                        if (answers.rfind("OK", 0) != 0) failed_ = true;
                        ++got;
                    }
                }
                i = due;
                posted_ = i;
            }
            // Taken after the last answers were read, not when the last batch was sent. Both times
            // are stored before done_, so whoever sees done() true reads their final values.
            lastAt_ = Now();
            startAt_ = start;
            closesocket(s);
            done_ = true;
        });
    }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    bool done() const { return done_; }
    bool failed() const { return failed_; }
    int posted() const { return posted_; }
    double lastAt() const { return lastAt_; }
    double startAt() const { return startAt_; }

private:
    std::thread thread_;
    std::atomic<bool> done_{false}, failed_{false};
    std::atomic<int> posted_{0};
    std::atomic<double> lastAt_{0}, startAt_{0};
};

// Answers one fetchlog.cgi request with `lines` log lines, as our server's reply looks.
class CLOGREPLY {
public:
    // `compact`: lines of 33 bytes (short id, one-letter channel and ghost, the script "\\e"),
    // so that 1,000,000 of them stay within the client's bound on a reply (32 MiB).
    bool Start(int lines, bool compact) {
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof at;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
            return false;
        }
        port_ = ntohs(at.sin_port);
        reply_ = "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=Shift_JIS\r\n\r\nResult: OK\r\nCount: " +
                 std::to_string(lines) + "\r\n";
        const std::string script = compact ? "\\e" : dm::Utf16ToSjis(u"\\h\\s[0]ダウンロードしたボトルです。\\e");
        const std::string channel = compact ? "A" : dm::Utf16ToSjis(u"雑談"),
                          ghost = compact ? "g" : dm::Utf16ToSjis(u"さくら");
        reply_.reserve(static_cast<std::size_t>(lines) * (compact ? 33 : 80) + 128);
        for (int i = 0; i < lines; ++i) {
            // Bottles a few seconds apart, oldest first; the compact reply has them newest
            // first, as our server sends them (over three weeks for 1,000,000).
            const int s = compact ? (lines - 1 - i) * 2 : i * 2;
            char date[32];
            std::snprintf(date, sizeof date, "200703%02d%02d%02d%02d", 3 + s / 86400, (s / 3600) % 24, (s / 60) % 60,
                          s % 60);
            char mid[32];
            std::snprintf(mid, sizeof mid, compact ? "%04x" : "%016x", compact ? i & 0xFFFF : i);
            reply_ += std::string(date) + "\t" + mid + "\t" + channel + "\t" + ghost + "\t\t0\t0\t" + script + "\r\n";
        }
        thread_ = std::thread([this] {
            SOCKET c = accept(listener_, nullptr, nullptr);
            if (c == INVALID_SOCKET) return;
            std::string request;
            char buffer[4096];
            int n;
            while (request.find("\r\n\r\n") == std::string::npos && (n = recv(c, buffer, sizeof buffer, 0)) > 0) {
                request.append(buffer, static_cast<std::size_t>(n));
            }
            for (std::size_t at = 0; at < reply_.size();) {
                n = send(c, reply_.data() + at, static_cast<int>(std::min<std::size_t>(reply_.size() - at, 1 << 16)),
                         0);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            closesocket(c);
        });
        return true;
    }
    void Stop() {
        closesocket(listener_);
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }
    std::size_t bytes() const { return reply_.size(); }

private:
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::string reply_;
    std::thread thread_;
};

// A burst passes through kJoining, as it needs the channels first; open and download go straight
// from kStarting to kRunning. Finish() sets kDone from any stage.
enum class Stage { kStarting, kJoining, kRunning, kDone };

struct Run {
    std::string mode;
    BOTTLESERVERPORTS ports;
    HWND window = nullptr;
    Stage stage = Stage::kStarting;
    double startedAt = 0, actionAt = 0, shownAt = 0;
    std::u16string filePath, tabName;
    CPROBE probe;
    CPOSTER poster;
    CLOGREPLY reply;
    std::string failure;
    bool progressShot = false;
    MEMORYFIGURES before, after;
} g_run;

bool Large() { return g_run.mode == "download-large"; }
const wchar_t* mode_w() { return g_run.mode == "open" ? L"open" : Large() ? L"download_large" : L"download"; }

// An empty text reports success. The stage is set first so that later timer ticks do nothing, and
// the command is posted, not sent, so that Watch returns before the window handles it.
void Finish(const std::string& failure) {
    g_run.failure = failure;
    g_run.stage = Stage::kDone;
    g_run.probe.Measure(false);
    PostMessageW(g_run.window, WM_COMMAND, 40002, 0);
}

// Walks the whole log on each call and gives 0 for a null tab. Watch calls it only after the
// poster is done, so the walk does not slow the window during the burst.
int CountIn(const CLOGTAB* tab) {
    int n = 0;
    for (CLOGENTRY* e = LogList_Newest(); tab && e; e = e->older) n += LogEntry_InTab(e, tab->id) ? 1 : 0;
    return n;
}

// The tab is on show with `rows` rows, nothing waits to go in, and the list has been drawn.
bool Shown(CLOGPANEL& panel, const std::u16string& name, int rows) {
    // The index is tested before TabRecord() uses it, as FindTab() gives a negative one for a
    // missing tab. GetUpdateRect returns 0 when no part of the list still waits to be painted.
    const int index = panel.FindTab(name);
    return index >= 0 && panel.CurrentTab() == panel.TabRecord(index) && panel.RowCount() == rows &&
           panel.List().RowCount() == rows && !panel.Loading() &&
           GetUpdateRect(panel.List().Handle(), nullptr, FALSE) == 0;
}

void CALLBACK Watch(HWND, UINT, UINT_PTR, DWORD) {
    CMAINWINDOW* main = CMAINWINDOW::FromHandle(g_run.window);
    if (!main || g_run.stage == Stage::kDone) return;
    CLOGPANEL& panel = main->LogPanel();
    const double now = Now();
    switch (g_run.stage) {
    case Stage::kStarting:
        if (g_run.mode == "burst") {
            g_run.stage = Stage::kJoining;
        } else if (g_run.mode == "open") {
            g_run.probe.Measure(true);
            g_run.actionAt = Now();
            g_run.stage = Stage::kRunning;
            CCHOSENXMLLOGFILE chooser(g_run.filePath);
            OpenXmlLogCommand(main->IntakeContext(), g_run.window, &chooser);
        } else {
            g_run.before = Memory();
            g_run.probe.Measure(true);
            g_run.actionAt = Now();
            g_run.stage = Stage::kRunning;
            // The dialog is confirmed as it stands (the last hour) from inside its own loop.
            SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
                HWND dialog = FindWindowW(L"#32770", L"ﾛｸﾞﾀﾞｳﾝﾛｰﾄﾞ");
                if (!dialog || !IsWindowVisible(dialog)) return;
                KillTimer(nullptr, id);
                PostMessageW(dialog, WM_COMMAND, IDOK, 0);
            });
            PostMessageW(g_run.window, WM_COMMAND, CMD_DOWNLOAD_LOG, 0);
        }
        break;
    case Stage::kJoining:
        if (main->Client() && main->Client()->Can(kCanSend) && main->SendPanel().ChannelBox().ItemData(0)) {
            g_run.stage = Stage::kRunning;
            g_run.probe.Measure(true);
            g_run.actionAt = Now();
            g_run.poster.Start(g_run.ports.admin, kBurstBottles, kBurstSeconds);
        } else if (now - g_run.startedAt > 30000) {
            Finish("never joined the channels");
        }
        break;
    case Stage::kRunning:
        if (g_run.mode == "burst") {
            if (g_run.poster.failed()) return Finish("the admin port refused a post");
            if (!g_run.poster.done()) return;
            const CLOGTAB* current =
                panel.FindTab(u"カレント") >= 0 ? panel.TabRecord(panel.FindTab(u"カレント")) : nullptr;
            if (current && CountIn(current) == kBurstBottles && Shown(panel, u"カレント", kBurstBottles)) {
                g_run.shownAt = now;
                // What the user sees at that moment: the last bottle at the top of the list.
                RECT r{};
                GetWindowRect(g_run.window, &r);
                SaveScreenPng(ScreenshotFolder() + L"bench_burst_last_row.png", r);
                Finish("");
            } else if (now - g_run.poster.lastAt() > 60000) {
                Finish("the bottles never all reached the shown tab (" +
                       std::to_string(current ? CountIn(current) : 0) + ")");
            }
        } else {
            const int rows = g_run.mode == "open" ? kOpenBottles : Large() ? kLargeDownloadBottles : kDownloadBottles;
            if (!g_run.progressShot && panel.ProgressBar() && IsWindowVisible(panel.ProgressBar())) {
                // The progress of a long load, as the user sees it.
                g_run.progressShot = true;
                UpdateWindow(g_run.window);
                RECT r{};
                GetWindowRect(g_run.window, &r);
                SaveScreenPng(ScreenshotFolder() + L"bench_" + std::wstring(mode_w()) + L"_progress.png", r);
            }
            if (g_run.tabName.empty()) {
                // The load's tab: the one named after the file, or the download's.
                for (int i = 0; i < panel.TabCount(); ++i) {
                    const std::u16string name = panel.TabText(i);
                    if (g_run.mode == "open" ? name == u"load20000.xml" : name.rfind(u"ﾀﾞｳﾝﾛｰﾄﾞ - ", 0) == 0)
                        g_run.tabName = name;
                }
            }
            if (!g_run.tabName.empty() && Shown(panel, g_run.tabName, rows)) {
                g_run.shownAt = now;
                g_run.after = Memory();
                RECT r{};
                GetWindowRect(g_run.window, &r);
                SaveScreenPng(ScreenshotFolder() + L"bench_" + std::wstring(mode_w()) + L"_shown.png", r);
                Finish("");
            } else if (now - g_run.actionAt > (Large() ? 300000 : 120000)) {
                Finish("the load's tab was never shown with all its rows");
            }
        }
        break;
    default:
        break;
    }
}

// Writes the log that the open mode loads and returns its path. `folder` must end in a backslash.
// Japanese text is converted to Shift_JIS to agree with the encoding named in the XML header.
std::u16string MakeLogFile(const std::wstring& folder) {
    std::string text = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<bottlelog version=\"1.0\">\r\n";
    for (int i = 0; i < kOpenBottles; ++i) {
        const int s = i * 8;
        char date[32], mid[32];
        // Bottles lie 8 s apart: the last, 19,999, has s = 159,992 and so the date 07/03/04
        // 20:26:32.
        std::snprintf(date, sizeof date, "07/03/%02d %02d:%02d:%02d", 3 + s / 86400, (s / 3600) % 24, (s / 60) % 60,
                      s % 60);
        std::snprintf(mid, sizeof mid, "%016x", i);
        text += std::string("<message mid=\"") + mid + "\"><date>" + date + "</date><channel>" +
                dm::Utf16ToSjis(u"雑談") + "</channel><ghost>" + dm::Utf16ToSjis(u"さくら") +
                "</ghost><votes>0</votes><agrees>0</agrees><script>" + dm::Utf16ToSjis(u"\\h\\s[0]保存したボトル") +
                std::to_string(i) + "\\e</script></message>\r\n";
    }
    text += "</bottlelog>\r\n";
    const std::wstring path = folder + L"load20000.xml";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    // wchar_t is 16 bits wide on Windows, so copying unit by unit keeps the UTF-16 text intact.
    return std::u16string(path.begin(), path.end());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    g_run.mode = std::string(mode.begin(), mode.end());
    if (g_run.mode != "burst" && g_run.mode != "open" && g_run.mode != "download" && !Large()) {
        std::printf("usage: bench_log_load_wine.exe burst|open|download|download-large\n");
        return 2;
    }
    if (g_run.mode == "burst" && !ReadBottleServerPorts(g_run.ports)) {
        std::printf("DM_BOTTLE_PORTS is not set: run through run_with_server.sh\n");
        return 2;
    }
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"dm-bench-load-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    std::filesystem::create_directories(std::filesystem::path(folder));
    std::string settings;
    if (g_run.mode == "burst") {
        // Connect at start, take the server's channels, start in the log view.
        settings = "SLPP.Host = \"127.0.0.1\"\r\nSLPP.HttpPort = " + std::to_string(g_run.ports.http) +
                   "\r\nSLPP.StreamPort = " + std::to_string(g_run.ports.stream) +
                   "\r\nKEEP.Host = \"127.0.0.1\"\r\nKEEP.Port = " + std::to_string(g_run.ports.keep) +
                   "\r\nWndMain.Property = " + std::to_string(0x1357 | 0x800) + "\r\n";
    } else {
        if (g_run.mode == "open") g_run.filePath = MakeLogFile(folder);
        if (g_run.mode != "open" && !g_run.reply.Start(Large() ? kLargeDownloadBottles : kDownloadBottles, Large())) {
            std::printf("download: no loopback port for the reply\n");
            return 1;
        }
        settings = "SLPP.Host = \"127.0.0.1\"\r\nSLPP.HttpPort = " + std::to_string(g_run.reply.port()) +
                   "\r\nWndMain.Property = " + std::to_string(0x0057 | 0x800) + "\r\n";
    }
    // DM_BENCH_HISTORY_KEEP=N runs with History.Keep = N (0: the history off, for a comparison).
    if (const char* keep = std::getenv("DM_BENCH_HISTORY_KEEP"))
        settings += "History.Keep = " + std::string(keep) + "\r\n";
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
        g_run.probe.Start(window);
        timeBeginPeriod(1);
        SetTimer(nullptr, 0, 5, &Watch);
    };
    DrifmarMain(GetModuleHandleW(nullptr), &hooks);
    g_run.probe.Stop();
    g_run.poster.Join();
    g_run.reply.Stop();
    dm::SetPrompt(nullptr);
    // What the history journal kept of it, read from the disk: the burst's bottles are all there.
    std::size_t journaled = 0;
    {
        std::string bytes;
        dm::ReadWholeFile(std::u16string(folder.begin(), folder.end()) + kHistoryFileName, bytes, kMaxHistoryFileBytes);
        for (const HISTORYRECORD& r : CHISTORYJOURNAL::Decode(bytes).records)
            journaled += HistoryCountsAsBottle(r.kind);
    }
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder), ignored);
    WSACleanup();
    if (!g_run.failure.empty()) {
        std::printf("%s: %s\n", g_run.mode.c_str(), g_run.failure.c_str());
        return 1;
    }
    bool ok = g_run.probe.missed() == 0;
    if (g_run.mode == "burst") {
        const double posting = (g_run.poster.lastAt() - g_run.poster.startAt()) / 1000.0;
        const double lastRow = g_run.shownAt - g_run.poster.lastAt();
        std::printf("  the history journal holds %zu bottles\n", journaled);
        std::printf(
            "burst: %d bottles posted in %.1f s (%.0f a second), all %d in the log and in the shown tab; last row "
            "on screen %.0f ms after the last post\n",
            kBurstBottles, posting, kBurstBottles / posting, kBurstBottles, lastRow);
        ok = ok && lastRow <= 2000 && posting <= kBurstSeconds + 0.5;
    } else {
        const double took = g_run.shownAt - g_run.actionAt;
        if (g_run.mode == "open") {
            std::printf("open: %d bottles from a file into a new tab, shown with every row after %.0f ms\n",
                        kOpenBottles, took);
        } else {
            std::printf(
                "%s: %d bottles (%zu bytes) into a new tab, shown with every row after %.0f ms from the "
                "command\n",
                g_run.mode.c_str(), Large() ? kLargeDownloadBottles : kDownloadBottles, g_run.reply.bytes(), took);
            std::printf(
                "  resident memory %.0f MB before the command, %.0f MB with the tab shown (private %.0f MB, "
                "%.0f MB)\n",
                g_run.before.resident, g_run.after.resident, g_run.before.committed, g_run.after.committed);
        }
        ok = ok && took <= (Large() ? 60000 : 2000);
    }
    std::printf("  the window answered %d of %d probes within %lu ms; the slowest answer took %.0f ms\n",
                g_run.probe.probes() - g_run.probe.missed(), g_run.probe.probes(), kProbeLimitMs, g_run.probe.worst());
    return ok ? 0 : 1;
}
