// Socket steps shared by the stream, the HTTP side and the keep-alive sender, in terms of
// the opaque socket handles that the core's headers keep (-1 = no socket).
#pragma once
#include <cstddef>
#include <cstdint>

#include "client/server/host_resolver.h"

namespace dm::net {

// Upper bound on a blocking connect, over all the addresses of a name together: a dead host
// must not hang the window for minutes.
constexpr int kConnectTimeoutMs = 10000;

// A non-blocking TCP socket of the address's family, or -1.
std::intptr_t OpenTcp(AddressFamily family = AddressFamily::kIPv4);
// TCP keep-alive probes on a connected stream: the first after `idleMs` without traffic, then
// one every `intervalMs`; after `count` unanswered probes the system ends the connection and
// the next recv fails. A dead path or host is noticed that way; a peer whose system still
// answers (a hung server process) is not.
struct KeepAliveTiming {
    int idleMs = 30000;
    int intervalMs = 5000;
    int count = 3;
};
// Turns the probes on with that timing. False when the system refused keep-alive itself; the
// count is left to the system where it cannot be set (Winsock before TCP_KEEPCNT: 10 probes).
bool SetKeepAlive(std::intptr_t socket, const KeepAliveTiming& timing);
// A UDP socket of that family, or -1.
std::intptr_t OpenUdp(AddressFamily family = AddressFamily::kIPv4);
void Close(std::intptr_t socket);
// Connects to address:port (host-order port), waiting at most `timeoutMs`. Returns false on
// refusal, error or timeout.
bool ConnectBounded(std::intptr_t socket, const HostAddress& address, std::uint16_t port, int timeoutMs);

// The addresses tried in turn until one accepts, all of them within `totalMs` together.
// Each address may take an equal share of the time left (the last one all of it), so a dead
// first address that never answers leaves the next ones their time, and a refusal passes on
// at once. `socket` is the connected socket (-1 when none accepted); `connected` the index
// of its address. The result is 0, kErrSocket when not one socket could be made (no
// address of a family the system has), or kErrConnect.
struct ConnectOutcome {
    std::intptr_t socket = -1;
    std::size_t connected = 0;
    unsigned code = 0;
};
ConnectOutcome ConnectAny(const HostAddresses& addresses, std::uint16_t port, int totalMs);
// The time the address at `index` of `count` may take when `leftMs` of the whole remain.
int ConnectShare(int leftMs, std::size_t index, std::size_t count);

enum class IoResult { kOk, kWouldBlock, kClosed, kError };
// One send; `sent` receives the count (0 on would-block).
IoResult Send(std::intptr_t socket, const char* data, std::size_t length, std::size_t& sent);
// One recv of at most `capacity` bytes; kClosed when the peer has closed the connection.
IoResult Receive(std::intptr_t socket, char* data, std::size_t capacity, std::size_t& received);
// One datagram to address:port (a socket of the address's family).
bool SendTo(std::intptr_t socket, const char* data, std::size_t length, const HostAddress& address, std::uint16_t port);

// Zero-timeout readiness of up to two sockets (-1 = absent). Returns false when the check
// itself failed.
struct Readiness {
    bool streamReadable = false;
    bool httpReadable = false;
    bool httpWritable = false;
};
bool PollNow(std::intptr_t stream, std::intptr_t http, Readiness& out);

}  // namespace dm::net
