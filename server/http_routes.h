// What the HTTP port answers, by method and path: one row of kRoutes (http_routes.cpp) per
// request, naming the form of its replies and the handler that calls the service. The
// connection (http_connection.h) only reads the request and writes the reply; a connection's
// test fault (connection_faults.h) stands in front of the routes and may answer instead.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "server/log_reply.h"
#include "server/reply_source.h"
#include "server/request_parsers.h"

namespace bsv {

class BottleServer;
class HttpConnection;

// A reply as the connection sends it: its first bytes, then the rest when it is made piece by
// piece as the socket drains (a log, a saved file).
struct HttpReply {
  std::string bytes;
  std::unique_ptr<ReplySource> more = nullptr;
  // Runs once with the bytes the reply really begins with: a reply with more may have to wait
  // for output room, and is answered busy when none comes (the metrics count what went out).
  std::function<void(const std::string& bytes)> begun = nullptr;
};

// One request on its way to its reply.
struct HttpCall {
  BottleServer& server;
  const HttpRequest& request;
  const std::string& address;                  // the source address, as the limits count it
  const std::string& peer;                     // "ADDR:PORT", as the log names the connection
  std::shared_ptr<HttpConnection> connection;  // holds the request; gets the reply

  bool gone() const;                    // the client went away meanwhile
  void Respond(HttpReply reply) const;  // nothing happens when it has
};

// What a route's replies are, so that a reply made in its place (a test fault's NG) has
// their form and is counted as theirs.
enum class ReplyForm {
  kOther,     // a page or an HTTP status
  kKeyValue,  // bottle2.cgi: "Command", "Result", "ExtraMessage" lines
  kLog,       // fetchlog.cgi: "Result", "ExtraMessage", then the log lines
};

struct HttpRoute {
  std::string_view method;  // empty: any method
  std::string_view path;    // the target as sent, query included; empty: any target
  ReplyForm form;
  void (*answer)(const HttpCall& call);
};

// The first row of kRoutes that takes the method and target (the last row takes any).
const HttpRoute& FindRoute(std::string_view method, std::string_view path);

// The reply to a request that could not be read (a status, by what was wrong), logged and
// counted.
HttpReply UnreadableRequest(BottleServer& server, const std::string& peer, ParseError e);

// A key/value or log reply, counted for the metrics by its Result and sent.
void AnswerKeyValue(const HttpCall& call, std::string reply);
void AnswerLog(const HttpCall& call, LogReplyStart reply);

}  // namespace bsv
