#include "client/server/slpp_socket.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "client/server/net_io.h"
#include "client/server/reply_parser.h"
#include "common/util/append_file.h"
#include "common/util/clock.h"
#include "common/util/text_holder.h"

using namespace dm;

namespace {

// Size of one receive; 64 full chunks make up the 1 MiB of kReceivePerPoll.
constexpr std::size_t kRecvChunk = 16384;
const char kStreamGreetingHead[] = "POST /\r\n\r\n";

// Appends `n` received bytes, leaving out NUL bytes (they never occur in Shift-JIS text and
// would cut every string of the message short). Returns how many were left out.
std::size_t AppendWithoutNul(std::string& to, const char* data, std::size_t n) {
    const std::size_t before = to.size();
    const char* stop = data + n;
    while (data < stop) {
        const char* z = static_cast<const char*>(std::memchr(data, '\0', stop - data));
        if (!z) z = stop;
        to.append(data, z - data);
        data = z + 1;
    }
    return n - (to.size() - before);
}

// Stands in for a null handler, so that replies and blocks are still parsed and yield a result
// code.
int IgnoreMessage(const char*, const char* const*, const char* const*, void*) { return 0; }

// A reply goes to the handler only when it names the command that was asked: any other answer
// (a Command the client does not know, or one of another request) cannot be read as the answer
// to this request, and is rejected rather than passed over in silence.
struct EXPECTEDREPLY {
    const std::string& command;
    MessageHandler handler;
    void* user;
    bool unexpected = false;
};

int HandleExpectedReply(const char* name, const char* const* keys, const char* const* values, void* user) {
    auto* expected = static_cast<EXPECTEDREPLY*>(user);
    if (!name || expected->command != name) {
        expected->unexpected = true;
        return 1;
    }
    return expected->handler(name, keys, values, expected->user);
}

}  // namespace

// Both sides receive into this one buffer. Each chunk is moved to receive_ or cutter_ before a
// handler can run, so a nested poll may overwrite it.
CBIC_SLPPSOCKET::CBIC_SLPPSOCKET() : chunk_(kRecvChunk) {}

// Destroying an object that is still attached calls the handler for both ends; after an earlier
// Detach it is silent.
CBIC_SLPPSOCKET::~CBIC_SLPPSOCKET() { Detach(); }

// Opens nothing. The timer host, handler and user data are kept as bare pointers and must stay
// valid until Detach.
int CBIC_SLPPSOCKET::Attach(ITimerHost* timers, const char* agent, const char* host, MessageHandler handler, void* user,
                            unsigned timerId) {
    if (!timers || !agent || !host || !handler) return kErrArgument;
    timers_ = timers;
    agent_ = agent;
    host_ = host;
    handler_ = handler;
    user_ = user;
    timerId_ = timerId;
    attached_ = true;
    return kOk;
}

// The order matters: CloseAll still needs the handler to report both ends, and StopTimer needs
// timers_ and timerId_, so these are cleared last.
void CBIC_SLPPSOCKET::Detach() {
    CloseAll(0);
    StopTimer();
    timers_ = nullptr;
    handler_ = nullptr;
    user_ = nullptr;
    timerId_ = 0;
    attached_ = false;
    host_.clear();
    agent_.clear();
}

void CBIC_SLPPSOCKET::SetPorts(std::uint16_t httpPort, std::uint16_t streamPort) {
    httpPort_ = httpPort;
    streamPort_ = streamPort;
}

void CBIC_SLPPSOCKET::SetResolver(IHostResolver* resolver) { resolver_ = resolver; }

HostAddresses CBIC_SLPPSOCKET::Resolve() {
    HostAddresses addresses = ResolveHost(host_, resolver_ ? *resolver_ : SystemResolver());
    // The address that accepted last goes first: a dead address ahead of it in the name's
    // list would otherwise cost its share of the connect time at every request.
    auto good = std::find(addresses.begin(), addresses.end(), accepted_);
    if (hasAccepted_ && good != addresses.end()) std::rotate(addresses.begin(), good, good + 1);
    return addresses;
}

