// The log view's panel and the commands that act on the log: play, the URL popup, the XML
// logs and the log download.
#include "client/app/main_window.h"
#include "client/boxes/failure_box.h"
#include "client/ids/resource_ids.h"
#include "client/log/win32/xml_log_commands.h"
#include "client/server/slpp_client.h"

void CMAINWINDOW::ShowLogPanel(bool show) { ShowWindow(logPanel_.Handle(), show ? SW_SHOW : SW_HIDE); }

void CMAINWINDOW::MoveLogPanel(int width, int height) { MoveWindow(logPanel_.Handle(), 0, 0, width, height, TRUE); }

void CMAINWINDOW::WatchLogReply() {
    std::size_t body = 0, length = 0;
    if (!client_ || !client_->LogReplyProgress(body, length)) return;  // cancelled in its dialog, or refused
    // The download counts from the request sent: its reply's bytes show after a second, and
    // "中止" ends the exchange before anything of it reaches the log.
    logPanel_.BeginLoadOperation(
        [this](std::size_t& done, std::size_t& total) { return client_ && client_->LogReplyProgress(done, total); },
        [this] {
            if (client_) client_->CancelLogReply();
        });
}

bool CMAINWINDOW::OnLogCommand(int id) {
    switch (id) {
    case CMD_PLAY:
        logPanel_.Play();
        return true;
    case CMD_URL_JUMP: {
        RECT bar{};
        GetWindowRect(menuBar_.Handle(), &bar);
        if (urlPopup_) urlPopup_->ShowLinks(logPanel_.SelectedEntry(), window_, bar);
        return true;
    }
    case CMD_CLEAR_HISTORY:
        ClearHistory();
        return true;
    case CMD_FIND:
        if (view_ == kLogView) logPanel_.OpenFind();
        return true;
    case CMD_FIND_NEXT:
    case CMD_FIND_PREVIOUS:
        if (view_ == kLogView) logPanel_.FindStep(id == CMD_FIND_NEXT ? 1 : -1);
        return true;
    case CMD_OPEN_LOG:
        // One load's wait at a time (the command is grayed meanwhile; a key may still send it).
        if (!logPanel_.WaitingForLoad()) OpenXmlLogCommand(intake_, window_);
        return true;
    case CMD_SAVE_LOG:
        SaveXmlLogCommand(logPanel_, config_, window_);
        return true;
    case CMD_DOWNLOAD_LOG:
        if (client_ && !logPanel_.WaitingForLoad()) {
            if (int result = client_->Request_fetchLog()) {
                ShowFailureBox(window_, u"ログダウンロードに失敗しました。", result);
            } else {
                WatchLogReply();
            }
        }
        return true;
    default:
        break;
    }
    if (id >= CMD_URL_FIRST && id < CMD_PHRASE_GROUP_FIRST) {
        if (urlPopup_) urlPopup_->OpenLink(static_cast<unsigned>(id));
        return true;
    }
    return false;
}
