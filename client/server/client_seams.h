// What the server client needs from the main window, as narrow interfaces that the main
// window implements (and tests fake). All calls come on the GUI thread; none is owned by the
// client. Texts are UTF-16; an absent text is a null pointer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client/ids/resource_ids.h"
#include "client/server/slpp_socket.h"

class CCONFIGFILE;
namespace dm {
class ITimerHost;
class IHostResolver;
class ISocketWatch;
}  // namespace dm

namespace dm {

class IClientMessageSink {
public:
    virtual ~IClientMessageSink() = default;
    // Posts WM_CLIENTSTATE (wParam 0, lParam 0).
    virtual void PostClientState() = 0;
    // Posts WM_COMMAND with `command` as wParam and 0 as lParam.
    virtual void PostCommand(unsigned command) = 0;
};

// One bottle, vote update or downloaded line for the log. Kinds: "$broadcastMessage",
// "$forceBroadcastInfomation", ":DOWNLOAD". `ownerText` and `append` are the intake context
// that the main window holds around the call (the "%owner%" text and the new-tab placement).
struct INTAKEITEM {
    const char16_t* kind = nullptr;
    const char16_t* date = nullptr;  // "yy/MM/dd hh:mm:ss", or null for "now"
    const char16_t* channel = nullptr;
    const char16_t* ghost = nullptr;
    const char16_t* votes = nullptr;
    const char16_t* agrees = nullptr;
    const char16_t* script = nullptr;
    const char16_t* mid = nullptr;
    const char16_t* ownerText = nullptr;
    int append = 0;
};

class ILogIntakeSink;

// The lines of one download's reply, each converted and handed to the intake only when asked
// for, so that the log can take a long reply a slice at a time. Owns a copy of the lines.
class ILogLineFeed {
public:
    virtual ~ILogLineFeed() = default;
    // Converts the next log line and hands it to `sink` (lines that are not log lines are
    // passed over). False when no line was left.
    virtual bool Next(ILogIntakeSink& sink) = 0;
    // Lines not yet looked at (log lines or not).
    virtual std::size_t Left() const = 0;
};

class ILogIntakeSink {
public:
    virtual ~ILogIntakeSink() = default;
    // Sets the intake context, calls LogIntake with the item and resets the context.
    virtual void LogIntake(const INTAKEITEM& item) = 0;
    // Around the lines of one download's reply: the log may keep them and take them in a
    // slice at a time (the log panel's BeginLoad and EndLoad).
    virtual void BeginLogBatch() {}
    virtual void EndLogBatch() {}
    // A download's reply: by default its lines are handed over at once between
    // BeginLogBatch and EndLogBatch; the log panel keeps the feed and asks for a slice at
    // each tick.
    virtual void TakeLogFeed(std::unique_ptr<ILogLineFeed> feed) {
        BeginLogBatch();
        while (feed && feed->Next(*this)) {
        }
        EndLogBatch();
    }
};

class IChannelDialog {
public:
    virtual ~IChannelDialog() = default;
    // Runs the channel selection dialog modally over `owner`. It marks the chosen channels
    // of the channel list with CHF_SELECTED. 0 when confirmed, non-zero when cancelled.
    virtual int Run(void* owner) = 0;
    // The same dialog opened by the user's own command: it never confirms itself.
    virtual int RunAsked(void* owner) { return Run(owner); }
};

struct LOGDOWNLOADCHOICE {
    int recent = 0;               // the period as the server takes it; 0 for a day
    std::optional<LOGDATE> date;  // the calendar day, when chosen
    std::optional<std::u16string> channel;
};

class ILogDownloadDialog {
public:
    virtual ~ILogDownloadDialog() = default;
    // Runs the log download dialog modally over `owner`; 0 with `choice` filled when
    // confirmed, non-zero when cancelled.
    virtual int Run(void* owner, LOGDOWNLOADCHOICE& choice) = 0;
};

class ISendChannelBox {
public:
    virtual ~ISendChannelBox() = default;
    // Refills the send panel's channel box from the joined channels (nothing when the send
    // panel does not exist yet).
    virtual void Refill() = 0;
};

class ISendResultSink {
public:
    virtual ~ISendResultSink() = default;
    // The server answered OK to the last sendBroadcast: it took the bottle.
    virtual void SendAccepted() = 0;
};

// The send edit control as CheckScript sees it. Positions count UTF-16 units.
class IScriptEdit {
public:
    virtual ~IScriptEdit() = default;
    virtual std::u16string GetText() = 0;
    virtual void SetText(const std::u16string& text) = 0;
    virtual void GetSelection(int& start, int& end) = 0;
    virtual void SetSelection(int start, int end) = 0;
};

// Everything the main window lends the client object. `window` owns the message boxes and
// dialogs (the HWND at the Win32 edge, any non-null value in tests).
struct CLIENTCONTEXT {
    void* window = nullptr;
    CCONFIGFILE* config = nullptr;
    ITimerHost* pollTimers = nullptr;       // carries timer 2
    ITimerHost* keepTimers = nullptr;       // carries timer 3
    ITimerHost* reconnectTimers = nullptr;  // carries timer 5; null: no reconnection after an outage
    IClientMessageSink* messages = nullptr;
    ILogIntakeSink* intake = nullptr;
    IChannelDialog* channelDialog = nullptr;
    ILogDownloadDialog* downloadDialog = nullptr;
    ISendChannelBox* sendChannelBox = nullptr;
    ISendResultSink* sendResult = nullptr;  // null: nobody waits for the server's OK
    IHostResolver* resolver = nullptr;      // null: the platform's resolver
    ISocketWatch* socketWatch = nullptr;    // null: the sockets are served by timer 2 alone
};

}  // namespace dm
