// CLOGPANEL: taking a load in (a log file, a download's reply) a slice at a time, with its
// progress and its cancel button, and the list drawn once per turn of the message loop
// however many rows came in.
#include "client/log/win32/log_panel.h"

#include <commctrl.h>

#include "client/ids/resource_ids.h"
#include "client/log/log_intake.h"

void CLOGPANEL::BeginLoad(LogIntakeContext& context) {
    if (!loadContext_) context.madeTab = nullptr;  // a load that runs already keeps its own
    context.queue = &loadQueue_;
}

void CLOGPANEL::EndLoad(LogIntakeContext& context) {
    context.queue = nullptr;
    if (!window_) {
        loadQueue_.Run(context, {});
        LogPanel_ShowMadeTab(*this, context);
        return;
    }
    if (!loadContext_) {
        loadContext_ = &context;
        loadStart_ = GetTickCount();
        SetTimer(window_, kLoadTimerId, kLoadTickMs, nullptr);
    }
    // A short load is in before this returns, as if it had never waited.
    LoadStep();
}

void CLOGPANEL::LoadStep() {
    if (!loadContext_) return;
    const DWORD start = GetTickCount();
    HoldRedraw();
    loadQueue_.Run(*loadContext_, [start] { return GetTickCount() - start >= kLoadSliceMs; });
    if (loadQueue_.Waiting() == 0) {
        FinishLoad();
        return;
    }
    if (GetTickCount() - loadStart_ >= progressAfterMs_) {
        if (!IsWindowVisible(progress_)) ShowLoadControls(true);
        const std::size_t total = loadQueue_.Total();
        // The bar counts in thousandths, whatever the count.
        SendMessageW(progress_, PBM_SETPOS, total ? static_cast<WPARAM>(loadQueue_.Taken() * 1000 / total) : 0, 0);
    }
}

void CLOGPANEL::CancelLoad() {
    if (!loadContext_) return;
    loadQueue_.Clear();
    FinishLoad();
}

void CLOGPANEL::FinishLoad() {
    if (window_) KillTimer(window_, kLoadTimerId);
    LogIntakeContext* context = loadContext_;
    loadContext_ = nullptr;
    ShowLoadControls(false);
    if (context) LogPanel_ShowMadeTab(*this, *context);
}

void CLOGPANEL::CreateLoadControls() {
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE));
    progress_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 0, 0, 0, 0, window_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_LOG_PROGRESS)), instance, nullptr);
    if (progress_) SendMessageW(progress_, PBM_SETRANGE32, 0, 1000);
    cancel_ = CreateWindowExW(0, L"BUTTON", L"中止", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, window_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_LOG_CANCEL)), instance, nullptr);
    if (cancel_) SendMessageW(cancel_, WM_SETFONT, SendMessageW(viewBox_.Handle(), WM_GETFONT, 0, 0), FALSE);
}

void CLOGPANEL::ShowLoadControls(bool show) {
    if (!progress_ || !cancel_) return;
    if (show) {
        // In the place of the view box: the bar, and the button at its right end.
        RECT box{};
        GetWindowRect(viewBox_.Handle(), &box);
        MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&box), 2);
        const int height = box.bottom - box.top, width = box.right - box.left;
        constexpr int kButton = 36;
        MoveWindow(progress_, box.left, box.top, width - kButton - 1, height, FALSE);
        MoveWindow(cancel_, box.right - kButton, box.top, kButton, height, FALSE);
        SendMessageW(progress_, PBM_SETPOS, 0, 0);
    }
    ShowWindow(viewBox_.Handle(), show ? SW_HIDE : SW_SHOW);
    ShowWindow(progress_, show ? SW_SHOW : SW_HIDE);
    ShowWindow(cancel_, show ? SW_SHOW : SW_HIDE);
}

void CLOGPANEL::HoldRedraw() {
    HWND list = list_.Handle();
    if (redrawHeld_ || !list || !IsWindowVisible(list)) return;
    if (!PostMessageW(window_, WM_LOG_REDRAW, 0, 0)) return;
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    redrawHeld_ = true;
}

void CLOGPANEL::ReleaseRedraw() {
    if (!redrawHeld_) return;
    redrawHeld_ = false;
    HWND list = list_.Handle();
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}
