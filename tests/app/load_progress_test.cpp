// The whole program in-process with a download answered slowly by a stand-in peer on loopback,
// and a large log file opened: the progress of the load shows through the wait for its
// bottles, and "中止" (clicked with the mouse) ends it before the bottles reach the log.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "client/app/main_window.h"
#include "client/ids/resource_ids.h"
#include "client/log/log_entry.h"
#include "client/server/slpp_client.h"
#include "common/util/module_path.h"
#include "common/util/sjis.h"
#include "common/util/wide_text.h"
#include "tests/app/app_test_support.h"
#include "tests/app/test_folder.h"
#include "tests/support/gui_support.h"
#include "tests/util/recording_prompt.h"

namespace {

// The limit counts anew for each wait: for the client to connect, for each piece of its request,
// and for the hold before Release(). A peer that runs into several of them lasts longer than 15
// seconds in all.
constexpr DWORD kPeerWaitMs = 15000;  // the longest the stand-in waits for anything

// Answers one fetchlog.cgi request: the header with the body's Content-Length and the first
// `firstLines` lines at once, the rest only when Release() is called. Notes whether the client
// closed the connection before that. With `cutShort`, the first lines and a part of the next
// one are all it sends: then it closes the connection as if the reply were whole.
class CSLOWLOGPEER {
public:
    // The whole reply is built here as one string, and Serve() only sends ranges of it. With 3000
    // lines and firstLines 1200, firstPart_ ends just behind the 1200th line. When firstLines is
    // not between 1 and `lines`, no line sets it, and the first part is the header alone.
    CSLOWLOGPEER(int lines, int firstLines, const std::string& status = "HTTP/1.0 200 OK", bool cutShort = false)
        : cutShort_(cutShort) {
        // The texts become Shift_JIS bytes before they go into the body, so body.size() below is
        // the byte count that Content-Length must state.
        const std::string script = dm::Utf16ToSjis(u"\\h\\s[0]ゆっくり届いたボトル\\e");
        const std::string channel = dm::Utf16ToSjis(u"雑談"), ghost = dm::Utf16ToSjis(u"さくら");
        std::string body = "Result: OK\r\nCount: " + std::to_string(lines) + "\r\n";
        for (int i = 0; i < lines; ++i) {
            char line[64];
            // Date and id both come from i, so each line is its own bottle: i = 2999 gives
            // 20070303004959 and an id ending in bb7. The text takes 32 characters of the 64.
            std::snprintf(line, sizeof line, "20070303%02d%02d%02d\t%016x\t", (i / 3600) % 24, (i / 60) % 60, i % 60,
                          i);
            body += line + channel + "\t" + ghost + "\t\t0\t0\t" + script + "\r\n";
            // Taken after the line's CRLF was added, so the first part ends between two lines and
            // never inside one.
            if (i + 1 == firstLines) firstPart_ = body.size();
        }
        reply_ = status + "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        // So far firstPart_ is an offset into the body. It becomes an offset into the reply here,
        // and this must come before the body is appended, while reply_.size() is still the length
        // of the header.
        firstPart_ += reply_.size();
        reply_ += body;
    }
    // The release comes first so that a Serve() holding back the rest leaves its loop soon instead
    // of waiting out its limit. The join must end before the members go, because the thread uses
    // them and a std::thread destroyed while joinable ends the process. After a failed Start()
    // there is no thread to join.
    ~CSLOWLOGPEER() {
        Release();
        if (listener_ != INVALID_SOCKET) closesocket(listener_);
        if (thread_.joinable()) thread_.join();
    }
    // The port is left zero in the address, so the system picks a free one and getsockname reads
    // it back; port() means something only after this returned true. The socket listens before the
    // thread exists, so a client that connects early waits in the queue. On failure no thread is
    // started.
    bool Start() {
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof at;
        if (listener_ == INVALID_SOCKET || bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            listen(listener_, 1) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
            return false;
        }
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this] { Serve(); });
        return true;
    }
    // Only sets a flag, so it may be called from the test's thread and more than once. Serve()
    // sees it at its next turn, after about 20 ms at most, and sends the rest then.
    void Release() { released_ = true; }
    int port() const { return port_; }
    bool firstPartSent() const { return firstPartSent_; }
    bool closedByClient() const { return closedByClient_; }
    bool finished() const { return finished_; }

