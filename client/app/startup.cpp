#include "client/app/startup.h"

#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <memory>

#include "client/app/main_window.h"
#include "client/app/phrases/win32/phrase_menus.h"
#include "client/app/server_file.h"
#include "client/app/settings_catalogue.h"
#include "client/app/startup_fonts.h"
#include "client/boxes/unexpected_failure.h"
#include "client/log/action_file.h"
#include "client/log/log_entry.h"
#include "client/server/channel_list.h"
#include "common/config/config_file.h"
#include "common/config/drifmar_settings.h"
#include "common/ui/box_font.h"
#include "common/ui/font_faces.h"
#include "common/ui/message_guard.h"
#include "common/util/module_path.h"
#include "common/util/screen_metrics.h"

namespace {

constexpr DWORD kCommonControlClasses = 0x5FF;  // the basic set plus the date and cool-bar classes

void RunMessageLoop(CMAINWINDOW& mainWindow) {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (mainWindow.SwallowAltRelease(message)) continue;
        if (mainWindow.Active() && mainWindow.TranslatePhraseShortcuts(message)) continue;
        if (mainWindow.TranslateViewShortcuts(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// A message whose handler threw: the line and the box on the window's top-level window, with
// the message as the code; the program goes on.
void ReportWindowFailure(HWND window, UINT message, const char16_t* where, const char* what) {
    HWND owner = window ? GetAncestor(window, GA_ROOT) : nullptr;
    ReportUnexpectedFailure(owner, where, message, what);
}

}  // namespace

int DrifmarMain(HINSTANCE instance, const DrifmarHooks* hooks) {
    HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    SetCursor(wait);
    SetMessageFailureReport(&ReportWindowFailure);

    WSADATA wsa;
    WSAStartup(MAKEWORD(1, 1), &wsa);  // network failures surface later, through the client object

    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), kCommonControlClasses};
    InitCommonControlsEx(&controls);
    // The XML bottle log is read with the platform's DOM, through COM.
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));

    // The program lays itself out for the screen's dots per inch (fonts, layout, the menu bar's
    // images): the system must not stretch its bitmap as well.
    SetProcessDPIAware();
    InitScreenMetrics(instance);
    // Fonts are made in the faces installed here; the boxes use them too.
    UseChosenFaceInMessageBoxes();
    WarnWhenNoJapaneseFace(InstalledFaceChoice());

    auto config = std::make_unique<CCONFIGFILE>(GetModulePath(u"Drifmar_cfg.txt"));
    // Settings with no server yet (a first start, or no SLPP.Host line) take the server of
    // the zip the program came in, when it carries one; the user's own never change.
    const bool noServerYet = !config->Has(kSlppHost.key);
    FillInDefaults(*config);
    if (noServerYet && TakeServerFile(*config, GetModulePath(kServerFileName))) config->Save();

    ActionFile_Load(GetModulePath(u"Action_cfg.txt").c_str(), instance);
    LoadPhraseMenus(GetModulePath(u"Consts\\"), CMD_PHRASE_FIRST);

    auto mainWindow = std::make_unique<CMAINWINDOW>(*config);
    // One instance only: a second start brings the running window to the front.
    HWND running = FindWindowW(kMainWindowClass, kMainWindowTitle);
    if (running) {
        SetForegroundWindow(running);
    } else if (CMAINWINDOW::RegisterWindowClass(instance) && mainWindow->Create(instance)) {
        if (hooks && hooks->afterCreate) hooks->afterCreate(mainWindow->Handle(), hooks->context);
        SetCursor(arrow);
        RunMessageLoop(*mainWindow);
    }

    // Teardown runs also when no window was created.
    SetCursor(wait);
    if (mainWindow->Handle() && IsWindow(mainWindow->Handle())) {
        SendMessageW(mainWindow->Handle(), WM_CLOSE, 1, 0);
    }
    mainWindow.reset();
    LogList_Clear();
    ChannelList_Clear();
    FreePhraseMenus();
    ActionFile_Clear();
    config->Close();
    config.reset();
    if (com) CoUninitialize();
    WSACleanup();
    SetCursor(arrow);
    return 0;
}
