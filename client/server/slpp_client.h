// The server client object that the main window drives: it owns the connection object and
// the keep-alive sender, turns the window's UTF-16 arguments into Shift-JIS requests, holds
// the handlers of the server's messages and answers which commands are possible.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "client/server/client_seams.h"
#include "client/server/keep_client.h"
#include "client/server/slpp_socket.h"

// The questions of QueryState, each answered 1 (yes) or 0 (no); any other number answers -1.
enum ClientQuestion : int {
    kCanConnect = 1,      // neither the stream nor an HTTP exchange is open
    kCanDisconnect = 2,   // the stream or an HTTP exchange is open
    kCanSend = 3,         // the stream is open and no HTTP exchange runs
    kCanVote = 4,         // no HTTP exchange runs (vote and agree)
    kCanDownloadLog = 5,  // no HTTP exchange runs
};

// The abstract client: every operation does nothing and answers -1.
class CBIC_CLIENT {
public:
    virtual ~CBIC_CLIENT() = default;
    virtual int Attach(const dm::CLIENTCONTEXT* context) { return -1; }
    virtual void Detach() {}
    virtual int Connect() { return -1; }
    virtual int Disconnect() { return -1; }
    virtual int Request_sendBroadcast(const char16_t* channel, const char16_t* ghost, const char16_t* script) {
        return -1;
    }
    virtual int Request_voteMessage(const char16_t* mid, const char16_t* voteType, const char16_t* luid) { return -1; }
    virtual int Request_fetchLog() { return -1; }
    // While the reply of the last fetchLog comes in: its body bytes received and its length
    // (0: not told). False when that reply is not coming in (any more).
    virtual bool LogReplyProgress(std::size_t& body, std::size_t& length) { return false; }
    // Ends the exchange of the last fetchLog while its reply comes in: nothing of it reaches
    // the log. A diagnostic line says so; no box.
    virtual void CancelLogReply() {}
    virtual int QueryState(int question) { return -1; }
    // True when QueryState answers 1 to `question`.
    bool Can(ClientQuestion question) { return QueryState(question) == 1; }
    virtual int CheckScript(dm::IScriptEdit* edit, std::u16string* out) { return -1; }
};

class CBIC_SLPPCLIENT : public CBIC_CLIENT {
public:
    static constexpr unsigned kPollTimerId = 2;
    static constexpr unsigned kReconnectTimerId = 5;
    // A bottle whose answer was lost is sent once more from this timer (on the reconnect
    // timers' host), once the stream is up and no exchange runs, at most this long after.
    static constexpr unsigned kResendTimerId = 6;
    static constexpr unsigned kResendTickMs = 1000;
    static constexpr unsigned kResendWithinMs = 120000;
    // Delays between the attempts to bring a lost stream back: 1 s, doubled after every
    // failed attempt up to 60 s, each shortened by up to a quarter at random so that the
    // clients of a restarted server do not all come back in the same second.
    static constexpr unsigned kFirstReconnectMs = 1000;
    static constexpr unsigned kLongestReconnectMs = 60000;
    static constexpr const char* kAgent =
        "\x83h\x83\x8a\x83t\x83}"
        " ver 0.77 / PocketPC";  // "ドリフマ ver 0.77 / PocketPC"

    CBIC_SLPPCLIENT() = default;
    ~CBIC_SLPPCLIENT() override;  // Disconnect, Detach

    int Attach(const dm::CLIENTCONTEXT* context) override;
    void Detach() override;
    int Connect() override;
    int Disconnect() override;
    int Request_sendBroadcast(const char16_t* channel, const char16_t* ghost, const char16_t* script) override;
    int Request_voteMessage(const char16_t* mid, const char16_t* voteType, const char16_t* luid) override;
    int Request_fetchLog() override;
    bool LogReplyProgress(std::size_t& body, std::size_t& length) override;
    void CancelLogReply() override;
    int QueryState(int question) override;
    int CheckScript(dm::IScriptEdit* edit, std::u16string* out) override;
    virtual int Request_setChannel();
    // Opens the channel dialog again while connected (the remembered channels checked) and
    // sends the new choice. 0 when sent, 1 when cancelled or not connected, else a code.
    int ChooseChannels();

