// CBOTTLENOTICE: word of new bottles while the main window is away (neither it nor a box of
// the program is the active window, or it is minimised). A bottle then puts an icon into the notification area with the
// count in its tip (and, when the setting Notice.Balloon is 1, a balloon with the channel and the script's first line)
// and flashes the window's taskbar button once. Activating the window or clicking the icon clears the count and takes
// the icon away; the shell's TaskbarCreated (the shell started again) brings the icon back while there is a count; the
// icon goes with the object.
//
// The shell's calls go through a seam (tests record them). Where there is no notification area
// (a bare Wine), the calls fail: the program goes on, with one line in the diagnostic log.
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <cstddef>
#include <string>

struct CLOGENTRY;
class CCONFIGFILE;

namespace dm {

class INOTICESHELL {
public:
    virtual ~INOTICESHELL() = default;
    virtual bool NotifyIcon(DWORD message, NOTIFYICONDATAW& data) = 0;  // Shell_NotifyIconW
    virtual void Flash(const FLASHWINFO& info) = 0;                     // FlashWindowEx
};
INOTICESHELL& NoticeShell();
void SetNoticeShell(INOTICESHELL* shell);  // not owned; null restores the platform's

}  // namespace dm

// The icon's messages to the main window (its click), and its identifier.
constexpr UINT WM_BOTTLENOTICE = WM_APP + 0x52;  // beside WM_SOCKETREADY and WM_BOTTLEOFFER (client/ids)
constexpr UINT kBottleNoticeIconId = 1;

class CBOTTLENOTICE {
public:
    CBOTTLENOTICE(HWND window, CCONFIGFILE& config);
    ~CBOTTLENOTICE();  // takes the icon away
    CBOTTLENOTICE(const CBOTTLENOTICE&) = delete;
    CBOTTLENOTICE& operator=(const CBOTTLENOTICE&) = delete;

    // A live bottle came in: counted, with the icon and a flash, while the window is away.
    void BottleArrived(const CLOGENTRY& entry);
    // The window was activated: the count and the icon go.
    void Clear();
    // The icon's message (WM_BOTTLENOTICE): a click shows the window and clears the count.
    void OnIconMessage(LPARAM lParam);
    // The shell's TaskbarCreated: the icon again, while there is a count.
    void OnTaskbarCreated();
    // The message the shell broadcasts when its taskbar is made (RegisterWindowMessageW).
    UINT TaskbarCreatedMessage() const { return taskbarCreated_; }

    bool Away() const;
    std::size_t Count() const { return count_; }
    bool IconShown() const { return iconShown_; }

private:
    NOTIFYICONDATAW IconData(UINT flags) const;
    bool Call(DWORD message, NOTIFYICONDATAW& data);
    void ShowIcon(const CLOGENTRY* entry);
    void RemoveIcon();

    HWND window_;
    CCONFIGFILE& config_;
    UINT taskbarCreated_ = 0;
    std::size_t count_ = 0;
    bool iconShown_ = false;
    bool failureLogged_ = false;  // one diagnostic line a run
    HICON icon_ = nullptr;
};
