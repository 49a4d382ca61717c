// Word of new bottles with the real main window, in-process: while another window is in front
// or the window is minimised, a live bottle gives the notification area an icon with the count
// in its tip and flashes the taskbar button once; activating the window (or clicking the icon)
// takes the icon away; the shell's TaskbarCreated brings it back; the program's end removes it.
// The unread rows are drawn bold until they have been on screen in the active window. The shell's
// calls are recorded through the seam, and one real call goes to Wine's shell.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/bottle_notice.h"
#include "client/app/main_window.h"
#include "client/log/log_entry.h"
#include "common/util/module_path.h"
#include "common/util/wide_text.h"
#include "tests/app/app_test_support.h"
#include "tests/app/test_folder.h"
#include "tests/support/gui_support.h"
#include "tests/util/recording_prompt.h"

namespace {

// Runs the real main window through scripted steps while a recording shell stands in for the
// system's, then checks the icon calls and flashes by order and content. The fixture puts the
// settings and the recorder in place before Run, because the program starts inside Run. Steps feed
// bottles straight into LogIntake on the program's own thread and then wait on window state or
// unread marks. What a step measures is kept in locals of the test, which the lambdas hold by
// reference and which are checked once Run has returned. The last test starts no program and talks
// to the system's shell.
struct ShellCall {
    DWORD message;
    UINT flags;
    std::wstring tip, infoTitle, info;
    HWND window;
};

// Stands in for the shell for a whole run. A call is recorded whether or not it is made to
// succeed, so a test can also check what the program tried.
class CRECORDINGSHELL : public dm::INOTICESHELL {
public:
    bool NotifyIcon(DWORD message, NOTIFYICONDATAW& data) override {
        // The texts are copied because `data` belongs to the caller, who may refill it for the
        // next call. They are taken whatever uFlags says, so a text counts as shown only when its
        // NIF_ bit is set too.
        calls.push_back(ShellCall{message, data.uFlags, data.szTip, data.szInfoTitle, data.szInfo, data.hWnd});
        return succeed;
    }
    void Flash(const FLASHWINFO& info) override { flashes.push_back(info); }
    std::vector<ShellCall> calls;
    std::vector<FLASHWINFO> flashes;
    // What the program gets back as the shell's answer. Set it to false before Run to play a
    // desktop without a notification area.
    bool succeed = true;
};

// Each setting ends with its own line break, and the balloon test relies on that when it appends
// one more line to this text.
constexpr const char* kSettings = "WndMain.Property = 2048\r\nGlimmora.LibraryName = \"NoViewer.dll\"\r\n";
// The break `\n` in the middle matters: the balloon is expected to hold only the text before it,
// without the tags. The same script is used for each bottle, so the pixel counts of different rows
// can be compared.
constexpr const char16_t* kScript = u"\\h\\s[0]未読のボトルABCDEFGH\\n二行目\\e";

// A top-level window of the test's own, to take the front from the program.
class COTHERWINDOW {
public:
    // The class stays registered after the window is gone, so a later registration in the same
    // process fails. That result is ignored, since CreateWindowExW then finds the earlier class.
    // The window belongs to the test's thread, which is also the program's, so GetActiveWindow can
    // report it.
    COTHERWINDOW() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"NoticeTestOther";
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        RegisterClassW(&wc);
        window = CreateWindowExW(0, L"NoticeTestOther", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 420, 40, 300, 200,
                                 nullptr, nullptr, wc.hInstance, nullptr);
    }
    ~COTHERWINDOW() { DestroyWindow(window); }
    HWND window;
};

