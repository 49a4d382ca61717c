// The dialog base on a real template of the program (the log download dialog's): the derived
// dialog's handlers, OK kept open by OnCommand, Done ending like OK, Cancel and Esc giving -1,
// and the full-screen set-up over the owner with the input panel down.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "client/ids/resource_ids.h"
#include "common/controls/dialog.h"
#include "common/controls/file_dialogs.h"
#include "common/pocketpc/full_screen_dialog.h"
#include "common/pocketpc/input_panel.h"
#include "tests/support/gui_support.h"
#include "tests/ui/control_host.h"

namespace {

class CTESTDIALOG : public CDIALOG {
public:
    bool keepOkOpen = false;
    int okProcessed = 0;
    int initialised = 0;
    bool attachedBeforeSetUp = false;
    SIZE lastSize{};
    std::vector<int> commands;
    std::function<void(CTESTDIALOG&)> onOpen;  // runs from a timer inside the dialog's loop

    INT_PTR Run(CWINDOW* parent) { return RunTemplate(parent, IDD_DOWNLOAD); }
    void OnInitDialog() override {
        ++initialised;
        attachedBeforeSetUp = Handle() != nullptr && DoneButtonOf(window_) == nullptr;
        if (onOpen) AfterDelay(300, [this] { onOpen(*this); });
        // A dialog that the test fails to end must not hang the run.
        HWND dialog = window_;
        AfterDelay(8000, [dialog] {
            if (IsWindow(dialog)) EndDialog(dialog, 99);
        });
    }
    LRESULT OnSize(int width, int height) override {
        lastSize = SIZE{width, height};
        return 0;
    }
    int OnCommand(WPARAM wParam, LPARAM) override {
        commands.push_back(LOWORD(wParam));
        if (LOWORD(wParam) != IDOK) return 0;
        if (keepOkOpen) return 1;
        ++okProcessed;
        return 0;
    }
};

HWND Button(HWND dialog, int id) { return GetDlgItem(dialog, id); }

TEST(Dialog, OnCommandKeepsOkOpenAndDoneEndsLikeOk) {
    CCONTROLHOST host;
    CTESTDIALOG dialog;
    dialog.keepOkOpen = true;
    bool stayedOpen = false;
    RECT dialogRect{}, hostRect{};
    DWORD sip = SIPF_ON;
    bool doneVisible = false;
    ShowInputPanel(true);
    dialog.onOpen = [&](CTESTDIALOG& d) {
        HWND window = d.Handle();
        GetWindowRect(window, &dialogRect);
        GetWindowRect(host.Handle(), &hostRect);
        SIPINFO info{};
        info.cbSize = sizeof info;
        SHSipInfo(SPI_GETSIPINFO, 0, &info, 0);
        sip = info.fdwFlags;
        SendMessageW(Button(window, IDOK), BM_CLICK, 0, 0);  // kept open by OnCommand
        AfterDelay(100, [&, window] {
            stayedOpen = IsWindow(window) != FALSE;
            d.keepOkOpen = false;
            HWND done = DoneButtonOf(window);
            doneVisible = done && IsWindowVisible(done);
            EXPECT_EQ(WindowFromPoint(CentreOf(done)), done) << "the Done button is on top of its dialog";
            SaveScreenPng(ScreenshotFolder() + L"dialog_with_done_button.png", RECT{0, 0, 260, 340});
            ClickAt(CentreOf(done));  // the Done button: like OK
        });
    };
    EXPECT_EQ(dialog.Run(&host), 0);
    EXPECT_EQ(dialog.initialised, 1);
    EXPECT_TRUE(dialog.attachedBeforeSetUp) << "OnInitDialog runs before the shell's set-up";
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(doneVisible);
    EXPECT_EQ(dialog.okProcessed, 1) << "Done ran the OK processing once";
    EXPECT_EQ(dialog.commands, (std::vector<int>{IDOK, IDOK}));
    EXPECT_EQ(dialogRect.left, hostRect.left);
    EXPECT_EQ(dialogRect.top, hostRect.top);
    EXPECT_EQ(dialogRect.right - dialogRect.left, hostRect.right - hostRect.left) << "full screen over the owner";
    EXPECT_EQ(dialogRect.bottom - dialogRect.top, hostRect.bottom - hostRect.top);
    EXPECT_GT(dialog.lastSize.cx, 0);
    EXPECT_GT(dialog.lastSize.cy, 200) << "OnSize had the full-screen client size";
    EXPECT_EQ(sip, 0u) << "the input panel goes down";
    EXPECT_EQ(dialog.Handle(), nullptr) << "the handle is cleared when the dialog is destroyed";
}

// The controls of the dialog, by identifier, with their rectangles in the dialog's client area.
std::vector<std::pair<int, RECT>> Controls(HWND dialog) {
    std::vector<std::pair<int, RECT>> controls;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT r{};
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        controls.emplace_back(GetDlgCtrlID(child), r);
    }
    return controls;
}

