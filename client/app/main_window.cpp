#include "client/app/main_window.h"

#include <string>

#include "client/app/bottle_notice.h"

#include "client/app/phrases/win32/phrase_menus.h"
#include "client/app/phrases/win32/phrase_popup.h"
#include "client/ids/resource_ids.h"
#include "client/log/history_journal.h"
#include "client/log/win32/play_sound.h"
#include "client/server/slpp_client.h"
#include "client/server/win32/message_sink.h"
#include "client/server/win32/socket_watch.h"
#include "client/viewerlink/win32/viewer_binding.h"
#include "common/config/config_file.h"
#include "common/config/drifmar_settings.h"
#include "common/controls/file_dialogs.h"
#include "common/pocketpc/device_screen.h"
#include "common/pocketpc/proc_address.h"
#include "common/ui/chain_window.h"
#include "common/ui/message_guard.h"
#include "common/ui/win32/timer_host.h"
#include "common/util/sjis.h"
#include "common/util/user_prompt.h"
#include "common/util/wide_text.h"
#include "viewer/glimmora_api.h"

namespace {

constexpr const char16_t* kSenderName = u"ドリフマ";

dm::CWIN32PLAYSOUND& SoundPlayer() {
    static dm::CWIN32PLAYSOUND player;
    return player;
}

}  // namespace

CMAINWINDOW::CMAINWINDOW(CCONFIGFILE& config)
    : config_(config), sendPanel_(*this), logPanel_(*this), channelDialog_(this, config),
      downloadDialog_(this, config) {
    intake_.sound = &SoundPlayer();
    intake_.panel = &logPanel_;
    intake_.arrivals = this;
}

CMAINWINDOW::~CMAINWINDOW() {
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
}

int CMAINWINDOW::Property() { return ReadSetting(config_, kWndMainProperty); }

bool CMAINWINDOW::RegisterWindowClass(HINSTANCE instance) {
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &CMAINWINDOW::WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    wc.lpszClassName = kMainWindowClass;
    WNDCLASSW existing{};
    return GetClassInfoW(instance, kMainWindowClass, &existing) || RegisterClassW(&wc) != 0;
}

CMAINWINDOW* CMAINWINDOW::FromHandle(HWND window) {
    return static_cast<CMAINWINDOW*>(ChainOwner(window, &CMAINWINDOW::WindowProc));
}

HWND CMAINWINDOW::Create(HINSTANCE instance) {
    HWND window = CreateWindowExW(0, kMainWindowClass, kMainWindowTitle, kMainWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
    if (window) PlaceWindow();
    return window;
}

LRESULT CALLBACK CMAINWINDOW::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ChainGuarded(u"CMAINWINDOW.WindowProc", window, message,
                        [&] { return WindowMessage(window, message, wParam, lParam); });
}

