// One push stream, served by one event loop: read the greeting, hand it to the main loop,
// which accepts or refuses it, then push blocks until either side closes. Everything here
// runs on the stream's own loop; the main loop reaches it only through tasks queued there.
//
// Pushed blocks are not written one by one: a push queues the block and marks the stream,
// and one flush per loop turn writes everything queued for each marked stream in one call
// (a gather write of up to 64 blocks). Under load several bottles then leave in one write.
#pragma once
#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/bottle_server.h"
#include "server/connection_faults.h"
#include "server/fault_plan.h"
#include "server/request_parsers.h"
#include "server/stream_hub.h"

namespace bsv {

class StreamConnection : public std::enable_shared_from_this<StreamConnection>, public IStreamPeer {
 public:
  StreamConnection(BottleServer& server, std::size_t loop, asio::ip::tcp::socket socket, std::string address,
                   std::string peer, std::optional<Fault> fault);

  std::size_t loop() const override { return loop_; }
  void Push(const SharedBytes& block) override;

  // On the stream's loop.
  void Start();
  void Accepted();  // the main loop took the greeting: send the status block
  void Refused();   // unknown id: send the refusal, then close
  void Flush();     // the loop's flush: write what is queued
  void Close();

  const std::string& address() const { return address_; }
  const std::string& peer() const { return peer_; }
  const StreamFaults& faults() const { return faults_; }
  // Touched by the main loop only.
  bool registered = false;
  std::string tag;

 private:
  void Arm(int ms);
  void Read();
  void Greeted();
  void Enqueue(const SharedBytes& bytes);
  void Mark();
  void WriteQueued();
  void Block();
  void Sent(std::size_t n);
  void QueueEmpty();

  BottleServer& server_;
  const std::size_t loop_;
  asio::ip::tcp::socket socket_;
  asio::steady_timer timer_;
  const std::string address_, peer_;
  const StreamFaults faults_;
  std::array<char, 2048> buffer_{};
  GreetingParser greeting_;
  std::deque<SharedBytes> queue_;
  std::size_t front_at_ = 0;       // bytes of the first block already written
  std::size_t queued_ = 0;         // unsent bytes in the queue
  std::size_t budget_ = SIZE_MAX;  // bytes left before a close-after fault closes the stream
  std::vector<asio::const_buffer> gather_;
  bool greeted_ = false, closed_ = false, dropping_ = false, marked_ = false, blocked_ = false;
  bool close_when_sent_ = false, endless_ = false;
};

}  // namespace bsv
