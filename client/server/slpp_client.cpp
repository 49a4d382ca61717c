/*
 * Turns the user's actions on the bottle server into calls on socket_, converting UTF-16 arguments
 * to Shift-JIS, then posts the new state and logs a nonzero result. Attach comes first, since it
 * stores the context that supplies the settings, timers and dialogs. Around the socket run two
 * timers: one retries the connection after an outage with growing delays, the other sends a bottle
 * whose reply was lost a second time. The socket's count of HTTP exchanges ties them together: a
 * remembered count tells whether the running or just ended exchange is the bottle's, the log
 * download's or another one.
 */
#include "client/server/slpp_client.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "client/server/channel_list.h"
#include "client/server/channel_memory.h"
#include "client/server/script_check.h"
#include "common/config/config_file.h"
#include "common/config/drifmar_settings.h"
#include "common/util/append_file.h"
#include "common/util/clock.h"
#include "common/util/sjis.h"

using namespace dm;

namespace {

// A Shift-JIS value as UTF-16 that stays alive for the caller's statement.
struct Wide {
    std::u16string text;
    bool present;
    explicit Wide(const char* narrow) : present(narrow != nullptr) {
        if (narrow) text = SjisToUtf16(narrow);
    }
    const char16_t* get() const { return present ? text.c_str() : nullptr; }
};

// The opposite conversion. A null pointer stays null through get(), so an absent argument remains
// distinct from an empty one. The pointer lives as long as the object, which is why callers hold
// it in a named local.
struct Narrow {
    std::string text;
    bool present;
    explicit Narrow(const char16_t* wide) : present(wide != nullptr) {
        if (wide) text = Utf16ToSjis(wide);
    }
    const char* get() const { return present ? text.c_str() : nullptr; }
};

// A bottle's own name, 32 hex digits of 128 random bits, which the server keeps with it.
std::string NewSendId() {
    static std::random_device device;
    static const char kHex[] = "0123456789abcdef";
    std::string id;
    // Four 32-bit draws give eight digits each, lowest four bits first: a draw of 0x12345678 is
    // written as 87654321.
    for (int i = 0; i < 4; ++i) {
        std::uint32_t r = device();
        for (int k = 0; k < 8; ++k, r >>= 4) id += kHex[r & 15];
    }
    return id;
}

void LogFailure(const char16_t* source, int result) {
    if (result != 0) WriteErrorLog(source, static_cast<unsigned>(result));
}

// An optional positive number setting (milliseconds or a count), at most a day's milliseconds.
int PositiveSetting(CCONFIGFILE& config, const IntSetting& setting) {
    if (!config.Has(setting.key)) return setting.fallback;
    std::int32_t value = ReadSetting(config, setting);
    // Zero, negative and oversized values fall back: 86400000 is accepted, 86400001 is not.
    return (value > 0 && value <= 86400000) ? value : setting.fallback;
}

// The socket starts from the settings' defaults as well.
static_assert(CBIC_SLPPSOCKET::kDefaultHttpPort == kSlppHttpPort.fallback &&
              CBIC_SLPPSOCKET::kDefaultStreamPort == kSlppStreamPort.fallback);
static_assert(net::KeepAliveTiming{}.idleMs == kSlppKeepAliveTime.fallback &&
              net::KeepAliveTiming{}.intervalMs == kSlppKeepAliveInterval.fallback &&
              net::KeepAliveTiming{}.count == kSlppKeepAliveCount.fallback);

}  // namespace

// The first matching key wins. Null means either that the key is absent or that it came without a
// value; a caller that must tell these apart has to look at the keys itself.
const char* FindValue(const char* key, const char* const* keys, const char* const* values) {
    if (!key || !keys || !values) return nullptr;
    for (std::size_t i = 0; keys[i]; ++i)
        if (std::strcmp(keys[i], key) == 0) return values[i];
    return nullptr;
}

// Disconnect goes first because it stops the timers whose callbacks capture this object; Detach
// leaves them running. It reaches them through context_, so the context must outlive the client.
CBIC_SLPPCLIENT::~CBIC_SLPPCLIENT() {
    Disconnect();
    Detach();
}

void* CBIC_SLPPCLIENT::Window() const { return context_ ? context_->window : nullptr; }

void CBIC_SLPPCLIENT::PostState() {
    if (context_ && context_->messages) context_->messages->PostClientState();
}