LRESULT CMAINWINDOW::WindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        auto* self = static_cast<CMAINWINDOW*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->SetHandle(window);
        ChainAttach(window, &CMAINWINDOW::WindowProc, self);
        return self->OnCreate();
    }
    auto* self = static_cast<CMAINWINDOW*>(ChainOwner(window, &CMAINWINDOW::WindowProc));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED) self->Layout();  // minimised, the client area is empty
        self->OnMinimized(wParam == SIZE_MINIMIZED);
        break;
    case WM_GETMINMAXINFO:
        self->LimitSize(*reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
    case WM_MOVE:
        self->UpdateViewerTop();  // the viewer stands beside this window
        break;
    case WM_ACTIVATE: {
        if (LOWORD(wParam) == WA_INACTIVE) self->SaveFocus();
        self->OnActivate(wParam);
        // The default puts the focus on the main window itself; the control that had it, or
        // the view's main control, takes it back.
        LRESULT result = DefWindowProcW(window, message, wParam, lParam);
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) self->RestoreFocus();
        return result;
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header && header->idFrom == IDC_LOG_LIST && header->code == static_cast<UINT>(NM_SETFOCUS)) {
            self->FocusMenuUpdate(IDC_LOG_LIST);
        }
        break;
    }
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (id >= IDC_SEND_CHANNELS && id <= IDC_LOG_LIST) {
            // The panels' controls: only their focus changes matter here.
            if ((id <= IDC_LOG_VIEWS && code == CBN_SETFOCUS) || (id >= IDC_SEND_BOX && code == EN_SETFOCUS))
                self->FocusMenuUpdate(id);
            break;
        }
        self->OnCommand(id);
        break;
    }
    case WM_CLIENTSTATE:
        self->RefreshCommands();
        break;
    case WM_BOTTLENOTICE:
        if (self->notice_) self->notice_->OnIconMessage(lParam);
        return 0;
    case WM_BOTTLEOFFER:
        // A bottle came in: the hand-off offers it now rather than at its next tick.
        self->offerPosted_ = false;
        if (self->bridge_) self->bridge_->Bridge().Offer();
        return 0;
    case WM_CLOSE:
        self->OnClose();
        return 0;  // a close the user cancels goes no further; DestroyWindow ran otherwise
    case WM_DESTROY:
        self->OnDestroy();
        break;
    default:
        // The shell started again (after a crash of its own): our icon goes back.
        if (self->notice_ && message == self->notice_->TaskbarCreatedMessage()) self->notice_->OnTaskbarCreated();
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CMAINWINDOW::OnCreate() {
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE));
    // 1. The viewer library, bound by name at run time.
    LoadViewer();
    // 2. The phrase menu for the empty ghost name.
    ActivatePhraseMenus(u"");
    // 3. The popup menus and the empty phrase popup.
    popups_ = LoadMenuW(instance, MAKEINTRESOURCEW(IDM_POPUPS));
    phrasePopup_ = CreatePopupMenu();
    urlPopup_ = std::make_unique<CURLPOPUP>(GetSubMenu(popups_, POPUP_URL));
    // 4. The menu bar with its buttons and tooltips.
    auto buttons = MenuBarButtons();
    menuBar_.Create(this, IDM_MENUBAR, IDB_BUTTONS, kButtonImageCount, kButtonImageWidth, kButtonImageHeight,
                    buttons.data(), static_cast<int>(buttons.size()), toolTips_.Texts(), kMenuBarToolTips);
    // 5. The send panel, then the log panel; both start hidden until a view is chosen.
    sendPanel_.Create(this);
    ShowWindow(sendPanel_.Handle(), SW_HIDE);
    logPanel_.Create(this);
    ShowWindow(logPanel_.Handle(), SW_HIDE);
    // 6. The server client object.
    CreateClient();
    // 7. The hand-off to the viewer, whether or not a viewer library was loaded.
    bridge_ = std::make_unique<CWIN32SSTPBRIDGE>(window_, &viewerModule_, &viewerHandle_, bridgeLog_);
    bridge_->Initialize(kSenderName);
    // 8. The shortcut tables of the two views.
    sendShortcuts_ = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDA_SEND_VIEW));
    logShortcuts_ = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDA_LOG_VIEW));
    sendKeys_ = ShortcutEntries(sendShortcuts_);
    logKeys_ = ShortcutEntries(logShortcuts_);
    // 9. The panels for the current client area.
    Layout();
    // 10. The phrase menus for the ghost the send panel starts with.
    RebuildPhrasePopup(sendPanel_.GhostText(), phrasePopup_, *this);
    // Word of new bottles while the window is away.
    notice_ = std::make_unique<CBOTTLENOTICE>(window_, config_);
    // The bottles of the history go into the log ahead of everything a connection brings.
    OpenHistory();
    // 11. The start-up commands run, being posted, after creation and in this order.
    const int property = Property();
    PostMessageW(window_, WM_COMMAND, CMD_CLEAR, 0);
    if (property & kPropertyStartSendView) PostMessageW(window_, WM_COMMAND, CMD_SEND_VIEW, 0);
    if (property & kPropertyStartLogView) PostMessageW(window_, WM_COMMAND, CMD_LOG_VIEW, 0);
    if (property & kPropertyConnectAtStart) PostMessageW(window_, WM_COMMAND, CMD_CONNECT, 0);
    // 12. The command states.
    RefreshCommands();
    CheckMenuItem(menuBar_.Menu(), CMD_PLAY_MINIMIZED, MF_BYCOMMAND | (PlaysMinimized() ? MF_CHECKED : MF_UNCHECKED));
    return 0;
}

