#include "client/server/net_io.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "client/server/host_resolver.h"
#include "client/server/net_compat.h"
#include "client/server/server_message.h"

namespace dm {

namespace {

// One address out of a getaddrinfo answer; false for a family we do not speak.
bool TakeAddress(const sockaddr* sa, HostAddress& out) {
    if (!sa) return false;
    if (sa->sa_family == AF_INET) {
        out = HostAddress::IPv4(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
        return true;
    }
    if (sa->sa_family == AF_INET6) {
        const auto* six = reinterpret_cast<const sockaddr_in6*>(sa);
        std::array<std::uint8_t, 16> bytes{};
        std::memcpy(bytes.data(), &six->sin6_addr, 16);
        out = HostAddress::IPv6(bytes, six->sin6_scope_id);
        return true;
    }
    return false;
}

// getaddrinfo's answer in its order, without repeats, at most kMaxHostAddresses.
HostAddresses Ask(const std::string& host, int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    HostAddresses addresses;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return addresses;
    for (addrinfo* a = found; a && addresses.size() < kMaxHostAddresses; a = a->ai_next) {
        HostAddress address;
        if (!TakeAddress(a->ai_addr, address)) continue;
        bool seen = false;
        for (const HostAddress& known : addresses) seen = seen || known == address;
        if (!seen) addresses.push_back(address);
    }
    freeaddrinfo(found);
    return addresses;
}

class SystemHostResolver : public IHostResolver {
public:
    HostAddresses Lookup(const std::string& host) override { return Ask(host, 0); }
};
}  // namespace

HostAddress HostAddress::IPv4(std::uint32_t networkOrder) {
    HostAddress a;
    a.family = AddressFamily::kIPv4;
    std::memcpy(a.bytes.data(), &networkOrder, 4);
    return a;
}

HostAddress HostAddress::IPv6(const std::array<std::uint8_t, 16>& bytes, std::uint32_t scope) {
    HostAddress a;
    a.family = AddressFamily::kIPv6;
    a.bytes = bytes;
    a.scope = scope;
    return a;
}

IHostResolver& SystemResolver() {
    // Built on the first call and shared from then on, so the returned reference stays valid.
    static SystemHostResolver resolver;
    return resolver;
}

HostAddresses ResolveHost(const std::string& host, IHostResolver& resolver) {
    if (host.empty()) return {};
    // An IPv6 address may come in the brackets of a URL.
    std::string numeric =
        host.size() > 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2) : host;
    HostAddresses addresses = Ask(numeric, AI_NUMERICHOST);
    if (!addresses.empty() || numeric != host) return addresses;
    addresses = resolver.Lookup(host);
    if (addresses.size() > kMaxHostAddresses) addresses.resize(kMaxHostAddresses);
    return addresses;
}

const HostAddress* PreferFamily(const HostAddresses& addresses, AddressFamily family) {
    for (const HostAddress& a : addresses)
        if (a.family == family) return &a;
    return addresses.empty() ? nullptr : &addresses.front();
}

namespace net {

namespace {
// A socket address of either family, with its length.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
};

SocketAddress MakeAddress(const HostAddress& address, std::uint16_t port) {
    SocketAddress out;
    if (address.family == AddressFamily::kIPv6) {
        auto* six = reinterpret_cast<sockaddr_in6*>(&out.storage);
        six->sin6_family = AF_INET6;
        std::memcpy(&six->sin6_addr, address.bytes.data(), 16);
        six->sin6_scope_id = address.scope;
        six->sin6_port = htons(port);
        out.length = sizeof(sockaddr_in6);
    } else {
        auto* four = reinterpret_cast<sockaddr_in*>(&out.storage);
        four->sin_family = AF_INET;
        std::memcpy(&four->sin_addr, address.bytes.data(), 4);
        four->sin_port = htons(port);
        out.length = sizeof(sockaddr_in);
    }
    return out;
}

int SystemFamily(AddressFamily family) { return family == AddressFamily::kIPv6 ? AF_INET6 : AF_INET; }
}  // namespace

std::intptr_t OpenTcp(AddressFamily family) {
    Socket s = ::socket(SystemFamily(family), SOCK_STREAM, 0);
    if (s == kInvalidSocket) return kInvalidHandle;
    if (!SetNonBlocking(s)) {
        CloseSocket(s);
        return kInvalidHandle;
    }
    return ToHandle(s);
}

bool SetKeepAlive(std::intptr_t socket, const KeepAliveTiming& timing) {
    Socket s = FromHandle(socket);
    // The options take whole seconds, so milliseconds are rounded down but never below 1: 2500
    // gives 2 and 400 gives 1.
    const int idleSeconds = timing.idleMs > 999 ? timing.idleMs / 1000 : 1;
    const int intervalSeconds = timing.intervalMs > 999 ? timing.intervalMs / 1000 : 1;
    const int count = timing.count > 0 ? timing.count : 1;
#ifdef _WIN32
    // Winsock's own option numbers (ws2ipdef.h of newer SDKs; the mingw headers lack them).
    constexpr int kTcpKeepIdle = 3, kTcpKeepCount = 16, kTcpKeepInterval = 17;
    DWORD on = TRUE;
    if (setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on) != 0) return false;
    DWORD idle = static_cast<DWORD>(idleSeconds), interval = static_cast<DWORD>(intervalSeconds),
          probes = static_cast<DWORD>(count);
    const bool timed =
        setsockopt(s, IPPROTO_TCP, kTcpKeepIdle, reinterpret_cast<const char*>(&idle), sizeof idle) == 0 &&
        setsockopt(s, IPPROTO_TCP, kTcpKeepInterval, reinterpret_cast<const char*>(&interval), sizeof interval) == 0;
    // The result is ignored on purpose: without this option the probes still run, with the
    // system's own count.
    setsockopt(s, IPPROTO_TCP, kTcpKeepCount, reinterpret_cast<const char*>(&probes), sizeof probes);
    if (!timed) {
        // Older systems take idle time and interval (in milliseconds) through the control code.
        tcp_keepalive values{1, static_cast<ULONG>(idleSeconds) * 1000, static_cast<ULONG>(intervalSeconds) * 1000};
        DWORD returned = 0;
        if (WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr) != 0)
            return false;
    }
    return true;
