// Socket steps shared by the stream, the HTTP side and the keep-alive sender, in terms of
// the opaque socket handles that the core's headers keep (-1 = no socket).
#pragma once
#include <cstddef>
#include <cstdint>

namespace dm::net {

// Upper bound on a blocking connect: a dead host must not hang the window for minutes.
constexpr int kConnectTimeoutMs = 10000;

// A non-blocking TCP socket, or -1.
std::intptr_t OpenTcp();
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
// A UDP socket, or -1.
std::intptr_t OpenUdp();
void Close(std::intptr_t socket);
// Connects to address:port (network-order address, host-order port), waiting at most
// `timeoutMs`. Returns false on refusal, error or timeout.
bool ConnectBounded(std::intptr_t socket, std::uint32_t address, std::uint16_t port, int timeoutMs);

enum class IoResult { kOk, kWouldBlock, kClosed, kError };
// One send; `sent` receives the count (0 on would-block).
IoResult Send(std::intptr_t socket, const char* data, std::size_t length, std::size_t& sent);
// One recv of at most `capacity` bytes; kClosed when the peer has closed the connection.
IoResult Receive(std::intptr_t socket, char* data, std::size_t capacity, std::size_t& received);
// One datagram to address:port.
bool SendTo(std::intptr_t socket, const char* data, std::size_t length, std::uint32_t address, std::uint16_t port);

// Zero-timeout readiness of up to two sockets (-1 = absent). Returns false when the check
// itself failed.
struct Readiness {
    bool streamReadable = false;
    bool httpReadable = false;
    bool httpWritable = false;
};
bool PollNow(std::intptr_t stream, std::intptr_t http, Readiness& out);

}  // namespace dm::net
