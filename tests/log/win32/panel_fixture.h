// What the log panel's target tests share: a main window stand-in that records what the panel
// asks of it (its window is the chained test window of tests/ui, which records what the
// panel passes on),
// a clock that stamps each bottle a second after the one before, and a fixture with the
// default rules, an empty log and a panel laid out in the window.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/log/log_intake.h"
#include "client/log/win32/log_panel.h"
#include "common/config/config_file.h"
#include "common/util/clock.h"
#include "tests/ui/control_host.h"
#include "tests/util/scratch_folder.h"

// The main window as the panel sees it.
class CFAKEPANELHOST : public ILogPanelHost {
public:
    explicit CFAKEPANELHOST(const std::u16string& configPath);
    ~CFAKEPANELHOST() override;
    CCONFIGFILE& Config() override { return config; }
    HMENU PopupMenus() override { return popups; }
    void EnableBarButton(int command, bool enabled) override;
    void Play(const std::u16string& channel, const std::u16string& ghost, const std::u16string& script,
              CLOGENTRY* entry) override;
    void RefreshCommands() override;

    struct PlayCall {
        std::u16string channel, ghost, script;
        CLOGENTRY* entry;
    };
    CCONFIGFILE config;
    HMENU popups = nullptr;
    std::vector<PlayCall> plays;
    std::vector<std::pair<int, bool>> barButtons;
    std::vector<DWORD> refreshTicks;  // the tick count at each RefreshCommands
    std::function<void()> onRefresh;
};

// Local time that advances one second at every reading, from 07/03/04 10:00:00; the tick
// count is the system's, and every reading of it is recorded.
class CSTEPCLOCK : public dm::IClock {
public:
    dm::LocalTime Now() override;
    std::uint32_t TickCount() override;
    int seconds = 0;
    std::vector<std::uint32_t> ticks;
};

class LogPanelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A live bottle as the server's push brings it.
    CLOGENTRY* Live(const char16_t* channel, const char16_t* script = u"\\h\\s[0]こんにちは\\e",
                    const char16_t* mid = nullptr);
    // A bottle of another kind, with its own date (downloads and files keep theirs).
    CLOGENTRY* Intake(const char16_t* kind, const char16_t* date, const char16_t* channel, const char16_t* script,
                      const char16_t* owner = nullptr, int append = 1);
    void ChooseTab(std::u16string_view name);  // as a pick in the tab box: selects and shows
    std::wstring Cell(int row, int column);
    std::vector<CLOGENTRY*> ControlRows();  // the entries of the list's rows, from the control
    POINT RowPoint(int row);
    HMENU Popup(int position) { return GetSubMenu(host->popups, position); }
    bool MenuEnabled(int position, int command);

    std::unique_ptr<CSCRATCHFOLDER> folder;
    CSTEPCLOCK clock;
    std::unique_ptr<CCONTROLHOST> window;  // the main window: its procedure is in the chain
    std::unique_ptr<CFAKEPANELHOST> host;
    std::unique_ptr<CLOGPANEL> panel;
    LogIntakeContext context;
};