class BottleNoticeTest : public testing::Test {
protected:
    void SetUp() override {
        dm::SetModuleFolderForTests(dm::Utf16String(folder.Path()));
        // Start in the log view, never connect, never ask before quitting; no viewer to play
        // the bottles over the list.
        WriteFileBytes(folder.File(L"Drifmar_cfg.txt"), kSettings);
        dm::SetNoticeShell(&shell);
    }
    void TearDown() override {
        // The recorder is a member of the fixture, so it is unhooked here, before it is destroyed.
        dm::SetNoticeShell(nullptr);
        dm::SetModuleFolderForTests(u"");
        // The log list is global and outlives the main window; left filled, it would hand this
        // test's entries to the next one.
        LogList_Clear();
    }
    // Call it only from a step, since Main() has no window object before the program runs. The
    // intake adds the entry before it returns, so the newest entry is the one just taken. The list
    // owns it: the pointer is of no use after LogList_Clear.
    static CLOGENTRY* Take(CSCRIPTEDRUN& run, const char16_t* channel = u"雑談", const char16_t* script = kScript) {
        dm::INTAKEITEM item;
        item.kind = u"$broadcastMessage";
        item.channel = channel;
        item.ghost = u"さくら";
        item.script = script;
        // All bottles of these tests carry the same mid, and each still becomes a row of its own:
        // three calls give three rows in the last fixture test.
        item.mid = u"0000000000000001";
        item.votes = item.agrees = u"0";
        run.Main().LogIntake(item);
        return LogList_Newest();
    }
    static bool Unread(CSCRIPTEDRUN& run, const CLOGENTRY* entry) {
        return run.Main().LogPanel().Unread().IsUnread(entry);
    }
    // Asks both Windows and the program's own flag, so a wait ends only when the program has also
    // taken note of the activation. GetActiveWindow looks at the calling thread's windows alone,
    // which suits steps that run on the window's thread.
    static bool InFront(CSCRIPTEDRUN& run) { return GetActiveWindow() == run.Window() && run.Main().Active(); }
    std::vector<DWORD> Messages() const {
        std::vector<DWORD> messages;
        for (const ShellCall& call : shell.calls) messages.push_back(call.message);
        return messages;
    }

    TestFolder folder;
    CINSTALLEDPROMPT prompt;
    CRECORDINGSHELL shell;
};

// The pixels of a row of the log list as the screen shows it: the dark ones, and the blue ones
// of an unread row's text.
struct RowPixels {
    // -1 means the row could not be measured. It fails both kinds of check made on the counts,
    // "more than 50" and "exactly 0", so a step that never ran cannot pass unnoticed.
    int dark = -1, blue = -1;
};
// Reads the screen rather than the control, so anything lying over the row is counted as well. The
// row has to be scrolled into view and already painted; callers use UpdateWindow first.
RowPixels PixelsOfRow(HWND list, int row) {
    RECT r{};
    // LVM_GETITEMRECT reads from `left` which part of the row is wanted, then overwrites the whole
    // rectangle with the answer.
    r.left = LVIR_BOUNDS;
    if (!SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r))) return {};
    // The answer is in the list's client coordinates, but the copy below is made from the screen's
    // DC. A RECT is converted as two points.
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&r), 2);
    const int width = r.right - r.left, height = r.bottom - r.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // With 32 bits a pixel takes four bytes and rows need no padding, so pixel i starts at byte i
    // * 4.
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    // GDI may still hold the copy in its batch. The bits are read directly below, so the batch has
    // to be carried out first.
    GdiFlush();
    RowPixels counts{0, 0};
    const auto* pixels = static_cast<const BYTE*>(bits);
    for (int i = 0; i < width * height; ++i) {
        const BYTE* p = pixels + i * 4;  // blue, green, red
        // Dark means the three channels add up to less than 330. Black text gives 0 and counts,
        // white gives 765 and does not; pure blue gives 255, so it counts here and as blue.
        if (p[0] + p[1] + p[2] < 3 * 110) ++counts.dark;
        if (p[0] > 120 && p[1] < 80 && p[2] < 80) ++counts.blue;
    }
    // The bitmap must leave the DC before it can be deleted, and `bits` goes with it, so the
    // counting has to be finished by now.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return counts;
}

