// CMAINWINDOW: the client's only top-level window and hub. It owns everything with a window
// or a timer; the configuration store belongs to the entry routine.
#pragma once
#include <windows.h>

#include <memory>

#include "client/app/bridge_log.h"
#include "client/app/menu_bar_buttons.h"
#include "common/ui/menu_bar.h"
#include "common/ui/window.h"

class CCONFIGFILE;
class CWIN32SSTPBRIDGE;

constexpr const wchar_t* kMainWindowClass = L"DFMMainWindowClass";
constexpr const wchar_t* kMainWindowTitle = L"ドリフマ";
constexpr UINT WM_CLIENTSTATE = WM_USER + 1;

class CMAINWINDOW : public CWINDOW {
public:
    explicit CMAINWINDOW(CCONFIGFILE& config);
    ~CMAINWINDOW() override;

    static bool RegisterWindowClass(HINSTANCE instance);
    // Creates the window (the main window object is its creation parameter).
    HWND Create(HINSTANCE instance);

    // The message loop's shortcut layers: true when the message was translated.
    bool TranslatePhraseShortcuts(MSG& message);
    bool TranslateViewShortcuts(MSG& message);

    int View() const { return view_; }
    bool Active() const { return active_ != 0; }
    HMODULE ViewerModule() const { return viewerModule_; }
    CWIN32SSTPBRIDGE* Bridge() { return bridge_.get(); }
    CMENUBAR& MenuBar() { return menuBar_; }
    HMENU Popups() const { return popups_; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnCreate();
    void OnClose();
    void OnDestroy();
    void OnCommand(int id);
    void LoadViewer();
    void ReleaseViewer();
    void SwitchView(int view);

    CCONFIGFILE& config_;
    HMENU popups_ = nullptr;       // popup menu resource 106
    HMENU phrasePopup_ = nullptr;  // "定型句": the active phrase groups
    HACCEL sendShortcuts_ = nullptr;  // table 104
    HACCEL logShortcuts_ = nullptr;   // table 105
    int active_ = 0;                  // low byte of the last WM_ACTIVATE
    int view_ = 0;                    // 0 none yet, 1 send view, 2 log view
    HMODULE viewerModule_ = nullptr;
    void* viewerHandle_ = nullptr;
    CMENUBARTIPS toolTips_;  // before the bar, which keeps pointers to them
    CMENUBAR menuBar_;
    CBRIDGELOG bridgeLog_;
    std::unique_ptr<CWIN32SSTPBRIDGE> bridge_;  // the SSTP hand-off, timer 4
};
