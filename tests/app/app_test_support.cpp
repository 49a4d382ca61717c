/*
 * Runs the real program under a scripted list of steps, driven from inside its own message loop.
 * Run starts the program with a hook that, once the main window exists, attaches Recorder and
 * starts a timer; each Tick then calls Advance, which acts, waits and moves on until the steps are
 * done and the window is told to close. The prompt classes show real message boxes that a test can
 * picture, hold or answer, and the free functions read or prepare what the steps need.
 */
#include "tests/app/app_test_support.h"

#include "client/app/main_window.h"
#include "client/app/startup.h"
#include "common/ui/chain_window.h"
#include "common/util/platform_hooks.h"
#include "tests/support/gui_support.h"

namespace {
// Tick and Recorder are plain callbacks that receive no object, so they find the current run here.
// It is set only during Run, which allows one run at a time.
CSCRIPTEDRUN* g_run = nullptr;
int g_recorderOwner;
constexpr UINT kTickMs = 20;
}  // namespace

// A null condition passes as soon as it is reached: on the next tick after an action, or at once
// without one.
CSCRIPTEDRUN& CSCRIPTEDRUN::Then(std::string name, Action act, Condition until, DWORD timeoutMs) {
    steps_.push_back({std::move(name), std::move(act), std::move(until), timeoutMs});
    return *this;
}

CSCRIPTEDRUN& CSCRIPTEDRUN::WaitFor(std::string name, Condition until, DWORD timeoutMs) {
    return Then(std::move(name), nullptr, std::move(until), timeoutMs);
}

// The previous procedure is fetched before WM_DESTROY detaches this one, because the message must
// still be passed on afterwards.
LRESULT CALLBACK CSCRIPTEDRUN::Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC previous = ChainPrevProc(window, &CSCRIPTEDRUN::Recorder);
    if (message == WM_COMMAND && LOWORD(wParam) >= 40000 && g_run) g_run->commands.push_back(LOWORD(wParam));
    if (message == WM_DESTROY) ChainDetach(window, &CSCRIPTEDRUN::Recorder, &g_recorderOwner);
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

int CSCRIPTEDRUN::Run() {
    g_run = this;
    DrifmarHooks hooks;
    hooks.context = this;
    hooks.afterCreate = [](HWND window, void* context) {
        auto* self = static_cast<CSCRIPTEDRUN*>(context);
        self->window_ = window;
        self->main_ = CMAINWINDOW::FromHandle(window);
        ChainAttach(window, &CSCRIPTEDRUN::Recorder, &g_recorderOwner);
        SetForegroundWindow(window);
        self->started_ = GetTickCount();
        // Without a window this is a thread timer, so modal loops dispatch it too and steps go on
        // while a dialog is open. The returned id is needed to stop it.
        self->timer_ = SetTimer(nullptr, 0, kTickMs, &CSCRIPTEDRUN::Tick);
    };
    int code = DrifmarMain(GetModuleHandleW(nullptr), &hooks);
    if (timer_) KillTimer(nullptr, timer_);
    timer_ = 0;
    // next_ is the first unfinished step, so an early exit names the step that was cut off.
    if (next_ < steps_.size()) failures.push_back("the program ended before step " + steps_[next_].name);
    g_run = nullptr;
    return code;
}

void CALLBACK CSCRIPTEDRUN::Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (g_run) g_run->Advance();
}

// Steps that have no action and whose condition already holds pass within a single tick. An action
// ends the tick, so its own condition is asked at the next one, about 20 ms later.
void CSCRIPTEDRUN::Advance() {
    if (busy_) return;  // a step's modal loop ticks too
    busy_ = true;
    while (next_ < steps_.size()) {
        Step& step = steps_[next_];
        if (!acted_) {
            acted_ = true;
            // The clock starts before the action, so time spent in a modal loop inside it counts
            // toward the timeout.
            started_ = GetTickCount();
            if (step.act) {
                step.act();
                break;  // what it posted is handled before its condition is asked
            }
        }
        if (step.until && !step.until()) {
            // The condition is asked before the clock, so a late success still passes. A timed-out
            // step is recorded and the script continues with the next one.
            if (GetTickCount() - started_ > step.timeoutMs) {
                failures.push_back("timed out: " + step.name);
            } else {
                break;  // ask again at the next tick
            }
        }
        ++next_;
        acted_ = false;
    }
    // Clearing timer_ makes this happen once and keeps Run from stopping the timer again. The
    // command is posted, not sent, so the window handles it after this tick has returned.
    if (next_ >= steps_.size() && timer_) {
        KillTimer(nullptr, timer_);
        timer_ = 0;
        if (IsWindow(window_)) PostMessageW(window_, WM_COMMAND, 40002, 0);
    }
    busy_ = false;
}