private:
    // Readable within `ms`, or false.
    static bool Readable(SOCKET s, DWORD ms) {
        // A listening socket counts as readable when a connection waits, and a connected one also
        // when the other side has closed; Serve() relies on both. A timeout and an error alike
        // give false.
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        // Milliseconds are split into seconds and microseconds: 15000 becomes 15 and 0, 20 becomes
        // 0 and 20000.
        timeval wait{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
        return select(0, &set, nullptr, nullptr, &wait) == 1;
    }
    // Sends the bytes from `from` up to but not including `to`. One send may take fewer than it
    // was offered, so the loop goes on from where it stopped. False means that the connection
    // failed on the way.
    bool SendAll(SOCKET c, std::size_t from, std::size_t to) {
        while (from < to) {
            const int n = send(c, reply_.data() + from, static_cast<int>(to - from), 0);
            if (n <= 0) return false;
            from += static_cast<std::size_t>(n);
        }
        return true;
    }
    void Serve() {
        if (!Readable(listener_, kPeerWaitMs)) return;
        SOCKET c = accept(listener_, nullptr, nullptr);
        if (c == INVALID_SOCKET) return;
        std::string request;
        char buffer[4096];
        // The request may come in pieces, so they are gathered until the blank line that ends its
        // header. What it asks for is not looked at, and the reply goes out even when the wait ran
        // out or the client stopped sending.
        while (request.find("\r\n\r\n") == std::string::npos && Readable(c, kPeerWaitMs)) {
            const int n = recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        // The header still promises the whole body, so the client can tell that bytes are missing.
        // The 20 bytes more are the 14 digits of the next line's date, its tab and 5 of the 16
        // digits of its id.
        if (cutShort_) {
            finished_ = SendAll(c, 0, firstPart_ + kPartOfALine);
            closesocket(c);
            return;
        }
        if (SendAll(c, 0, firstPart_)) {
            firstPartSent_ = true;
            // Until released: a close by the client shows as a readable socket with nothing in it.
            const DWORD start = GetTickCount();
            // The difference of unsigned ticks stays right when GetTickCount wraps to zero between
            // the two readings.
            while (!released_ && GetTickCount() - start < kPeerWaitMs) {
                // The 20 ms wait also paces the loop. recv gives 0 for an orderly close and a
                // negative value for a broken connection, and both count as closed by the client;
                // bytes that do arrive are thrown away.
                if (Readable(c, 20) && recv(c, buffer, sizeof buffer, 0) <= 0) {
                    closedByClient_ = true;
                    break;
                }
            }
            // finished_ needs every byte to have been taken by send. When the hold runs out
            // without a release, nothing more is sent and finished_ stays false, so a test can
            // tell a whole reply from an abandoned one.
            if (released_ && !closedByClient_ && SendAll(c, firstPart_, reply_.size())) finished_ = true;
        }
        closesocket(c);
    }

    static constexpr std::size_t kPartOfALine = 20;
    const bool cutShort_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::string reply_;
    // The end of the first part as an offset into reply_, header included.
    std::size_t firstPart_ = 0;
    std::thread thread_;
    // Atomic because two threads share them without a lock: the test sets released_ for Serve() to
    // read, and Serve() sets the others for the test to poll.
    std::atomic<bool> released_{false}, firstPartSent_{false}, closedByClient_{false}, finished_{false};
};

// The snapshot holds the threads of the whole system, since its process argument does not narrow a
// thread list; that is why each owner is compared. A snapshot that fails gives -1, which no real
// count can be.
int ThreadsOfThisProcess() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    // Thread32First fails when dwSize was not set beforehand.
    entry.dwSize = sizeof entry;
    int n = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    }
    CloseHandle(snapshot);
    return n;
}

// The window answers WM_NULL from another thread within 250 ms.
bool Answers(HWND window) {
    // The probe needs its own thread: a message sent from the window's own thread would call the
    // window procedure directly and prove nothing about the message loop. The caller must be that
    // window's thread, as it pumps here for 400 ms, longer than the probe's 250 ms limit, so the
    // join does not block an answer still due. `answered` is read only after the join.
    bool answered = false;
    std::thread probe([&] {
        DWORD_PTR result = 0;
        answered = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 250, &result) != 0;
    });
    // The probe's message is handled by this thread's loop meanwhile.
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 400) PumpFor(10);
    probe.join();
    return answered;
}

