// The server dialog (template 109, "サーバ設定"): the bottle server's host, HTTP port and
// stream port, and the keep-alive's host and port. OK checks every field in order; a host
// that does not resolve or a port outside 1-65535 gets a box and the field is selected, and
// the dialog stays open. It stores nothing itself: the caller writes what it gives.
#pragma once
#include <windows.h>

#include "client/app/server_settings.h"
#include "client/server/host_resolver.h"
#include "common/controls/dialog.h"
#include "common/controls/edit.h"
#include "common/controls/simple_controls.h"

class CCONFIGFILE;

class CSERVERDIALOG : public CDIALOG {
public:
    // `config` gives the fields' first values and the fonts; both outlive the dialog.
    CSERVERDIALOG(CCONFIGFILE& config, dm::IHostResolver& resolver) : config_(config), resolver_(resolver) {}
    // Runs template 109 over `parent`: 0 when confirmed (Settings() holds the fields), -1
    // when cancelled.
    virtual INT_PTR Run(CWINDOW* parent);

    void OnInitDialog() override;
    LRESULT OnSize(int width, int height) override;
    int OnCommand(WPARAM wParam, LPARAM lParam) override;

    const SERVERSETTINGS& Settings() const { return settings_; }

private:
    // True when every field holds a usable value; else the box has been shown and the field
    // is selected.
    bool Check();
    bool CheckHost(CEDIT& field, bool mayBeEmpty, std::string& host);
    bool CheckPort(CEDIT& field, const char16_t* name, std::uint16_t& port);
    void Refuse(CEDIT& field, const std::u16string& text);

    CCONFIGFILE& config_;
    dm::IHostResolver& resolver_;
    SERVERSETTINGS settings_;
    CSTATIC serverFrame_, hostLabel_, httpLabel_, streamLabel_, keepFrame_, keepHostLabel_, keepPortLabel_, keepNote_;
    CEDIT host_, httpPort_, streamPort_, keepHost_, keepPort_;
    CBUTTON ok_, cancel_;
};

// The dialog's caption, also the caption of its boxes.
constexpr const char16_t* kServerDialogCaption = u"サーバ設定";