    // True between the loss of an accepted stream and the next accepted one (or the user's
    // disconnect), while the client brings the stream back by itself.
    bool Reconnecting() const { return reconnecting_; }
    // The delay before reconnection attempt `attempt` (0 first), with `jitter` in [0, 1).
    static unsigned ReconnectDelay(unsigned attempt, double jitter);

    // The handler given to the connection object; `client` is this object.
    static int RDP_Dispatch(const char* name, const char* const* keys, const char* const* values, void* client);

    CBIC_SLPPSOCKET& Connection() { return socket_; }
    CBIC_KEEPCLIENT& KeepAlive() { return keep_; }

private:
    // 0 when Result is "OK"; 1 or 2 after showing the server's error (2: no ExtraMessage).
    int RDP_CheckResult(const char* name, const char* const* keys, const char* const* values);
    void RDP_Disconnect(bool stream, const char* const* keys, const char* const* values);
    void RDP_Connected();
    void RDP_broadcastMessage(const char* const* keys, const char* const* values);
    void RDP_forceBroadcastInformation(const char* const* keys, const char* const* values);
    void RDP_channelList(const char* const* keys, const char* const* values);
    void RDP_channelUsers(const char* const* keys, const char* const* values);
    // 0, or 1 when the reply carries nothing usable: a diagnostic line is left and the
    // dispatcher rejects the reply, so the user sees the end of the exchange as a failure.
    int RDP_getNewId(const char* const* keys, const char* const* values);
    int RDP_getChannels(const char* const* keys, const char* const* values);
    void RDP_sendBroadcast();
    void RDP_fetchLog(const char* const* keys, const char* const* values);

    void PostState();
    void* Window() const;
    // Shows the box of a stream or HTTP end with the low 16 bits of `reason` not 0.
    void ShowLostBox(bool stream, unsigned reason);
    void ScheduleReconnect();
    void StopReconnecting();
    void ReconnectTick();
    // After a confirmed channel dialog: remembers the choice.
    void KeepChoice();
    // The bottle sent last, until its answer: sent once more under its id when its exchange
    // ended with nothing of an answer (a server or a proxy in front of it cut the connection).
    // True when that happened now and the bottle waits to go again (no box then).
    bool KeepForResend(unsigned reason);
    void ResendTick();
    void ForgetUnanswered();

    const dm::CLIENTCONTEXT* context_ = nullptr;
    CBIC_SLPPSOCKET socket_;
    CBIC_KEEPCLIENT keep_;
    bool fetching_ = false;       // an exchange of fetchLog was started ...
    unsigned fetchExchange_ = 0;  // ... and this is its number
    bool accepted_ = false;       // the open stream's first block was "HTTP/1.0 200 OK"
    bool answered_ = false;       // the server of the settings attached answered once
    bool reconnecting_ = false;   // an outage is being bridged (timer 5 or an attempt running)
    bool rejoin_ = false;         // the stream being opened comes back after an outage
    unsigned attempt_ = 0;        // failed attempts of this outage
    struct UNANSWEREDSEND {
        std::string channel, ghost, script, id;  // Shift-JIS, as sent
        bool hasGhost = false;
        bool resent = false;    // this is the second try already
        unsigned exchange = 0;  // the exchange of the try that runs
        unsigned lostReason = 0;
        std::uint32_t lostAt = 0;  // tick count when its answer was lost
    };
    std::unique_ptr<UNANSWEREDSEND> unanswered_;
    unsigned jitterSeed_ = 0;
};

// The value paired with the first key equal to `key` (exact bytes), or null.
const char* FindValue(const char* key, const char* const* keys, const char* const* values);
