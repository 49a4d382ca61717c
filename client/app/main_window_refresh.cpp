// The commands whose state follows the client's connection, the selected log entry and a
// load's wait. They are recomputed only here: on WM_CLIENTSTATE, at the end of creation, when
// the log panel's selection changes and when a load's wait begins or ends.
#include "client/app/main_window.h"
#include "client/ids/resource_ids.h"
#include "client/log/log_entry.h"
#include "client/server/channel_list.h"
#include "client/server/slpp_client.h"

void CMAINWINDOW::RefreshCommands() {
    if (!window_ || !client_) return;
    HMENU menu = menuBar_.Menu();
    // 1. Connect or disconnect.
    const wchar_t* connectText = nullptr;
    if (client_->Reconnecting()) {
        connectText = L"サーバから切断(再接続中)";  // the stream is being brought back; this ends it
    } else if (client_->Can(kCanConnect)) {
        connectText = L"サーバに接続";
    } else if (client_->Can(kCanDisconnect)) {
        connectText = L"サーバから切断";
    }
    // The bar's "ﾒﾆｭｰ" button says so too while the stream is being brought back.
    if (client_->Reconnecting() != barSaysReconnecting_) {
        barSaysReconnecting_ = client_->Reconnecting();
        menuBar_.SetTextButtonLabel(0, barSaysReconnecting_ ? L"再接続中" : nullptr);
    }
    if (menu && connectText) {
        ModifyMenuW(menu, CMD_CONNECT, MF_BYCOMMAND | MF_STRING | MF_ENABLED, CMD_CONNECT, connectText);
    }
    // The channel dialog again: while the stream is up with the server's list.
    EnableMenuCommand(menu, CMD_CHOOSE_CHANNELS, client_->Can(kCanSend) && Channel_First() != nullptr);
    // 2. Sending: the stream is open with no exchange running, and a joined channel is offered.
    const bool canSend = client_->Can(kCanSend) && sendPanel_.ChannelBox().ItemData(0) != nullptr;
    EnableWindow(sendPanel_.SendButton().Handle(), canSend);
    EnableMenuCommand(GetSubMenu(popups_, POPUP_SEND_ACTIONS), CMD_SEND, canSend);
    // 3. Voting and agreeing on the selected log entry.
    CLOGENTRY* entry = SelectedLogEntry();
    const bool canVote = client_->Can(kCanVote) && entry && (entry->flags & LOGF_VOTABLE);
    for (int command : {CMD_VOTE, CMD_AGREE}) {
        EnableMenuCommand(GetSubMenu(popups_, POPUP_LOG_LIST), command, canVote);
        EnableMenuCommand(GetSubMenu(popups_, POPUP_LOG_ACTIONS), command, canVote);
        menuBar_.EnableButton(command, canVote);
    }
    // 4. Log download and opening a log: not while another load waits for its bottles (its
    // bar and its "中止" are the only ones).
    const bool loadWaits = logPanel_.WaitingForLoad();
    EnableMenuCommand(GetSubMenu(popups_, POPUP_LOG_FILE), CMD_DOWNLOAD_LOG,
                      client_->Can(kCanDownloadLog) && !loadWaits);
    EnableMenuCommand(GetSubMenu(popups_, POPUP_LOG_FILE), CMD_OPEN_LOG, !loadWaits);
}
