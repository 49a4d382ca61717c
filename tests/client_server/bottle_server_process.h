// Starts the project's bottle server on loopback for one test: free ports, its own database
// in a temporary folder, stopped with SIGTERM at the end.
#pragma once
#include <cstdint>
#include <string>

namespace testing_cs {

class BottleServerProcess {
public:
    // `binary` empty: Available() is false.
    explicit BottleServerProcess(const std::string& binary);
    ~BottleServerProcess();
    bool Start(const std::string& folder);
    // Starts the stopped server again on the ports it had, with the same database.
    bool Restart(const std::string& folder);
    void Stop();
    bool Available() const { return !binary_.empty(); }
    std::uint16_t HttpPort() const { return http_; }
    std::uint16_t StreamPort() const { return stream_; }
    std::uint16_t KeepPort() const { return keep_; }
    // Sends one admin command line ("fault http-status=404"); returns the answer line.
    std::string Admin(const std::string& command);

private:
    bool Start(const std::string& folder, bool samePorts);
    std::string binary_;
    int pid_ = -1;
    std::uint16_t http_ = 0, stream_ = 0, keep_ = 0, admin_ = 0;
};

}  // namespace testing_cs
