/*
 * Builds SSTP request texts and offers them to the viewer from a timer. Initialize stores the
 * owner and starts the timer; each OnTimer then picks the queue's head or, with an empty queue, a
 * waiting log entry, and passes it to SendRequest. The result code decides what follows: only a
 * code that Taken accepts clears the entry's flag and moves on, so a refused request needs no
 * extra state to be retried.
 */
#include "client/viewerlink/sstp_bridge.h"

#include <string>

namespace {

// A value goes into one request line: a CR or LF inside it would end that line and start
// lines of the value's own choosing. Names lose them; a script keeps its line breaks as the
// line-break tag, one for a CR LF pair, a lone CR or a lone LF.
std::u16string WithoutLineEnds(const std::u16string& name) {
    std::u16string out;
    out.reserve(name.size());
    for (char16_t c : name) {
        if (c != u'\r' && c != u'\n') out += c;
    }
    return out;
}

void AppendScript(std::u16string& text, const std::u16string& script) {
    for (std::size_t i = 0; i < script.size(); ++i) {
        const char16_t c = script[i];
        if (c == u'\r' || c == u'\n') {
            text += u"\\n";
            // The LF of a pair is skipped here, so "\r\n" gives one tag while "\n\r" gives two.
            if (c == u'\r' && i + 1 < script.size() && script[i + 1] == u'\n') ++i;
        } else {
            text += c;
        }
    }
}

}  // namespace

std::u16string BuildSSTPRequest(const std::u16string& sender, const std::u16string& channel,
                                const std::u16string& ghost, const std::u16string& script, std::uint64_t mainWindow) {
    const std::u16string senderLine = WithoutLineEnds(sender), channelLine = WithoutLineEnds(channel),
                         ghostLine = WithoutLineEnds(ghost);
    constexpr std::u16string_view kEnd = u"\r\n";
    std::u16string text;
    text.reserve(128 + sender.size() + channel.size() + 2 * ghost.size() + script.size());
    text += u"SEND SSTP/1.4";
    text += kEnd;
    text += u"Sender: ";
    text += senderLine;
    // The length is taken after line ends are removed: a channel of "A\r\n" counts as one
    // character and is left out.
    if (channelLine.size() > 1) {
        text += u" / ";
        text += channelLine;
    }
    text += kEnd;
    text += u"Charset: UCS-2";
    text += kEnd;
    text += u"IfGhost: ";
    text += ghostLine;
    text += kEnd;
    text += u"Script: ";
    AppendScript(text, script);
    text += kEnd;
    // The digits are plain ASCII, so widening them one by one to char16_t is exact.
    const std::string hwnd = std::to_string(mainWindow);
    text += u"HWnd: ";
    text.append(hwnd.begin(), hwnd.end());
    text += kEnd;
    text += u"X-Bottle-IfGhost: ";
    text += ghostLine;
    text += kEnd;
    text += kEnd;
    return text;
}

CSSTPBRIDGE::CSSTPBRIDGE(dm::ITimerHost& timers, IBridgeLog& log) : timers_(timers), log_(log) {}

CSSTPBRIDGE::~CSSTPBRIDGE() { Release(); }

int CSSTPBRIDGE::Initialize(IBridgeOwner* owner, const std::u16string* sender, unsigned timerId) {
    if (!owner || !sender || timerId == 0) return 1;
    owner_ = owner;
    sender_ = *sender;
    timerId_ = timerId;
    // The callback holds a bare `this`, so the timer must be stopped before the bridge goes; the
    // destructor does that through Release.
    timers_.StartTimer(timerId_, kPeriodMs, [this] { OnTimer(); });
    return 0;
}

int CSSTPBRIDGE::Enqueue(const std::u16string* channel, const std::u16string* ghost, const std::u16string* script,
                         IBridgeLog::Entry entry) {
    if (!channel || !ghost || !script) return 1;
    queue_.push_back(Request{*channel, *ghost, *script, entry});
    return 0;
}

void CSSTPBRIDGE::OnTimer() {
    if (!queue_.empty()) {
        // A list keeps this reference valid when Enqueue appends, but pop_front ends it, so the
        // flag is cleared first.
        Request& head = queue_.front();
        const int result = SendRequest(&head.channel, &head.ghost, &head.script);
        if (Taken(result)) {
            if (head.entry) log_.SetFlags(head.entry, log_.Flags(head.entry) & ~kLogPlayRequest);
            queue_.pop_front();
        }
        return;  // auto-play never runs in a tick that served the queue
    }
    // The cursor is the last entry taken. The search starts at that entry, not after it, so it is
    // found again if its flag is set anew; flagged entries older than the cursor are not visited.
    IBridgeLog::Entry entry = cursor_ ? cursor_ : log_.Oldest();
    while (entry && !(log_.Flags(entry) & kLogAutoPlay)) entry = log_.Newer(entry);
    if (!entry) return;
    const std::u16string channel = log_.Channel(entry);
    const std::u16string ghost = log_.Ghost(entry);
    const std::u16string script = log_.Script(entry);
    const int result = SendRequest(&channel, &ghost, &script);
    if (Taken(result)) {
        log_.SetFlags(entry, log_.Flags(entry) & ~kLogAutoPlay);
        cursor_ = entry;
    }
}

int CSSTPBRIDGE::SendRequest(const std::u16string* channel, const std::u16string* ghost, const std::u16string* script) {
    if (!script) return 1;
    static const std::u16string kEmpty;
    std::u16string text = BuildSSTPRequest(sender_ ? *sender_ : kEmpty, channel ? *channel : kEmpty,
                                           ghost ? *ghost : kEmpty, *script, owner_ ? owner_->MainWindowHandle() : 0);
    if (!owner_) return 0;
    std::optional<int> result = owner_->RequestSSTP(text.data());
    return result ? *result : 0;  // no viewer: the request counts as taken
}

void CSSTPBRIDGE::Release() {
    // A zero id means no timer is running. CWIN32SSTPBRIDGE destroys the timer host right after
    // its Release, so the second call from the destructor must not touch timers_.
    if (timerId_) timers_.StopTimer(timerId_);
    timerId_ = 0;
    sender_.reset();
    queue_.clear();
    // cursor_ is kept, so a later Initialize resumes automatic play from the same place.
    owner_ = nullptr;
}