// Keeps the pointer, not a copy of the context. Ports and keep-alive timing are set before the
// socket is attached. The socket also receives this object's address for its callbacks, so the
// client must stay where it is in memory.
int CBIC_SLPPCLIENT::Attach(const CLIENTCONTEXT* context) {
    if (!context || !context->config || !context->window) return kErrArgument;
    context_ = context;
    keep_.Attach(context);  // a sender that cannot attach simply sends nothing
    CCONFIGFILE& config = *context->config;
    socket_.SetResolver(context->resolver);
    socket_.SetSocketWatch(context->socketWatch);
    socket_.SetPorts(ReadPortSetting(config, kSlppHttpPort), ReadPortSetting(config, kSlppStreamPort));
    net::KeepAliveTiming keepAlive;
    keepAlive.idleMs = PositiveSetting(config, kSlppKeepAliveTime);
    keepAlive.intervalMs = PositiveSetting(config, kSlppKeepAliveInterval);
    keepAlive.count = PositiveSetting(config, kSlppKeepAliveCount);
    socket_.SetKeepAlive(keepAlive);
    jitterSeed_ = std::random_device{}();
    answered_ = false;
    bool hasHost = config.Has(kSlppHost.key);
    std::string host = ReadSetting(config, kSlppHost);
    // Null stands for a host that is not configured, as opposed to one configured as empty text.
    return socket_.Attach(context->pollTimers, kAgent, hasHost ? host.c_str() : nullptr, &CBIC_SLPPCLIENT::RDP_Dispatch,
                          this, kPollTimerId);
}

void CBIC_SLPPCLIENT::Detach() {
    keep_.Detach();
    socket_.Detach();
}

// With a stored LUID the stream is opened under it; without one a new id is requested over HTTP
// instead.
int CBIC_SLPPCLIENT::Connect() {
    int result;
    if (context_ && context_->config && context_->config->Has(kSlppLuid.key)) {
        std::string luid = ReadSetting(*context_->config, kSlppLuid);
        result = socket_.Open(luid.c_str());
    } else {
        result = socket_.Request_getNewId();
    }
    PostState();
    LogFailure(u"CBIC_SLPPCLIENT.Connect", result);
    return result;
}

int CBIC_SLPPCLIENT::Disconnect() {
    // The user's disconnect (or a cancelled channel dialog) also ends an outage's attempts, and
    // a bottle waiting to be sent again stays unsent.
    StopReconnecting();
    ForgetUnanswered();
    rejoin_ = false;
    // The attempts and the kept bottle are dropped before the sockets close, so an exchange ended
    // by this close finds nothing to keep or send again.
    int result = socket_.CloseAll(0);
    LogFailure(u"CBIC_SLPPCLIENT.Disconnect", result);
    return result;
}

int CBIC_SLPPCLIENT::Request_sendBroadcast(const char16_t* channel, const char16_t* ghost, const char16_t* script) {
    Narrow c(channel), g(ghost), s(script);
    const std::string id = NewSendId();
    int result = socket_.Request_sendBroadcast(c.get(), g.get(), s.get(), id.c_str());
    // Only a request that went out replaces the bottle kept for a second try.
    if (result == 0) {
        auto kept = std::make_unique<UNANSWEREDSEND>();
        kept->channel = c.text;
        kept->ghost = g.text;
        // Remembers a null ghost, which the narrowed text alone would turn into an empty one on
        // the second try.
        kept->hasGhost = g.present;
        kept->script = s.text;
        kept->id = id;
        // Read after the request has started, so the count already includes that start.
        kept->exchange = socket_.HttpExchange();
        // Also stops the resend timer of an earlier bottle that this one replaces.
        ForgetUnanswered();
        unanswered_ = std::move(kept);
    }
    PostState();
    LogFailure(u"CBIC_SLPPCLIENT.Request_sendBroadcast", result);
    return result;
}

// Returns true when the bottle now waits for its second try. If it started at count 7, its end
// makes the count 8, which matches 7 + 1; any other count belongs to a different exchange and
// leaves the bottle alone.
bool CBIC_SLPPCLIENT::KeepForResend(unsigned reason) {
    // The exchange that just ended is the bottle's (its start and its end each moved the count).
    if (!unanswered_ || socket_.HttpExchange() != unanswered_->exchange + 1) return false;
    // One second try at most: a bottle already resent, an exchange that did get its answer, or a
    // missing timer service drops it here.
    if (unanswered_->resent || !socket_.LastExchangeUnanswered() || !context_ || !context_->reconnectTimers) {
        unanswered_.reset();
        return false;
    }
    unanswered_->lostReason = reason;
    unanswered_->lostAt = dm::Clock().TickCount();
    WriteErrorLog(u"CBIC_SLPPCLIENT.Request_sendBroadcast(unanswered, sent again)", reason);
    context_->reconnectTimers->StartTimer(kResendTimerId, kResendTickMs, [this] { ResendTick(); });
    return true;
}

