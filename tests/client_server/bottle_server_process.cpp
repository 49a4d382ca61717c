/*
 * Runs the server binary as a child process and talks to it over loopback. Start launches it and
 * polls the ports file it is told to write, until the ports are known or the child has ended. Stop
 * ends and reaps the child but keeps the port numbers, which is what lets Restart ask for the same
 * ones. pid_ is above zero only while there is a child still to be reaped.
 */
#include "tests/client_server/bottle_server_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace testing_cs {

BottleServerProcess::BottleServerProcess(const std::string& binary) : binary_(binary) {}

BottleServerProcess::~BottleServerProcess() { Stop(); }

// Refuses while a child is still held, so Stop() must come first, and also when no earlier start
// has left an HTTP port to reuse.
bool BottleServerProcess::Restart(const std::string& folder) {
    if (pid_ > 0 || !http_) return false;
    return Start(folder, true);
}

bool BottleServerProcess::Start(const std::string& folder) { return Start(folder, false); }

bool BottleServerProcess::Start(const std::string& folder, bool samePorts) {
    const std::string portsFile = folder + "ports.txt";
    const std::string db = folder + "bottles.db";
    // "0" lets the system choose a free port. The old numbers go into the arguments here, before
    // the members are cleared further down.
    auto port = [&](std::uint16_t p) { return samePorts ? std::to_string(p) : std::string("0"); };
    // A ports file left by the previous run would otherwise be read as the new server's answer.
    std::remove(portsFile.c_str());
    std::vector<std::string> args = {binary_, "--bind", "127.0.0.1", "--http-port", port(http_), "--stream-port",
                                     port(stream_), "--keep-port", port(keep_), "--admin-port", port(admin_),
                                     "--ports-file", portsFile, "--db", db, "--sync", "normal", "--status-interval",
                                     "86400000",
                                     // the tests post and vote faster than people do
                                     "--post-limit", "off", "--post-limit-per-address", "off", "--vote-limit", "off",
                                     "--vote-limit-per-address", "off"};
    pid_ = fork();
    if (pid_ == 0) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string log = folder + "server.log";
        // A first start empties the log and a restart adds to it. stdout is opened second and
        // always for appending, so it does not wipe what stderr opened.
        freopen(log.c_str(), samePorts ? "a" : "w", stderr);
        freopen(log.c_str(), "a", stdout);
        execv(binary_.c_str(), argv.data());
        // Reached only if execv failed. _exit ends the child without running the test program's
        // exit handlers a second time.
        _exit(127);
    }
    if (pid_ < 0) return false;
    http_ = stream_ = keep_ = admin_ = 0;  // read again from the new ports file
    // Up to 500 rounds of 10 ms, about five seconds. If they run out, pid_ stays set so that
    // Stop() can still end the child.
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(portsFile);
        std::string word;
        while (in >> word) {
            // Gives the number after "key=" or -1 for any other word: "http=8080" yields 8080 for
            // "http" and -1 for "stream".
            auto value = [&](const char* key) -> int {
                std::string k = std::string(key) + "=";
                return word.rfind(k, 0) == 0 ? std::stoi(word.substr(k.size())) : -1;
            };
            if (value("http") >= 0) http_ = static_cast<std::uint16_t>(value("http"));
            if (value("stream") >= 0) stream_ = static_cast<std::uint16_t>(value("stream"));
            if (value("keep") >= 0) keep_ = static_cast<std::uint16_t>(value("keep"));
            if (value("admin") >= 0) admin_ = static_cast<std::uint16_t>(value("admin"));
        }
        if (http_ && stream_ && admin_) return true;
        int status;
        // The child has already ended and is reaped here; pid_ is reset so that Stop() does not
        // signal a number the system may have given to another process.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Asks with SIGTERM, waits about three seconds (300 x 10 ms), then kills. Calling it again, as the
// destructor does, has no effect.
void BottleServerProcess::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

// One connection per command; the answer is read up to the newline or the end of the connection.
// It is empty if the connection fails.
std::string BottleServerProcess::Admin(const std::string& command) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(admin_);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
        std::string line = command + "\n";
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        char c;
        while (::recv(fd, &c, 1, 0) == 1 && c != '\n') answer += c;
    }
    ::close(fd);
    return answer;
}

}  // namespace testing_cs
