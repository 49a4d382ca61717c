/*
 * Builds the menu bar out of a common-controls toolbar, with one text button for each top-level
 * item of a menu resource. SHCreateMenuBar makes the toolbar, stores a CSHELLMENUBAR for it in
 * Bars() and hooks two windows: BarProc sees the messages sent to the bar, ParentProc the commands
 * and notifications the bar sends to its parent. The hooks must be in place before the first
 * buttons go in, because BarProc adds the images and fits the widths on that message. The bar's
 * WM_NCDESTROY takes the hooks off and frees the object with its menu and stretched images.
 */
#include "common/pocketpc/menu_bar.h"

#include <commctrl.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ui/chain_window.h"
#include "common/ui/message_guard.h"
#include "common/util/screen_metrics.h"

namespace {

// Identifies BarProc's subclass on the bar. Hook and Unhook must pass the same value, or the
// subclass would outlive its object.
constexpr UINT_PTR kBarSubclassId = 0x534D4252;
// The bar has the device's 240 pixels for both text buttons and up to eight image buttons:
// every button is exactly as wide as its image or text with a small margin.
constexpr int kImageMargin = 3;
constexpr int kTextMargin = 5;
constexpr int kButtonPaddingY = 6;

// The state behind one bar. Bars() owns it, while both procedures reach it through a raw pointer,
// so it must not be freed while either is still attached.
class CSHELLMENUBAR {
public:
    CSHELLMENUBAR(HWND parent, HWND bar, HMENU menu, HINSTANCE instance, int bitmapId, int imageCount)
        : parent_(parent), bar_(bar), menu_(menu), instance_(instance), bitmapId_(bitmapId), imageCount_(imageCount) {}

    // False when the parent's own procedure is not in the window chain (nothing would then
    // reach the hook) or the bar cannot be subclassed; nothing stays hooked then.
    bool Hook() {
        CCHAINWINDOW* entry = ChainAttach(parent_, &ParentProc, this);
        if (!entry || !entry->previous) {
            ChainDetach(parent_, &ParentProc, this);
            return false;
        }
        if (!SetWindowSubclass(bar_, &BarProc, kBarSubclassId, reinterpret_cast<DWORD_PTR>(this))) {
            ChainDetach(parent_, &ParentProc, this);
            return false;
        }
        return true;
    }
    void AddTextButtons();
    BOOL SetLabel(int index, const wchar_t* label);

private:
    static LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT ParentMessage(CSHELLMENUBAR* self, WNDPROC previous, HWND window, UINT message, WPARAM wParam,
                                 LPARAM lParam);
    static LRESULT CALLBACK BarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data);
    void AddBitmapOnce();
    void FitButtonWidths();
    LRESULT DrawTextButton(NMTBCUSTOMDRAW& draw);
    void OpenPopup(int index);
    void AnswerToolTip(NMTTDISPINFOW& info);
    void Unhook();

    HWND parent_;
    HWND bar_;
    // Owned here once Hook has succeeded and destroyed in Unhook; when Hook fails, SHCreateMenuBar
    // destroys it.
    HMENU menu_;
    HINSTANCE instance_;
    int bitmapId_;
    int imageCount_;
    // Set at the first attempt, whatever its outcome, so the images are not added a second time.
    bool bitmapAdded_ = false;
    int imageWidth_ = 16;
    int imageHeight_ = 15;
    HBITMAP scaled_ = nullptr;  // the images stretched to the bar's image size, owned here
    // The text buttons stand at toolbar positions 0 to textButtons_ - 1, in the order of the
    // menu's items, and their commands count up from kMenuBarTextButtonFirst in step.
    int textButtons_ = 0;
    // Borrowed from the sender of TB_SETTOOLTIPS and read again at each tooltip request.
    const wchar_t* const* tips_ = nullptr;
    int tipCount_ = 0;
    std::vector<std::wstring> texts_;  // the text buttons' labels
};

// Keyed by the bar's window, so that WM_NCDESTROY can free the entry from the handle alone.
std::map<HWND, std::unique_ptr<CSHELLMENUBAR>>& Bars() {
    static std::map<HWND, std::unique_ptr<CSHELLMENUBAR>> bars;
    return bars;
}

