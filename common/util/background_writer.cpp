#include "common/util/background_writer.h"

#include <system_error>
#include <utility>

namespace dm {

CBACKGROUNDWRITER::CBACKGROUNDWRITER(Write write) : write_(std::move(write)) {
    try {
        thread_ = std::thread([this] { Run(); });
        threaded_ = true;
    } catch (const std::system_error&) {
        threaded_ = false;  // written in the caller's own time instead
    }
}

CBACKGROUNDWRITER::~CBACKGROUNDWRITER() {
    if (!threaded_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool CBACKGROUNDWRITER::Hand(std::string& buffer) {
    if (!threaded_) {
        if (!failed_ && !write_(buffer)) failed_ = true;
        return !failed_;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !hasWaiting_ || failed_; });
    if (failed_) return false;
    waiting_.swap(buffer);
    hasWaiting_ = true;
    lock.unlock();
    changed_.notify_all();
    return true;
}

bool CBACKGROUNDWRITER::Finish() {
    if (!threaded_) return !failed_;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return (!hasWaiting_ && !busy_) || failed_; });
    // After a failure the thread may still be in a write; it writes nothing after that one.
    changed_.wait(lock, [this] { return !busy_; });
    return !failed_;
}

void CBACKGROUNDWRITER::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return hasWaiting_ || stopping_; });
        if (!hasWaiting_) return;  // stopping with nothing left
        writing_.swap(waiting_);
        hasWaiting_ = false;
        const bool skip = failed_;  // nothing is written after a failed write
        busy_ = !skip;
        lock.unlock();
        changed_.notify_all();
        if (skip) {
            lock.lock();
            continue;
        }
        const bool ok = write_(writing_);
        lock.lock();
        busy_ = false;
        if (!ok) failed_ = true;
        changed_.notify_all();
    }
}

}  // namespace dm