void CMAINWINDOW::CreateClient() {
    pollTimers_ = std::make_unique<CWIN32TIMERHOST<2>>(window_);
    keepTimers_ = std::make_unique<CWIN32TIMERHOST<3>>(window_);
    reconnectTimers_ = std::make_unique<CWIN32TIMERHOST<5>>(window_);
    clientMessages_ = std::make_unique<CWIN32CLIENTMESSAGES>(window_);
    socketWatch_ = std::make_unique<CWIN32SOCKETWATCH>(window_);
    clientContext_.window = window_;
    clientContext_.config = &config_;
    clientContext_.pollTimers = pollTimers_.get();
    clientContext_.keepTimers = keepTimers_.get();
    clientContext_.reconnectTimers = reconnectTimers_.get();
    clientContext_.messages = clientMessages_.get();
    clientContext_.intake = this;
    clientContext_.channelDialog = &channelDialog_;
    clientContext_.downloadDialog = &downloadDialog_;
    clientContext_.sendChannelBox = this;
    clientContext_.sendResult = this;
    clientContext_.socketWatch = socketWatch_.get();
    client_ = std::make_unique<CBIC_SLPPCLIENT>();
    client_->Attach(&clientContext_);
}

void CMAINWINDOW::ChooseChannels() {
    if (client_) client_->ChooseChannels();
}

void CMAINWINDOW::LoadViewer() {
    std::u16string name = dm::SjisToUtf16(ReadSetting(config_, kGlimmoraLibraryName));
    HMODULE module = LoadLibraryW(dm::Wide(name));
    if (!module) return;
    // A library that lacks one of the four entry points counts as not loaded.
    for (const wchar_t* entry : {L"GLM_Initialize", L"GLM_Terminate", L"GLM_RequestSSTP", L"GLM_Command"}) {
        if (!GetProcAddressW(module, entry)) {
            FreeLibrary(module);
            return;
        }
    }
    auto initialize = GetProcAddressAs<GLM_InitializeFn>(module, L"GLM_Initialize");
    viewerModule_ = module;
    viewerHandle_ = initialize(reinterpret_cast<void*>(GetWindowLongPtrW(window_, GWLP_HINSTANCE)));
}

void CMAINWINDOW::ReleaseViewer() {
    if (!viewerModule_) return;
    if (auto terminate = GetProcAddressAs<GLM_TerminateFn>(viewerModule_, L"GLM_Terminate")) terminate(viewerHandle_);
    FreeLibrary(viewerModule_);
    viewerModule_ = nullptr;
    viewerHandle_ = nullptr;
}

void CMAINWINDOW::OnActivate(WPARAM wParam) {
    active_ = LOBYTE(LOWORD(wParam));
    if (active_ && notice_) notice_->Clear();  // the user is back: the icon and its count go
    if (Property() & kPropertyInputPanel) ShowInputPanel(view_ == kSendView && active_);
    UpdateViewerTop();
}

void CMAINWINDOW::OnClose() {
    if (Property() & kPropertyConfirmExit) {
        int answer = dm::Prompt().MessageBox(window_, u"ドリフマを終了します。\r\nよろしいですか？", u"確認",
                                             dm::kMbIconQuestion | dm::kMbOkCancel);
        if (answer != dm::kIdOk) return;
    }
    DestroyWindow(window_);
}

