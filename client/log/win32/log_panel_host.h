// What the log panel needs of the main window that owns it. The main window implements it;
// the panel's tests fake it. All calls come on the GUI thread.
#pragma once
#include <windows.h>

#include <string>

class CCONFIGFILE;
struct CLOGENTRY;

class ILogPanelHost {
public:
    virtual ~ILogPanelHost() = default;
    // The settings (fonts, WndMain.Property, PnlLog.Border).
    virtual CCONFIGFILE& Config() = 0;
    // The popup menu resource (106), by position (client/ids/resource_ids.h: POPUP_LOG_LIST,
    // POPUP_LOG_EDIT, POPUP_LOG_FILE, ...); null when it could not be loaded.
    virtual HMENU PopupMenus() = 0;
    // Enables or grays a button of the menu bar (40019 play, 40022 URL jump).
    virtual void EnableBarButton(int command, bool enabled) = 0;
    // Queues an explicit play request with the SSTP hand-off (Enqueue); `entry` may be null.
    virtual void Play(const std::u16string& channel, const std::u16string& ghost, const std::u16string& script,
                      CLOGENTRY* entry) = 0;
    // Brings the main window's own menus and buttons up to date (RefreshCommands).
    virtual void RefreshCommands() = 0;
    // The panel's height while the main window has its designed (smallest) size; 0 when the
    // panel's height is always the designed one (the panel does not stretch).
    virtual int DesignedPanelHeight() { return 0; }
};
