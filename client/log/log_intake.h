// LogIntake: the one door of the log. It gives a new entry the flags of its kind, creates it
// and runs the rule file over it with LogAction, which creates tabs on demand, adds the
// entry to them and puts its row into the list when the tab is on screen. Vote updates come
// through the same door and route the entry again.
#pragma once
#include <cstdint>
#include <string>

class ILogPanelModel;
struct CLOGTAB;
class CLOGINTAKEQUEUE;
struct CLOGENTRY;
namespace dm {
class IPlaySound;
}

// Told of every live bottle as it comes in ("$broadcastMessage", not one of the history
// going in again), before the rules route it, so that its row is drawn as unread at once.
class ILOGARRIVALS {
public:
    virtual ~ILOGARRIVALS() = default;
    virtual void BottleArrived(CLOGENTRY& entry) = 0;
};

// The state that the caller holds around every intake call (the main window owns it).
struct LogIntakeContext {
    // Replaces "%owner%" in tab names; set by the caller just before an intake and reset to
    // null just after (null leaves the placeholder as it is).
    const char16_t* owner = nullptr;
    // 1: new tabs go to the end of the tab box; 0: just above the separator.
    int append = 0;
    ILogPanelModel* panel = nullptr;  // not owned; required for tab actions
    dm::IPlaySound* sound = nullptr;  // not owned; null plays nothing
    // The first tab that an intake made while this was null (the caller resets it): a file or
    // a download shows the tab it made once it is all in.
    CLOGTAB* madeTab = nullptr;
    // While set (between the panel's BeginLoad and EndLoad), intake calls are kept here to
    // be made later, with the owner text and append flag of the moment.
    CLOGINTAKEQUEUE* queue = nullptr;
    // Set while a load's kept calls are made: a tab they make is not shown at once (its rows
    // would go in one by one), but once the load is in.
    bool loading = false;
    // Set while the bottles of the history go in again after a start: a live bottle keeps the
    // date it was taken in with and waits for no automatic play, and no rule plays a sound.
    bool restoring = false;
    ILOGARRIVALS* arrivals = nullptr;  // not owned; null tells no one
};

// Kind words (compared without regard to case).
constexpr const char16_t* kLogKindLocalEcho = u":LOCALECHO";
constexpr const char16_t* kLogKindFileLoad = u":FILELOAD";
constexpr const char16_t* kLogKindDownload = u":DOWNLOAD";
constexpr const char16_t* kLogKindSystemNotify = u":SYSTEMNOTIFY";
constexpr const char16_t* kLogKindBroadcast = u"$broadcastMessage";
constexpr const char16_t* kLogKindVoteUpdate = u"$forceBroadcastInfomation";

// Every text may be null. A new entry needs a script (none: nothing happens). Returns 0.
int LogIntake(LogIntakeContext* context, const char16_t* kind, const char16_t* date, const char16_t* channel,
              const char16_t* ghost, const char16_t* votes, const char16_t* agrees, const char16_t* script,
              const char16_t* mid);

// The rule action handler (context is a LogIntakeContext). Returns 1 when an action that
// needs a text got none, else 0.
int LogAction(CLOGENTRY* entry, std::uint32_t code, const char16_t* text, void* context);

// The row position of an entry in a tab: the entries of the tab from this one to the newest,
// minus one.
int LogIntake_RowPosition(const CLOGENTRY* entry, int tabId);