// #32770 is the window class of Windows dialogs, and the caption must match exactly. A dialog that
// exists but is not shown yet counts as not open, so steps can poll this until it can be used.
HWND OpenDialog(const wchar_t* caption) {
    HWND dialog = FindWindowW(L"#32770", caption);
    return dialog && IsWindowVisible(dialog) ? dialog : nullptr;
}

// Real mouse input goes to whatever lies under the pointer, so unlike BM_CLICK this also needs the
// control to be visible and uncovered. The pointer has to be there before the button is pressed.
void ClickWithTheMouse(HWND control) {
    MouseMoveTo(CentreOf(control));
    MouseButton(false, true);
    MouseButton(false, false);
}

// Joins the boxes from index `from` on for a failure message, so passing boxesBefore leaves out
// those of the start-up. With no newer box the result is empty.
std::string Texts(const CRECORDINGPROMPT& prompt, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < prompt.boxes.size(); ++i) out += dm::Utf16ToSjis(prompt.boxes[i].text) + "; ";
    return out;
}

// Copies the labels in their order, so comparing two of these lists notices a tab that was added,
// removed, renamed or moved.
std::vector<std::u16string> TabTexts(CLOGPANEL& panel) {
    std::vector<std::u16string> texts;
    for (int i = 0; i < panel.TabCount(); ++i) texts.push_back(panel.TabText(i));
    return texts;
}

// The list is walked from the newest entry through `older`. With several bits in `flag`, an entry
// that has at least one of them counts once.
int EntriesWithFlag(std::uint32_t flag) {
    int n = 0;
    for (CLOGENTRY* e = LogList_Newest(); e; e = e->older) n += (e->flags & flag) ? 1 : 0;
    return n;
}

bool Marquee(HWND bar) { return (GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE) != 0; }

// A command of the log view's ファイル popup is grayed.
bool Grayed(CSCRIPTEDRUN& run, int command) {
    // The popup is found by its position, the command in it by its id. GetMenuState gives -1 for a
    // command that is not there, and since -1 has every bit set it would pass for grayed without
    // the check below.
    const UINT state =
        GetMenuState(GetSubMenu(run.Main().PopupMenus(), POPUP_LOG_FILE), static_cast<UINT>(command), MF_BYCOMMAND);
    return state != static_cast<UINT>(-1) && (state & MF_GRAYED) != 0;
}

// Every test gets a folder and a recorded prompt of its own. A test body first queues its steps on
// the run; values noted inside the steps are checked after Run() returned, so their starting
// values are chosen to fail if a step never ran.
class LoadProgressTest : public testing::Test {
protected:
    void SetUp() override {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        dm::SetModuleFolderForTests(dm::Utf16String(folder.Path()));
    }
    void TearDown() override {
        dm::SetModuleFolderForTests(u"");
        // The log list is global and outlives the run. Left filled, its entries would be counted
        // by the next test.
        LogList_Clear();
        WSACleanup();
    }
    // The log view at start, the server's HTTP side on `port` (no stream is opened).
    void Settings(int port) {
        WriteFileBytes(folder.File(L"Drifmar_cfg.txt"),
                       "SLPP.Host = \"127.0.0.1\"\r\nSLPP.HttpPort = " + std::to_string(port) +
                           "\r\nWndMain.Property = " + std::to_string(0x0057 | 0x800) + "\r\n");
    }
    // Starts a download of the last hour from the log view: the command, its dialog confirmed.
    void Download(CSCRIPTEDRUN& run, DWORD& confirmedAt) {
        run.WaitFor("the log view", [&] { return run.Main().View() == CMAINWINDOW::kLogView; })
            .Then(
                "the download command",
                [&] {
                    boxesBefore = prompt.boxes.size();
                    // Posted, so the step returns at once and the wait for the dialog can begin. A
                    // sent command would come back only when its handler was done.
                    PostMessageW(run.Window(), WM_COMMAND, CMD_DOWNLOAD_LOG, 0);
                },
                [&] { return OpenDialog(L"ﾛｸﾞﾀﾞｳﾝﾛｰﾄﾞ") != nullptr; })
            .Then("confirm the dialog", [&] {
                // Noted before the click, because the sent BM_CLICK returns only after the
                // button's handling. A later reading could miss part of the time that the load has
                // already lasted.
                confirmedAt = GetTickCount();
                SendMessageW(GetDlgItem(OpenDialog(L"ﾛｸﾞﾀﾞｳﾝﾛｰﾄﾞ"), IDOK), BM_CLICK, 0, 0);
            });
    }