// Runs repeatedly until the bottle is sent or its time is up. A tick that finds the connection not
// ready, or whose request fails to start, leaves the bottle for the next tick.
void CBIC_SLPPCLIENT::ResendTick() {
    if (!unanswered_ || unanswered_->resent) {
        ForgetUnanswered();
        return;
    }
    // The stream up and accepted, the channels joined again after an outage, no exchange running.
    if (accepted_ && !reconnecting_ && !rejoin_ && socket_.StreamOpen() && !socket_.HttpOpen()) {
        UNANSWEREDSEND& u = *unanswered_;
        // Carries the same id as the first try, so both copies can be recognised as one bottle.
        int result = socket_.Request_sendBroadcast(u.channel.c_str(), u.hasGhost ? u.ghost.c_str() : nullptr,
                                                   u.script.c_str(), u.id.c_str());
        if (result == 0) {
            u.resent = true;
            // The second try has its own count, so KeepForResend recognises its end too and then
            // drops the bottle because resent is set.
            u.exchange = socket_.HttpExchange();
            context_->reconnectTimers->StopTimer(kResendTimerId);
            PostState();
            return;
        }
    }
    if (dm::Clock().TickCount() - unanswered_->lostAt < kResendWithinMs) return;
    // The connection never came back in time: the loss is told as it would have been at once.
    const unsigned reason = unanswered_->lostReason;
    ForgetUnanswered();
    ShowLostBox(false, reason);
}

void CBIC_SLPPCLIENT::ForgetUnanswered() {
    if (unanswered_ && context_ && context_->reconnectTimers) context_->reconnectTimers->StopTimer(kResendTimerId);
    unanswered_.reset();
}

// While the stream is open the caller's LUID is passed on as it is. Otherwise the stored one takes
// its place, and without a stored one the result is 1 and no request is made.
int CBIC_SLPPCLIENT::Request_voteMessage(const char16_t* mid, const char16_t* voteType, const char16_t* luid) {
    Narrow m(mid), t(voteType), l(luid);
    // Declared at this level because sentLuid may point into it until the request has been made.
    std::string stored;
    const char* sentLuid = l.get();
    if (!socket_.StreamOpen()) {
        if (!context_ || !context_->config || !context_->config->Has(kSlppLuid.key)) {
            LogFailure(u"CBIC_SLPPCLIENT.Request_voteMessage", 1);
            return 1;
        }
        stored = ReadSetting(*context_->config, kSlppLuid);
        sentLuid = stored.c_str();
    }
    int result = socket_.Request_voteMessage(m.get(), t.get(), sentLuid);
    PostState();
    LogFailure(u"CBIC_SLPPCLIENT.Request_voteMessage", result);
    return result;
}

// A result of 0 does not prove that a download began: a missing or cancelled dialog returns 0 as
// well.
int CBIC_SLPPCLIENT::Request_fetchLog() {
    if (!context_ || !context_->downloadDialog) return 0;
    LOGDOWNLOADCHOICE choice;
    if (context_->downloadDialog->Run(Window(), choice) != 0) return 0;
    std::string channel;
    if (choice.channel) channel = Utf16ToSjis(*choice.channel);
    int result = socket_.Request_fetchLog(choice.recent, choice.date ? &*choice.date : nullptr, nullptr,
                                          choice.channel ? channel.c_str() : nullptr);
    // Progress is followed only if the exchange is still open when the call returns; the count
    // saved next identifies it later.
    fetching_ = result == 0 && socket_.HttpOpen();
    fetchExchange_ = socket_.HttpExchange();
    PostState();
    LogFailure(u"CBIC_SLPPCLIENT.Request_fetchLog", result);
    return result;
}

bool CBIC_SLPPCLIENT::LogReplyProgress(std::size_t& body, std::size_t& length) {
    body = length = 0;
    if (!fetching_ || socket_.HttpExchange() != fetchExchange_) {
        fetching_ = false;  // that exchange has ended (or none was started)
        return false;
    }
    return socket_.HttpReceived(body, length);
}

// Going through LogReplyProgress keeps this from aborting another exchange, such as a bottle being
// sent. The log entry's number is the count of body bytes received, capped to fit 32 bits.
void CBIC_SLPPCLIENT::CancelLogReply() {
    std::size_t body = 0, length = 0;
    if (!LogReplyProgress(body, length)) return;
    fetching_ = false;
    WriteErrorLog(u"CBIC_SLPPCLIENT.CancelLogReply", static_cast<unsigned>(std::min<std::size_t>(body, 0xFFFFFFFFu)));
    socket_.AbortHttp();
}

