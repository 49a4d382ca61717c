// Running the real program in-process with a script of steps: each step acts once and then
// waits (polled from a timer inside the program's own message loop, so its shortcut layers
// see every key) until its condition holds. The last step closes the program.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "common/util/user_prompt.h"

class CMAINWINDOW;
struct CLOGENTRY;

class CSCRIPTEDRUN {
public:
    using Action = std::function<void()>;
    using Condition = std::function<bool()>;
    // A step: `act` runs once; from the next tick on (so that what it posted has been handled)
    // the run waits until `until` holds (none: go on).
    // A wait that passes `timeoutMs` is recorded in `failures` and the run goes on.
    CSCRIPTEDRUN& Then(std::string name, Action act, Condition until = nullptr, DWORD timeoutMs = 5000);
    // Waits until the condition holds.
    CSCRIPTEDRUN& WaitFor(std::string name, Condition until, DWORD timeoutMs = 5000);
    // Runs the program in the current folder with the steps; returns its exit code. The
    // main window's object is available to the steps through Main().
    int Run();
    CMAINWINDOW& Main() { return *main_; }
    HWND Window() const { return window_; }
    std::vector<std::string> failures;
    std::vector<int> commands;  // every WM_COMMAND 40000 and above the main window received

private:
    struct Step {
        std::string name;
        Action act;
        Condition until;
        DWORD timeoutMs;
    };
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    static LRESULT CALLBACK Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Advance();

    std::vector<Step> steps_;
    size_t next_ = 0;
    bool acted_ = false;
    bool busy_ = false;
    DWORD started_ = 0;
    UINT_PTR timer_ = 0;
    HWND window_ = nullptr;
    CMAINWINDOW* main_ = nullptr;
};

// A prompt that shows the real message box for a moment, saves a screenshot of it, and then
// answers it with `answer` (the box is ended by the test, never by a person).
class CSHOWINGPROMPT : public dm::IUserPrompt {
public:
    CSHOWINGPROMPT(std::wstring screenshot, int answer) : screenshot_(std::move(screenshot)), answer_(answer) {}
    int MessageBox(void* owner, const std::u16string& text, const std::u16string& caption, unsigned style) override;
    std::vector<std::u16string> texts;  // of the boxes that were shown and have ended

private:
    std::wstring screenshot_;
    int answer_;
};

// A prompt that leaves the boxes whose text begins with `held` open, as real message boxes,
// the way a user away from the desk leaves them, until the test answers them (Answer): the
// box's own loop goes on running the program's timers meanwhile. Every other box is recorded
// and answered OK at once.
class CHOLDINGPROMPT : public dm::IUserPrompt {
public:
    explicit CHOLDINGPROMPT(std::u16string held) : held_(std::move(held)) {}
    int MessageBox(void* owner, const std::u16string& text, const std::u16string& caption, unsigned style) override;
    // The held box now open on `owner` with `caption`, or null.
    static HWND OpenBox(HWND owner, const wchar_t* caption);
    // Presses OK on that box; false when none is open.
    static bool Answer(HWND owner, const wchar_t* caption);
    std::vector<std::u16string> held;      // texts of the held boxes, as each was opened
    std::vector<std::u16string> answered;  // texts of the other boxes
    int open = 0;                          // held boxes not yet answered

private:
    std::u16string held_;
};

// Shows "カレント" in the log panel and selects the row of `entry` (the first row without one).
void SelectInCurrentTab(CMAINWINDOW& main, const CLOGENTRY* entry = nullptr);
// Text of a window (for controls found by identifier).
std::wstring WindowText(HWND window);
// The control `id` of the panel `panelId` of the main window.
HWND PanelControl(HWND mainWindow, int panelId, int id);
// Writes bytes into a file (replacing it).
void WriteFileBytes(const std::wstring& path, const std::string& bytes);