    TestFolder folder;
    CINSTALLEDPROMPT prompt;
    std::size_t boxesBefore = 0;  // the boxes of the start-up, before the load
    std::size_t boxesAfter = 0;   // and after it, before the one that asks to end the program
};

TEST_F(LoadProgressTest, ASlowDownloadShowsItsProgressWhileItsReplyComesInAndGoesInWhole) {
    constexpr int kLines = 3000;
    // 3000 * 2 / 5 is 1200, so 1200 lines come at once and 1800 wait for Release().
    CSLOWLOGPEER peer(kLines, kLines * 2 / 5);
    ASSERT_TRUE(peer.Start());
    Settings(peer.port());
    CSCRIPTEDRUN run;
    DWORD confirmedAt = 0, shownAt = 0;
    LRESULT position = -1;
    // Each of these starts with the value that its check below refuses.
    bool marquee = true, waiting = false, intake = true;
    Download(run, confirmedAt);
    run.WaitFor("the first part of the reply", [&] { return peer.firstPartSent(); })
        .WaitFor("the progress bar", [&] { return IsWindowVisible(run.Main().LogPanel().ProgressBar()) != 0; })
        .Then("look at the bar",
              [&] {
                  CLOGPANEL& panel = run.Main().LogPanel();
                  shownAt = GetTickCount();
                  waiting = panel.WaitingForLoad();
                  intake = panel.Loading();
                  position = SendMessageW(panel.ProgressBar(), PBM_GETPOS, 0, 0);
                  marquee = Marquee(panel.ProgressBar());
                  // Paints what is still pending, so that the picture shows the bar as it stands
                  // now.
                  UpdateWindow(run.Window());
                  RECT r{};
                  GetWindowRect(run.Window(), &r);
                  SaveScreenPng(ScreenshotFolder() + L"log_panel_download_receipt.png", r);
              })
        .Then(
            "the rest of the reply", [&] { peer.Release(); },
            [&] {
                CLOGPANEL& panel = run.Main().LogPanel();
                return EntriesWithFlag(LOGF_DOWNLOAD) == kLines && !panel.Loading() && !panel.WaitingForLoad();
            },
            10000)
        .Then("count the boxes", [&] { boxesAfter = prompt.boxes.size(); });
    EXPECT_EQ(run.Run(), 0);
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    // The second counts from the request sent (the dialog's end), not from the intake's start.
    EXPECT_GE(shownAt - confirmedAt, 950u) << "the bar showed before the load had lasted a second";
    EXPECT_LT(shownAt - confirmedAt, 3000u);
    EXPECT_TRUE(waiting) << "the bar showed while the reply came in";
    EXPECT_FALSE(intake) << "the intake had not begun when the bar showed";
    // Two fifths of the body received, in the half of the bar that the wait fills.
    EXPECT_FALSE(marquee) << "with a Content-Length the bar shows how far the reply is";
    // The limits lie around 200, which is two fifths of 500. A bar that ignored the received
    // bytes, or that gave the wait its full length, would fall outside them.
    EXPECT_GT(position, 150);
    EXPECT_LT(position, 250);
    EXPECT_TRUE(peer.finished());
    EXPECT_EQ(boxesAfter, boxesBefore) << Texts(prompt, boxesBefore);
}

