/*
 * Wraps socket calls and name lookup so that callers see the same integer handles and results on
 * Windows and POSIX systems. A TCP socket comes from OpenTcp, is connected by ConnectBounded and
 * then served through PollNow, Send and Receive; a UDP socket needs only OpenUdp and SendTo. The
 * caller owns each handle and gives it back through Close. IPv4 addresses travel in network byte
 * order, ports in host order.
 */
#include "client/server/net_io.h"

#include <cstring>

#include "client/server/host_resolver.h"
#include "client/server/net_compat.h"

namespace dm {

namespace {
// Asks getaddrinfo and keeps no state between lookups, so a single instance can serve all callers.
class SystemHostResolver : public IHostResolver {
public:
    std::uint32_t Lookup(const std::string& host) override {
        addrinfo hints{};
        // Only IPv4 is asked for, because the result has to fit the 32-bit address used everywhere
        // here.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return kNoAddress;
        std::uint32_t address = kNoAddress;
        for (addrinfo* a = found; a; a = a->ai_next) {
            if (a->ai_family == AF_INET && a->ai_addr) {
                // sin_addr is already in network byte order, so the value is taken without
                // conversion.
                address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
                break;
            }
        }
        // The list is allocated by getaddrinfo and must be freed here; the address was copied out
        // first.
        freeaddrinfo(found);
        return address;
    }
};
}  // namespace

IHostResolver& SystemResolver() {
    // Built on the first call and shared from then on, so the returned reference stays valid.
    static SystemHostResolver resolver;
    return resolver;
}

std::uint32_t ResolveHost(const std::string& host, IHostResolver& resolver) {
    if (host.empty()) return kNoAddress;
    std::uint32_t address = inet_addr(host.c_str());
    if (address != kNoAddress) return address;
    return resolver.Lookup(host);
}

namespace net {

namespace {
sockaddr_in MakeAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    // The port is swapped into network order here: 8390 is 0x20C6 and goes out as the bytes 20 C6.
    sa.sin_port = htons(port);
    return sa;
}
}  // namespace

std::intptr_t OpenTcp() {
    Socket s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == kInvalidSocket) return kInvalidHandle;
    // ConnectBounded depends on this mode: on a blocking socket, connect itself would wait as long
    // as the system likes and the time limit would have no effect.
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

std::intptr_t OpenUdp() {
    Socket s = ::socket(AF_INET, SOCK_DGRAM, 0);
    return s == kInvalidSocket ? kInvalidHandle : ToHandle(s);
}

void Close(std::intptr_t socket) {
    // The invalid handle is accepted and ignored; CBIC_KEEPSOCKET::Disconnect relies on that when
    // nothing is open.
    if (socket != kInvalidHandle) CloseSocket(FromHandle(socket));
}

// Starts the connection and waits at most timeoutMs for its outcome. A false result leaves the
// socket open, so the caller still has to close it.
bool ConnectBounded(std::intptr_t socket, std::uint32_t address, std::uint16_t port, int timeoutMs) {
    Socket s = FromHandle(socket);
    sockaddr_in sa = MakeAddress(address, port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return true;
    if (!ConnectPending(LastError())) return false;
#ifdef _WIN32
    // Winsock reports a failed connect in the exception set, not the writable one. Without the
    // second set a refusal would look like a timeout.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    // The limit is split into seconds and microseconds: 2500 ms becomes 2 s and 500000 us.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    if (select(0, nullptr, &writable, &failed, &limit) <= 0) return false;
    if (FD_ISSET(s, &failed)) return false;
#else
    pollfd p{s, POLLOUT, 0};
    int n;
    // A signal may interrupt the wait without saying anything about the connection, so poll is
    // called again.
    do {
        n = ::poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
#endif
    // Writable only means that the attempt has ended. A refused connection ends it as well, and
    // SO_ERROR tells the two apart.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) return false;
    return error == 0;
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

bool SendTo(std::intptr_t socket, const char* data, std::size_t length, std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa = MakeAddress(address, port);
    const auto n = ::sendto(FromHandle(socket), data, static_cast<int>(length), kSendFlags,
                            reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // True means that the system took the whole datagram, not that it arrived.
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
