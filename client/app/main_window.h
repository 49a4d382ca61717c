// CMAINWINDOW: the client's only top-level window and hub. It owns everything with a window
// or a timer (menu bar, send and log panels, server client object, SSTP hand-off, viewer
// binding) and routes every command; the configuration store belongs to the entry routine.
// Its parts are split by job: main_window.cpp (window procedure, creation, destruction),
// main_window_views.cpp (views, layout, focus menus, viewer position), main_window_commands.cpp
// (the command table), main_window_refresh.cpp (command states), main_window_info.cpp (version
// box, pages), send_flow.cpp (clear, preview, send).
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "client/app/bridge_log.h"
#include "client/app/menu_bar_buttons.h"
#include "client/app/phrases/phrase_buttons.h"
#include "client/app/send_panel.h"
#include "client/log/log_intake.h"
#include "client/log/win32/channel_dialog.h"
#include "client/log/win32/download_dialog.h"
#include "client/log/win32/log_panel.h"
#include "client/log/win32/log_panel_host.h"
#include "client/log/win32/url_popup.h"
#include "client/server/client_seams.h"
#include "common/controls/menu_bar.h"
#include "common/ui/window.h"

class CBIC_SLPPCLIENT;
class CBOTTLENOTICE;
class CHISTORYJOURNAL;
struct CLOGENTRY;
class CCONFIGFILE;
class CWIN32SSTPBRIDGE;
class CWIN32CLIENTMESSAGES;
class CWIN32SOCKETWATCH;
template <int Tag>
class CWIN32TIMERHOST;

constexpr const wchar_t* kMainWindowClass = L"DFMMainWindowClass";
constexpr const wchar_t* kMainWindowTitle = L"ドリフマ";
// A desktop window: caption, minimise and maximise boxes and a frame to resize it by.
constexpr DWORD kMainWindowStyle =
    WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME;
// The history: the journal beside the program (its bottles kept across starts, History.Keep),
// written out by timer 7 every half second.
constexpr const char16_t* kHistoryFileName = u"Drifmar_history.dat";
constexpr unsigned kHistoryTimerId = 7;
constexpr unsigned kHistoryFlushMs = 500;

// Bits of the setting WndMain.Property.
constexpr int kPropertyConfirmExit = 0x0001;
constexpr int kPropertyClearAfterSend = 0x0002;
constexpr int kPropertyConfirmSend = 0x0004;
constexpr int kPropertyEchoPreview = 0x0010;
constexpr int kPropertyInputPanel = 0x0040;
constexpr int kPropertyWholeDate = 0x0080;
constexpr int kPropertyConnectAtStart = 0x0100;
constexpr int kPropertyAcceptChannels = 0x0200;
constexpr int kPropertyStartSendView = 0x0400;
constexpr int kPropertyStartLogView = 0x0800;
constexpr int kPropertyViewerFollows = 0x1000;

// The entries of a shortcut table (none for a null table).
std::vector<ACCEL> ShortcutEntries(HACCEL table);