TEST_F(LoadProgressTest, CancelWhileTheReplyComesInClosesTheConnectionAndLeavesTheLogAsItWas) {
    // No step of this test releases the rest, so the exchange ends early only if the client closes
    // the connection.
    CSLOWLOGPEER peer(3000, 1000);
    ASSERT_TRUE(peer.Start());
    Settings(peer.port());
    CSCRIPTEDRUN run;
    DWORD confirmedAt = 0;
    std::vector<std::u16string> tabsBefore, tabsAfter;
    bool answered = false, viewBoxBack = false, commandsBack = false;
    run.Then("the tabs at start", [&] { tabsBefore = TabTexts(run.Main().LogPanel()); });
    Download(run, confirmedAt);
    run.WaitFor("the progress bar", [&] { return IsWindowVisible(run.Main().LogPanel().CancelButton()) != 0; })
        .Then(
            "click 中止", [&] { ClickWithTheMouse(run.Main().LogPanel().CancelButton()); },
            [&] { return peer.closedByClient(); })
        .Then("look at the log",
              [&] {
                  CLOGPANEL& panel = run.Main().LogPanel();
                  tabsAfter = TabTexts(panel);
                  viewBoxBack = IsWindowVisible(panel.ViewBox().Handle()) && !IsWindowVisible(panel.ProgressBar()) &&
                                !IsWindowVisible(panel.CancelButton()) && !panel.WaitingForLoad() && !panel.Loading();
                  // The exchange is over: nothing of it comes in any more.
                  std::size_t body = 0, length = 0;
                  // The client pointer is tested first because it may be null. Only the returned
                  // false matters; the two numbers are there because the call needs somewhere to
                  // put them.
                  commandsBack = run.Main().Client() && !run.Main().Client()->LogReplyProgress(body, length);
                  answered = Answers(run.Window());
              })
        .Then("a moment for anything late", [] { PumpFor(300); })
        .Then("count the boxes", [&] { boxesAfter = prompt.boxes.size(); });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    EXPECT_TRUE(peer.closedByClient()) << "the connection was closed by the cancel";
    EXPECT_FALSE(peer.finished());
    EXPECT_EQ(tabsAfter, tabsBefore) << "no tab of the download";
    EXPECT_EQ(EntriesWithFlag(LOGF_DOWNLOAD), 0);
    EXPECT_TRUE(viewBoxBack) << "the bar and 中止 gave their place back to the view box";
    EXPECT_TRUE(commandsBack);
    EXPECT_TRUE(answered);
    EXPECT_EQ(boxesAfter, boxesBefore) << "a cancel shows no box: " << Texts(prompt, boxesBefore);
}

// "中止" and the bar serve one load: while a download waits for its reply, opening a log and
// another download are grayed, and the open command sent anyway (a key, a posted message)
// starts nothing. They come back with the cancel.
TEST_F(LoadProgressTest, WhileADownloadWaitsNoOtherLoadStartsUntilItsCancel) {
    CSLOWLOGPEER peer(3000, 1000);
    ASSERT_TRUE(peer.Start());
    Settings(peer.port());
    CSCRIPTEDRUN run;
    DWORD confirmedAt = 0;
    bool grayedDuring = false, stillWaiting = false, commandsBack = false, popupShown = false, shot = false;
    HWND openDialog = nullptr;
    Download(run, confirmedAt);
    run.WaitFor("the progress bar", [&] { return IsWindowVisible(run.Main().LogPanel().CancelButton()) != 0; })
        .Then(
            "ﾂｰﾙ ▸ ファイル as the user opens it",
            [&] {
                // "ファイル" is the last item of ﾂｰﾙ in the log view.
                AfterDelay(500, [&] {
                    // Up on a menu just opened goes round to its last item, and Right opens that
                    // item's popup.
                    PressKey(VK_UP);
                    PressKey(VK_RIGHT);
                    AfterDelay(400, [&] {
                        popupShown = OpenPopupMenuWindow() != nullptr;
                        SaveScreenPng(ScreenshotFolder() + L"log_file_popup_while_downloading.png",
                                      RECT{0, 0, 420, 340});
                        // Closes the menus, which would otherwise stay open over the steps that
                        // follow. `shot` is set last, as it is what lets the next step begin.
                        EndMenu();
                        shot = true;
                    });
                });
                // The click comes after the delayed keys were arranged: an open menu runs its own
                // message loop, and the keys have to arrive during it.
                ClickAt(ButtonCentre(FindWindowExW(run.Window(), nullptr, TOOLBARCLASSNAMEW, nullptr), 1));
            },
            [&] { return shot; })
        .Then("the open command anyway",
              [&] {
                  grayedDuring = Grayed(run, CMD_OPEN_LOG) && Grayed(run, CMD_DOWNLOAD_LOG);
                  // A posted command does not pass through the menu, so its grayed state cannot
                  // stop it. This tests the refusal of the command itself.
                  PostMessageW(run.Window(), WM_COMMAND, CMD_OPEN_LOG, 0);
              })
        .Then("a moment for its dialog",
              [&] {
                  // A dialog that must not come cannot be waited for, so it is given half a second
                  // to appear.
                  PumpFor(500);
                  openDialog = OpenDialog(L"開く");
                  if (openDialog) PostMessageW(openDialog, WM_COMMAND, IDCANCEL, 0);  // the run goes on
                  stillWaiting = run.Main().LogPanel().WaitingForLoad() && !peer.closedByClient();
              })
        .Then(
            "click 中止", [&] { ClickWithTheMouse(run.Main().LogPanel().CancelButton()); },
            [&] { return peer.closedByClient() && !run.Main().LogPanel().WaitingForLoad(); })
        .Then("look at the commands", [&] {
            PumpFor(100);
            commandsBack = !Grayed(run, CMD_OPEN_LOG) && !Grayed(run, CMD_DOWNLOAD_LOG);
        });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    EXPECT_TRUE(grayedDuring) << "opening and downloading a log are grayed while the reply comes in";
    EXPECT_TRUE(popupShown);
    EXPECT_EQ(openDialog, nullptr) << "the open command started a second load";
    EXPECT_TRUE(stillWaiting) << "the download's wait went on with its bar";
    EXPECT_TRUE(commandsBack) << "both are offered again after the cancel";
}

