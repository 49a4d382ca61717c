#include "tests/log/win32/panel_fixture.h"

#include "client/app/resource_ids.h"
#include "client/app/settings_catalogue.h"
#include "client/log/action_file.h"
#include "client/log/log_entry.h"
#include "common/ui/chain_window.h"
#include "common/util/module_path.h"
#include "tests/support/gui_support.h"

CPANELHOSTWINDOW::CPANELHOSTWINDOW() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW existing{};
    if (!GetClassInfoW(instance, L"DFMPanelHost", &existing)) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &CPANELHOSTWINDOW::Proc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
        wc.lpszClassName = L"DFMPanelHost";
        RegisterClassW(&wc);
    }
    CreateWindowExW(0, L"DFMPanelHost", L"log", WS_POPUP | WS_VISIBLE | WS_BORDER, 0, 0, 240, 320, nullptr, nullptr,
                    instance, this);
    SetForegroundWindow(window_);
}

CPANELHOSTWINDOW::~CPANELHOSTWINDOW() {
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
}

int CPANELHOSTWINDOW::Count(UINT code) const {
    int n = 0;
    for (const Note& note : notes) n += note.code == code;
    return n;
}

std::vector<int> CPANELHOSTWINDOW::Items(UINT code) const {
    std::vector<int> items;
    for (const Note& note : notes) {
        if (note.code == code) items.push_back(note.item);
    }
    return items;
}

LRESULT CALLBACK CPANELHOSTWINDOW::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        auto* self = static_cast<CPANELHOSTWINDOW*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->SetHandle(window);
        ChainAttach(window, &CPANELHOSTWINDOW::Proc, self);
        return 0;
    }
    auto* self = static_cast<CPANELHOSTWINDOW*>(ChainOwner(window, &CPANELHOSTWINDOW::Proc));
    if (self) {
        if (message == WM_COMMAND) {
            self->commands.push_back(LOWORD(wParam));
            if (self->onCommand) self->onCommand(LOWORD(wParam));
        } else if (message == WM_NOTIFY) {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            int item = -1;
            if (header->code == LVN_INSERTITEM || header->code == LVN_DELETEITEM || header->code == LVN_ITEMCHANGED) {
                item = reinterpret_cast<NMLISTVIEW*>(lParam)->iItem;
            }
            self->notes.push_back({static_cast<int>(header->idFrom), header->code, item});
        } else if (message == WM_DESTROY) {
            ChainDetach(window, &CPANELHOSTWINDOW::Proc, self);
            self->window_ = nullptr;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

CFAKEPANELHOST::CFAKEPANELHOST(const std::u16string& configPath) : config(configPath) {
    FillInDefaults(config);
    popups = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDM_POPUPS));
}

CFAKEPANELHOST::~CFAKEPANELHOST() {
    if (popups) DestroyMenu(popups);
}

void CFAKEPANELHOST::EnableBarButton(int command, bool enabled) { barButtons.emplace_back(command, enabled); }

void CFAKEPANELHOST::Play(const std::u16string& channel, const std::u16string& ghost, const std::u16string& script,
                          CLOGENTRY* entry) {
    plays.push_back({channel, ghost, script, entry});
}

void CFAKEPANELHOST::RefreshCommands() {
    refreshTicks.push_back(GetTickCount());
    if (onRefresh) onRefresh();
}

dm::LocalTime CSTEPCLOCK::Now() {
    dm::LocalTime t;
    const int s = seconds++;
    t.year = 2007;
    t.month = 3;
    t.day = 4;
    t.hour = 10 + s / 3600;
    t.minute = (s / 60) % 60;
    t.second = s % 60;
    return t;
}

std::uint32_t CSTEPCLOCK::TickCount() {
    const std::uint32_t now = GetTickCount();
    ticks.push_back(now);
    return now;
}

void LogPanelTest::SetUp() {
    LogList_Clear();
    ActionFile_Parse(ActionFile_DefaultBytes());
    dm::SetClock(&clock);
    folder = std::make_unique<CSCRATCHFOLDER>();
    dm::SetModuleFolderForTests(folder->Path());
    window = std::make_unique<CPANELHOSTWINDOW>();
    host = std::make_unique<CFAKEPANELHOST>(folder->File(u"Drifmar_cfg.txt"));
    ASSERT_NE(host->popups, nullptr);
    panel = std::make_unique<CLOGPANEL>(*host);
    ASSERT_NE(panel->Create(window.get()), nullptr);
    RECT client{};
    GetClientRect(window->Handle(), &client);
    MoveWindow(panel->Handle(), 0, 0, client.right, client.bottom, TRUE);
    context.panel = panel.get();
    PumpFor(20);
}

void LogPanelTest::TearDown() {
    panel.reset();  // before the entries its rows point at
    window.reset();
    host.reset();
    LogList_Clear();
    ActionFile_Clear();
    dm::SetClock(nullptr);
    dm::SetModuleFolderForTests(u"");
    folder.reset();
}

CLOGENTRY* LogPanelTest::Live(const char16_t* channel, const char16_t* script, const char16_t* mid) {
    LogIntake(&context, kLogKindBroadcast, nullptr, channel, u"さくら", u"0", u"0", script, mid);
    return LogList_Newest();
}

CLOGENTRY* LogPanelTest::Intake(const char16_t* kind, const char16_t* date, const char16_t* channel,
                                const char16_t* script, const char16_t* owner, int append) {
    context.owner = owner;
    context.append = append;
    LogIntake(&context, kind, date, channel, u"せりこ", u"3", u"1", script, u"0123456789abcdef");
    context.owner = nullptr;
    context.append = 0;
    return LogList_Newest();
}

void LogPanelTest::ChooseTab(std::u16string_view name) {
    const int index = panel->FindTab(name);
    ASSERT_GE(index, 0) << "no such tab";
    panel->SelectTab(index);
    panel->ShowTab();
}

std::wstring LogPanelTest::Cell(int row, int column) {
    wchar_t buffer[300] = {};
    ListView_GetItemText(panel->List().Handle(), row, column, buffer, 300);
    return buffer;
}

std::vector<CLOGENTRY*> LogPanelTest::ControlRows() {
    std::vector<CLOGENTRY*> rows;
    for (int row = 0; row < panel->List().RowCount(); ++row) rows.push_back(static_cast<CLOGENTRY*>(panel->List().RowData(row)));
    return rows;
}

POINT LogPanelTest::RowPoint(int row) {
    RECT r{LVIR_BOUNDS, 0, 0, 0};
    ListView_GetItemRect(panel->List().Handle(), row, &r, LVIR_BOUNDS);
    POINT p{r.left + 30, (r.top + r.bottom) / 2};
    ClientToScreen(panel->List().Handle(), &p);
    return p;
}

bool LogPanelTest::MenuEnabled(int position, int command) {
    const UINT state = GetMenuState(Popup(position), static_cast<UINT>(command), MF_BYCOMMAND);
    return state != static_cast<UINT>(-1) && !(state & (MF_GRAYED | MF_DISABLED));
}
