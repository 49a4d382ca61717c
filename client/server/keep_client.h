// The keep-alive sender: while the push stream is accepted, one-byte UDP datagrams go to
// KEEP.Host:KEEP.Port every KEEP.Interval milliseconds, on the 500 ms grid of timer 3.
#pragma once
#include <cstdint>
#include <string>

#include "client/server/client_seams.h"
#include "client/server/host_resolver.h"

class CBIC_KEEPSOCKET {
public:
    static constexpr unsigned kTickMilliseconds = 500;

    CBIC_KEEPSOCKET() = default;
    virtual ~CBIC_KEEPSOCKET();
    CBIC_KEEPSOCKET(const CBIC_KEEPSOCKET&) = delete;
    CBIC_KEEPSOCKET& operator=(const CBIC_KEEPSOCKET&) = delete;

    // 0, or 0x101 (nothing stored) when timers or host is missing, the port's low 16 bits
    // are 0 or the interval is 0.
    int Attach(dm::ITimerHost* timers, const char* host, unsigned port, unsigned interval, unsigned timerId,
               dm::IHostResolver* resolver);
    void Detach();
    // Starts sending: 0, 0x101 when not attached, 0x102 when already sending (the socket is
    // closed: the sender stays stopped), 0x103 or 0x104. The host is resolved at every start;
    // of its addresses the first of `family` is taken (the stream's), else its first.
    int Connect(dm::AddressFamily family = dm::AddressFamily::kAny);
    // Stops sending and forgets the address. Returns 0.
    int Disconnect();
    // One timer tick.
    void Tick();

    bool Sending() const { return socket_ != -1; }
    bool TimerStarted() const { return timerStarted_; }

private:
    dm::ITimerHost* timers_ = nullptr;
    dm::IHostResolver* resolver_ = nullptr;
    std::intptr_t socket_ = -1;
    std::string host_;
    dm::HostAddress address_;
    std::uint16_t port_ = 0;
    std::uint32_t lastSend_ = 0;
    std::uint32_t interval_ = 0;
    bool timerStarted_ = false;
    unsigned timerId_ = 0;
    bool attached_ = false;
};

class CBIC_KEEPCLIENT {
public:
    static constexpr unsigned kTimerId = 3;

    CBIC_KEEPCLIENT() = default;
    virtual ~CBIC_KEEPCLIENT();  // Disconnect, Detach
    // Reads KEEP.Port, KEEP.Interval and KEEP.Host and attaches the socket object.
    virtual int Attach(const dm::CLIENTCONTEXT* context);
    virtual void Detach();
    // Starts the sender, to an address of `family` where the host has one (the stream's
    // family); a failure leaves a line "CBIC_KEEPCLIENT.Connect".
    virtual int Connect(dm::AddressFamily family = dm::AddressFamily::kAny);
    virtual int Disconnect();

    CBIC_KEEPSOCKET& Socket() { return socket_; }

private:
    const dm::CLIENTCONTEXT* context_ = nullptr;
    CBIC_KEEPSOCKET socket_;
};
