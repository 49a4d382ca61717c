// CLOGPANEL: taking a load in (a log file, a download's reply) a slice at a time, with its
// progress and its cancel button, and the list drawn once per turn of the message loop
// however many rows came in.
#include "client/log/win32/log_panel.h"

#include <commctrl.h>

#include <algorithm>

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
        // A load the user started earlier counts from then, and its intake fills the rest of
        // the bar; one handed over without that counts from now.
        if (operating_) {
            intakeFrom_ = kLoadWaitShare;
        } else {
            intakeFrom_ = 0;
            loadStart_ = GetTickCount();
        }
        SetTimer(window_, kLoadTimerId, kLoadTickMs, nullptr);
    }
    // The bottles are handed over: "中止" now ends the intake with what is in.
    EndWait();
    // A short load is in before this returns, as if it had never waited.
    LoadStep();
}

void CLOGPANEL::BeginLoadOperation(LoadProgress progress, std::function<void()> cancel) {
    if (!window_) return;
    if (!loadContext_ && !operating_) loadStart_ = GetTickCount();
    const bool began = !operating_;
    operating_ = true;
    operationProgress_ = std::move(progress);
    operationCancel_ = std::move(cancel);
    SetTimer(window_, kLoadTimerId, kLoadTickMs, nullptr);
    // The main window's commands that start a load are grayed while one waits.
    if (began) host_.RefreshCommands();
}

void CLOGPANEL::EndWait() {
    if (!operating_) return;
    operating_ = false;
    operationProgress_ = nullptr;
    operationCancel_ = nullptr;
    host_.RefreshCommands();
}

void CLOGPANEL::EndLoadOperation() {
    if (!operating_) return;
    EndWait();
    if (!loadContext_) {
        if (window_) KillTimer(window_, kLoadTimerId);
        ShowLoadControls(false);
    }
}

void CLOGPANEL::OperationStep() {
    std::size_t done = 0, total = 0;
    if (!operationProgress_ || !operationProgress_(done, total)) {
        EndLoadOperation();  // over without handing anything over (a failed reply)
        return;
    }
    if (loadContext_) return;  // an intake runs meanwhile and shows its own progress
    if (GetTickCount() - loadStart_ < progressAfterMs_) return;
    if (!IsWindowVisible(progress_)) ShowLoadControls(true);
    ShowLoadProgress(done, total, 0, kLoadWaitShare);
}

void CLOGPANEL::LoadStep() {
    if (operating_) OperationStep();
    if (!loadContext_) return;
    const DWORD start = GetTickCount();
    HoldRedraw();
    loadQueue_.Run(*loadContext_, [start] { return GetTickCount() - start >= kLoadSliceMs; });
    if (loadQueue_.Waiting() == 0) {
        // After a slice of some length the tab is shown at the next tick, in a step of its
        // own: showing a large tab costs as much as a slice (1,000,000 rows: over 100 ms).
        if (GetTickCount() - start < kLoadFinishAloneAfterMs) FinishLoad();
        return;
    }
    if (GetTickCount() - loadStart_ >= progressAfterMs_) {
        if (!IsWindowVisible(progress_)) ShowLoadControls(true);
        ShowLoadProgress(loadQueue_.Taken(), loadQueue_.Total(), intakeFrom_, 1000);
    }
}

void CLOGPANEL::ShowLoadProgress(std::size_t done, std::size_t total, int from, int to) {
    if (!progress_) return;
    const bool marquee = total == 0;
    if (marquee != marquee_) {
        marquee_ = marquee;
        const LONG_PTR style = GetWindowLongPtrW(progress_, GWL_STYLE);
        SetWindowLongPtrW(progress_, GWL_STYLE,
                          marquee ? style | PBS_MARQUEE : style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
        SendMessageW(progress_, PBM_SETMARQUEE, marquee ? TRUE : FALSE, kMarqueeStepMs);
    }
    if (marquee) return;
    // The bar counts in thousandths, whatever the count.
    const std::size_t part = std::min(done, total) * static_cast<std::size_t>(to - from) / total;
    SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(from + static_cast<int>(part)), 0);
}

void CLOGPANEL::CancelLoad() {
    if (!loadContext_) return;
    loadQueue_.Clear();
    FinishLoad();
}

void CLOGPANEL::CancelAnyLoad() {
    if (!operating_) {
        CancelLoad();
        return;
    }
    // Before the hand-over nothing of the load is in the log: the load simply ends.
    std::function<void()> cancel = std::move(operationCancel_);
    EndLoadOperation();
    if (cancel) cancel();
}

void CLOGPANEL::FinishLoad() {
    LogIntakeContext* context = loadContext_;
    loadContext_ = nullptr;
    if (!operating_) {
        if (window_) KillTimer(window_, kLoadTimerId);
        ShowLoadControls(false);
    }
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
    } else if (marquee_) {
        ShowLoadProgress(0, 1, 0, 0);  // the marquee stops with the bar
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
    // The list sets its scroll bars again when its drawing comes back, and each one it sets
    // is drawn there and then (under Wine, four bars of a few milliseconds each, which held
    // the offer to the viewer and the row's paint behind them). Set while the list is not
    // drawable, they are drawn once, with the rows, at the next paint.
    DefWindowProcW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    DefWindowProcW(list, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}
