// Fakes for the server connection tests: a timer host that tests fire by hand, a clock they
// set, a prompt that records boxes, a handler that records messages, and loopback peers that
// play the bottle server's HTTP side and push stream byte for byte.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/server/client_seams.h"
#include "client/server/slpp_socket.h"
#include "common/util/clock.h"
#include "common/util/timer_host.h"
#include "common/util/user_prompt.h"

namespace testing_cs {

class FakeTimerHost : public dm::ITimerHost {
public:
    bool StartTimer(unsigned id, unsigned ms, std::function<void()> tick) override {
        timers[id] = {ms, std::move(tick)};
        ++starts;
        return true;
    }
    void StopTimer(unsigned id) override {
        timers.erase(id);
        ++stops;
    }
    bool Running(unsigned id) const { return timers.count(id) != 0; }
    unsigned Interval(unsigned id) const { return timers.at(id).first; }
    void Fire(unsigned id) {
        auto it = timers.find(id);
        if (it != timers.end()) {
            auto tick = it->second.second;
            tick();
        }
    }
    std::map<unsigned, std::pair<unsigned, std::function<void()>>> timers;
    int starts = 0, stops = 0;
};

class FakeClock : public dm::IClock {
public:
    dm::LocalTime Now() override { return now; }
    std::uint32_t TickCount() override { return tick; }
    dm::LocalTime now{2007, 3, 4, 12, 34, 56, 0, 0};
    std::uint32_t tick = 100000;
};

class FakePrompt : public dm::IUserPrompt {
public:
    int MessageBox(void* owner, const std::u16string& text, const std::u16string& caption, unsigned style) override {
        boxes.push_back({text, caption});
        if (onBox) onBox();
        return answer;
    }
    std::vector<std::pair<std::u16string, std::u16string>> boxes;
    std::function<void()> onBox;
    int answer = dm::kIdOk;
};

struct Message {
    std::string name;
    std::vector<std::pair<std::string, std::optional<std::string>>> fields;
    std::optional<std::string> Get(const std::string& key) const {
        for (auto& f : fields)
            if (f.first == key) return f.second;
        return std::nullopt;
    }
};

// Records every message; answers with `result`.
struct Recorder {
    std::vector<Message> messages;
    int result = 0;
    std::function<void(const Message&)> onMessage;
    static int Handle(const char* name, const char* const* keys, const char* const* values, void* user) {
        auto* self = static_cast<Recorder*>(user);
        Message m;
        m.name = name ? name : "(null)";
        for (std::size_t i = 0; keys[i]; ++i)
            m.fields.emplace_back(keys[i], values[i] ? std::optional<std::string>(values[i]) : std::nullopt);
        self->messages.push_back(m);
        if (self->onMessage) self->onMessage(m);  // a copy: the callback may add messages
        return self->result;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> n;
        for (auto& m : messages) n.push_back(m.name);
        return n;
    }
    // The "ret" values of the notifications called `name`.
    std::vector<std::string> Reasons(const std::string& name) const {
        std::vector<std::string> r;
        for (auto& m : messages)
            if (m.name == name) r.push_back(m.Get("ret").value_or("?"));
        return r;
    }
};

// A listening socket on 127.0.0.1 with an ephemeral port, or on a numeric address ("::1",
// "127.0.0.2") and port of the test's choosing. A `backlog` of 0 that the test fills makes a
// port that takes no more connections: their SYNs go unanswered, as with a dead host.
class Listener {
public:
    Listener() : Listener("127.0.0.1", 0) {}
    Listener(const char* address, std::uint16_t port, int backlog = 16);
    bool Listening() const { return fd_ >= 0; }
    ~Listener();
    std::uint16_t Port() const { return port_; }
    // Waits up to `ms` for a connection; -1 on timeout.
    int Accept(int ms = 5000);

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Plays the HTTP side: every connection's request is read whole (headers and the body of
// Content-Length bytes) and recorded, then the next queued reply is written and the
// connection closed. A reply with `keepOpen` is written and the connection left open until
// the peer is destroyed or ReleaseHeld() is called.
class FakeHttpPeer {
public:
    struct Reply {
        std::string bytes;
        bool keepOpen = false;
        bool closeBeforeReading = false;
        // Called (on the peer's thread) before the reply is written.
        std::function<void()> before;
    };
    FakeHttpPeer() : FakeHttpPeer("127.0.0.1", 0) {}
    FakeHttpPeer(const char* address, std::uint16_t port);
    ~FakeHttpPeer();
    std::uint16_t Port() const { return listener_.Port(); }
    void Queue(Reply reply);
    void Queue(std::string bytes) {
        Reply r;
        r.bytes = std::move(bytes);
        Queue(std::move(r));
    }
    std::vector<std::string> Requests();
    // Waits until `n` requests were read.
    bool WaitRequests(std::size_t n, int ms = 5000);
    void ReleaseHeld();

private:
    void Run();
    Listener listener_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Reply> replies_;
    std::vector<std::string> requests_;
    std::vector<int> held_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Plays the push stream: accepts connections one at a time; tests send bytes and close.
class FakeStreamPeer {
public:
    FakeStreamPeer() = default;
    FakeStreamPeer(const char* address, std::uint16_t port) : listener_(address, port) {}
    ~FakeStreamPeer();
    std::uint16_t Port() const { return listener_.Port(); }
    // Accepts the client's connection and reads its greeting (up to the LF after the LUID).
    bool AcceptClient(int ms = 5000);
    std::string Greeting() const { return greeting_; }
    void Send(const std::string& bytes);
    void CloseClient();
    // True when the client has closed its end (a read returns 0).
    bool ClientClosed(int ms = 2000);

private:
    Listener listener_;
    int client_ = -1;
    std::string greeting_;
};

// Calls Poll until `done` holds or `ms` passed.
bool PumpUntil(CBIC_SLPPSOCKET& socket, const std::function<bool()>& done, int ms = 5000);

// A fresh temporary folder for the test (program folder for the diagnostic log).
std::string MakeTempFolder();
void RemoveFolder(const std::string& folder);
std::string ReadFile(const std::string& path);

// A reply of the HTTP side: status line, blank line, then `body`.
inline std::string HttpReply(const std::string& body, const std::string& status = "200 OK") {
    return "HTTP/1.0 " + status + "\r\nContent-Type: text/plain\r\n\r\n" + body;
}
// The body of a request (after its blank line).
inline std::string BodyOf(const std::string& request) {
    auto at = request.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : request.substr(at + 4);
}

}  // namespace testing_cs
