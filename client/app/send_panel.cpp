/*
 * Builds the send view's child window, fills its boxes from the settings and keeps its six
 * controls in place. The creating call passes the object's pointer along; WM_CREATE ties it to the
 * window, and later messages find it again through the chain. Fonts, ghost names and the designed
 * height come from the host, which is told in turn when the ghost selection changes. Messages not
 * finished here go on to the base class.
 */
#include "client/app/send_panel.h"

#include "client/ids/resource_ids.h"
#include "common/config/config_file.h"
#include "common/config/drifmar_settings.h"
#include "common/ui/chain_window.h"
#include "common/ui/font_cache.h"
#include "common/ui/message_guard.h"
#include "common/util/screen_metrics.h"
#include "common/util/sjis.h"
#include "common/util/wide_text.h"

namespace {

constexpr const wchar_t* kGothic = L"ＭＳ Ｐゴシック";

}  // namespace

// Closes while the control members still exist, since the WM_DESTROY handler uses them.
CSENDPANEL::~CSENDPANEL() { Close(); }

HWND CSENDPANEL::Create(CWINDOW* parent) {
    return CPANELWINDOW::Create(parent, IDC_SEND_PANEL, &CSENDPANEL::Proc, reinterpret_cast<WPARAM>(this));
}

LRESULT CALLBACK CSENDPANEL::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ChainGuarded(u"CSENDPANEL.Proc", window, message, [&] { return Message(window, message, wParam, lParam); });
}

LRESULT CSENDPANEL::Message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        // Here wParam holds the pointer that Create passed. The chain does not know the object
        // yet, so this message must be handled before the owner lookup below.
        auto* self = reinterpret_cast<CSENDPANEL*>(wParam);
        self->SetHandle(window);
        ChainAttach(window, &CSENDPANEL::Proc, self);
        // The handle is set by now, which the controls need as their parent; FillGhostBox in turn
        // needs the ghost box made here.
        self->CreateControls();
        self->FillGhostBox();
        return 0;
    }
    auto* self = static_cast<CSENDPANEL*>(ChainOwner(window, &CSENDPANEL::Proc));
    if (self) {
        switch (message) {
        case WM_SIZE:
            self->Layout();  // from the panel's client area
            return 0;
        case WM_COMMAND:
            // Breaks rather than returns, so this notification and the button clicks still reach
            // the base class.
            if (LOWORD(wParam) == IDC_SEND_GHOSTS && HIWORD(wParam) == CBN_SELCHANGE) self->host_.GhostChanged();
            break;
        case WM_DESTROY:
            for (CWINDOW* control :
                 std::initializer_list<CWINDOW*>{&self->channelBox_, &self->ghostBox_, &self->sendBox_,
                                                 &self->clearButton_, &self->previewButton_, &self->sendButton_}) {
                // A control that was never created has a null handle and is skipped.
                if (control->Handle()) DestroyWindow(control->Handle());
            }
            ChainDetach(window, &CSENDPANEL::Proc, self);
            // Layout tests this before it measures the client area.
            self->window_ = nullptr;
            break;
        default:
            break;
        }
    }
    return CPANELWINDOW::ClassProc(window, message, wParam, lParam);
}

void CSENDPANEL::CreateControls() {
    CCONFIGFILE& config = host_.Config();
    HFONT boxFont = GetCachedFont(ReadSetting(config, kPnlSendCmbFontSize), 0, 0, kGothic);
    const int itemHeight = ReadSetting(config, kPnlSendCmbItemHeight);
    for (auto [box, id] :
         {std::pair<CCOMBOBOX*, int>{&channelBox_, IDC_SEND_CHANNELS}, {&ghostBox_, IDC_SEND_GHOSTS}}) {
        box->Create(this, id, CBS_DROPDOWNLIST);
        SetControlFont(box->Handle(), boxFont);
        // Index 0 sets the height of the list's rows; the selection field would need -1.
        SendMessageW(box->Handle(), CB_SETITEMHEIGHT, 0, itemHeight);
    }
    channelBox_.InsertItem(-1, kNoSendChannel, nullptr);
    channelBox_.Select(0);

    // ES_NOHIDESEL keeps the selection visible while the focus is elsewhere; ES_WANTRETURN lets
    // Enter break the line instead of pressing a default button.
    sendBox_.Create(this, IDC_SEND_BOX, ES_NOHIDESEL | ES_WANTRETURN);
    std::u16string face = dm::SjisToUtf16(ReadSetting(config, kPnlSendEditFontFace));
    SetControlFont(sendBox_.Handle(), GetCachedFont(ReadSetting(config, kPnlSendEditFontSize), 0, 0, dm::Wide(face)));
    // GetSubMenu gives a handle inside the host's menu, not a copy of it.
    if (HMENU popups = host_.PopupMenus()) sendBox_.SetPopupMenu(GetSubMenu(popups, POPUP_SEND_EDIT));

    HFONT buttonFont = GetCachedFont(ReadSetting(config, kPnlSendBtnFontSize), 0, 0, kGothic);
    clearButton_.Create(this, CMD_CLEAR, L"クリア(&C)", BS_PUSHBUTTON);
    previewButton_.Create(this, CMD_PREVIEW, L"確認(&L)", BS_PUSHBUTTON);
    // Starts disabled, as the channel box holds just its placeholder at this point.
    sendButton_.Create(this, CMD_SEND, L"送信(&S)", BS_PUSHBUTTON | WS_DISABLED);
    for (CBUTTON* b : {&clearButton_, &previewButton_, &sendButton_}) SetControlFont(b->Handle(), buttonFont);
}

