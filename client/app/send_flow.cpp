// The send panel's three flows, run by the main window for the commands 40016-40018: clear,
// preview and send, with the confirmation box, the local echo and the sent-bottle log.
#include <string>
#include <vector>

#include "client/app/main_window.h"
#include "client/app/unsendable_text.h"
#include "client/boxes/failure_box.h"
#include "client/log/log_intake.h"
#include "client/server/slpp_client.h"
#include "client/viewerlink/win32/viewer_binding.h"
#include "common/config/config_file.h"
#include "common/config/drifmar_settings.h"
#include "common/util/append_file.h"
#include "common/util/date_time_text.h"
#include "common/util/module_path.h"
#include "common/util/sjis.h"
#include "common/util/user_prompt.h"
#include "common/util/wide_text.h"

namespace {

constexpr const char16_t* kPreviewChannel = u"【確認】";
constexpr const char16_t* kEchoChannel = u"(クリップ)";

}  // namespace

void CMAINWINDOW::ClearSendBox() {
    CEDIT& box = sendPanel_.SendBox();
    std::u16string script = dm::SjisToUtf16(ReadSetting(config_, kDefScriptScript));
    box.SetSelection(0, -1);
    box.ReplaceSelection(dm::Wide(script), true);
    const int cursor = ReadSetting(config_, kDefScriptCursor);
    box.SetSelection(cursor, cursor);
    FocusSendBox();
}

void CMAINWINDOW::FocusSendBox() {
    // Only where the user sees it: a posted clear (after the server's OK) may find the log
    // view shown, or no view at all.
    if (view_ == kSendView) FocusControl(sendPanel_.SendBox().Handle());
}

void CMAINWINDOW::Preview() {
    CSENDBOXEDIT edit(sendPanel_.SendBox());
    std::u16string script;
    if (client_ && client_->CheckScript(&edit, &script) == 0) {
        const std::u16string channel = kPreviewChannel;
        const std::u16string ghost = sendPanel_.GhostText();
        if (bridge_) bridge_->Bridge().Enqueue(&channel, &ghost, &script, nullptr);
        if (Property() & kPropertyEchoPreview) LocalEcho(ghost, script);
    }
    FocusSendBox();
}

void CMAINWINDOW::Send() {
    CSENDBOXEDIT edit(sendPanel_.SendBox());
    std::u16string script;
    if (!client_ || client_->CheckScript(&edit, &script) != 0) {
        FocusSendBox();
        return;
    }
    const std::u16string channel = sendPanel_.ChannelText();
    const std::u16string ghost = sendPanel_.GhostText();
    // Characters the wire's Shift-JIS cannot carry would go out as "?": the user hears of
    // them first, and by default goes back to the text, to the first of them.
    const std::vector<char32_t> unsendable = UnsendableCharacters(script);
    if (!unsendable.empty()) {
        if (dm::Prompt().MessageBox(window_, UnsendableWarning(unsendable), u"送信確認",
                                    dm::kMbIconWarning | dm::kMbYesNo | dm::kMbDefaultSecond) != dm::kIdYes) {
            const std::wstring text = sendPanel_.SendBox().Text();
            const auto [at, units] = FirstUnsendable(std::u16string(text.begin(), text.end()), unsendable);
            if (at >= 0) sendPanel_.SendBox().SetSelection(at, at + units);
            FocusSendBox();
            return;
        }
        script = dm::SjisToUtf16(dm::Utf16ToSjis(script));  // as the server will have it
    }
    if (Property() & kPropertyConfirmSend) {
        std::u16string question = u"このメッセージを送信します。\r\nよろしいですか？\r\n\r\n　チャンネル名: " +
                                  channel + u"\r\n　ゴースト: " + ghost;
        if (dm::Prompt().MessageBox(window_, question, u"送信確認", dm::kMbIconWarning | dm::kMbOkCancel) !=
            dm::kIdOk) {
            return;  // nothing sent, nothing written; the focus stays where it is
        }
    }
    // Index 0, "(CH推奨)", names no ghost.
    const bool namesGhost = sendPanel_.GhostBox().Selected() != 0;
    // The echo and the sent-log line wait for the server's OK (SendAccepted): a bottle it
    // refuses, or that never reaches it, leaves no trace but the box. A request refused here
    // (an earlier bottle still waits for its OK) leaves that earlier bottle waiting.
    int result = client_->Request_sendBroadcast(channel.c_str(), namesGhost ? ghost.c_str() : nullptr, script.c_str());
    if (result) {
        ShowFailureBox(window_, u"送信に失敗しました。", result);
    } else {
        awaitingOk_ = std::make_unique<SentBottle>(SentBottle{channel, ghost, script});
    }
    FocusSendBox();
}

void CMAINWINDOW::SendAccepted() {
    if (!awaitingOk_) return;
    const std::unique_ptr<SentBottle> sent = std::move(awaitingOk_);
    LocalEcho(sent->ghost, sent->script);
    CAPPENDFILE sentLog(GetModulePath(dm::SjisToUtf16(ReadSetting(config_, kSentLogName))));
    sentLog.AppendText(sent->channel);
    sentLog.AppendText(u",");
    sentLog.AppendText(sent->ghost);
    sentLog.AppendText(u",");
    sentLog.AppendText(GetDateTimeText());
    sentLog.AppendText(u",");
    sentLog.AppendText(sent->script);
    sentLog.AppendText(u"\r\n");
}

void CMAINWINDOW::LocalEcho(const std::u16string& ghost, const std::u16string& script) {
    intake_.owner = nullptr;
    intake_.append = 1;
    ::LogIntake(&intake_, kLogKindLocalEcho, nullptr, kEchoChannel, ghost.c_str(), nullptr, nullptr, script.c_str(),
                nullptr);
    intake_.owner = nullptr;
    intake_.append = 0;
}