void CSHELLMENUBAR::AddTextButtons() {
    const int count = GetMenuItemCount(menu_);
    for (int i = 0; i < count; ++i) {
        wchar_t text[64] = {};
        GetMenuStringW(menu_, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        texts_.emplace_back(text);
    }
    std::vector<TBBUTTON> buttons;
    for (int i = 0; i < count; ++i) {
        TBBUTTON b{};
        b.iBitmap = I_IMAGENONE;
        b.idCommand = kMenuBarTextButtonFirst + i;
        b.fsState = TBSTATE_ENABLED;
        b.fsStyle = BTNS_BUTTON;
        b.iString = -1;  // the label is drawn by the bar itself (DrawTextButton)
        buttons.push_back(b);
    }
    // Set, like texts_, before the buttons are sent: TB_ADDBUTTONSW comes back through BarProc
    // into FitButtonWidths, which needs both to tell text buttons from image buttons.
    textButtons_ = count;
    if (!buttons.empty()) {
        SendMessageW(bar_, TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
    }
}

// Copies the label, so the caller's text need not stay alive. Null reads the item's name from the
// menu again, up to 63 characters. The widths are fitted anew because the label decides its
// button's width.
BOOL CSHELLMENUBAR::SetLabel(int index, const wchar_t* label) {
    if (index < 0 || index >= textButtons_) return FALSE;
    wchar_t own[64] = {};
    if (!label) GetMenuStringW(menu_, static_cast<UINT>(index), own, 64, MF_BYPOSITION);
    texts_[static_cast<size_t>(index)] = label ? label : own;
    FitButtonWidths();
    InvalidateRect(bar_, nullptr, TRUE);
    return TRUE;
}

// Sets each button's width from its image or label. It talks to the toolbar through
// DefSubclassProc, which works only while BarProc is handling a message, so call it from there
// alone.
void CSHELLMENUBAR::FitButtonWidths() {
    HDC dc = GetDC(bar_);
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(bar_, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    const int count = static_cast<int>(DefSubclassProc(bar_, TB_BUTTONCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        TBBUTTON b{};
        DefSubclassProc(bar_, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&b));
        if (b.fsStyle & BTNS_SEP) continue;
        int width = imageWidth_ + 2 * kImageMargin;
        // A command outside the text buttons' range belongs to an image button. Images 21 wide
        // give a button of 21 + 2 * 3 = 27; a label measured at 40 gives 40 + 2 * 5 = 50.
        const int text = b.idCommand - kMenuBarTextButtonFirst;
        if (text >= 0 && text < textButtons_) {
            const std::wstring& label = texts_[static_cast<size_t>(text)];
            SIZE extent{};
            GetTextExtentPoint32W(dc, label.c_str(), static_cast<int>(label.size()), &extent);
            width = extent.cx + 2 * kTextMargin;
        }
        TBBUTTONINFOW info{};
        info.cbSize = sizeof info;
        info.dwMask = TBIF_BYINDEX | TBIF_SIZE | TBIF_STYLE;
        info.cx = static_cast<WORD>(width);
        // With BTNS_AUTOSIZE left on, the toolbar would work out the width itself instead of using
        // cx.
        info.fsStyle = static_cast<BYTE>(b.fsStyle & ~BTNS_AUTOSIZE);
        DefSubclassProc(bar_, TB_SETBUTTONINFOW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&info));
    }
    SelectObject(dc, old);
    ReleaseDC(bar_, dc);
    DefSubclassProc(bar_, TB_AUTOSIZE, 0, 0);
}

// The toolbar keeps room for an image on every button of a bar with images; the text buttons
// have none, so they are drawn here: the label centred, and the edge of a pressed or hot button.
LRESULT CSHELLMENUBAR::DrawTextButton(NMTBCUSTOMDRAW& draw) {
    // Without this answer the toolbar sends no notification for the single buttons, and the labels
    // would not be drawn.
    if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (draw.nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
    const int text = static_cast<int>(draw.nmcd.dwItemSpec) - kMenuBarTextButtonFirst;
    if (text < 0 || text >= textButtons_) return CDRF_DODEFAULT;
    HDC dc = draw.nmcd.hdc;
    RECT r = draw.nmcd.rc;
    if (draw.nmcd.uItemState & (CDIS_SELECTED | CDIS_CHECKED)) {
        DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
        // Shifts the label by a pixel, so that it appears to go down with the button.
        OffsetRect(&r, 1, 1);
    } else if (draw.nmcd.uItemState & CDIS_HOT) {
        DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
    }
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(bar_, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor((draw.nmcd.uItemState & CDIS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    const std::wstring& label = texts_[static_cast<size_t>(text)];
    DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, old);
    // Keeps the toolbar from painting its own version of the button over this one.
    return CDRF_SKIPDEFAULT;
}

// Runs on the first TB_SETBITMAPSIZE or TB_ADDBUTTONSW and does nothing for a bar without images.
// Like FitButtonWidths it may be called only from BarProc. If the stretching fails, the bitmap
// resource is added at its own size.
void CSHELLMENUBAR::AddBitmapOnce() {
    if (bitmapAdded_ || bitmapId_ <= 0 || imageCount_ <= 0) return;
    bitmapAdded_ = true;
    TBADDBITMAP bitmap{instance_, static_cast<UINT_PTR>(bitmapId_)};
    // On a screen of more dots per inch than the design's the images are stretched by as much,
    // each pixel kept sharp (the owner asks for the image size at that screen).
    const int dpi = dm::Screen().logPixelsY;
    HBITMAP sheet =
        dpi == 96 ? nullptr
                  : static_cast<HBITMAP>(LoadImageW(instance_, MAKEINTRESOURCEW(bitmapId_), IMAGE_BITMAP, 0, 0, 0));
    BITMAP info{};
    if (sheet && GetObjectW(sheet, sizeof info, &info) && info.bmWidth > 0) {
        // The sheet is stretched as a whole: 8 images of 16 make it 128 wide, and at 144 dots per
        // inch it becomes 192, or 8 images of 24.
        const int width = dm::ScaleToDpi(info.bmWidth, dpi), height = dm::ScaleToDpi(info.bmHeight, dpi);
        HDC screen = GetDC(nullptr);
        HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
        // Made from the screen's context: a fresh memory context holds a one-colour bitmap, and a
        // bitmap compatible with it would lose the colours.
        scaled_ = CreateCompatibleBitmap(screen, width, height);
        ReleaseDC(nullptr, screen);
        if (from && to && scaled_) {
            HGDIOBJ oldFrom = SelectObject(from, sheet), oldTo = SelectObject(to, scaled_);
            SetStretchBltMode(to, COLORONCOLOR);
            StretchBlt(to, 0, 0, width, height, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
            // Both bitmaps must be out of their contexts before the sheet is deleted and the
            // stretched one is given to the toolbar.
            SelectObject(from, oldFrom);
            SelectObject(to, oldTo);
            // With a null instance the second member is taken as a bitmap handle, not a resource
            // identifier.
            bitmap = TBADDBITMAP{nullptr, reinterpret_cast<UINT_PTR>(scaled_)};
        }
        if (from) DeleteDC(from);
        if (to) DeleteDC(to);
    }
    if (sheet) DeleteObject(sheet);
    DefSubclassProc(bar_, TB_ADDBITMAP, static_cast<WPARAM>(imageCount_), reinterpret_cast<LPARAM>(&bitmap));
}

// Shows the popup of a text button and returns when it has closed. The index serves both as menu
// position and as toolbar position, which holds because the text buttons are added first. An item
// without a popup does nothing.
void CSHELLMENUBAR::OpenPopup(int index) {
    HMENU popup = GetSubMenu(menu_, index);
    if (!popup) return;
    RECT button{}, bar{};
    SendMessageW(bar_, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button));
    MapWindowPoints(bar_, nullptr, reinterpret_cast<POINT*>(&button), 2);
    GetWindowRect(bar_, &bar);
    const int command = kMenuBarTextButtonFirst + index;
    SendMessageW(bar_, TB_PRESSBUTTON, static_cast<WPARAM>(command), TRUE);
    // The menu's owner must be in the foreground, or the menu would stay open when the user clicks
    // elsewhere.
    SetForegroundWindow(parent_);
    // Above the bar, as the handheld opens its menus; the commands go to the parent.
    TrackPopupMenuEx(popup, TPM_LEFTALIGN | TPM_BOTTOMALIGN | TPM_LEFTBUTTON, button.left, bar.top, parent_, nullptr);
    if (IsWindow(bar_)) SendMessageW(bar_, TB_PRESSBUTTON, static_cast<WPARAM>(command), FALSE);
}

// Finds the text by counting the buttons before this one that are not separators. With two text
// buttons, a separator and an image button, the image button has index 3 and takes tips_[2]. An
// unknown command, or one past the end of the array, gets an empty text.
void CSHELLMENUBAR::AnswerToolTip(NMTTDISPINFOW& info) {
    static wchar_t empty[1] = {};
    info.lpszText = empty;
    info.hinst = nullptr;
    const int index = static_cast<int>(SendMessageW(bar_, TB_COMMANDTOINDEX, info.hdr.idFrom, 0));
    if (index < 0) return;
    int tip = 0;  // separators take no text
    for (int i = 0; i < index; ++i) {
        TBBUTTON b{};
        if (SendMessageW(bar_, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&b)) &&
            !(b.fsStyle & BTNS_SEP)) {
            ++tip;
        }
    }
    if (tips_ && tip < tipCount_ && tips_[tip]) info.lpszText = const_cast<wchar_t*>(tips_[tip]);
}

// Called from the bar's WM_NCDESTROY, before the object is freed, so that neither window can call
// into it afterwards.
void CSHELLMENUBAR::Unhook() {
    ChainDetach(parent_, &ParentProc, this);
    RemoveWindowSubclass(bar_, &BarProc, kBarSubclassId);
    if (scaled_) DeleteObject(scaled_);
    scaled_ = nullptr;
    if (menu_) DestroyMenu(menu_);
    menu_ = nullptr;
}

LRESULT CALLBACK CSHELLMENUBAR::ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ChainHookedCall<CSHELLMENUBAR, &CSHELLMENUBAR::ParentProc, &CSHELLMENUBAR::ParentMessage>(
        u"CSHELLMENUBAR.ParentProc", window, message, wParam, lParam);
}

LRESULT CSHELLMENUBAR::ParentMessage(CSHELLMENUBAR* self, WNDPROC previous, HWND window, UINT message, WPARAM wParam,
                                     LPARAM lParam) {
    auto forward = [&] {
        return previous ? CallWindowProcW(previous, window, message, wParam, lParam)
                        : DefWindowProcW(window, message, wParam, lParam);
    };
    if (!self) return forward();
    switch (message) {
    case WM_SIZE:
        SendMessageW(self->bar_, TB_AUTOSIZE, 0, 0);  // back to the bottom edge, before the parent lays out
        break;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // lParam is the bar's window only for a click on the bar. A command picked from a menu
        // carries 0 there and goes on to the parent.
        if (reinterpret_cast<HWND>(lParam) == self->bar_ && id >= kMenuBarTextButtonFirst &&
            id < kMenuBarTextButtonFirst + self->textButtons_) {
            self->OpenPopup(id - kMenuBarTextButtonFirst);
            return 0;
        }
        break;
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header && header->hwndFrom == self->bar_ && header->code == static_cast<UINT>(NM_CUSTOMDRAW)) {
            return self->DrawTextButton(*reinterpret_cast<NMTBCUSTOMDRAW*>(lParam));
        }
        // The sender here is the tooltip window, not the bar, so it is compared with the bar's own
        // tooltip control; requests from other tooltips go on to the parent.
        if (header && header->code == TTN_GETDISPINFOW &&
            reinterpret_cast<HWND>(SendMessageW(self->bar_, TB_GETTOOLTIPS, 0, 0)) == header->hwndFrom) {
            self->AnswerToolTip(*reinterpret_cast<NMTTDISPINFOW*>(lParam));
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return forward();
}

LRESULT CALLBACK CSHELLMENUBAR::BarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR data) {
    auto* self = reinterpret_cast<CSHELLMENUBAR*>(data);
    switch (message) {
    case SHCMBM_GETMENU:
        return reinterpret_cast<LRESULT>(self->menu_);
    case SHCMBM_SETLABEL:
        return self->SetLabel(static_cast<int>(wParam), reinterpret_cast<const wchar_t*>(lParam));
    // Takes over the toolbar's message with another meaning: the count in wParam and the array of
    // texts in lParam, where a plain toolbar expects a tooltip window. It must not be passed on.
    case TB_SETTOOLTIPS:
        self->tips_ = reinterpret_cast<const wchar_t* const*>(lParam);
        self->tipCount_ = static_cast<int>(wParam);
        return TRUE;
    case TB_SETBITMAPSIZE: {
        LRESULT result = DefSubclassProc(bar, message, wParam, lParam);
        // A zero width or height keeps the earlier value.
        if (LOWORD(lParam)) self->imageWidth_ = LOWORD(lParam);
        if (HIWORD(lParam)) self->imageHeight_ = HIWORD(lParam);
        self->AddBitmapOnce();
        self->FitButtonWidths();
        return result;
    }
    case TB_ADDBUTTONSW: {
        // The images go in ahead of the buttons that refer to them; the widths follow afterwards,
        // when the new buttons can be counted.
        self->AddBitmapOnce();
        LRESULT result = DefSubclassProc(bar, message, wParam, lParam);
        self->FitButtonWidths();
        return result;
    }
    case WM_NCDESTROY: {
        self->Unhook();
        LRESULT result = DefSubclassProc(bar, message, wParam, lParam);
        // Must come last: self is gone after this, and only the local result is still used.
        Bars().erase(bar);  // frees self
        return result;
    }
    default:
        break;
    }
    return DefSubclassProc(bar, message, wParam, lParam);
}

}  // namespace

// Refuses a structure of another size or a dead parent, and undoes its earlier steps when a later
// one fails. hwndMB is null on those later failures and is set only once the bar is complete.
BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
    if (!info || info->cbSize != sizeof(SHMENUBARINFO) || !IsWindow(info->hwndParent)) return FALSE;
    info->hwndMB = nullptr;
    HINSTANCE instance = info->hInstRes ? info->hInstRes : GetModuleHandleW(nullptr);
    HMENU menu = LoadMenuW(instance, MAKEINTRESOURCEW(info->nToolBarId));
    if (!menu) return FALSE;
    HWND bar = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                               WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | CCS_BOTTOM | CCS_NODIVIDER | TBSTYLE_FLAT |
                                   TBSTYLE_LIST | TBSTYLE_TOOLTIPS,
                               0, 0, 0, 0, info->hwndParent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kMenuBarControlId)), instance, nullptr);
    if (!bar) {
        DestroyMenu(menu);
        return FALSE;
    }
    // The toolbar has to know the structure's size before any button is added.
    SendMessageW(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    SendMessageW(bar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_MIXEDBUTTONS);
    SendMessageW(bar, TB_SETPADDING, 0, MAKELPARAM(2 * kImageMargin, kButtonPaddingY));
    auto shell = std::make_unique<CSHELLMENUBAR>(info->hwndParent, bar, menu, instance, info->nBmpId, info->cBmpImages);
    CSHELLMENUBAR* self = shell.get();
    Bars()[bar] = std::move(shell);
    if (!self->Hook()) {
        // BarProc is not attached at this point, so destroying the window would not erase the
        // entry or the menu; both are released by hand.
        Bars().erase(bar);
        DestroyWindow(bar);
        DestroyMenu(menu);
        return FALSE;
    }
    self->AddTextButtons();
    // The bar was created with no size; this gives it its height and its place at the parent's
    // bottom edge.
    SendMessageW(bar, TB_AUTOSIZE, 0, 0);
    info->hwndMB = bar;
    return TRUE;
}
