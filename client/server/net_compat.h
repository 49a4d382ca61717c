// The few differences between Winsock and BSD sockets that the server connection needs.
// Included by .cpp files only, so that no public header of the core pulls in <winsock2.h>.
#pragma once
#include <cstdint>

#ifdef _WIN32
#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace dm::net {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kInvalidSocket = INVALID_SOCKET;
constexpr int kSendFlags = 0;
inline int CloseSocket(Socket s) { return closesocket(s); }
inline int LastError() { return WSAGetLastError(); }
inline bool WouldBlock(int error) { return error == WSAEWOULDBLOCK; }
inline bool ConnectPending(int error) { return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS; }
inline bool SetNonBlocking(Socket s) {
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}
#else
using Socket = int;
constexpr Socket kInvalidSocket = -1;
constexpr int kSendFlags = MSG_NOSIGNAL;  // a peer that went away must not raise SIGPIPE
inline int CloseSocket(Socket s) { return ::close(s); }
inline int LastError() { return errno; }
inline bool WouldBlock(int error) { return error == EWOULDBLOCK || error == EAGAIN; }
inline bool ConnectPending(int error) { return error == EINPROGRESS; }
inline bool SetNonBlocking(Socket s) {
    int flags = fcntl(s, F_GETFL, 0);
    return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
#endif

// Socket values as the core's headers keep them (an integer wide enough for either kind).
inline std::intptr_t ToHandle(Socket s) { return static_cast<std::intptr_t>(s); }
inline Socket FromHandle(std::intptr_t h) { return static_cast<Socket>(h); }
constexpr std::intptr_t kInvalidHandle = -1;

}  // namespace dm::net