RECT WindowArea(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

TEST_F(BottleNoticeTest, InactiveWindowGetsTheIconAndAFlashAndActivationClearsThem) {
    COTHERWINDOW other;
    ASSERT_TRUE(other.window);
    CLOGENTRY *first = nullptr, *second = nullptr, *third = nullptr;
    HWND box = nullptr;
    RowPixels plain, bold, boldAgain, seenAgain;
    DWORD waitStart = 0;
    CSCRIPTEDRUN run;
    HWND list = nullptr;
    run.WaitFor("the log view in front", [&] { return run.Main().View() == CMAINWINDOW::kLogView && InFront(run); })
        .Then(
            "a window of the program's own in front",
            [&] {
                // The main window is passed as owner, so this popup is one of the program's own
                // windows, unlike `other`. While it is active InFront() is false, yet the user is
                // still at the program and no icon may appear. Its class was registered by `other`
                // above.
                box = CreateWindowExW(0, L"NoticeTestOther", L"box", WS_POPUP | WS_CAPTION | WS_VISIBLE, 20, 60, 150,
                                      80, run.Window(), nullptr, GetModuleHandleW(nullptr), nullptr);
                SetActiveWindow(box);
            },
            [&] { return GetActiveWindow() == box; })
        .Then("a bottle meanwhile",
              [&] {
                  Take(run);
                  EXPECT_TRUE(shell.calls.empty()) << "the user is at the program: no icon";
                  EXPECT_TRUE(shell.flashes.empty());
                  // Destroying the active popup lets Windows activate its owner, which is what the
                  // next wait counts on.
                  DestroyWindow(box);
                  box = nullptr;
              })
        .WaitFor("the window in front again, that bottle seen",
                 [&] { return InFront(run) && run.Main().LogPanel().Unread().Count() == 0; })
        .Then("a bottle while the window is in front", [&] { first = Take(run); })
        .WaitFor("the bottle seen on screen", [&] { return !Unread(run, first); })
        .Then(
            "another window to the front",
            [&] {
                EXPECT_TRUE(shell.calls.empty()) << "no icon for a bottle that came while the window was in front";
                EXPECT_TRUE(shell.flashes.empty());
                SetForegroundWindow(other.window);
            },
            [&] { return GetActiveWindow() == other.window && !run.Main().Active(); })
        .Then("two bottles while it is away",
              [&] {
                  second = Take(run);
                  third = Take(run);
                  // Start of a wait long enough for the list to look three times for seen rows, so
                  // a row wrongly marked while away would show up. Its limit of 8000 ms must stay
                  // above 3 * kSeenLookMs + 200, or the wait is reported as failed.
                  waitStart = GetTickCount();
              })
        .WaitFor(
            "three looks of the list later",
            [&] { return GetTickCount() - waitStart > 3 * CLOGPANEL::kSeenLookMs + 200; }, 8000)
        .Then("the rows while away",
              [&] {
                  list = run.Main().LogPanel().List().Handle();
                  EXPECT_TRUE(Unread(run, second) && Unread(run, third))
                      << "rows seen while another window was in front";
                  // Paints what is still pending now, so the screen holds the current state of the
                  // rows. The newest bottle is on top: row 0 is `third`, row 1 `second` and row 2
                  // `first`, the one already seen.
                  UpdateWindow(list);
                  bold = PixelsOfRow(list, 0);
                  boldAgain = PixelsOfRow(list, 1);
                  plain = PixelsOfRow(list, 2);
                  SaveScreenPng(ScreenshotFolder() + L"log_unread_rows.png", WindowArea(run.Window()));
                  // A failed ASSERT only leaves this lambda and the run goes on to the next step.
                  // It is needed before the indexing below, which would otherwise read past the
                  // end.
                  ASSERT_EQ(shell.calls.size(), 2u);
                  EXPECT_EQ(shell.calls[0].message, static_cast<DWORD>(NIM_ADD));
                  EXPECT_EQ(shell.calls[0].tip, L"ドリフマ - 未読 1 件");
                  EXPECT_EQ(shell.calls[0].window, run.Window());
                  // Only these four bits are compared; the program may set others.
                  EXPECT_EQ(shell.calls[0].flags & (NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO),
                            static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP))
                      << "no balloon unless the setting asks for one";
                  EXPECT_EQ(shell.calls[1].message, static_cast<DWORD>(NIM_MODIFY));
                  EXPECT_EQ(shell.calls[1].tip, L"ドリフマ - 未読 2 件");
                  // One flash for each bottle, while the icon was added once and then only
                  // changed.
                  ASSERT_EQ(shell.flashes.size(), 2u);
                  for (const FLASHWINFO& f : shell.flashes) {
                      EXPECT_EQ(f.hwnd, run.Window());
                      EXPECT_EQ(f.dwFlags, static_cast<DWORD>(FLASHW_TRAY));
                      EXPECT_EQ(f.uCount, 1u);
                  }
              })
        .Then(
            "the window activated again", [&] { SetForegroundWindow(run.Window()); }, [&] { return InFront(run); })
        .Then("the icon gone at once",
              [&] {
                  ASSERT_EQ(shell.calls.size(), 3u);
                  EXPECT_EQ(shell.calls[2].message, static_cast<DWORD>(NIM_DELETE));
                  EXPECT_EQ(run.Main().Notice()->Count(), 0u);
                  EXPECT_FALSE(run.Main().Notice()->IconShown());
                  ASSERT_EQ(shell.flashes.size(), 3u);
                  // Activation also ends the flashing, so a third entry follows the two of the
                  // bottles.
                  EXPECT_EQ(shell.flashes[2].dwFlags, static_cast<DWORD>(FLASHW_STOP));
              })
        .WaitFor("both rows seen in the active window", [&] { return !Unread(run, second) && !Unread(run, third); })
        .Then("the rows plain again", [&] {
            UpdateWindow(list);
            seenAgain = PixelsOfRow(list, 0);
            SaveScreenPng(ScreenshotFolder() + L"log_unread_rows_seen.png", WindowArea(run.Window()));
        });
    EXPECT_EQ(run.Run(), 0);
    // A wait that runs out does not stop the run, so the timeouts have to be turned into test
    // failures here.
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    // The same text in each row: the unread ones in their colour, then plain like the first.
    ASSERT_GT(plain.dark, 50) << "the row of the seen bottle shows text";
    EXPECT_EQ(plain.blue, 0) << "the seen row is drawn as ever";
    EXPECT_GT(bold.blue, 50) << "unread row: " << bold.blue << " blue pixels";
    EXPECT_GT(boldAgain.blue, 50) << "unread row: " << boldAgain.blue << " blue pixels";
    EXPECT_EQ(seenAgain.blue, 0) << "the row seen in the active window is plain again";
    // Allows a tenth fewer dark pixels than the plain row: with 200 there, the seen row needs more
    // than 180.
    EXPECT_GT(seenAgain.dark, plain.dark * 9 / 10)
        << "row seen " << seenAgain.dark << " dark pixels, plain " << plain.dark;
    EXPECT_EQ(Messages().size(), 3u) << "the end of the program has no icon to remove";
}

