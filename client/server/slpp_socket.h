// CBIC_SLPPSOCKET: the connection to the bottle server. One object holds both sides: the
// HTTP/1.0 form requests (one exchange at a time, the reply ends when the server closes the
// socket) and the SLPP push stream. Both are polled with a zero-timeout check on the GUI
// thread: at once when the socket watch says a socket is ready, and from one 500 ms timer;
// nothing here ever waits on a socket or starts a thread.
//
// Every message (pushed block, parsed reply) and every end of a connection goes to the
// handler given to Attach. The ends arrive as ":HTTP_Disconnect" and ":SLPP_Disconnect" with
// the one key "ret" holding the close reason, (place << 16) | code, in lower-case hex.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "client/server/host_resolver.h"
#include "client/server/net_io.h"
#include "client/server/server_message.h"
#include "client/server/socket_watch.h"
#include "client/server/stream_blocks.h"
#include "common/util/timer_host.h"

namespace dm {
// A calendar day of a log download (the year, month and day of the platform's date record).
struct LOGDATE {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t day = 0;
};
}  // namespace dm

class CBIC_SLPPSOCKET {
public:
    static constexpr unsigned kPollMilliseconds = 500;
    static constexpr std::uint16_t kDefaultHttpPort = 80;
    static constexpr std::uint16_t kDefaultStreamPort = 9871;
    // Longest fetchlog.cgi query that is sent.
    static constexpr std::size_t kMaxLogQuery = 512;
    // At most this many bytes are received per socket and poll step, so that a big reply
    // does not keep the window from its other messages.
    static constexpr std::size_t kReceivePerPoll = 1u << 20;
    // A poll step hands pushed blocks to the handler for at most this long; the blocks left
    // wait for the next step. A step that left work (blocks, or bytes past kReceivePerPoll)
    // asks for the next one after kBusyPollMilliseconds instead of kPollMilliseconds, so a
    // burst is taken in quickly while the window keeps answering between the steps.
    static constexpr std::uint32_t kDispatchBudgetMs = 50;
    static constexpr unsigned kBusyPollMilliseconds = 10;

    CBIC_SLPPSOCKET();
    virtual ~CBIC_SLPPSOCKET();  // Detach
    CBIC_SLPPSOCKET(const CBIC_SLPPSOCKET&) = delete;
    CBIC_SLPPSOCKET& operator=(const CBIC_SLPPSOCKET&) = delete;

    // Stores the timer host (the owner window's), handler and user data, copies agent and
    // host. 0, or 0x101 when timers, agent, host or handler is missing.
    int Attach(dm::ITimerHost* timers, const char* agent, const char* host, dm::MessageHandler handler, void* user,
               unsigned timerId);
    // CloseAll(0), then forgets the window side.
    void Detach();
    // Ports of the HTTP scripts and of the stream (defaults 80 and 9871).
    void SetPorts(std::uint16_t httpPort, std::uint16_t streamPort);
    // Name lookup used for real host names (null: the platform's). Not owned.
    void SetResolver(dm::IHostResolver* resolver);
    // The time one connect may take over all the addresses of the host (net::kConnectTimeoutMs).
    void SetConnectLimit(int milliseconds) { connectLimitMs_ = milliseconds; }
    // Readiness of the sockets opened from now on wakes the poll step at once (null: the poll
    // timer alone). Not owned.
    void SetSocketWatch(dm::ISocketWatch* watch) { watch_ = watch; }
    // TCP keep-alive timing of the stream sockets opened from now on.
    void SetKeepAlive(const dm::net::KeepAliveTiming& timing) { keepAlive_ = timing; }

    // Starts one HTTP exchange: resolve, connect, queue the request and send what the socket
    // takes at once. 0, or the code of the step that failed (the HTTP side then reports its
    // end with reason 0x0015xxxx).
    int Post(const char* body, const char* path, bool encode);
    // One poll step: the stream first, then the HTTP exchange.
    void Poll();
    // A watched socket is ready: the poll step runs now, unless the last one left work (its
    // next step comes after kBusyPollMilliseconds anyway, so a flood of readiness never runs
    // steps back to back and the window keeps its other messages).
    void Wake();
    // Opens the push stream and sends the greeting with `luid`. 0 or a code; every failure
    // ends the stream side with reason 0x0012xxxx.
    int Open(const char* luid);
    // Ends both sides with reason 0x00020000 | code (both notifications are sent) and
    // forgets the LUID and the address that accepted last. Returns 0.
    int CloseAll(unsigned code);

    // The request builders. 0 when queued, else a code (nothing is sent on a refusal).
    int Request_getNewId();
    // `sendId` (null: none) names the bottle: a server that knows the field stores a bottle
    // sent again under the same name once, and answers the second try as the first.
    int Request_sendBroadcast(const char* channel, const char* ghost, const char* script, const char* sendId = nullptr);
    int Request_voteMessage(const char* mid, const char* voteType, const char* luid);
    int Request_getChannels();
    int Request_setChannels(const char* const* names, unsigned count);
    int Request_fetchLog(int recent, const dm::LOGDATE* from, const dm::LOGDATE* to, const char* channel);