std::intptr_t CBIC_SLPPSOCKET::ConnectTo(const HostAddresses& addresses, std::uint16_t port, unsigned& code) {
    net::ConnectOutcome outcome = net::ConnectAny(addresses, port, connectLimitMs_);
    code = outcome.code;
    if (outcome.socket == kNoSocket) return kNoSocket;
    accepted_ = addresses[outcome.connected];
    hasAccepted_ = true;
    return outcome.socket;
}

AddressFamily CBIC_SLPPSOCKET::StreamFamily() const {
    return StreamOpen() ? streamAddress_.family : AddressFamily::kAny;
}

void CBIC_SLPPSOCKET::WatchSocket(std::intptr_t socket) {
    if (watch_ && socket != kNoSocket && !watch_->Watch(socket, [this] { Wake(); }))
        WriteErrorLog(u"CBIC_SLPPSOCKET.Watch", kErrSocketOp);  // the poll timer still serves it
}

void CBIC_SLPPSOCKET::ForgetSocket(std::intptr_t socket) {
    if (watch_ && socket != kNoSocket) watch_->Forget(socket);
}

// Does nothing when the timer already runs, so Post and Open can both call it without resetting a
// shortened interval.
void CBIC_SLPPSOCKET::StartTimer() {
    if (timerRunning_ || !timers_) return;
    pollInterval_ = kPollMilliseconds;
    timerRunning_ = timers_->StartTimer(timerId_, pollInterval_, [this] { Poll(); });
}

// Asks the host for the same timerId_ again with the new interval. An unchanged interval returns
// early, which spares a restart on every poll.
void CBIC_SLPPSOCKET::SetPollInterval(unsigned milliseconds) {
    if (!timerRunning_ || !timers_ || pollInterval_ == milliseconds) return;
    pollInterval_ = milliseconds;
    timerRunning_ = timers_->StartTimer(timerId_, pollInterval_, [this] { Poll(); });
}

void CBIC_SLPPSOCKET::StopTimer() {
    if (!timerRunning_) return;
    if (timers_) timers_->StopTimer(timerId_);
    timerRunning_ = false;
}

// The texts live on this stack frame, so a handler that wants to keep them has to copy them.
// Reason 0x00170000 arrives as "170000", without leading zeros; eight hex digits at most fit the
// 16 bytes easily.
void CBIC_SLPPSOCKET::Notify(const char* name, unsigned reason) {
    if (!handler_) return;
    char text[16];
    std::snprintf(text, sizeof text, "%x", reason);
    const char* keys[] = {"ret", nullptr};
    const char* values[] = {text, nullptr};
    handler_(name, keys, values, user_);
}

// ---- HTTP side ----------------------------------------------------------------------------

int CBIC_SLPPSOCKET::Post(const char* body, const char* path, bool encode) {
    unsigned code = kOk;
    if (!body || !path) {
        code = kErrArgument;
    } else if (HttpOpen()) {
        code = kErrState;
    } else if (HostAddresses addresses = Resolve(); addresses.empty()) {
        code = kErrResolve;
    } else {
        send_.clear();
        receive_.clear();
        bodyAt_ = bodyLength_ = bodyNuls_ = 0;
        std::intptr_t s = ConnectTo(addresses, httpPort_, code);
        if (s != kNoSocket) {
            http_ = s;
            ++httpGeneration_;
            unanswered_ = false;
            StartTimer();
            WatchSocket(http_);
        }
    }
    if (code != kOk) {
        HttpClose(Reason(kPlaceHttpStart, code));
        return static_cast<int>(code);
    }
    std::string encoded = encode ? FormEncode(body) : std::string(body);
    std::string request;
    request.reserve(encoded.size() + host_.size() + std::strlen(path) + 128);
    request += "POST /";
    request += path;
    request += " HTTP/1.0\r\nHost:";
    // A bare IPv6 address goes in brackets, as in a URL.
    const bool bareIPv6 = host_.find(':') != std::string::npos && host_.front() != '[';
    request += bareIPv6 ? "[" + host_ + "]" : host_;
    request += "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: ";
    request += std::to_string(encoded.size());
    request += "\r\n\r\n";
    request += encoded;
    send_ = std::move(request);
    SendStep();
    return kOk;
}

