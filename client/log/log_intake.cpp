/*
 * Turns an intake call into a new log entry, or into a changed count on an existing one, and lets
 * the rules decide what becomes of it. LogIntake hands the call to the queue if one is set;
 * otherwise it picks date and flags by the kind word, creates the entry and evaluates the rules,
 * which call back into LogAction with the same context. From there PutInTab and RefreshRow change
 * the panel. Without a context the entry is still created, but LogAction then does nothing.
 */
#include "client/log/log_intake.h"

#include <memory>
#include <string_view>

#include "client/log/action_file.h"
#include "client/log/log_entry.h"
#include "client/log/log_intake_queue.h"
#include "client/log/log_panel_model.h"
#include "client/log/play_sound.h"
#include "common/util/ascii_case.h"
#include "common/util/date_time_text.h"
#include "common/util/replace_all.h"

namespace {

// A null kind compares as an empty text, so it equals none of the kind words.
bool SameWord(const char16_t* kind, std::u16string_view word) {
    return dm::EqualsIgnoreAsciiCase(kind ? std::u16string_view(kind) : std::u16string_view(), word);
}

std::size_t Length(const char16_t* text) { return text ? std::char_traits<char16_t>::length(text) : 0; }

// Where a new tab goes: the end of the tab box, or the place of the separator (the first
// item without a record) so that it stands just above it.
int NewTabPosition(ILogPanelModel& panel, int append) {
    const int count = panel.TabCount();
    if (append) return count;
    for (int i = 0; i < count; ++i) {
        if (!panel.TabRecord(i)) return i;
    }
    return count;
}

// Finds or makes the tab named by the rule, marks the entry as belonging to it and adds a row if
// that tab is on show. The return value is 0 on the early exits as well, so a caller cannot tell
// from it whether the entry got a tab.
int PutInTab(CLOGENTRY* entry, const char16_t* text, LogIntakeContext& context) {
    if (!context.panel) return 0;
    ILogPanelModel& panel = *context.panel;
    std::u16string name(text);
    if (context.owner) name = ReplaceAllW(std::move(name), u"%owner%", context.owner);

    int index = panel.FindTab(name);
    CLOGTAB* tab = nullptr;
    if (index < 0) {
        const int id = panel.TabIds().TakeLowestFree();
        if (id < 0) return 0;  // all identifiers used: no more tabs in this run
        auto record = std::make_unique<CLOGTAB>();
        record->id = id;
        // The raw pointer is taken before the record is moved into the tab box; it is still needed
        // below for the identifier and for madeTab.
        tab = record.get();
        index = NewTabPosition(panel, context.append);
        panel.InsertTab(index, std::move(name), std::move(record));
        if (!context.madeTab) context.madeTab = tab;
        // The first tab ever made is shown at once. The box's selection is not asked: an open
        // drop-down moves it with its highlight, and the user has chosen nothing yet.
        if (!panel.ShownTab() && !context.loading) {
            // ShowTab refills the list from the selected tab, so the selection has to come first.
            // The entry is not yet marked for the tab at this point; its row is added further
            // down.
            panel.SelectTab(index);
            panel.ShowTab();
        }
    } else {
        tab = panel.TabRecord(index);
        if (!tab) return 0;  // the separator's text names no tab
    }
    // The mark must be set before LogIntake_RowPosition runs, because that count includes the
    // entry itself.
    LogEntry_SetTab(entry, tab->id);
    // A vote update evaluates the rules again for an entry that may already have its row; the
    // FindRow test keeps it from getting a second one.
    if (panel.ShownTab() == tab && panel.FindRow(entry) < 0) {
        panel.InsertRow(LogIntake_RowPosition(entry, tab->id), entry);
    }
    return 0;
}

void RefreshRow(CLOGENTRY* entry, LogIntakeContext& context) {
    if (!context.panel) return;
    ILogPanelModel& panel = *context.panel;
    const CLOGTAB* tab = panel.ShownTab();
    // An entry outside the tab on show has no row to rewrite, so the search through the rows is
    // spared.
    if (!tab || !LogEntry_InTab(entry, tab->id)) return;
    const int row = panel.FindRow(entry);
    if (row >= 0) panel.RefillRow(row);
}

}  // namespace

int LogIntake_RowPosition(const CLOGENTRY* entry, int tabId) {
    int count = 0;
    // Walks from the entry towards the newest. With two newer entries, one of them in the tab, the
    // count is 2 and the row is 1; the newest entry of a tab gets row 0. If neither the entry nor
    // a newer one is in the tab, the result is -1.
    for (const CLOGENTRY* e = entry; e; e = e->newer) {
        if (LogEntry_InTab(e, tabId)) ++count;
    }
    return count - 1;
}