    // Ends the running HTTP exchange at once, its reply unread and never dispatched (the user
    // cancelled a download): the socket is closed and ":HTTP_Disconnect" reports reason
    // 0x00170000, an end without a fault. 0, or kErrState when no exchange runs.
    int AbortHttp();
    // How far the running exchange's reply has come: body bytes received (0 until the header
    // is in) and the body's length from its Content-Length (0 when the server sent none).
    // A reply that ends before its Content-Length ends the exchange with code kErrCutShort; a
    // log reply's lines are dispatched first (what came is kept), a key/value reply is not.
    // False when no exchange runs.
    bool HttpReceived(std::size_t& body, std::size_t& length) const;
    // Changes whenever an exchange starts or ends: names the exchange that runs.
    unsigned HttpExchange() const { return httpGeneration_; }
    // During the ":HTTP_Disconnect" of an exchange whose request went out: true when its
    // connection failed or closed before a single byte of the answer came.
    bool LastExchangeUnanswered() const { return unanswered_; }

    bool StreamOpen() const { return stream_ != kNoSocket; }
    // The family of the open stream's address (kAny while it is closed): the keep-alive
    // datagrams go to an address of the same family.
    dm::AddressFamily StreamFamily() const;
    bool HttpOpen() const { return http_ != kNoSocket; }
    bool TimerRunning() const { return timerRunning_; }
    int ReplyKind() const { return replyKind_; }
    const std::string& Host() const { return host_; }
    std::uint16_t HttpPort() const { return httpPort_; }
    std::uint16_t StreamPort() const { return streamPort_; }
    const dm::net::KeepAliveTiming& KeepAlive() const { return keepAlive_; }
    // The LUID of the open stream, or null.
    const char* Luid() const { return hasLuid_ ? luid_.c_str() : nullptr; }

private:
    static constexpr std::intptr_t kNoSocket = -1;

    // The host's addresses in the order they are tried: resolved at every connect.
    dm::HostAddresses Resolve();
    // Connects to the first of `addresses` that accepts, within net::kConnectTimeoutMs for
    // all; -1 with `code` (kErrSocket, kErrConnect) when none does.
    std::intptr_t ConnectTo(const dm::HostAddresses& addresses, std::uint16_t port, unsigned& code);
    void WatchSocket(std::intptr_t socket);
    void ForgetSocket(std::intptr_t socket);
    void StartTimer();
    void StopTimer();
    void SendStep();
    void HttpReceiveStep();
    void StreamReceiveStep();
    // Hands out the complete blocks buffered, until the step's budget is spent. False when
    // the step must end (the budget spent, or the stream closed or replaced by a handler).
    bool DispatchBlocks(unsigned generation, std::uint32_t stepStart);
    void SetPollInterval(unsigned milliseconds);
    void HttpClose(unsigned reason);
    void StreamClose(unsigned reason);
    void Notify(const char* name, unsigned reason);
    int Refuse(bool needLuid, bool needStream);

    dm::ITimerHost* timers_ = nullptr;
    unsigned timerId_ = 0;
    bool timerRunning_ = false;
    unsigned pollInterval_ = kPollMilliseconds;
    bool busy_ = false;        // the running poll step left work for the next one
    bool unanswered_ = false;  // the exchange that ended last got no byte of an answer
    dm::MessageHandler handler_ = nullptr;
    void* user_ = nullptr;
    bool attached_ = false;
    std::string host_;
    std::string agent_;
    dm::HostAddress accepted_;  // the address that accepted the last connection
    bool hasAccepted_ = false;  // until CloseAll
    dm::HostAddress streamAddress_;
    std::uint16_t httpPort_ = kDefaultHttpPort;
    std::uint16_t streamPort_ = kDefaultStreamPort;
    dm::IHostResolver* resolver_ = nullptr;
    dm::ISocketWatch* watch_ = nullptr;
    dm::net::KeepAliveTiming keepAlive_;
    int connectLimitMs_ = dm::net::kConnectTimeoutMs;
    std::string luid_;
    bool hasLuid_ = false;

    // Stream side.
    std::intptr_t stream_ = kNoSocket;
    dm::CSLPPBLOCKCUTTER cutter_;
    std::string block_;
    std::vector<const char*> keys_, values_;
    // Set while a stream receive step runs, with the stream it serves. A handler's modal box
    // may outlast that stream and see the next one opened: that one is received inside the
    // box, while the stream of a running step is never re-entered.
    bool streamGuard_ = false;
    unsigned guardedGeneration_ = 0;
    unsigned streamGeneration_ = 0;  // changes whenever the stream opens or closes

    // HTTP side.
    std::intptr_t http_ = kNoSocket;
    std::string send_;            // request bytes not yet sent
    std::string receive_;         // reply bytes received so far
    std::size_t bodyAt_ = 0;      // where the reply's body starts in receive_, 0 until known
    std::size_t bodyLength_ = 0;  // the reply's Content-Length, 0 when it has none
    bool receiveGuard_ = false;
    unsigned httpGeneration_ = 0;  // changes whenever an exchange starts or ends
    int replyKind_ = dm::kReplyKeyValue;
    std::string expectedReply_;  // the command word the reply must name (set by the builders)
    std::size_t bodyNuls_ = 0;   // NUL bytes of the body dropped on arrival (they count as received)
    std::vector<char> chunk_;    // one recv's worth
};
