#include "client/server/keep_client.h"

#include "client/server/net_io.h"
#include "common/config/config_file.h"
#include "common/config/drifmar_settings.h"
#include "common/util/append_file.h"
#include "common/util/clock.h"

using namespace dm;

CBIC_KEEPSOCKET::~CBIC_KEEPSOCKET() { Detach(); }

int CBIC_KEEPSOCKET::Attach(ITimerHost* timers, const char* host, unsigned port, unsigned interval, unsigned timerId,
                            IHostResolver* resolver) {
    // All checks come before the first store, so a refused call changes nothing. Only the low 16
    // bits of the port count: 65536 is refused just like 0.
    if (!timers || !host || (port & 0xFFFF) == 0 || interval == 0) return kErrArgument;
    timers_ = timers;
    host_ = host;
    port_ = static_cast<std::uint16_t>(port & 0xFFFF);
    interval_ = interval;
    timerId_ = timerId;
    resolver_ = resolver;
    attached_ = true;
    return kOk;
}

void CBIC_KEEPSOCKET::Detach() {
    Disconnect();
    // Has to happen while timers_ is still set. The timer's callback holds `this`, so it must be
    // stopped before the object goes away.
    if (timerStarted_ && timers_) timers_->StopTimer(timerId_);
    timerStarted_ = false;
    timers_ = nullptr;
    interval_ = 0;
    host_.clear();
    attached_ = false;
}

int CBIC_KEEPSOCKET::Connect(AddressFamily family) {
    if (!attached_) return kErrArgument;  // nothing to send to
    if (socket_ != -1) {
        Disconnect();
        return kErrState;
    }
    const HostAddresses addresses = ResolveHost(host_, resolver_ ? *resolver_ : SystemResolver());
    const HostAddress* chosen = PreferFamily(addresses, family);
    if (!chosen) return kErrResolve;
    address_ = *chosen;
    socket_ = net::OpenUdp(address_.family);
    if (socket_ == -1) return kErrSocket;
    if (!timerStarted_) timerStarted_ = timers_->StartTimer(timerId_, kTickMilliseconds, [this] { Tick(); });
    return kOk;
}

int CBIC_KEEPSOCKET::Disconnect() {
    net::Close(socket_);
    socket_ = -1;
    address_ = HostAddress();
    return kOk;
}

void CBIC_KEEPSOCKET::Tick() {
    if (socket_ == -1) return;
    // Elapsed time by unsigned difference, so the 49.7-day wrap of the tick count neither
    // stops the datagrams nor sends one on every tick.
    if (static_cast<std::uint32_t>(Clock().TickCount() - lastSend_) < interval_) return;
    static const char kByte[1] = {'\n'};
    // The time moves on only after a successful send; a failed datagram is tried again on the next
    // tick.
    if (net::SendTo(socket_, kByte, 1, address_, port_)) lastSend_ = Clock().TickCount();
}

CBIC_KEEPCLIENT::~CBIC_KEEPCLIENT() {
    Disconnect();
    Detach();
}

int CBIC_KEEPCLIENT::Attach(const CLIENTCONTEXT* context) {
    context_ = context;
    if (!context || !context->config) return kErrArgument;
    CCONFIGFILE& config = *context->config;
    std::int32_t port = ReadSetting(config, kKeepPort);
    std::int32_t interval = ReadSetting(config, kKeepInterval);
    if (!config.Has(kKeepHost.key)) return kErrArgument;
    std::string host = ReadSetting(config, kKeepHost);
    return socket_.Attach(context->keepTimers, host.c_str(), static_cast<unsigned>(port),
                          static_cast<unsigned>(interval), kTimerId, context->resolver);
}

void CBIC_KEEPCLIENT::Detach() {
    socket_.Detach();
    context_ = nullptr;
}

int CBIC_KEEPCLIENT::Connect(AddressFamily family) {
    int result = socket_.Connect(family);
    if (result != 0) WriteErrorLog(u"CBIC_KEEPCLIENT.Connect", static_cast<unsigned>(result));
    return result;
}

int CBIC_KEEPCLIENT::Disconnect() {
    int result = socket_.Disconnect();
    if (result != 0) WriteErrorLog(u"CBIC_KEEPCLIENT.Disconnect", static_cast<unsigned>(result));
    return result;
}