TEST_F(LoadProgressTest, AReplyThatFailsAfterItsBarShowedTakesTheBarAwayAndAddsNoTab) {
    // The status line is part of the first bytes sent, yet the bar is expected while the other
    // 2000 lines are held back, and the failure only once they are released.
    CSLOWLOGPEER peer(3000, 1000, "HTTP/1.0 500 Internal Server Error");
    ASSERT_TRUE(peer.Start());
    Settings(peer.port());
    CSCRIPTEDRUN run;
    DWORD confirmedAt = 0;
    std::vector<std::u16string> tabsBefore, tabsAfter;
    bool barGone = false, commandsBack = false;
    run.Then("the tabs at start", [&] { tabsBefore = TabTexts(run.Main().LogPanel()); });
    Download(run, confirmedAt);
    run.WaitFor("the progress bar", [&] { return IsWindowVisible(run.Main().LogPanel().ProgressBar()) != 0; })
        .Then(
            "the rest of the reply", [&] { peer.Release(); }, [&] { return !run.Main().LogPanel().WaitingForLoad(); })
        .Then("look at the log", [&] {
            PumpFor(100);
            commandsBack = !Grayed(run, CMD_OPEN_LOG) && !Grayed(run, CMD_DOWNLOAD_LOG);
            CLOGPANEL& panel = run.Main().LogPanel();
            barGone = !IsWindowVisible(panel.ProgressBar()) && !IsWindowVisible(panel.CancelButton()) &&
                      IsWindowVisible(panel.ViewBox().Handle()) && !panel.Loading();
            tabsAfter = TabTexts(panel);
            boxesAfter = prompt.boxes.size();
        });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    EXPECT_TRUE(peer.finished());
    EXPECT_TRUE(barGone) << "the bar and 中止 went with the failed reply";
    EXPECT_TRUE(commandsBack) << "opening and downloading a log are offered again";
    EXPECT_EQ(tabsAfter, tabsBefore);
    EXPECT_EQ(EntriesWithFlag(LOGF_DOWNLOAD), 0);
    // The designed box of a failed exchange, once.
    ASSERT_EQ(boxesAfter, boxesBefore + 1) << Texts(prompt, boxesBefore);
    EXPECT_NE(prompt.boxes[boxesBefore].text.find(u"0x001701F4"), std::u16string::npos) << Texts(prompt, boxesBefore);
}

