#include "client/app/main_window.h"

#include <string>

#include "client/app/resource_ids.h"
#include "client/viewerlink/win32/viewer_binding.h"
#include "common/config/config_file.h"
#include "common/pocketpc/device_screen.h"
#include "common/pocketpc/proc_address.h"
#include "common/ui/chain_window.h"
#include "common/util/sjis.h"
#include "common/util/user_prompt.h"
#include "viewer/glimmora_api.h"

namespace {

constexpr int kConfirmExitBit = 0x0001;
constexpr int kStartConnectedBit = 0x0100;
constexpr int kStartSendViewBit = 0x0400;
constexpr int kStartLogViewBit = 0x0800;
constexpr int kDefaultProperty = 5207;
constexpr const char16_t* kSenderName = u"ドリフマ";

int Property(CCONFIGFILE& config) { return config.GetInt("WndMain.Property", kDefaultProperty); }

}  // namespace

CMAINWINDOW::CMAINWINDOW(CCONFIGFILE& config) : config_(config) {}

CMAINWINDOW::~CMAINWINDOW() {
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
}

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

HWND CMAINWINDOW::Create(HINSTANCE instance) {
    HWND window = CreateWindowExW(0, kMainWindowClass, kMainWindowTitle, WS_VISIBLE | WS_SYSMENU, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
    if (window) FitToDeviceScreen(window);
    return window;
}

LRESULT CALLBACK CMAINWINDOW::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        auto* self = static_cast<CMAINWINDOW*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->SetHandle(window);
        ChainAttach(window, &CMAINWINDOW::WindowProc, self);
        return self->OnCreate();
    }
    auto* self = static_cast<CMAINWINDOW*>(ChainOwner(window, &CMAINWINDOW::WindowProc));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_ACTIVATE:
        self->active_ = LOBYTE(LOWORD(wParam));
        break;
    case WM_COMMAND:
        self->OnCommand(LOWORD(wParam));
        return 0;
    case WM_CLOSE:
        self->OnClose();
        return 0;
    case WM_DESTROY:
        self->OnDestroy();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CMAINWINDOW::OnCreate() {
    // 1. The viewer library, bound by name at run time.
    LoadViewer();
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE));
    // 3. The popup menus and the empty phrase popup.
    popups_ = LoadMenuW(instance, MAKEINTRESOURCEW(IDM_POPUPS));
    phrasePopup_ = CreatePopupMenu();
    // 4. The menu bar with its buttons and tooltips.
    auto buttons = MenuBarButtons();
    menuBar_.Create(this, IDM_MENUBAR, IDB_BUTTONS, kButtonImageCount, kButtonImageWidth, kButtonImageHeight,
                    buttons.data(), static_cast<int>(buttons.size()), toolTips_.Texts(), kMenuBarToolTips);
    // 5.-6. The send and log panels and the server client object are created here as they
    // are added.
    // 7. The hand-off to the viewer, whether or not a viewer library was loaded.
    bridge_ = std::make_unique<CWIN32SSTPBRIDGE>(window_, &viewerModule_, &viewerHandle_, bridgeLog_);
    bridge_->Initialize(kSenderName);
    // 8. The shortcut tables of the two views.
    sendShortcuts_ = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDA_SEND_VIEW));
    logShortcuts_ = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDA_LOG_VIEW));
    // 11. The start-up commands run, being posted, after creation and in this order.
    int property = Property(config_);
    PostMessageW(window_, WM_COMMAND, CMD_CLEAR, 0);
    if (property & kStartSendViewBit) PostMessageW(window_, WM_COMMAND, CMD_SEND_VIEW, 0);
    if (property & kStartLogViewBit) PostMessageW(window_, WM_COMMAND, CMD_LOG_VIEW, 0);
    if (property & kStartConnectedBit) PostMessageW(window_, WM_COMMAND, CMD_CONNECT, 0);
    return 0;
}

void CMAINWINDOW::LoadViewer() {
    std::u16string name = dm::SjisToUtf16(config_.GetText("Glimmora.LibraryName"));
    HMODULE module = LoadLibraryW(reinterpret_cast<const wchar_t*>(name.c_str()));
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

void CMAINWINDOW::OnCommand(int id) {
    switch (id) {
    case CMD_EXIT:
        PostMessageW(window_, WM_CLOSE, 0, 0);
        break;
    case CMD_SEND_VIEW:
        SwitchView(1);
        break;
    case CMD_LOG_VIEW:
        SwitchView(2);
        break;
    default:
        break;
    }
}

void CMAINWINDOW::SwitchView(int view) { view_ = view; }

void CMAINWINDOW::OnClose() {
    if (Property(config_) & kConfirmExitBit) {
        int answer = dm::Prompt().MessageBox(window_, u"ドリフマを終了します。\r\nよろしいですか？", u"確認",
                                             dm::kMbIconQuestion | dm::kMbOkCancel);
        if (answer != dm::kIdOk) return;
    }
    DestroyWindow(window_);
}

void CMAINWINDOW::OnDestroy() {
    // 1. The menu bar, the panels and the server client object go first; then the hand-off,
    // released before it is destroyed.
    if (HWND bar = menuBar_.Handle()) DestroyWindow(bar);
    if (bridge_) {
        bridge_->Release();
        bridge_.reset();
    }
    // 2. The popup menus.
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

bool CMAINWINDOW::TranslatePhraseShortcuts(MSG& /*message*/) {
    return false;  // no template phrase groups yet
}

bool CMAINWINDOW::TranslateViewShortcuts(MSG& message) {
    HACCEL table = view_ == 1 ? sendShortcuts_ : view_ == 2 ? logShortcuts_ : nullptr;
    return table && window_ && TranslateAcceleratorW(window_, table, &message);
}