void CMAINWINDOW::OnDestroy() {
    KeepPlace();
    CloseHistory();
    notice_.reset();  // the icon goes with the window
    // 1. The menu bar (the popups appended to "ﾂｰﾙ" belong to the popup menu resource and are
    // taken off first, so that the bar's menu does not destroy them), the panels, the server
    // client object, then the hand-off, released before it is destroyed.
    RemoveToolAdditions();
    if (HWND bar = menuBar_.Handle()) DestroyWindow(bar);
    sendPanel_.Close();
    logPanel_.Close();
    client_.reset();
    socketWatch_.reset();
    clientMessages_.reset();
    reconnectTimers_.reset();
    keepTimers_.reset();
    pollTimers_.reset();
    if (bridge_) {
        bridge_->Release();
        bridge_.reset();
    }
    // 2. The phrase popup and the popup menus (the URL popup's links taken out first).
    urlPopup_.reset();
    if (phrasePopup_) DestroyMenu(phrasePopup_);
    if (popups_) DestroyMenu(popups_);
    phrasePopup_ = popups_ = nullptr;
    // 3. The viewer library.
    ReleaseViewer();
    // 4. Unhook, forget the window and end the message loop.
    ChainDetach(window_, &CMAINWINDOW::WindowProc, this);
    window_ = nullptr;
    PostQuitMessage(0);
}

void CMAINWINDOW::Play(const std::u16string& channel, const std::u16string& ghost, const std::u16string& script,
                       CLOGENTRY* entry) {
    if (bridge_) bridge_->Bridge().Enqueue(&channel, &ghost, &script, entry);
}

void CMAINWINDOW::Refill() {
    if (sendPanel_.Handle()) RefillSendChannelBox(sendPanel_.ChannelBox());
}

void CMAINWINDOW::GhostChanged() { RebuildPhrasePopup(sendPanel_.GhostText(), phrasePopup_, *this); }

void CMAINWINDOW::SetGroupButton(int position, bool enabled, const std::u16string& toolTip) {
    menuBar_.EnableButton(CMD_PHRASE_GROUP_FIRST + position, enabled);
    toolTips_.Set(kPhraseGroupToolTipFirst + position, dm::Wide(toolTip));
}

void CMAINWINDOW::LogIntake(const dm::INTAKEITEM& item) {
    KeepInHistory(item);
    intake_.owner = item.ownerText;
    intake_.append = item.append;
    ::LogIntake(&intake_, item.kind, item.date, item.channel, item.ghost, item.votes, item.agrees, item.script,
                item.mid);
    intake_.owner = nullptr;
    intake_.append = 0;
    // Offered once the intake's step is over (one message for a run of bottles); a viewer
    // that is busy is asked again at the hand-off's ticks.
    if (!offerPosted_ && bridge_) offerPosted_ = PostMessageW(window_, WM_BOTTLEOFFER, 0, 0) != 0;
}

void CMAINWINDOW::BottleArrived(CLOGENTRY& entry) {
    logPanel_.BottleArrived(&entry);
    if (notice_) notice_->BottleArrived(entry);
}

void CMAINWINDOW::BeginLogBatch() {
    if (intake_.panel) intake_.panel->BeginLoad(intake_);
}

void CMAINWINDOW::EndLogBatch() {
    if (intake_.panel) intake_.panel->EndLoad(intake_);
}

namespace {
// A download's lines as intake calls of the log panel's queue: each line is converted when the
// queue comes to it, and goes in through the main window like any downloaded bottle.
class CLOGFEEDSOURCE : public ILogIntakeSource {
public:
    CLOGFEEDSOURCE(std::unique_ptr<dm::ILogLineFeed> feed, dm::ILogIntakeSink& sink)
        : feed_(std::move(feed)), sink_(sink) {}
    bool MakeNext(LogIntakeContext&) override { return feed_->Next(sink_); }
    std::size_t Left() const override { return feed_->Left(); }

private:
    std::unique_ptr<dm::ILogLineFeed> feed_;
    dm::ILogIntakeSink& sink_;
};
}  // namespace

void CMAINWINDOW::TakeLogFeed(std::unique_ptr<dm::ILogLineFeed> feed) {
    if (!feed) return;
    BeginLogBatch();
    if (intake_.queue) {
        intake_.queue->Push(std::make_unique<CLOGFEEDSOURCE>(std::move(feed), *this));
    } else {
        while (feed->Next(*this)) {
        }
    }
    EndLogBatch();
}

void CMAINWINDOW::EnableMenuCommand(HMENU menu, int command, bool enabled) {
    if (menu) EnableMenuItem(menu, static_cast<UINT>(command), MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}