// A download whose reply stops short of its Content-Length, then closes as a whole reply
// would: the whole lines that came are in the log, in their tab on show, and the user is told
// that the download was cut short (a box and a line of Drifmar_log.txt), not left to take it
// for the whole download.
TEST_F(LoadProgressTest, ADownloadCutShortKeepsWhatCameAndSaysSo) {
    constexpr int kLines = 3000, kCameLines = 1200;
    CSLOWLOGPEER peer(kLines, kCameLines, "HTTP/1.0 200 OK", true);
    ASSERT_TRUE(peer.Start());
    Settings(peer.port());
    CSCRIPTEDRUN run;
    DWORD confirmedAt = 0;
    int rowsShown = -1, entries = -1;
    bool barGone = false;
    std::string diagnostics;
    Download(run, confirmedAt);
    run.WaitFor(
           "the lines that came, in the log, and a box",
           [&] {
               CLOGPANEL& panel = run.Main().LogPanel();
               // The box is part of the condition because the lines and the message need not come
               // in the same moment.
               return EntriesWithFlag(LOGF_DOWNLOAD) == kCameLines && !panel.Loading() && !panel.WaitingForLoad() &&
                      prompt.boxes.size() > boxesBefore;
           },
           10000)
        .Then("look at the log", [&] {
            // Leaves time for a second box, which the count of exactly one below would then
            // notice.
            PumpFor(200);
            CLOGPANEL& panel = run.Main().LogPanel();
            entries = EntriesWithFlag(LOGF_DOWNLOAD);
            // rfind with position 0 tests whether the label begins with this text. When another
            // tab is on show the result is -1, so rows of the wrong tab cannot pass for the
            // download's.
            rowsShown = panel.TabText(panel.SelectedTab()).rfind(u"ﾀﾞｳﾝﾛｰﾄﾞ - ", 0) == 0 ? panel.RowCount() : -1;
            barGone = !IsWindowVisible(panel.ProgressBar()) && IsWindowVisible(panel.ViewBox().Handle());
            boxesAfter = prompt.boxes.size();
            diagnostics = ReadFileBytes(folder.File(L"Drifmar_log.txt"));
            UpdateWindow(run.Window());
            RECT r{};
            GetWindowRect(run.Window(), &r);
            SaveScreenPng(ScreenshotFolder() + L"log_panel_download_cut_short.png", r);
        });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    EXPECT_TRUE(peer.finished()) << "the stand-in sent its part";
    EXPECT_EQ(entries, kCameLines) << "the line cut in two is not taken";
    EXPECT_EQ(rowsShown, kCameLines) << "the download's tab is on show with the rows that came";
    EXPECT_TRUE(barGone);
    ASSERT_EQ(boxesAfter, boxesBefore + 1) << Texts(prompt, boxesBefore);
    EXPECT_EQ(prompt.boxes[boxesBefore].text,
              u"ログダウンロードが途中で切れました。\r\n届いた分だけログに入れました。\r\n\r\nErrorCode: 0x00170108");
    EXPECT_EQ(prompt.boxes[boxesBefore].caption, u"ドリフマ");
    EXPECT_NE(diagnostics.find("CBIC_SLPPSOCKET.CutShort(HTTP)"), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find("CBIC_SLPPCLIENT.RDP_Disconnect(HTTP): ErrorCode 0x00170108."), std::string::npos)
        << diagnostics;
}

std::wstring WriteLogFile(const std::wstring& path, int messages) {
    std::string text = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<bottlelog version=\"1.0\">\r\n";
    const std::string channel = dm::Utf16ToSjis(u"雑談"), ghost = dm::Utf16ToSjis(u"さくら");
    const std::string script = dm::Utf16ToSjis(u"\\h\\s[0]保存したボトル");
    for (int i = 0; i < messages; ++i) {
        char head[96];
        std::snprintf(head, sizeof head, "<message mid=\"%016x\"><date>07/03/03 %02d:%02d:%02d</date><channel>", i,
                      (i / 3600) % 24, (i / 60) % 60, i % 60);
        text += head + channel + "</channel><ghost>" + ghost + "</ghost><votes>0</votes><agrees>0</agrees><script>" +
                script + std::to_string(i) + "\\e</script></message>\r\n";
    }
    text += "</bottlelog>\r\n";
    WriteFileBytes(path, text);
    return path;
}