#else
    int on = 1;
    if (setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) return false;
    // Once keep-alive is on, the timing options are a refinement. If one is refused, the system's
    // default applies and the call still succeeds.
    setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    return true;
#endif
}

std::intptr_t OpenUdp(AddressFamily family) {
    Socket s = ::socket(SystemFamily(family), SOCK_DGRAM, 0);
    return s == kInvalidSocket ? kInvalidHandle : ToHandle(s);
}

void Close(std::intptr_t socket) {
    // The invalid handle is accepted and ignored; CBIC_KEEPSOCKET::Disconnect relies on that when
    // nothing is open.
    if (socket != kInvalidHandle) CloseSocket(FromHandle(socket));
}

bool ConnectBounded(std::intptr_t socket, const HostAddress& address, std::uint16_t port, int timeoutMs) {
    Socket s = FromHandle(socket);
    SocketAddress sa = MakeAddress(address, port);
    if (::connect(s, sa.get(), sa.length) == 0) return true;
    if (!ConnectPending(LastError())) return false;
#ifdef _WIN32
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    if (select(0, nullptr, &writable, &failed, &limit) <= 0) return false;
    if (FD_ISSET(s, &failed)) return false;
#else
    pollfd p{s, POLLOUT, 0};
    int n;
    do {
        n = ::poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
#endif
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) return false;
    return error == 0;
}

int ConnectShare(int leftMs, std::size_t index, std::size_t count) {
    if (leftMs <= 0 || index >= count) return 0;
    return std::max(1, leftMs / static_cast<int>(count - index));
}

ConnectOutcome ConnectAny(const HostAddresses& addresses, std::uint16_t port, int totalMs) {
    using Steady = std::chrono::steady_clock;
    const Steady::time_point start = Steady::now();
    ConnectOutcome outcome;
    bool madeOne = false;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();
        const int share = ConnectShare(totalMs - static_cast<int>(spent), i, addresses.size());
        if (share <= 0) break;
        std::intptr_t s = OpenTcp(addresses[i].family);
        if (s == kInvalidHandle) continue;  // e.g. an IPv6 address on a system without IPv6
        madeOne = true;
        if (ConnectBounded(s, addresses[i], port, share)) {
            outcome.socket = s;
            outcome.connected = i;
            return outcome;
        }
        Close(s);
    }
    outcome.code = madeOne || addresses.empty() ? kErrConnect : kErrSocket;
    return outcome;
}

