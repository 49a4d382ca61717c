// CSSTPBRIDGE: hands bottles to the viewer library as SSTP request texts. A 200 ms timer
// offers at most one request per tick: first the explicit play requests (a FIFO queue,
// filled by the log panel and the send panel's preview), then the log entries that wait for
// automatic play, oldest first from the play cursor. A viewer that is busy answers 2, and
// the same request is offered again at the next tick.
#pragma once
#include <cstdint>
#include <list>
#include <optional>
#include <string>

#include "common/util/timer_host.h"

// What the bridge reads and changes of the log. Entries are opaque to it; they stay valid
// for the whole run (the log frees them only at exit, after the bridge is released).
class IBridgeLog {
public:
    using Entry = const void*;
    virtual ~IBridgeLog() = default;
    virtual Entry Oldest() = 0;            // null for an empty log
    virtual Entry Newer(Entry entry) = 0;  // null past the newest
    virtual std::u16string Channel(Entry entry) = 0;
    virtual std::u16string Ghost(Entry entry) = 0;
    virtual std::u16string Script(Entry entry) = 0;
    virtual std::uint32_t Flags(Entry entry) = 0;
    virtual void SetFlags(Entry entry, std::uint32_t flags) = 0;  // the log's one way to change flags
};

// The main window as the bridge sees it: its handle and the viewer library it loaded.
class IBridgeOwner {
public:
    virtual ~IBridgeOwner() = default;
    virtual std::uint64_t MainWindowHandle() = 0;
    // Calls the viewer's GLM_RequestSSTP (looked up by name on every call) with the
    // writable text; nullopt when no viewer library is loaded or it lacks the export.
    virtual std::optional<int> RequestSSTP(char16_t* text) = 0;
};

// The request text: "SEND SSTP/1.4", Sender (with " / " and the channel when the channel is
// longer than one character), Charset, IfGhost, Script, HWnd, X-Bottle-IfGhost; CR LF after
// every line and an empty line at the end. No CR or LF of a value reaches the text: the
// sender, channel and ghost lose theirs, and each line break of the script (CR LF, a lone CR
// or a lone LF) becomes the script's line-break tag "\n".
std::u16string BuildSSTPRequest(const std::u16string& sender, const std::u16string& channel,
                                const std::u16string& ghost, const std::u16string& script, std::uint64_t mainWindow);

class CSSTPBRIDGE {
public:
    static constexpr std::uint32_t kLogPlayable = 0x00010000;
    static constexpr std::uint32_t kLogPlayRequest = 0x00100000;
    static constexpr std::uint32_t kLogAutoPlay = 0x10000000;
    static constexpr unsigned kPeriodMs = 200;

    CSSTPBRIDGE(dm::ITimerHost& timers, IBridgeLog& log);
    virtual ~CSSTPBRIDGE();

    // 0, or 1 (nothing done) without an owner or sender, or with timer id 0. Starts the
    // periodic timer.
    int Initialize(IBridgeOwner* owner, const std::u16string* sender, unsigned timerId);
    // Queues a play request (copies the texts); 1 when a text is missing. `entry` may be null
    // (a preview).
    int Enqueue(const std::u16string* channel, const std::u16string* ghost, const std::u16string* script,
                IBridgeLog::Entry entry);
    void OnTimer();
    // A new bottle is in the log: the tick's step runs now, so that a viewer that is free
    // takes it at once. The timer keeps its period, and a busy viewer is asked again at the
    // next tick.
    void Offer() { OnTimer(); }
    // Offers one request to the viewer: its result, 0 without a viewer, 1 without a script.
    int SendRequest(const std::u16string* channel, const std::u16string* ghost, const std::u16string* script);
    // Stops the timer and drops whatever is still queued (those entries keep kLogPlayRequest).
    void Release();

    std::size_t QueueLength() const { return queue_.size(); }
    IBridgeLog::Entry PlayCursor() const { return cursor_; }

private:
    struct Request {
        std::u16string channel;
        std::u16string ghost;
        std::u16string script;
        IBridgeLog::Entry entry;
    };
    static bool Taken(int result) { return result == 0 || result == 4; }

    dm::ITimerHost& timers_;
    IBridgeLog& log_;
    IBridgeOwner* owner_ = nullptr;
    std::optional<std::u16string> sender_;
    unsigned timerId_ = 0;
    IBridgeLog::Entry cursor_ = nullptr;
    std::list<Request> queue_;
};