int LogAction(CLOGENTRY* entry, std::uint32_t code, const char16_t* text, void* context) {
    if (!entry || !context) return 0;
    LogIntakeContext& ctx = *static_cast<LogIntakeContext*>(context);
    switch (code) {
    case kActionTab:
        if (!text) return 1;
        return PutInTab(entry, text, ctx);
    case kActionSound:
        if (!text) return 1;
        if (ctx.sound && !ctx.restoring) ctx.sound->Play(text);
        return 0;
    case kActionNoAutoPlay:
        // The rules run after the entry was created with its flags, which is how a rule can still
        // take back the automatic play of a live broadcast.
        LogEntry_SetFlags(entry, entry->flags & ~std::uint32_t{LOGF_AUTOPLAY});
        return 0;
    case kActionMark1:
    case kActionMark2: {
        if (!text) return 1;
        const std::uint32_t value = ActionFile_HexValue(text);
        if (code == kActionMark1) {
            entry->mark1 = value;
            LogEntry_SetFlags(entry, entry->flags | LOGF_MARK1);
        } else {
            entry->mark2 = value;
            LogEntry_SetFlags(entry, entry->flags | LOGF_MARK2);
        }
        return 0;
    }
    case kActionRowRefresh:
        RefreshRow(entry, ctx);
        return 0;
    default:
        return 0;
    }
}

int LogIntake(LogIntakeContext* context, const char16_t* kind, const char16_t* date, const char16_t* channel,
              const char16_t* ghost, const char16_t* votes, const char16_t* agrees, const char16_t* script,
              const char16_t* mid) {
    if (context && context->queue) {
        // The queue copies the texts, together with the owner and append flag of this moment, so
        // the caller may release them on return.
        context->queue->Push(kind, date, channel, ghost, votes, agrees, script, mid, context->owner, context->append);
        return 0;
    }
    if (SameWord(kind, kLogKindVoteUpdate)) {
        CLOGENTRY* entry = nullptr;
        // One count is changed per call: when both are given, votes wins and agrees is ignored.
        if (votes) {
            entry = LogEntry_SetCount('V', mid, votes);
        } else if (agrees) {
            entry = LogEntry_SetCount('A', mid, agrees);
        }
        if (entry) ActionFile_Evaluate(entry, LogAction, context);
        return 0;
    }
    if (!script) return 0;

    // useDate may point into this string, so it has to live until LogEntry_New has been called.
    std::u16string now;
    const char16_t* useDate = date;
    std::uint32_t flags = 0;
    if (SameWord(kind, kLogKindLocalEcho)) {
        now = GetDateTimeText();
        useDate = now.c_str();
        flags = LOGF_PLAYABLE | LOGF_LOCALECHO;
    } else if (SameWord(kind, kLogKindFileLoad)) {
        flags = LOGF_PLAYABLE | LOGF_FILELOAD | (Length(mid) == 16 ? std::uint32_t{LOGF_VOTABLE} : 0u);
    } else if (SameWord(kind, kLogKindDownload)) {
        flags = LOGF_PLAYABLE | LOGF_VOTABLE | LOGF_DOWNLOAD;
    } else if (SameWord(kind, kLogKindSystemNotify)) {
        now = GetDateTimeText();
        useDate = now.c_str();
        flags = LOGF_NOTICE | LOGF_SYSTEMNOTIFY;
    } else if (SameWord(kind, kLogKindBroadcast)) {
        // A restored broadcast keeps the date passed in; without one it is stamped with the
        // current time like a live one.
        if (!(context && context->restoring && date)) {
            now = GetDateTimeText();
            useDate = now.c_str();
        }
        flags = LOGF_PLAYABLE | LOGF_VOTABLE | LOGF_BROADCAST;
        if (!(context && context->restoring)) flags |= LOGF_AUTOPLAY;
    } else if (kind && (kind[0] == u':' || kind[0] == u'$')) {
        // an unknown kind of our own or of the server: kept with its date, no flags
    } else if (!date) {
        now = GetDateTimeText();
        useDate = now.c_str();
    }
    CLOGENTRY* entry = LogEntry_New(useDate, channel, ghost, votes, agrees, script, mid, flags);
    if (!entry) return 0;
    if ((flags & LOGF_BROADCAST) && context && context->arrivals && !context->restoring)
        context->arrivals->BottleArrived(*entry);
    ActionFile_Evaluate(entry, LogAction, context);
    return 0;
}
