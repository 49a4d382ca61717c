// "サーバ設定...": the server dialog. While connected (or bringing a lost stream back) the
// client is disconnected first, when the user agrees; OK writes the settings, saves the file
// and attaches the client again, which takes the host and ports in for the next connect.
#include "client/app/main_window.h"
#include "client/app/server_dialog.h"
#include "client/app/server_settings.h"
#include "client/server/slpp_client.h"
#include "common/config/config_file.h"
#include "common/util/user_prompt.h"

namespace {

const char16_t kDisconnectFirst[] = u"サーバに接続中です。\r\n切断してサーバ設定を開きますか？";

}  // namespace

void CMAINWINDOW::OpenServerSettings() {
    if (!client_) return;
    if (client_->Reconnecting() || !client_->Can(kCanConnect)) {
        const unsigned style = dm::kMbYesNo | dm::kMbIconQuestion;
        if (dm::Prompt().MessageBox(window_, kDisconnectFirst, kServerDialogCaption, style) != dm::kIdYes) return;
        client_->Disconnect();
    }
    CSERVERDIALOG dialog(config_, clientContext_.resolver ? *clientContext_.resolver : dm::SystemResolver());
    if (dialog.Run(this) != 0) return;
    ServerSettings_Write(config_, dialog.Settings());
    config_.Save();
    client_->Detach();
    client_->Attach(&clientContext_);
    RefreshCommands();
}
