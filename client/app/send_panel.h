// CSENDPANEL: the child window of the send view: the channel box, the ghost box, the send box
// and the buttons "クリア(&C)", "確認(&L)" and "送信(&S)" (their clicks reach the main window as
// its commands 40016-40018). The main window runs the three flows on it (send_flow.cpp).
#pragma once
#include <windows.h>

#include <string>

#include "client/server/client_seams.h"
#include "common/controls/combo_box.h"
#include "common/controls/edit.h"
#include "common/controls/simple_controls.h"
#include "common/ui/window.h"

class CCONFIGFILE;

// What the send panel needs of the main window that owns it.
class ISendPanelHost {
public:
    virtual ~ISendPanelHost() = default;
    virtual CCONFIGFILE& Config() = 0;
    virtual HMENU PopupMenus() = 0;  // the popup menu resource (106); null when missing
    // The ghost box's selection changed: the phrase menus follow the ghost.
    virtual void GhostChanged() = 0;
    // The panel's height while the main window has its designed (smallest) size; 0 when the
    // panel does not stretch.
    virtual int DesignedPanelHeight() { return 0; }
};

// The channel box's item while no joined channel takes bottles.
constexpr const wchar_t* kNoSendChannel = L"--送信先ﾁｬﾝﾈﾙ--";
// The ghost box's first item: the request names no ghost.
constexpr const wchar_t* kChannelsGhost = L"(CH推奨)";

class CSENDPANEL : public CPANELWINDOW {
public:
    explicit CSENDPANEL(ISendPanelHost& host) : host_(host) {}
    ~CSENDPANEL() override;
    HWND Create(CWINDOW* parent);

    CCOMBOBOX& ChannelBox() { return channelBox_; }
    CCOMBOBOX& GhostBox() { return ghostBox_; }
    CEDIT& SendBox() { return sendBox_; }
    CBUTTON& SendButton() { return sendButton_; }
    // The ghost box's selected text ("(CH推奨)" included); empty when nothing is selected.
    std::u16string GhostText();
    std::u16string ChannelText();
    void Layout();

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT Message(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    void FillGhostBox();

    ISendPanelHost& host_;
    CCOMBOBOX channelBox_;
    CCOMBOBOX ghostBox_;
    CEDIT sendBox_;
    CBUTTON clearButton_;
    CBUTTON previewButton_;
    CBUTTON sendButton_;
};

// The send box as CheckScript sees it.
class CSENDBOXEDIT : public dm::IScriptEdit {
public:
    explicit CSENDBOXEDIT(CEDIT& edit) : edit_(edit) {}
    std::u16string GetText() override;
    void SetText(const std::u16string& text) override;
    void GetSelection(int& start, int& end) override;
    void SetSelection(int start, int end) override;

private:
    CEDIT& edit_;
};