TEST_F(BottleNoticeTest, MinimisedWindowIconComesBackOnTaskbarCreatedAndAClickShowsTheWindow) {
    // Replaces the file written by SetUp. It has to happen before Run, like the other settings.
    WriteFileBytes(folder.File(L"Drifmar_cfg.txt"), std::string(kSettings) + "Notice.Balloon = 1\r\n");
    CLOGENTRY* entry = nullptr;
    CSCRIPTEDRUN run;
    run.WaitFor("the log view in front", [&] { return run.Main().View() == CMAINWINDOW::kLogView && InFront(run); })
        .Then(
            "the window minimised", [&] { ShowWindow(run.Window(), SW_MINIMIZE); },
            [&] { return IsIconic(run.Window()) != 0; })
        .Then("a bottle while minimised", [&] { entry = Take(run, u"テスト"); })
        .Then(
            "the shell started again",
            [&] {
                ASSERT_EQ(shell.calls.size(), 1u);
                EXPECT_EQ(shell.calls[0].message, static_cast<DWORD>(NIM_ADD));
                EXPECT_EQ(shell.calls[0].tip, L"ドリフマ - 未読 1 件");
                EXPECT_TRUE(shell.calls[0].flags & NIF_INFO);
                // The balloon's title is the bottle's channel, hence the channel passed to Take
                // above.
                EXPECT_EQ(shell.calls[0].infoTitle, L"テスト");
                EXPECT_EQ(shell.calls[0].info, L"未読のボトルABCDEFGH");
                EXPECT_EQ(shell.flashes.size(), 1u);
                EXPECT_TRUE(Unread(run, entry));
                // The number of this message is handed out by the system for its name, so
                // registering the same name gives the number the program knows. Being sent, it is
                // handled before the call returns.
                SendMessageW(run.Window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
            },
            [&] { return shell.calls.size() == 2; })
        .Then(
            "the icon clicked",
            [&] {
                EXPECT_EQ(shell.calls[1].message, static_cast<DWORD>(NIM_ADD));
                EXPECT_EQ(shell.calls[1].tip, L"ドリフマ - 未読 1 件");
                EXPECT_FALSE(shell.calls[1].flags & NIF_INFO) << "the balloon is not shown twice";
                // Plays the shell's callback for a click: the icon's identifier in wParam and the
                // mouse message in lParam.
                PostMessageW(run.Window(), WM_BOTTLENOTICE, kBottleNoticeIconId, WM_LBUTTONUP);
            },
            [&] { return !IsIconic(run.Window()) && InFront(run); })
        .Then("a bottle in front",
              [&] {
                  ASSERT_EQ(shell.calls.size(), 3u);
                  EXPECT_EQ(shell.calls[2].message, static_cast<DWORD>(NIM_DELETE));
                  EXPECT_EQ(run.Main().Notice()->Count(), 0u);
                  // This one must be seen before the window is minimised again, so that the next
                  // icon comes from the last bottle alone.
                  Take(run);
              })
        .WaitFor("the row seen", [&] { return run.Main().LogPanel().Unread().Count() == 0; })
        .Then(
            "minimised again and a bottle",
            [&] {
                EXPECT_EQ(shell.calls.size(), 3u) << "no icon for a bottle in front";
                ShowWindow(run.Window(), SW_MINIMIZE);
            },
            [&] { return IsIconic(run.Window()) != 0; })
        .Then(
            "a bottle", [&] { Take(run); }, [&] { return run.Main().Notice()->IconShown(); });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    // In order: the bottle while minimised, TaskbarCreated, the click, the last bottle, the end of
    // the program. The last step waits for the icon so that the end has one to remove.
    const std::vector<DWORD> expected{NIM_ADD, NIM_ADD, NIM_DELETE, NIM_ADD, NIM_DELETE};
    EXPECT_EQ(Messages(), expected) << "the icon goes when the program ends";
}

TEST_F(BottleNoticeTest, WithoutANotificationAreaTheProgramGoesOnAndSaysSoOnce) {
    shell.succeed = false;
    CSCRIPTEDRUN run;
    run.WaitFor("the log view in front", [&] { return run.Main().View() == CMAINWINDOW::kLogView && InFront(run); })
        .Then(
            "the window minimised", [&] { ShowWindow(run.Window(), SW_MINIMIZE); },
            [&] { return IsIconic(run.Window()) != 0; })
        .Then("three bottles", [&] {
            // Each bottle is counted and flashed although the shell refuses the icon, so Count()
            // reaches 3 while IconShown() stays false.
            for (int i = 0; i < 3; ++i) Take(run);
            EXPECT_EQ(run.Main().Notice()->Count(), 3u);
            EXPECT_FALSE(run.Main().Notice()->IconShown());
            EXPECT_EQ(shell.flashes.size(), 3u) << "the taskbar button flashes all the same";
            EXPECT_EQ(run.Main().LogPanel().RowCount(), 3);
        });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    const std::string log = ReadFileBytes(folder.File(L"Drifmar_log.txt"));
    std::size_t lines = 0;
    // Counts how often the failed call is named in the log; three bottles came in, but a single
    // mention is expected.
    for (std::size_t at = log.find("CBOTTLENOTICE.Shell_NotifyIconW"); at != std::string::npos;
         at = log.find("CBOTTLENOTICE.Shell_NotifyIconW", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    for (DWORD m : Messages()) EXPECT_NE(m, static_cast<DWORD>(NIM_DELETE)) << "no icon was there to remove";
}

// Wine's own shell takes a real icon (and gives it back).
TEST(BottleNoticeShell, ARealIconIsAddedAndRemoved) {
    // With null set, NoticeShell() gives the object that calls the system's shell.
    dm::SetNoticeShell(nullptr);
    COTHERWINDOW owner;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner.window;
    // Window and identifier together name the icon, so the three calls below must pass the same
    // pair.
    data.uID = kBottleNoticeIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_BOTTLENOTICE;
    // A shared system icon, which must not be destroyed by its user.
    data.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wcscpy(data.szTip, L"ドリフマ - 未読 1 件");
    EXPECT_TRUE(dm::NoticeShell().NotifyIcon(NIM_ADD, data));
    wcscpy(data.szTip, L"ドリフマ - 未読 2 件");
    EXPECT_TRUE(dm::NoticeShell().NotifyIcon(NIM_MODIFY, data));
    EXPECT_TRUE(dm::NoticeShell().NotifyIcon(NIM_DELETE, data));
    // A change is refused for an icon that does not exist, which shows that the removal really
    // took effect.
    EXPECT_FALSE(dm::NoticeShell().NotifyIcon(NIM_MODIFY, data)) << "the icon is gone";
}

}  // namespace