void CSENDPANEL::FillGhostBox() {
    // Must stay the first item: CMAINWINDOW::Send reads index 0 as "no ghost" and passes null for
    // it.
    ghostBox_.InsertItem(-1, kChannelsGhost, nullptr);
    for (const std::string& name : ReadSetting(host_.Config(), kGhostList)) {
        std::wstring wide = dm::WideString(dm::SjisToUtf16(name));
        ghostBox_.InsertItem(-1, wide.c_str(), nullptr);
    }
    ghostBox_.Select(0);
}

void CSENDPANEL::Layout() {
    // The design's places (240 pixels wide at 96 dots per inch), scaled to the screen. A panel
    // larger than its designed size gives the send box the extra both ways and the two boxes
    // half the extra width each; the buttons keep their row under the send box, "クリア" at the
    // left edge and the other two at the right.
    const int dpi = dm::Screen().logPixelsY;
    auto S = [dpi](int designed) { return dm::ScaleToDpi(designed, dpi); };
    RECT client{};
    if (window_) GetClientRect(window_, &client);
    const int designedHeight = host_.DesignedPanelHeight();
    // Never negative: a panel narrower than designed keeps the designed widths and is cut off at
    // the right.
    const int extraWidth = client.right > S(240) ? client.right - S(240) : 0;
    // The designed height is compared as it is, without S, because it is already in screen pixels;
    // 0 turns the vertical stretch off.
    const int extraHeight = designedHeight > 0 && client.bottom > designedHeight ? client.bottom - designedHeight : 0;
    const int buttonHeight = S(ReadSetting(host_.Config(), kPnlSendBtnHeight));
    // The row's bottom edge is fixed, so a taller configured button grows upwards. At 96 dots per
    // inch a height of 20 gives top 145, just under the send box, which ends at 22 + 122 = 144.
    const int buttonTop = S(165) - buttonHeight + extraHeight;
    // For a combo box the height includes the dropped list, hence 240 for a box of one row.
    MoveWindow(channelBox_.Handle(), 0, S(1), S(119) + extraWidth / 2, S(240), TRUE);
    // The odd pixel goes to the ghost box: at 96 dots per inch an extra width of 51 gives the
    // channel box 25 and this one 26, so it ends at 145 + 146 = 291, the full width.
    MoveWindow(ghostBox_.Handle(), S(120) + extraWidth / 2, S(1), S(120) + extraWidth - extraWidth / 2, S(240), TRUE);
    MoveWindow(sendBox_.Handle(), 0, S(22), S(240) + extraWidth, S(122) + extraHeight, TRUE);
    MoveWindow(clearButton_.Handle(), 0, buttonTop, S(52), buttonHeight, TRUE);
    MoveWindow(previewButton_.Handle(), S(135) + extraWidth, buttonTop, S(52), buttonHeight, TRUE);
    MoveWindow(sendButton_.Handle(), S(188) + extraWidth, buttonTop, S(52), buttonHeight, TRUE);
}

std::u16string CSENDPANEL::GhostText() { return dm::Utf16String(ghostBox_.ItemText(-1)); }
std::u16string CSENDPANEL::ChannelText() { return dm::Utf16String(channelBox_.ItemText(-1)); }

// On Windows wchar_t is a UTF-16 unit like char16_t, so copying unit by unit loses nothing and
// keeps positions valid for SetSelection.
std::u16string CSENDBOXEDIT::GetText() {
    std::wstring text = edit_.Text();
    return std::u16string(text.begin(), text.end());
}
void CSENDBOXEDIT::SetText(const std::u16string& text) { edit_.SetText(dm::Wide(text)); }
void CSENDBOXEDIT::GetSelection(int& start, int& end) { edit_.GetSelection(start, end); }
void CSENDBOXEDIT::SetSelection(int start, int end) { edit_.SetSelection(start, end); }
