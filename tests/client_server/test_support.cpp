/*
 * Runs the loopback servers that connection tests talk to, over plain blocking POSIX sockets.
 * Listener binds a port, and both peers accept from it. FakeHttpPeer serves one connection at a
 * time on its own thread, sharing its replies, recorded requests and held descriptors with the
 * test thread under one mutex. FakeStreamPeer has no thread: the test calls AcceptClient first,
 * then sends, closes or checks for the client's close. PumpUntil drives the client's socket from
 * the test thread meanwhile.
 */
#include "tests/client_server/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace testing_cs {

Listener::Listener(const char* address, std::uint16_t port, int backlog) {
    addrinfo hints{};
    // Numeric flags keep getaddrinfo from doing any name lookup, and the family it finds selects
    // IPv4 or IPv6 below.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(address, service.c_str(), &hints, &found) != 0 || !found) {
        ADD_FAILURE() << "not a numeric address: " << address;
        return;
    }
    fd_ = ::socket(found->ai_family, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const bool bound = ::bind(fd_, found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    if (!bound) {
        ADD_FAILURE() << "cannot listen on " << address << " port " << port;
        ::close(fd_);
        // Back to -1 so that Listening() reports false and the destructor doesn't close the
        // descriptor again.
        fd_ = -1;
        return;
    }
    ::listen(fd_, backlog);
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    // With port 0 the system picks the port at bind, so the real number has to be read back for
    // Port().
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
}

Listener::~Listener() {
    if (fd_ >= 0) ::close(fd_);
}

int Listener::Accept(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return -1;
    return ::accept(fd_, nullptr, nullptr);
}

namespace {
// Reads one request: headers up to the blank line, then Content-Length bytes.
std::string ReadRequest(int fd) {
    std::string data;
    char buf[65536];
    // npos means the headers are still incomplete and the total size is unknown.
    std::size_t need = std::string::npos;
    for (;;) {
        if (need != std::string::npos && data.size() >= need) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
        if (need == std::string::npos) {
            auto end = data.find("\r\n\r\n");
            if (end != std::string::npos) {
                auto cl = data.find("Content-Length: ");
                std::size_t length = cl == std::string::npos ? 0 : std::strtoul(data.c_str() + cl + 16, nullptr, 10);
                // With the blank line found at offset 60 and a Content-Length of 5, need is 60 + 4
                // + 5 = 69 bytes. Without that header, reading ends at the blank line.
                need = end + 4 + length;
            }
        }
    }
    // After a 5 second silence, an error or an early close, this is whatever had arrived, possibly
    // nothing.
    return data;
}

void WriteAll(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed connection return an error instead of killing the
        // test process with SIGPIPE.
        ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) {
            pollfd p{fd, POLLOUT, 0};
            if (n < 0 && errno == EAGAIN && ::poll(&p, 1, 5000) > 0) continue;
            return;
        }
        at += static_cast<std::size_t>(n);
    }
}
}  // namespace

// The thread starts in the initializer list; thread_ is declared last, so the members Run uses are
// already built.
FakeHttpPeer::FakeHttpPeer(const char* address, std::uint16_t port)
    : listener_(address, port), thread_([this] { Run(); }) {}

FakeHttpPeer::~FakeHttpPeer() {
    stop_ = true;
    // Join comes before ReleaseHeld, since Run may still add a descriptor to held_ until it ends.
    thread_.join();
    ReleaseHeld();
}

void FakeHttpPeer::Queue(Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_.push_back(std::move(reply));
}

std::vector<std::string> FakeHttpPeer::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool FakeHttpPeer::WaitRequests(std::size_t n, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Connections dropped by closeBeforeReading are never recorded, so they don't count towards n.
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return requests_.size() >= n; });
}

void FakeHttpPeer::ReleaseHeld() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : held_) ::close(fd);
    held_.clear();
}

void FakeHttpPeer::Run() {
    while (!stop_) {
        // The short wait lets an idle loop notice stop_ within about 50 ms.
        int fd = listener_.Accept(50);
        if (fd < 0) continue;
        Reply reply;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!replies_.empty()) {
                reply = std::move(replies_.front());
                replies_.pop_front();
            } else {
                reply.bytes = HttpReply("Command: unknown\nResult: OK\n");
            }
        }
        if (reply.closeBeforeReading) {
            ::close(fd);
            continue;
        }
        std::string request = ReadRequest(fd);
        // Runs without the mutex held, so the callback may itself call Queue or Requests.
        if (reply.before) reply.before();
        WriteAll(fd, reply.bytes);
        {
            // Recorded once the reply is out (and a held connection is on the list), so that
            // a test that waited for the request can release it or read the reply.
            std::lock_guard<std::mutex> lock(mutex_);
            if (reply.keepOpen) {
                held_.push_back(fd);
            } else {
                ::shutdown(fd, SHUT_WR);
                ::close(fd);
            }
            requests_.push_back(request);
        }
        changed_.notify_all();
    }
}

FakeStreamPeer::~FakeStreamPeer() { CloseClient(); }

bool FakeStreamPeer::AcceptClient(int ms) {
    CloseClient();
    client_ = listener_.Accept(ms);
    if (client_ < 0) return false;
    greeting_.clear();
    char c;
    int newlines = 0;
    // "POST /\r\n\r\n" then the LUID and "\r\n": three LF bytes in all.
    while (newlines < 3) {
        // The timeout applies to each byte. A greeting cut short still returns true, with the part
        // received in greeting_.
        pollfd p{client_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) break;
        // Reading single bytes leaves anything after the third LF in the socket.
        if (::recv(client_, &c, 1, 0) != 1) break;
        greeting_ += c;
        if (c == '\n') ++newlines;
    }
    return true;
}

void FakeStreamPeer::Send(const std::string& bytes) {
    if (client_ >= 0) WriteAll(client_, bytes);
}

void FakeStreamPeer::CloseClient() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
}

bool FakeStreamPeer::ClientClosed(int ms) {
    if (client_ < 0) return true;
    pollfd p{client_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char c;
    // Unread data makes this false even if the client has closed behind it, and each such call
    // consumes one byte.
    return ::recv(client_, &c, 1, MSG_DONTWAIT) == 0;
}

bool PumpUntil(CBIC_SLPPSOCKET& socket, const std::function<bool()>& done, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        // Checked after done(), so a condition that already holds succeeds even with ms of 0.
        if (std::chrono::steady_clock::now() > until) return false;
        socket.Poll();
        if (done()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string MakeTempFolder() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/dm-cs-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp") + "/";
}

void RemoveFolder(const std::string& folder) {
    std::error_code ignored;
    // The prefix test keeps the plain "/tmp/" that MakeTempFolder falls back to from being wiped.
    if (folder.rfind("/tmp/dm-cs-", 0) == 0) std::filesystem::remove_all(folder, ignored);
}

std::string ReadFile(const std::string& path) {
    // A file that can't be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace testing_cs
