// The server client object that the main window drives: it owns the connection object and
// the keep-alive sender, turns the window's UTF-16 arguments into Shift-JIS requests, holds
// the handlers of the server's messages and answers which commands are possible.
#pragma once
#include <string>

#include "client/server/client_seams.h"
#include "client/server/keep_client.h"
#include "client/server/slpp_socket.h"

// The abstract client: every operation does nothing and answers -1.
class CBIC_CLIENT {
public:
    virtual ~CBIC_CLIENT() = default;
    virtual int Attach(const dm::CLIENTCONTEXT* context) { return -1; }
    virtual void Detach() {}
    virtual int Connect() { return -1; }
    virtual int Disconnect() { return -1; }
    virtual int Request_sendBroadcast(const char16_t* channel, const char16_t* ghost,
                                      const char16_t* script) { return -1; }
    virtual int Request_voteMessage(const char16_t* mid, const char16_t* voteType,
                                    const char16_t* luid) { return -1; }
    virtual int Request_fetchLog() { return -1; }
    virtual int QueryState(int question) { return -1; }
    virtual int CheckScript(dm::IScriptEdit* edit, std::u16string* out) { return -1; }
};

class CBIC_SLPPCLIENT : public CBIC_CLIENT {
public:
    static constexpr unsigned kPollTimerId = 2;
    static constexpr const char* kAgent = "\x83h\x83\x8a\x83t\x83}"
                                          " ver 0.77 / PocketPC";  // "ドリフマ ver 0.77 / PocketPC"

    CBIC_SLPPCLIENT() = default;
    ~CBIC_SLPPCLIENT() override;  // Disconnect, Detach

    int Attach(const dm::CLIENTCONTEXT* context) override;
    void Detach() override;
    int Connect() override;
    int Disconnect() override;
    int Request_sendBroadcast(const char16_t* channel, const char16_t* ghost,
                              const char16_t* script) override;
    int Request_voteMessage(const char16_t* mid, const char16_t* voteType,
                            const char16_t* luid) override;
    int Request_fetchLog() override;
    int QueryState(int question) override;
    int CheckScript(dm::IScriptEdit* edit, std::u16string* out) override;
    virtual int Request_setChannel();

    // The handler given to the connection object; `client` is this object.
    static int RDP_Dispatch(const char* name, const char* const* keys, const char* const* values,
                            void* client);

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

    const dm::CLIENTCONTEXT* context_ = nullptr;
    CBIC_SLPPSOCKET socket_;
    CBIC_KEEPCLIENT keep_;
};

// The value paired with the first key equal to `key` (exact bytes), or null.
const char* FindValue(const char* key, const char* const* keys, const char* const* values);