// May take fewer bytes than offered: `sent` tells how many, and the caller has to offer the rest
// again. It is 0 unless the result is kOk.
IoResult Send(std::intptr_t socket, const char* data, std::size_t length, std::size_t& sent) {
    sent = 0;
    const auto n = ::send(FromHandle(socket), data, static_cast<int>(length), kSendFlags);
    if (n >= 0) {
        sent = static_cast<std::size_t>(n);
        return IoResult::kOk;
    }
    return WouldBlock(LastError()) ? IoResult::kWouldBlock : IoResult::kError;
}

IoResult Receive(std::intptr_t socket, char* data, std::size_t capacity, std::size_t& received) {
    received = 0;
    const auto n = ::recv(FromHandle(socket), data, static_cast<int>(capacity), 0);
    if (n > 0) {
        received = static_cast<std::size_t>(n);
        return IoResult::kOk;
    }
    // Zero bytes mean that the peer has closed its side. A capacity of 0 would give the same
    // answer, so the buffer must have room.
    if (n == 0) return IoResult::kClosed;
    return WouldBlock(LastError()) ? IoResult::kWouldBlock : IoResult::kError;
}

bool SendTo(std::intptr_t socket, const char* data, std::size_t length, const HostAddress& address,
            std::uint16_t port) {
    SocketAddress sa = MakeAddress(address, port);
    const auto n = ::sendto(FromHandle(socket), data, static_cast<int>(length), kSendFlags, sa.get(), sa.length);
    return n == static_cast<int>(length);
}

// Takes a snapshot without waiting. At least one handle should be open: with none, select fails on
// Windows and gives false, while poll succeeds with nothing ready.
bool PollNow(std::intptr_t stream, std::intptr_t http, Readiness& out) {
    out = Readiness{};
#ifdef _WIN32
    // Winsock's fd_set is a list of up to 64 handles, so any socket value fits.
    fd_set readable, writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    if (stream != kInvalidHandle) FD_SET(FromHandle(stream), &readable);
    if (http != kInvalidHandle) {
        FD_SET(FromHandle(http), &readable);
        FD_SET(FromHandle(http), &writable);
    }
    timeval zero{0, 0};
    if (select(0, &readable, &writable, nullptr, &zero) == SOCKET_ERROR) return false;
    out.streamReadable = stream != kInvalidHandle && FD_ISSET(FromHandle(stream), &readable);
    out.httpReadable = http != kInvalidHandle && FD_ISSET(FromHandle(http), &readable);
    out.httpWritable = http != kInvalidHandle && FD_ISSET(FromHandle(http), &writable);
#else
    // poll() rather than select(): a descriptor number above FD_SETSIZE must not overrun the set.
    pollfd p[2];
    // The entries are packed, so an HTTP socket alone sits at index 0. The value -1 marks a socket
    // that was not given.
    int n = 0, streamAt = -1, httpAt = -1;
    if (stream != kInvalidHandle) {
        p[n] = pollfd{FromHandle(stream), POLLIN, 0};
        streamAt = n++;
    }
    if (http != kInvalidHandle) {
        // Only the HTTP socket is checked for room to write; the stream is just watched for
        // incoming data.
        p[n] = pollfd{FromHandle(http), POLLIN | POLLOUT, 0};
        httpAt = n++;
    }
    int r;
    do {
        r = ::poll(p, static_cast<nfds_t>(n), 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return false;
    // A hang-up or error counts as readable: the next recv reports it.
    const short readMask = POLLIN | POLLHUP | POLLERR;
    if (streamAt >= 0) {
        // POLLNVAL means that the descriptor is not open. That fails the whole call instead of
        // passing for readable data.
        if (p[streamAt].revents & POLLNVAL) return false;
        out.streamReadable = (p[streamAt].revents & readMask) != 0;
    }
    if (httpAt >= 0) {
        if (p[httpAt].revents & POLLNVAL) return false;
        out.httpReadable = (p[httpAt].revents & readMask) != 0;
        out.httpWritable = (p[httpAt].revents & POLLOUT) != 0;
    }
#endif
    return true;
}

}  // namespace net
}  // namespace dm