// Done has a strip of its own: no control of the dialog lies under it, the layout is given the
// height below the strip, and sizing the dialog again and again (a template whose controls the
// dialog never places itself) leaves every control where it was.
TEST(Dialog, DoneCoversNoControlAndTheControlsStayPutWhenTheDialogIsSizedAgain) {
    CCONTROLHOST host;
    CTESTDIALOG dialog;
    std::vector<std::pair<int, RECT>> first, again;
    RECT done{}, client{};
    SIZE layoutSize{};
    dialog.onOpen = [&](CTESTDIALOG& d) {
        HWND window = d.Handle();
        first = Controls(window);
        GetWindowRect(DoneButtonOf(window), &done);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&done), 2);
        GetClientRect(window, &client);
        layoutSize = d.lastSize;
        RECT frame{};
        GetWindowRect(window, &frame);
        for (int i = 0; i < 3; ++i) {
            SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left + 40, frame.bottom - frame.top + 30 + i,
                         SWP_NOMOVE | SWP_NOZORDER);
            SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                         SWP_NOMOVE | SWP_NOZORDER);
        }
        again = Controls(window);
        EndDialog(window, 0);
    };
    EXPECT_EQ(dialog.Run(&host), 0);
    ASSERT_GT(first.size(), 5u);
    EXPECT_EQ(done.top, 1);
    EXPECT_EQ(done.right, client.right - 1) << "at the top right";
    EXPECT_EQ(layoutSize.cy, client.bottom - kDoneStripHeight) << "the layout has the area below the strip";
    for (const auto& [id, r] : first) {
        if (id == kDoneButtonId) continue;
        RECT both{};
        EXPECT_FALSE(IntersectRect(&both, &r, &done)) << "control " << id << " lies under Done";
        EXPECT_GE(r.top, kDoneStripHeight) << "control " << id;
    }
    ASSERT_EQ(again.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(again[i].first, first[i].first);
        EXPECT_EQ(again[i].second.top, first[i].second.top) << "control " << first[i].first << " moved";
        EXPECT_EQ(again[i].second.left, first[i].second.left) << "control " << first[i].first << " moved";
    }
}

TEST(Dialog, CancelAndEscGiveMinusOneWithoutTheOkProcessing) {
    CCONTROLHOST host;
    for (int way = 0; way < 2; ++way) {
        CTESTDIALOG dialog;
        dialog.onOpen = [way](CTESTDIALOG& d) {
            if (way == 0) {
                ClickAt(CentreOf(GetDlgItem(d.Handle(), IDCANCEL)));
            } else {
                SetForegroundWindow(d.Handle());
                PressKey(VK_ESCAPE);
            }
        };
        EXPECT_EQ(dialog.Run(&host), -1) << "way " << way;
        EXPECT_EQ(dialog.okProcessed, 0);
        EXPECT_EQ(dialog.commands, (std::vector<int>{IDCANCEL}));
    }
}

TEST(Dialog, AMissingTemplateGivesMinusOne) {
    CCONTROLHOST host;
    CTESTDIALOG dialog;
    EXPECT_EQ(dialog.RunTemplate(&host, 999), -1);
    EXPECT_EQ(dialog.initialised, 0);
}

}  // namespace