void CBIC_SLPPSOCKET::SendStep() {
    if (!HttpOpen() || send_.empty()) return;
    std::size_t sent = 0;
    net::IoResult r = net::Send(http_, send_.data(), send_.size(), sent);
    if (r == net::IoResult::kError || r == net::IoResult::kClosed) {
        HttpClose(Reason(kPlaceHttpSend, kErrSocketOp));
        return;
    }
    // Drops just the part that was taken: 300 of 1000 bytes sent leaves 700 for the next writable
    // poll. An empty send_ marks the request as complete.
    send_.erase(0, sent);
    if (send_.empty()) std::string().swap(send_);
}

void CBIC_SLPPSOCKET::HttpReceiveStep() {
    if (receiveGuard_) return;
    receiveGuard_ = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{receiveGuard_};

    std::size_t taken = 0;
    while (taken < kReceivePerPoll) {
        std::size_t n = 0;
        net::IoResult r = net::Receive(http_, chunk_.data(), chunk_.size(), n);
        if (r == net::IoResult::kWouldBlock) return;
        if (r == net::IoResult::kError) {
            HttpClose(Reason(kPlaceHttpReceive, kErrSocketOp));
            return;
        }
        if (r == net::IoResult::kOk) {
            if (receive_.size() + n > kMaxHttpReply) {
                WriteErrorLog(u"CBIC_SLPPSOCKET.ReceiveLimit(HTTP)", static_cast<unsigned>(kMaxHttpReply));
                HttpClose(Reason(kPlaceHttpReceive, kErrSocketOp));
                return;
            }
            const std::size_t before = receive_.size();
            const std::size_t nuls = AppendWithoutNul(receive_, chunk_.data(), n);
            if (bodyAt_ == 0) FindReplyBody(receive_, before, bodyAt_, bodyLength_);
            else bodyNuls_ += nuls;
            taken += n;
            if (taken >= kReceivePerPoll) busy_ = true;  // more may be waiting: come back soon
            continue;
        }
        // The server closed the connection: an HTTP/1.0 reply ends this way. The exchange is
        // marked closed before the reply is dispatched, so a handler may start the next one;
        // that one keeps running after this exchange has reported its end.
        ForgetSocket(http_);
        net::Close(http_);
        http_ = kNoSocket;
        ++httpGeneration_;
        std::string reply;
        reply.swap(receive_);
        std::string().swap(send_);
        const int kind = replyKind_;
        // The server may close before the length it announced (a download cut short): that is
        // said, never shown as a complete reply. A log reply's whole lines are kept.
        const std::size_t body = bodyAt_ ? reply.size() - bodyAt_ + bodyNuls_ : 0;
        const bool cutShort = bodyAt_ != 0 && body < bodyLength_;
        bodyAt_ = bodyLength_ = bodyNuls_ = 0;
        unanswered_ = reply.empty();
        unsigned result = kErrCutShort;
        if (!cutShort || kind == kReplyLog) {
            const std::string expected = expectedReply_;  // a handler may start the next request
            EXPECTEDREPLY check{expected, handler_ ? handler_ : IgnoreMessage, user_};
            result = ParseHttpReply(reply, kind, &HandleExpectedReply, &check);
            if (check.unexpected) WriteErrorLog(u"CBIC_SLPPSOCKET.UnexpectedReply(HTTP)", kErrRejected);
            if (cutShort && result == kOk) result = kErrCutShort;
        }
        if (cutShort)
            WriteErrorLog(u"CBIC_SLPPSOCKET.CutShort(HTTP)",
                          static_cast<unsigned>(std::min<std::size_t>(body, 0xFFFFFFFFu)));
        if (!StreamOpen() && !HttpOpen()) StopTimer();
        Notify(":HTTP_Disconnect", Reason(kPlaceHttpReceive, result));
        return;
    }
}

int CBIC_SLPPSOCKET::AbortHttp() {
    if (!HttpOpen()) return static_cast<int>(kErrState);
    HttpClose(Reason(kPlaceHttpReceive, kOk));
    return kOk;
}

