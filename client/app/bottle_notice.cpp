/*
 * Tells the user about bottles that arrive while the program's window is not in front, through a
 * notification-area icon, an optional balloon and a taskbar flash. BottleArrived raises the unread
 * count and shows these; Clear, which a click on the icon also runs, takes them back. The count
 * and the icon-shown flag carry the state between calls. Shell calls go through a replaceable
 * interface.
 */
#include "client/app/bottle_notice.h"

#include <algorithm>

#include "client/log/log_entry.h"
#include "client/log/unread_bottles.h"
#include "common/config/config_file.h"
#include "common/config/drifmar_settings.h"
#include "common/util/append_file.h"
#include "common/util/wide_text.h"

namespace dm {
namespace {

class CPLATFORMNOTICESHELL : public INOTICESHELL {
public:
    bool NotifyIcon(DWORD message, NOTIFYICONDATAW& data) override { return Shell_NotifyIconW(message, &data) != 0; }
    void Flash(const FLASHWINFO& info) override {
        FLASHWINFO copy = info;
        FlashWindowEx(&copy);
    }
};

INOTICESHELL* installedShell = nullptr;

}  // namespace

INOTICESHELL& NoticeShell() {
    static CPLATFORMNOTICESHELL platform;
    return installedShell ? *installedShell : platform;
}

// The pointer is kept but not owned: the shell must stay alive while installed, and null brings
// the platform one back.
void SetNoticeShell(INOTICESHELL* shell) { installedShell = shell; }

}  // namespace dm

namespace {

// Copies a text into a fixed field of the shell's record, cut to fit with its terminator.
template <std::size_t N>
void CopyField(wchar_t (&field)[N], const std::u16string& text) {
    // One place is kept for the terminator: with N = 64, a text of 100 units is cut to 63.
    const std::size_t length = std::min(text.size(), N - 1);
    std::copy_n(dm::Wide(text.data()), length, field);
    field[length] = L'\0';
}

constexpr std::size_t kBalloonLineChars = 200;

}  // namespace

CBOTTLENOTICE::CBOTTLENOTICE(HWND window, CCONFIGFILE& config)
    : window_(window), config_(config), taskbarCreated_(RegisterWindowMessageW(L"TaskbarCreated")) {
    icon_ = LoadIconW(nullptr, IDI_APPLICATION);  // the program has no icon of its own
}

CBOTTLENOTICE::~CBOTTLENOTICE() { RemoveIcon(); }

bool CBOTTLENOTICE::Away() const {
    // One of the program's own boxes in front of the window is the user at the program.
    HWND active = GetActiveWindow();
    // GetActiveWindow sees only the calling thread's windows, so null means none of them is
    // active. GA_ROOTOWNER follows the owners up, so a box owned by window_ counts as window_.
    return !window_ || !active || GetAncestor(active, GA_ROOTOWNER) != window_ || IsIconic(window_);
}

NOTIFYICONDATAW CBOTTLENOTICE::IconData(UINT flags) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = kBottleNoticeIconId;
    data.uFlags = flags;
    data.uCallbackMessage = WM_BOTTLENOTICE;
    data.hIcon = icon_;
    CopyField(data.szTip, UnreadTipText(count_));
    return data;
}

bool CBOTTLENOTICE::Call(DWORD message, NOTIFYICONDATAW& data) {
    if (dm::NoticeShell().NotifyIcon(message, data)) return true;
    // No notification area (a bare Wine, the shell gone): the program goes on without the icon.
    if (!failureLogged_ && message != NIM_DELETE) {
        // Set once and not reset here, so repeated failures don't fill the log.
        failureLogged_ = true;
        WriteErrorLog(u"CBOTTLENOTICE.Shell_NotifyIconW", static_cast<unsigned>(message));
    }
    return false;
}

void CBOTTLENOTICE::ShowIcon(const CLOGENTRY* entry) {
    UINT flags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    const bool balloon = entry && ReadSetting(config_, kNoticeBalloon) == 1;
    NOTIFYICONDATAW data = IconData(flags | (balloon ? NIF_INFO : 0));
    if (balloon) {
        CopyField(data.szInfoTitle, std::u16string(entry->Channel()));
        CopyField(data.szInfo, ScriptFirstLine(entry->Script(), kBalloonLineChars));
        data.dwInfoFlags = NIIF_INFO;
    }
    // The icon may be gone without our knowing (the shell restarted): it is added again.
    if (iconShown_ && Call(NIM_MODIFY, data)) return;
    // A failed add leaves the flag false, so the next bottle tries NIM_ADD again.
    iconShown_ = Call(NIM_ADD, data);
}

void CBOTTLENOTICE::RemoveIcon() {
    if (!iconShown_) return;
    iconShown_ = false;
    NOTIFYICONDATAW data = IconData(0);
    dm::NoticeShell().NotifyIcon(NIM_DELETE, data);
}

void CBOTTLENOTICE::BottleArrived(const CLOGENTRY& entry) {
    if (!Away()) return;
    ++count_;
    ShowIcon(&entry);
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = window_;
    flash.dwFlags = FLASHW_TRAY;
    flash.uCount = 1;
    dm::NoticeShell().Flash(flash);
}

void CBOTTLENOTICE::Clear() {
    // The count is tested too: if the icon could not be added, the count and the flash still have
    // to be cleared.
    if (count_ == 0 && !iconShown_) return;
    count_ = 0;
    RemoveIcon();
    FLASHWINFO stop{};
    stop.cbSize = sizeof stop;
    stop.hwnd = window_;
    stop.dwFlags = FLASHW_STOP;
    dm::NoticeShell().Flash(stop);
}

void CBOTTLENOTICE::OnIconMessage(LPARAM lParam) {
    const UINT event = LOWORD(lParam);
    if (event != WM_LBUTTONUP && event != WM_LBUTTONDBLCLK && event != NIN_SELECT && event != NIN_KEYSELECT &&
        event != NIN_BALLOONUSERCLICK)
        return;
    // Restored first, because SetForegroundWindow does not bring a minimized window back to size.
    if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
    SetForegroundWindow(window_);
    Clear();
}

void CBOTTLENOTICE::OnTaskbarCreated() {
    if (count_ == 0) return;
    // A new taskbar holds no icon of ours; dropping the flag sends ShowIcon straight to NIM_ADD,
    // and the null entry keeps an old balloon from reappearing.
    iconShown_ = false;
    ShowIcon(nullptr);
}
