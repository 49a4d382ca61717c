/*
 * Builds a log panel in a test window, with recorders in place of the main window and the clock.
 * SetUp empties the log and installs the rules, clock and scratch folder before it makes window,
 * host and panel, because the panel is built on the host and created in the window; TearDown drops
 * the panel first. Live and Intake pass bottles through LogIntake with one shared context and
 * return the newest entry. Cell and RowPoint ask the list view itself, so tests see what is on
 * show.
 */
#include "tests/log/win32/panel_fixture.h"

#include "client/app/settings_catalogue.h"
#include "client/ids/resource_ids.h"
#include "client/log/action_file.h"
#include "client/log/log_entry.h"
#include "common/util/module_path.h"
#include "tests/support/gui_support.h"

CFAKEPANELHOST::CFAKEPANELHOST(const std::u16string& configPath) : config(configPath) {
    FillInDefaults(config);
    // Loaded from the running test program's own resources. No window owns this menu, so the
    // destructor has to destroy it.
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
    // The tick is taken before the callback, so time spent in onRefresh does not shift it.
    refreshTicks.push_back(GetTickCount());
    if (onRefresh) onRefresh();
}

dm::LocalTime CSTEPCLOCK::Now() {
    dm::LocalTime t;
    // The first reading uses 0 and gives 10:00:00; the 62nd uses 61 and gives 10:01:01.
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
    window = std::make_unique<CCONTROLHOST>();
    host = std::make_unique<CFAKEPANELHOST>(folder->File(u"Drifmar_cfg.txt"));
    // A failed assertion leaves SetUp at once and skips the test, but TearDown still runs; its
    // resets accept pointers that were never filled.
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
    // The clock is a member of the fixture, so it is withdrawn before the fixture goes.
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
    // The context is shared, so a later Live must not inherit this owner or append value.
    context.owner = nullptr;
    context.append = 0;
    return LogList_Newest();
}

void LogPanelTest::ChooseTab(std::u16string_view name) {
    const int index = panel->FindTab(name);
    // A failure here ends this helper, not the test that called it.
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
    for (int row = 0; row < panel->List().RowCount(); ++row)
        rows.push_back(static_cast<CLOGENTRY*>(panel->List().RowData(row)));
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
    // A command missing from the popup gives -1 and counts as not enabled.
    return state != static_cast<UINT>(-1) && !(state & (MF_GRAYED | MF_DISABLED));
}