class CMAINWINDOW : public CWINDOW,
                    public ISendPanelHost,
                    public ILogPanelHost,
                    public IPhraseButtons,
                    public dm::ILogIntakeSink,
                    public ILOGARRIVALS,
                    public dm::ISendChannelBox,
                    public dm::ISendResultSink {
public:
    enum View { kNoView = 0, kSendView = 1, kLogView = 2 };

    explicit CMAINWINDOW(CCONFIGFILE& config);
    ~CMAINWINDOW() override;

    static bool RegisterWindowClass(HINSTANCE instance);
    // The object of a main window (for tests that drive the program in-process), or null.
    static CMAINWINDOW* FromHandle(HWND window);
    // Creates the window (the main window object is its creation parameter).
    HWND Create(HINSTANCE instance);

    // The message loop's shortcut layers: true when the message was translated (or, for a
    // shortcut of a gray command, dropped). The edit keys Ctrl+A/C/X/V/Z in an edit box that
    // has the focus pass both layers to the box. Alt with the underlined letter of a visible
    // button presses it, after the view's table.
    bool TranslatePhraseShortcuts(MSG& message);
    bool TranslateViewShortcuts(MSG& message);
    // Before the layers: true for the Alt release that ends a shortcut taken on Alt (a
    // button's letter, a phrase on alt+...), which the loop drops. The default handling never
    // saw the letter go down, and would take Alt down and up as Alt pressed alone, which
    // starts the menu: the next typing would be lost and Return would open the system menu.
    bool SwallowAltRelease(const MSG& message);

    // The panels' view of their owner.
    CCONFIGFILE& Config() override { return config_; }
    HMENU PopupMenus() override { return popups_; }
    // Both panels: the client height of the designed window less the menu bar.
    int DesignedPanelHeight() override;
    void GhostChanged() override;
    void EnableBarButton(int command, bool enabled) override { menuBar_.EnableButton(command, enabled); }
    void Play(const std::u16string& channel, const std::u16string& ghost, const std::u16string& script,
              CLOGENTRY* entry) override;
    // The client object's refill of the send panel's channel box from the joined channels.
    void Refill() override;
    // The phrase groups' buttons on the menu bar.
    void SetGroupButton(int position, bool enabled, const std::u16string& toolTip) override;
    // The client object's bottles: the intake context is set around the call.
    void LogIntake(const dm::INTAKEITEM& item) override;
    // A live bottle came in (before its routing): unread in the log, and word of it while
    // the window is away.
    void BottleArrived(CLOGENTRY& entry) override;
    // The server took the bottle sent last: its echo and its sent-log line (send_flow.cpp).
    void SendAccepted() override;
    // A download's lines are taken in by the log panel a slice at a time.
    void BeginLogBatch() override;
    void EndLogBatch() override;
    // A download's lines go to the log panel, which converts and takes them a slice at a time.
    void TakeLogFeed(std::unique_ptr<dm::ILogLineFeed> feed) override;

    // Enables, grays or relabels the commands that depend on the client's state and on the
    // selected log entry. Does nothing before the window exists.
    void RefreshCommands() override;
    // Tells the viewer where to stand (bit 0x1000 of WndMain.Property).
    void UpdateViewerTop();

    int View() const { return view_; }
    bool Active() const { return active_ != 0; }
    HMODULE ViewerModule() const { return viewerModule_; }
    CWIN32SSTPBRIDGE* Bridge() { return bridge_.get(); }
    CMENUBAR& MenuBar() { return menuBar_; }
    HMENU Popups() const { return popups_; }
    HMENU PhrasePopup() const { return phrasePopup_; }
    int ToolAdditions() const { return toolAdditions_; }
    CSENDPANEL& SendPanel() { return sendPanel_; }
    CLOGPANEL& LogPanel() { return logPanel_; }
    CBIC_SLPPCLIENT* Client() { return client_.get(); }
    CWIN32SOCKETWATCH* SocketWatch() { return socketWatch_.get(); }
    LogIntakeContext& IntakeContext() { return intake_; }
    CBOTTLENOTICE* Notice() { return notice_.get(); }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT WindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnCreate();
    void OnClose();
    void OnDestroy();
    void OnActivate(WPARAM wParam);
    void LoadViewer();
    void ReleaseViewer();
    void CreateClient();
    // main_window_place.cpp: the window's size and its place kept across starts.
    void PlaceWindow();
    void KeepPlace();
    // The smallest window: the designed client area at the screen's dots per inch.
    void LimitSize(MINMAXINFO& limits);
    // Minimised or back: the viewer stands alone and plays on, or is held (WndMain.PlayMinimized).
    void OnMinimized(bool minimized);
    bool PlaysMinimized();
    void TogglePlayMinimized();
    // The channel dialog again while connected (main_window.cpp).
    void ChooseChannels();
    // "サーバ設定...": the server dialog (main_window_server.cpp).
    void OpenServerSettings();

    // main_window_views.cpp
    void SwitchToSendView();
    void SwitchToLogView();
    void RemoveToolAdditions();
    void AppendTool(HMENU popup, const wchar_t* text);
    void ShowViewButtons(bool sendView);
    void Layout();
    void FocusMenuUpdate(int controlId);
    // The keyboard focus follows the view: its main control (the send box, the log list), or
    // the main window with no view. While the window is inactive the control is kept and
    // given the focus when the window is activated again (the focus never activates it).
    HWND ViewFocusTarget();
    void FocusControl(HWND control);
    void FocusView() { FocusControl(ViewFocusTarget()); }
    void SaveFocus();
    void RestoreFocus();

    // main_window_commands.cpp
    void OnCommand(int id);
    void EditCommand(int id);
    void TextSize(double step);
    void MoveBorder(int direction);
    void PreviousOrNextItem(int delta);
    void Vote(const char16_t* type);
    void ConnectOrDisconnect();

    // main_window_info.cpp
    void ShowVersion();
    void OpenPage(int stringId, const std::u16string& suffix);
    void OpenStatistics();

    // main_window_log.cpp: the log view's panel and the commands that act on the log
    void ShowLogPanel(bool show);
    void MoveLogPanel(int width, int height);
    void RelayoutLogPanel() { logPanel_.Layout(); }
    HWND LogListWindow() { return logPanel_.List().Handle(); }
    HWND LogDetailWindow() { return logPanel_.Detail().Handle(); }
    CCOMBOBOX* LogTabBox() { return &logPanel_.TabBox(); }
    CLOGENTRY* SelectedLogEntry() { return logPanel_.SelectedEntry(); }
    bool OnLogCommand(int id);  // false when `id` is not one of them
    // After a download request went out: its reply's progress and "中止" in the log panel.
    void WatchLogReply();

    // main_window_history.cpp: the journal of what came in from the server
    void OpenHistory();
    void KeepInHistory(const dm::INTAKEITEM& item);
    void FlushHistory();
    void CloseHistory();
    void ClearHistory();

    // send_flow.cpp
    void ClearSendBox();
    void FocusSendBox();
    void Preview();
    void Send();
    void LocalEcho(const std::u16string& ghost, const std::u16string& script);

    void EnableMenuCommand(HMENU menu, int command, bool enabled);
    int Property();
    // main_window_keys.cpp
    bool IsEditorKey(const MSG& message);
    bool CommandGrayed(int command);
    bool PressButtonMnemonic(const MSG& message);
    bool TakenOnAlt(const MSG& message);  // notes a shortcut taken on a WM_SYSKEYDOWN; true

    CCONFIGFILE& config_;
    HMENU popups_ = nullptr;                 // popup menu resource 106
    HMENU phrasePopup_ = nullptr;            // "定型句": the active phrase groups
    HACCEL sendShortcuts_ = nullptr;         // table 104
    HACCEL logShortcuts_ = nullptr;          // table 105
    std::vector<ACCEL> sendKeys_, logKeys_;  // their entries, to see a key's command first
    int toolAdditions_ = 0;                  // popups the current view appended to "ﾂｰﾙ"
    int active_ = 0;                         // low byte of the last WM_ACTIVATE
    int view_ = kNoView;
    HWND savedFocus_ = nullptr;         // the control to have the focus when activated again
    bool altShortcutTaken_ = false;     // since Alt went down: its release is dropped
    bool barSaysReconnecting_ = false;  // the menu bar's first text button reads "再接続中"
    LogIntakeContext intake_;           // owner text and append flag around every intake
    // The bottle handed to the server and not yet answered: echoed and logged on its OK.
    struct SentBottle {
        std::u16string channel, ghost, script;
    };
    std::unique_ptr<SentBottle> awaitingOk_;
    HMODULE viewerModule_ = nullptr;
    void* viewerHandle_ = nullptr;
    CMENUBARTIPS toolTips_;  // before the bar, which keeps pointers to them
    CMENUBAR menuBar_;
    CSENDPANEL sendPanel_;
    CLOGPANEL logPanel_;
    std::unique_ptr<CURLPOPUP> urlPopup_;  // on the popup menus, once they are loaded
    CCHANNELDIALOGRUNNER channelDialog_;
    CDOWNLOADDIALOGRUNNER downloadDialog_;
    std::unique_ptr<CWIN32TIMERHOST<2>> pollTimers_;
    std::unique_ptr<CWIN32TIMERHOST<3>> keepTimers_;
    std::unique_ptr<CWIN32TIMERHOST<5>> reconnectTimers_;
    std::unique_ptr<CWIN32CLIENTMESSAGES> clientMessages_;
    std::unique_ptr<CWIN32SOCKETWATCH> socketWatch_;  // wakes the poll step as a socket is ready
    dm::CLIENTCONTEXT clientContext_;
    std::unique_ptr<CBIC_SLPPCLIENT> client_;
    CBRIDGELOG bridgeLog_;
    std::unique_ptr<CWIN32SSTPBRIDGE> bridge_;  // the SSTP hand-off, timer 4
    bool offerPosted_ = false;                  // WM_BOTTLEOFFER is on its way
    std::unique_ptr<CHISTORYJOURNAL> history_;
    std::unique_ptr<CWIN32TIMERHOST<7>> historyTimers_;
    bool historyFailed_ = false;             // the last flush failed (its line is written)
    std::unique_ptr<CBOTTLENOTICE> notice_;  // the notification icon and the taskbar's flash
};
