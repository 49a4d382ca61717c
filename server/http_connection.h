// One HTTP/1.0 exchange on the main loop: read one request, hand it to its route
// (http_routes.h) through the connection's test fault, write the reply, close. The reply ends
// with the connection, so a reply that cannot be finished ends with a reset, never with a
// normal close that a client would take for the whole reply. A log reply is made piece by
// piece as the socket drains; the request must arrive within the timeout, and the reply may
// take as long as it needs as long as the client keeps taking bytes.
#pragma once
#include <array>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "server/bottle_server.h"
#include "server/connection_faults.h"
#include "server/fault_plan.h"
#include "server/http_routes.h"
#include "server/request_parsers.h"

namespace bsv {

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(BottleServer& server, asio::ip::tcp::socket socket, std::string address, std::string peer,
                 std::optional<Fault> fault);

  void Start();
  // Ends the connection: a reply under way is cut with a reset.
  void Stop();
  // The output budget has room again: the waiting log reply begins.
  void Resume();
  // The reply to the request, from its route or a fault: out it goes, as the fault has it go.
  void Respond(HttpReply reply);
  bool closed() const { return closed_; }
  const std::string& address() const { return address_; }

  std::list<std::shared_ptr<HttpConnection>>::iterator place;  // in the server's list

 private:
  void ArmDeadline(int ms);
  long Unacknowledged();
  void Expired();
  void Read();
  void Answer(ParseError e);
  void Begin(HttpReply reply);
  void BeginLater(int ms, HttpReply reply);
  void Write();
  void Written(std::size_t n);
  void Finish();
  void Drain();
  void SetOutput(std::string bytes);
  void Reset();
  void Close();

  BottleServer& server_;
  asio::ip::tcp::socket socket_;
  asio::steady_timer deadline_, pace_;
  std::array<char, 4096> buffer_{};
  HttpRequestParser parser_;
  std::string address_, peer_;
  HttpFaults faults_;
  std::string out_;                          // the piece being written
  std::size_t out_at_ = 0, held_ = 0;        // written of it; counted in the server's total
  std::size_t sent_ = 0, limit_ = SIZE_MAX;  // bytes of the reply so far; a close-after fault's cut
  long unacknowledged_ = -1;                 // sent bytes the client had not taken when the deadline was set
  std::unique_ptr<ReplySource> more_;        // the rest of a reply made piece by piece
  HttpReply waiting_;                        // a reply waiting for output room or its delay
  bool closed_ = false, answered_ = false, replying_ = false, finished_ = false, is_waiting_ = false, waited_ = false;
  bool held_reply_ = false;  // the reply lasts the fault's hold, then a normal close (ReplyPlan)
};

}  // namespace bsv
