#include "server/event_loops.h"

namespace bsv {

EventLoops::EventLoops(asio::io_context& main, std::size_t count) : main_(main) {
  for (std::size_t i = 1; i < count; ++i) {
    extra_.push_back(std::make_unique<asio::io_context>(1));
    guards_.emplace_back(asio::make_work_guard(*extra_.back()));
  }
  for (auto& io : extra_) threads_.emplace_back([loop = io.get()] { loop->run(); });
}

EventLoops::~EventLoops() {
  Release();
  Join();
}

std::size_t EventLoops::NextStreamLoop() {
  std::size_t n = size();
  if (n == 1) return 0;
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