// Connecting and disconnecting are exact opposites. Sending needs the stream and a free HTTP side;
// voting and log download need just the latter, so they remain possible without a stream. An
// unknown question gives -1.
int CBIC_SLPPCLIENT::QueryState(int question) {
    const bool stream = socket_.StreamOpen(), http = socket_.HttpOpen();
    switch (question) {
    // While an outage is bridged the connection counts as open: the user can end it.
    case kCanConnect:
        return (!stream && !http && !reconnecting_) ? 1 : 0;
    case kCanDisconnect:
        return (stream || http || reconnecting_) ? 1 : 0;
    case kCanSend:
        return (stream && !http) ? 1 : 0;
    case kCanVote:
    case kCanDownloadLog:
        return !http ? 1 : 0;
    default:
        return -1;
    }
}

int CBIC_SLPPCLIENT::CheckScript(IScriptEdit* edit, std::u16string* out) {
    if (!out) return 1;
    if (!edit) return 2;
    return CheckScriptText(*edit, Window(), out);
}

int CBIC_SLPPCLIENT::Request_setChannel() {
    std::vector<std::string> names;
    for (CCHANNEL* c = Channel_First(); c; c = c->next)
        if (c->flags & CHF_SELECTED) names.push_back(c->name ? Utf16ToSjis(*c->name) : std::string());
    // Stays 1, with no request made, when no channel is selected.
    int result = 1;
    if (!names.empty()) {
        // Pointers are gathered once names is complete, because a growing vector would move its
        // strings and leave earlier pointers dangling.
        std::vector<const char*> pointers;
        for (const std::string& n : names) pointers.push_back(n.c_str());
        result = socket_.Request_setChannels(pointers.data(), static_cast<unsigned>(pointers.size()));
    }
    PostState();
    LogFailure(u"CBIC_SLPPCLIENT.Request_setChannel", result);
    return result;
}

// Returns 1 without asking when sending is not possible now, the channel list is empty or there is
// no dialog.
int CBIC_SLPPCLIENT::ChooseChannels() {
    if (!Can(kCanSend) || !Channel_First() || !context_ || !context_->channelDialog) return 1;
    if (context_->channelDialog->RunAsked(Window()) != 0) return 1;  // cancelled: the channels stay
    KeepChoice();
    // The server's channelList marks what it joined but never what it left: the channels
    // given up here leave the send panel's box now.
    for (CCHANNEL* c = Channel_First(); c; c = c->next)
        if (!(c->flags & CHF_SELECTED)) c->flags &= static_cast<std::uint8_t>(~CHF_JOINED);
    if (context_->sendChannelBox) context_->sendChannelBox->Refill();
    return Request_setChannel();
}

void CBIC_SLPPCLIENT::KeepChoice() {
    if (context_ && context_->config) ChannelMemory_Keep(*context_->config);
}

// The delay doubles with each attempt up to the longest, and jitter then takes off less than a
// quarter: a base of 8000 with jitter 0.5 gives 8000 - 1000 = 7000. From attempt 16 on the shift
// is skipped, as it could overflow.
unsigned CBIC_SLPPCLIENT::ReconnectDelay(unsigned attempt, double jitter) {
    unsigned base = kLongestReconnectMs;
    if (attempt < 16) base = std::min<unsigned>(kFirstReconnectMs << attempt, kLongestReconnectMs);
    if (jitter < 0) jitter = 0;
    if (jitter >= 1) jitter = 0.999;
    return base - static_cast<unsigned>(base * jitter / 4);
}

// The first call of an outage starts at attempt 0; further calls while reconnecting_ is set raise
// the attempt and so the delay.
void CBIC_SLPPCLIENT::ScheduleReconnect() {
    if (!context_ || !context_->reconnectTimers) return;
    if (reconnecting_) {
        ++attempt_;
    } else {
        reconnecting_ = true;
        attempt_ = 0;
    }
    std::minstd_rand random(jitterSeed_ + attempt_);
    jitterSeed_ = static_cast<unsigned>(random());
    const double jitter = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    context_->reconnectTimers->StartTimer(kReconnectTimerId, ReconnectDelay(attempt_, jitter),
                                          [this] { ReconnectTick(); });
}

void CBIC_SLPPCLIENT::StopReconnecting() {
    if (reconnecting_ && context_ && context_->reconnectTimers) context_->reconnectTimers->StopTimer(kReconnectTimerId);
    reconnecting_ = false;
    // The next outage begins again with the shortest delay.
    attempt_ = 0;
}

void CBIC_SLPPCLIENT::ReconnectTick() {
    // The timer repeats, so it is stopped first: each schedule yields one attempt. reconnecting_
    // stays set, which lets the next schedule count upwards.
    if (context_ && context_->reconnectTimers) context_->reconnectTimers->StopTimer(kReconnectTimerId);
    if (!reconnecting_ || socket_.StreamOpen() || socket_.HttpOpen()) return;
    Connect();  // a failure comes back through RDP_Disconnect, which plans the next attempt
}