bool CBIC_SLPPSOCKET::HttpReceived(std::size_t& body, std::size_t& length) const {
    // With the body starting at 180 and 1180 bytes held, 1000 are reported. NUL bytes are left out
    // of receive_, so the count can stay below Content-Length.
    body = bodyAt_ && receive_.size() > bodyAt_ ? receive_.size() - bodyAt_ : 0;
    length = bodyLength_;
    return HttpOpen();
}

void CBIC_SLPPSOCKET::HttpClose(unsigned reason) {
    if (!StreamOpen()) StopTimer();
    // A request that went out and whose connection failed before any of the answer came.
    const unsigned place = reason >> 16;
    unanswered_ = HttpOpen() && (reason & 0xFFFF) != kOk && receive_.empty() &&
                  (place == kPlaceHttpSend || place == kPlaceHttpReceive);
    if (HttpOpen()) {
        ForgetSocket(http_);
        net::Close(http_);
        http_ = kNoSocket;
    }
    ++httpGeneration_;
    std::string().swap(send_);
    std::string().swap(receive_);
    bodyAt_ = bodyLength_ = bodyNuls_ = 0;
    Notify(":HTTP_Disconnect", reason);
}

// ---- Stream side --------------------------------------------------------------------------

int CBIC_SLPPSOCKET::Open(const char* luid) {
    unsigned code = kOk;
    if (!luid || std::strpbrk(luid, "\r\n")) {
        code = kErrArgument;
    } else if (StreamOpen() || HttpOpen()) {
        code = kErrState;
    } else {
        luid_ = luid;
        hasLuid_ = true;
        HostAddresses addresses = Resolve();
        if (addresses.empty()) {
            code = kErrResolve;
        } else {
            cutter_.Clear();
            std::intptr_t s = ConnectTo(addresses, streamPort_, code);
            if (s != kNoSocket) {
                stream_ = s;
                streamAddress_ = accepted_;
                // The stream is silent for long stretches: without probes a dead path or
                // host would leave it looking open for ever.
                if (!net::SetKeepAlive(s, keepAlive_)) WriteErrorLog(u"CBIC_SLPPSOCKET.KeepAlive", kErrSocketOp);
                std::string greeting = kStreamGreetingHead;
                greeting += luid_;
                greeting += "\r\n";
                std::size_t sent = 0;
                net::IoResult r = net::Send(stream_, greeting.data(), greeting.size(), sent);
                if (r != net::IoResult::kOk || sent != greeting.size()) code = kErrGreeting;
            }
        }
    }
    if (code != kOk) {
        StreamClose(Reason(kPlaceOpen, code));
        return static_cast<int>(code);
    }
    ++streamGeneration_;
    StartTimer();
    WatchSocket(stream_);
    return kOk;
}

void CBIC_SLPPSOCKET::StreamReceiveStep() {
    if (streamGuard_ && guardedGeneration_ == streamGeneration_) return;
    // A step inside a handler's box, for a stream opened after the outer step's one closed,
    // takes the guard and the block buffers for itself (the outer handler may still hold
    // pointers into them) and gives them back on the way out.
    struct Guard {
        CBIC_SLPPSOCKET& s;
        const bool outerGuard;
        const unsigned outerGeneration;
        std::string outerBlock;
        std::vector<const char*> outerKeys, outerValues;
        explicit Guard(CBIC_SLPPSOCKET& socket)
            : s(socket), outerGuard(socket.streamGuard_), outerGeneration(socket.guardedGeneration_) {
            if (outerGuard) Swap();
            s.streamGuard_ = true;
            s.guardedGeneration_ = s.streamGeneration_;
        }
        ~Guard() {
            if (outerGuard) Swap();
            s.streamGuard_ = outerGuard;
            s.guardedGeneration_ = outerGeneration;
        }
        void Swap() {
            outerBlock.swap(s.block_);
            outerKeys.swap(s.keys_);
            outerValues.swap(s.values_);
        }
    } guard(*this);

    const unsigned generation = streamGeneration_;
    const std::uint32_t stepStart = Clock().TickCount();
    // Blocks left by the last step go first; nothing more is read while some wait, so the
    // server's sending waits on the socket rather than in our buffer.
    if (!DispatchBlocks(generation, stepStart)) return;
    std::size_t taken = 0;
    while (taken < kReceivePerPoll) {
        std::size_t n = 0;
        net::IoResult r = net::Receive(stream_, chunk_.data(), chunk_.size(), n);
        if (r == net::IoResult::kWouldBlock) return;
        if (r != net::IoResult::kOk) {
            StreamClose(Reason(kPlaceStreamReceive, kErrSocketOp));
            return;
        }
        taken += n;
        if (!cutter_.Append(chunk_.data(), n)) {
            WriteErrorLog(u"CBIC_SLPPSOCKET.ReceiveLimit(SLPP)", static_cast<unsigned>(kMaxStreamBuffer));
            StreamClose(Reason(kPlaceStreamReceive, kErrSocketOp));
            return;
        }
        if (!DispatchBlocks(generation, stepStart)) return;
    }
    busy_ = true;  // the step's bytes are read, the socket may hold more
}

