/*
 * Runs the extra loops on threads of their own and deals streams out among them. Work guards keep
 * those loops running while idle; Release() drops the guards so that the loops can run dry, and
 * Join() belongs after it, or it could wait for ever.
 */
#include "server/event_loops.h"

#include <exception>

namespace bsv {

void RunLoop(asio::io_context& io, const std::function<void(const std::string& what)>& failed) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      failed(e.what());
    } catch (...) {
      failed("an exception of no known type");
    }
  }
}

EventLoops::EventLoops(asio::io_context& main, std::size_t count, Failed failed)
    : main_(main), failed_(std::move(failed)) {
  for (std::size_t i = 1; i < count; ++i) {
    extra_.push_back(std::make_unique<asio::io_context>(1));
    guards_.emplace_back(asio::make_work_guard(*extra_.back()));
  }
  for (std::size_t i = 0; i < extra_.size(); ++i)
    threads_.emplace_back([this, i, loop = extra_[i].get()] {
      RunLoop(*loop, [this, i](const std::string& what) { failed_(i + 1, what); });
    });
}

EventLoops::~EventLoops() {
  Release();
  Join();
}

std::size_t EventLoops::NextStreamLoop() {
  std::size_t n = size();
  if (n == 1) return 0;
  // With three loops this gives 1, 2, 1, 2: loop 0 is left out.
  return 1 + next_++ % (n - 1);
}

void EventLoops::Release() {
  for (auto& g : guards_) g.reset();
}

void EventLoops::Join() {
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

}  // namespace bsv