// The picture and the answer are scheduled first, because the real box below blocks until it is
// answered.
int CSHOWINGPROMPT::MessageBox(void* owner, const std::u16string& text, const std::u16string& caption, unsigned style) {
    const std::wstring shot = screenshot_;
    const int answer = answer_;
    HWND ownerWindow = static_cast<HWND>(owner);
    AfterDelay(400, [shot, answer, ownerWindow] {
        HWND box = FindWindowW(L"#32770", nullptr);
        // The box and the window it belongs to, in one picture.
        RECT area{0, 0, 0, 0}, boxRect{}, ownerRect{};
        if (box && GetWindowRect(box, &boxRect)) area = boxRect;
        // UnionRect ignores an empty rectangle, so without a box the area is the owner's alone.
        // The margin is then cut at the screen's origin: a left edge of 2 becomes -2, then 0.
        if (ownerWindow && GetWindowRect(ownerWindow, &ownerRect)) UnionRect(&area, &area, &ownerRect);
        InflateRect(&area, 4, 4);
        if (area.left < 0) area.left = 0;
        if (area.top < 0) area.top = 0;
        if (!shot.empty()) SaveScreenPng(shot, area);
        if (box) PostMessageW(box, WM_COMMAND, answer, 0);
    });
    // The program's own prompt: the real box, placed as a user sees it.
    int result = dm::platform::DefaultPrompt().MessageBox(owner, text, caption, style);
    texts.push_back(text);  // once the box is gone
    return result;
}

// Only texts that begin with held_ are shown; others are noted and get OK at once. An empty held_
// matches every text. While a box is up, open counts it, so a step can wait for the box to appear
// or go.
int CHOLDINGPROMPT::MessageBox(void* owner, const std::u16string& text, const std::u16string& caption, unsigned style) {
    if (text.compare(0, held_.size(), held_) != 0) {
        answered.push_back(text);
        return dm::kIdOk;
    }
    held.push_back(text);
    ++open;
    int result = dm::platform::DefaultPrompt().MessageBox(owner, text, caption, style);
    --open;
    return result;
}

// The owner tells apart boxes that share a caption; each search resumes after the last box found.
HWND CHOLDINGPROMPT::OpenBox(HWND owner, const wchar_t* caption) {
    for (HWND box = FindWindowExW(nullptr, nullptr, L"#32770", caption); box;
         box = FindWindowExW(nullptr, box, L"#32770", caption)) {
        if (IsWindowVisible(box) && GetWindow(box, GW_OWNER) == owner) return box;
    }
    return nullptr;
}

// True means a box was found and OK was posted to it; the box may still be open on return.
bool CHOLDINGPROMPT::Answer(HWND owner, const wchar_t* caption) {
    HWND box = OpenBox(owner, caption);
    if (box) PostMessageW(box, WM_COMMAND, IDOK, 0);
    return box != nullptr;
}

std::wstring WindowText(HWND window) {
    int length = GetWindowTextLengthW(window);
    // One extra place holds the terminator: a text of 5 needs 6, and the resize drops the last.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

HWND PanelControl(HWND mainWindow, int panelId, int id) { return GetDlgItem(GetDlgItem(mainWindow, panelId), id); }

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// A null entry selects row 0.
void SelectInCurrentTab(CMAINWINDOW& main, const CLOGENTRY* entry) {
    CLOGPANEL& panel = main.LogPanel();
    panel.SelectTab(panel.FindTab(u"カレント"));
    panel.ShowTab();
    panel.List().SelectRow(entry ? panel.FindRow(entry) : 0, true);
}