bool CBIC_SLPPSOCKET::DispatchBlocks(unsigned generation, std::uint32_t stepStart) {
    for (;;) {
        // The unsigned difference survives a wrap of the counter: from 0xFFFFFFF0 to 0x10 it is 32
        // ms. The time runs from the start of the whole step and is looked at between blocks, so
        // one slow handler call can exceed it.
        if (Clock().TickCount() - stepStart >= kDispatchBudgetMs) {
            busy_ = true;
            return false;
        }
        if (!cutter_.NextBlock(block_)) return true;
        unsigned result = ParseStreamBlock(block_, handler_ ? handler_ : IgnoreMessage, user_, keys_, values_);
        // A handler may have closed the stream (and even opened a new one).
        if (generation != streamGeneration_) return false;
        // Comes after the generation check; otherwise a bad block of the old stream would close
        // the one a handler has just opened.
        if (result != kOk) {
            StreamClose(Reason(kPlaceStreamReceive, result));
            return false;
        }
    }
}

void CBIC_SLPPSOCKET::StreamClose(unsigned reason) {
    if (!HttpOpen()) StopTimer();
    if (StreamOpen()) {
        ForgetSocket(stream_);
        net::Close(stream_);
        stream_ = kNoSocket;
    }
    ++streamGeneration_;
    cutter_.Clear();
    Notify(":SLPP_Disconnect", reason);
}

int CBIC_SLPPSOCKET::CloseAll(unsigned code) {
    const unsigned reason = Reason(kPlaceCloseAll, code);
    HttpClose(reason);
    StreamClose(reason);
    luid_.clear();
    hasLuid_ = false;
    hasAccepted_ = false;  // the next connection tries the name's addresses in their order
    cutter_.Clear();
    std::string().swap(send_);
    std::string().swap(receive_);
    return kOk;
}

void CBIC_SLPPSOCKET::Poll() {
    if (!StreamOpen() && !HttpOpen()) return;
    net::Readiness ready;
    if (!net::PollNow(stream_, http_, ready)) {
        CloseAll(kErrSocketOp);
        return;
    }
    // A stream handler may end this exchange and start another, for which `ready` says nothing;
    // the comparison leaves the new one to the next poll.
    const unsigned exchange = httpGeneration_;
    // Cleared before the steps run, so that busy_ afterwards speaks of this poll alone and picks
    // 10 or 500 ms below.
    const bool wasBusy = busy_;
    busy_ = false;
    // Blocks left by the last step are handed out even when no new byte has come.
    if ((ready.streamReadable || wasBusy) && StreamOpen()) StreamReceiveStep();
    // Readiness was checked for the exchange that was running then.
    if (HttpOpen() && exchange == httpGeneration_ && ready.httpWritable) SendStep();
    // Compared again because SendStep may have closed the exchange on an error.
    if (HttpOpen() && exchange == httpGeneration_ && ready.httpReadable) HttpReceiveStep();
    if (StreamOpen() || HttpOpen()) SetPollInterval(busy_ ? kBusyPollMilliseconds : kPollMilliseconds);
}

void CBIC_SLPPSOCKET::Wake() {
    if (busy_) return;
    Poll();
}
