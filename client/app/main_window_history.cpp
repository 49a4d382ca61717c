// The history of the main window: every bottle and vote update taken in from the server goes
// to the journal beside the program (written out every half second and when the window
// closes), and at start the journal's bottles go into the log again, through the log panel's
// load, before anything of a new connection.
#include <string>
#include <utility>
#include <vector>

#include "client/app/main_window.h"
#include "client/boxes/failure_box.h"
#include "client/log/history_journal.h"
#include "client/log/log_intake_queue.h"
#include "common/config/config_file.h"
#include "common/config/drifmar_settings.h"
#include "common/ui/win32/timer_host.h"
#include "common/util/append_file.h"
#include "common/util/date_time_text.h"
#include "common/util/module_path.h"
#include "common/util/user_prompt.h"

namespace {

const char16_t* OrNull(const std::optional<std::u16string>& text) { return text ? text->c_str() : nullptr; }

// The journal's records as intake calls of the log panel's load, each made with the context
// of the moment it was first taken in and marked as a return from the history.
class CHISTORYSOURCE : public ILogIntakeSource {
public:
    explicit CHISTORYSOURCE(std::vector<HISTORYRECORD> records) : records_(std::move(records)) {}
    bool MakeNext(LogIntakeContext& context) override {
        if (next_ >= records_.size()) return false;
        const HISTORYRECORD& r = records_[next_++];
        context.owner = OrNull(r.owner);
        context.append = r.append;
        context.restoring = true;
        ::LogIntake(&context, r.kind.c_str(), OrNull(r.date), OrNull(r.channel), OrNull(r.ghost), OrNull(r.votes),
                    OrNull(r.agrees), OrNull(r.script), OrNull(r.mid));
        context.restoring = false;
        context.owner = nullptr;
        context.append = 0;
        return true;
    }
    std::size_t Left() const override { return records_.size() - next_; }

private:
    std::vector<HISTORYRECORD> records_;
    std::size_t next_ = 0;
};

}  // namespace

void CMAINWINDOW::OpenHistory() {
    const int keep = ReadSetting(config_, kHistoryKeep);
    history_ = std::make_unique<CHISTORYJOURNAL>(GetModulePath(kHistoryFileName),
                                                 keep > 0 ? static_cast<std::size_t>(keep) : 0);
    CHISTORYJOURNAL::OPENED opened = history_->Open();
    // A damaged journal opens up to its last whole record; the line says how much was left out.
    if (opened.unreadable) {
        WriteErrorLog(u"CHISTORYJOURNAL.Open(unreadable)", static_cast<unsigned>(opened.droppedBytes));
    } else if (opened.droppedBytes) {
        WriteErrorLog(u"CHISTORYJOURNAL.Open(damaged tail)", static_cast<unsigned>(opened.droppedBytes));
    }
    historyTimers_ = std::make_unique<CWIN32TIMERHOST<kHistoryTimerId>>(window_);
    historyTimers_->StartTimer(kHistoryTimerId, kHistoryFlushMs, [this] { FlushHistory(); });
    if (opened.records.empty()) return;
    BeginLogBatch();
    if (intake_.queue) {
        intake_.queue->Push(std::make_unique<CHISTORYSOURCE>(std::move(opened.records)));
    } else {
        CHISTORYSOURCE source(std::move(opened.records));
        while (source.MakeNext(intake_)) {
        }
    }
    EndLogBatch();
}

void CMAINWINDOW::KeepInHistory(const dm::INTAKEITEM& item) {
    if (!history_ || !item.kind) return;
    const std::u16string_view kind(item.kind);
    const bool bottle = HistoryCountsAsBottle(kind);
    if (!bottle && kind != kLogKindVoteUpdate) return;
    // A live bottle is stamped as it comes in; the history keeps that time.
    std::u16string now;
    if (!item.date && bottle) now = GetDateTimeText();
    history_->Append(HISTORYTEXTS{item.kind, item.ownerText,
                                  item.date ? item.date : (now.empty() ? nullptr : now.c_str()), item.channel,
                                  item.ghost, item.votes, item.agrees, item.script, item.mid, item.append});
}

void CMAINWINDOW::FlushHistory() {
    if (!history_ || !history_->Pending()) return;
    const int result = history_->Flush();
    // One line a run of failures (a full disk), not one every half second.
    if (result != 0 && !historyFailed_) WriteErrorLog(u"CHISTORYJOURNAL.Flush", static_cast<unsigned>(result));
    historyFailed_ = result != 0;
}

void CMAINWINDOW::CloseHistory() {
    historyTimers_.reset();
    FlushHistory();
    history_.reset();
}

void CMAINWINDOW::ClearHistory() {
    if (!history_) return;
    if (dm::Prompt().MessageBox(window_, u"保存した履歴をすべて消去します。\r\nよろしいですか？", kProgramCaption,
                                dm::kMbIconWarning | dm::kMbOkCancel) != dm::kIdOk)
        return;
    if (int result = history_->Clear()) ShowFailureBox(window_, u"履歴を消去できませんでした。", result);
}
