// The channel selection dialog (template 107): one checked row per channel of the server's
// list; OK marks the checked ones CHF_SELECTED for the setChannels request that follows.
// Also the refill of the send panel's channel box from the joined channels.
#pragma once
#include <windows.h>

#include "client/server/client_seams.h"
#include "common/controls/combo_box.h"
#include "common/controls/dialog.h"
#include "common/controls/edit.h"
#include "common/controls/list_view.h"
#include "common/controls/simple_controls.h"

class CCONFIGFILE;

class CCHANNELDIALOG : public CDIALOG {
public:
    // `config` gives the fonts and must outlive the dialog.
    explicit CCHANNELDIALOG(CCONFIGFILE& config) : config_(config) {}
    // Runs template 107 over `parent`: 0 when confirmed, -1 when cancelled. With `acceptAtOnce`
    // the dialog confirms itself as soon as it opens, every channel chosen. Every row starts
    // checked, or with `startWithSelected` the rows of the channels marked CHF_SELECTED (the
    // channels the user kept the last time).
    virtual INT_PTR Run(CWINDOW* parent, bool acceptAtOnce = false, bool startWithSelected = false);

    void OnInitDialog() override;
    LRESULT OnSize(int width, int height) override;
    int OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnNotify(int controlId, NMHDR* header) override;

    CLISTVIEW& List() { return list_; }
    CEDIT& Info() { return info_; }

private:
    void CheckAll(bool checked);
    bool RowChecked(int row) const;
    // OK: writes the bits; true when the dialog may close (some row was checked).
    bool Confirm();

    CCONFIGFILE& config_;
    bool acceptAtOnce_ = false;
    bool startWithSelected_ = false;
    CBUTTON ok_, cancel_, selectAll_, clearAll_;
    CSTATIC infoLabel_;
    CEDIT info_;
    CLISTVIEW list_;
};

// dm::IChannelDialog for the server client object: the dialog over the main window, with the
// channels kept the last time checked, confirming itself at once (every channel chosen) when
// bit 0x200 of WndMain.Property is set, except when the user opened it.
class CCHANNELDIALOGRUNNER : public dm::IChannelDialog {
public:
    CCHANNELDIALOGRUNNER(CWINDOW* mainWindow, CCONFIGFILE& config) : mainWindow_(mainWindow), config_(config) {}
    int Run(void* owner) override;  // 0 confirmed, 1 cancelled
    int RunAsked(void* owner) override;

private:
    CWINDOW* mainWindow_;
    CCONFIGFILE& config_;
};

// WndMain.Property bit: the channel dialog accepts itself with every channel chosen.
constexpr unsigned kChannelDialogAcceptBit = 0x200;

// Empties the send panel's channel box and lists the channels it can post to (joined, not
// receive-only), each with its record as data; "--送信先ﾁｬﾝﾈﾙ--" without data when there is
// none; selects the first item. Nothing when the box has no window yet.
void RefillSendChannelBox(CCOMBOBOX& box);