TEST_F(LoadProgressTest, CancelWhileAFileIsParsedLeavesTheTabsAndEndsItsThread) {
    const std::wstring path = WriteLogFile(folder.File(L"big.xml"), 20000);
    Settings(9);  // nothing is asked of a server
    CSCRIPTEDRUN run;
    std::vector<std::u16string> tabsBefore, tabsAfter;
    // The two start with different values, so their comparison cannot pass when the steps did not
    // run.
    int threadsBefore = -1, threadsAfter = -2;
    bool parsing = false, answeredDuring = false, answeredAfter = false, marquee = false;
    bool grayedDuring = false, commandsBack = false;
    run.WaitFor("the log view", [&] { return run.Main().View() == CMAINWINDOW::kLogView; })
        .Then("the tabs at start",
              [&] {
                  tabsBefore = TabTexts(run.Main().LogPanel());
                  // The parse of this file is shorter than a second on a quick machine: the bar
                  // shows at once here, so that the cancel falls inside it.
                  run.Main().LogPanel().SetLoadProgressDelay(0);
              })
        .Then(
            "the open command",
            [&] {
                boxesBefore = prompt.boxes.size();
                PostMessageW(run.Window(), WM_COMMAND, CMD_OPEN_LOG, 0);
            },
            [&] { return OpenDialog(L"開く") != nullptr; })
        .Then(
            "choose the file",
            [&] {
                // Counted while the open dialog is up, so threads that it has already started
                // belong to the number to come back to, and the reading thread does not.
                threadsBefore = ThreadsOfThisProcess();
                HWND dialog = OpenDialog(L"開く");
                // The path goes into whichever of these controls the dialog has; GetDlgItem gives
                // null for one that is missing, and it is skipped.
                for (int id : {0x47c, 0x480}) {
                    if (HWND box = GetDlgItem(dialog, id)) SetWindowTextW(box, path.c_str());
                }
                PostMessageW(dialog, WM_COMMAND, IDOK, 0);
            },
            [&] { return IsWindowVisible(run.Main().LogPanel().CancelButton()) != 0; })
        .Then(
            "click 中止 while it is parsed",
            [&] {
                CLOGPANEL& panel = run.Main().LogPanel();
                // Waiting without loading is the parse: the load has begun, but no entry is being
                // taken into the log yet. A cancel during the intake would test something else.
                parsing = panel.WaitingForLoad() && !panel.Loading();
                marquee = Marquee(panel.ProgressBar());
                grayedDuring = Grayed(run, CMD_OPEN_LOG) && Grayed(run, CMD_DOWNLOAD_LOG);
                ClickWithTheMouse(panel.CancelButton());
            },
            [&] { return !run.Main().LogPanel().WaitingForLoad() && !run.Main().LogPanel().Loading(); })
        .Then("the program answers", [&] { answeredDuring = Answers(run.Window()); })
        .WaitFor(
            "the reading thread ended", [&] { return ThreadsOfThisProcess() == threadsBefore; }, 10000)
        .Then("look at the log", [&] {
            threadsAfter = ThreadsOfThisProcess();
            commandsBack = !Grayed(run, CMD_OPEN_LOG) && !Grayed(run, CMD_DOWNLOAD_LOG);
            tabsAfter = TabTexts(run.Main().LogPanel());
            answeredAfter = Answers(run.Window());
            boxesAfter = prompt.boxes.size();
        });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    EXPECT_TRUE(parsing) << "the cancel came while the file was parsed";
    EXPECT_TRUE(marquee) << "a file's parse has no known size: the bar moves to and fro";
    EXPECT_TRUE(grayedDuring) << "no second load while the file is parsed";
    EXPECT_TRUE(commandsBack);
    EXPECT_EQ(threadsAfter, threadsBefore);
    EXPECT_EQ(tabsAfter, tabsBefore) << "no tab of the file";
    EXPECT_EQ(EntriesWithFlag(LOGF_FILELOAD), 0);
    EXPECT_TRUE(answeredDuring);
    EXPECT_TRUE(answeredAfter);
    EXPECT_EQ(boxesAfter, boxesBefore) << "a cancel shows no box: " << Texts(prompt, boxesBefore);
}

}  // namespace
