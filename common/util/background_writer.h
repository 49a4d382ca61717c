// Writes buffers in the order they are handed over, on a thread of its own, so that making
// the next buffer and writing the one before overlap (a large file is then ready in about the
// time the slower of the two takes, not the sum of both). One buffer is being written, one
// waits, and the caller fills a third: handing over waits only when the writer has fallen
// two buffers behind.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace dm {

class CBACKGROUNDWRITER {
public:
    // Writes one buffer; false when it failed.
    using Write = std::function<bool(const std::string&)>;

    explicit CBACKGROUNDWRITER(Write write);
    // Waits for what was handed over (a buffer waiting is still written unless a write failed).
    ~CBACKGROUNDWRITER();
    CBACKGROUNDWRITER(const CBACKGROUNDWRITER&) = delete;
    CBACKGROUNDWRITER& operator=(const CBACKGROUNDWRITER&) = delete;

    // Takes the bytes of `buffer` to be written after those handed over before, and gives back
    // in `buffer` a buffer written earlier (stale bytes, its size and room kept so that filling
    // it again costs no allocation). False once a write has failed: nothing more is written.
    bool Hand(std::string& buffer);
    // Waits until everything handed over is written; false when any write failed.
    bool Finish();

private:
    void Run();

    Write write_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string waiting_;  // handed over, not yet taken by the thread
    std::string writing_;  // the thread's own, written without the lock
    bool hasWaiting_ = false;
    bool busy_ = false;  // the thread is writing
    bool failed_ = false;
    bool stopping_ = false;
    bool threaded_ = false;  // false when no thread could be started: Hand writes itself
    std::thread thread_;
};

}  // namespace dm
