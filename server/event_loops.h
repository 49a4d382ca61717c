// The server's event loops: loop 0 is the caller's io_context (HTTP, admin, keep-alive, the
// store and the hub live there); loops 1..N-1 each run on a thread of their own and serve
// streams only. With one loop everything runs on the caller's thread, as a small server wants.
#pragma once
#include <asio.hpp>  // standalone, without deprecated parts: set for bottle_server_core in CMake

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bsv {

// Runs the loop until its work is done. What a handler throws is handed to `failed` (its
// what()) on the loop's thread, and the loop carries on with the rest of its work, so that
// the server can still stop in order rather than the process ending in std::terminate.
void RunLoop(asio::io_context& io, const std::function<void(const std::string& what)>& failed);

class EventLoops {
 public:
  // failed: called on loop N's own thread when one of its handlers threw.
  using Failed = std::function<void(std::size_t loop, const std::string& what)>;
  EventLoops(asio::io_context& main, std::size_t count, Failed failed);
  ~EventLoops();  // stops and joins the threads
  EventLoops(const EventLoops&) = delete;
  EventLoops& operator=(const EventLoops&) = delete;

  std::size_t size() const { return 1 + extra_.size(); }
  asio::io_context& at(std::size_t loop) { return loop == 0 ? main_ : *extra_[loop - 1]; }
  // The loops of streams, round robin: the main one when it is alone, else the others, so
  // that HTTP never waits behind a fan-out.
  std::size_t NextStreamLoop();
  // Lets the threads end once their queued work is done (the server is stopping).
  void Release();
  void Join();

 private:
  asio::io_context& main_;
  std::vector<std::unique_ptr<asio::io_context>> extra_;
  std::vector<std::optional<asio::executor_work_guard<asio::io_context::executor_type>>> guards_;
  std::vector<std::thread> threads_;
  Failed failed_;
  std::size_t next_ = 0;
};

}  // namespace bsv
