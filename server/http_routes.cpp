/*
 * Picks the handler for a parsed HTTP request from an ordered table and turns what the service or
 * the web site gives back into a reply on the connection. Each handler counts its outcome in the
 * server's request metrics, then replies through the call, which drops the reply when the
 * connection has closed. Handlers may finish later, from a callback, so they pass the call along
 * by value.
 */
#include "server/http_routes.h"

#include "server/bottle_server.h"
#include "server/http_connection.h"
#include "server/wire_format.h"

namespace bsv {
namespace {

void Bottle2(const HttpCall& call) {
  // The copied call shares ownership of the connection, which keeps the request, address and peer
  // it refers to alive until the callback runs.
  call.server.service().HandleBottle2(call.request.body, call.address, call.peer,
                                      [call](std::string reply) { AnswerKeyValue(call, std::move(reply)); });
}

void FetchLog(const HttpCall& call) { AnswerLog(call, call.server.service().OpenFetchLog(call.request.body)); }

// The scripts take form posts only.
void MethodNotAllowed(const HttpCall& call) {
  call.server.requests().CountStatus("malformed", 405);
  call.Respond({ErrorReply(405)});
}

// A browser's GET: one of the web pages, or a page that says there is none.
void Page(const HttpCall& call) {
  BottleServer& server = call.server;
  server.site().Get(call.request.path, call.request.host, server.ports().http, server.ports().stream,
                    [call](std::optional<WebReply> page) {
                      if (call.gone()) return;
                      if (!page) {
                        call.server.log().Line("http: " + call.peer + " no such path");
                        page = WebSite::NotFound();
                      }
                      call.server.requests().CountStatus("page", page->status);
                      // A file's bytes are not in the body, so its length comes from the page's
                      // own field.
                      std::uint64_t length = page->file ? page->length : page->body.size();
                      // Braces evaluate left to right, so the head is built before the file is
                      // moved out.
                      call.Respond({WebSite::Head(*page, length) + page->body, std::move(page->file)});
                    });
}

// Anything else: no page for a browser to show, only the status.
void NoSuchPath(const HttpCall& call) {
  call.server.log().Line("http: " + call.peer + " no such path");
  call.server.requests().CountStatus("page", 404);
  call.Respond({ErrorReply(404)});
}

// In order: the first row that takes the request answers it.
constexpr HttpRoute kRoutes[] = {
    {"POST", "/bottle2.cgi", ReplyForm::kKeyValue, Bottle2},
    {"POST", "/fetchlog.cgi", ReplyForm::kLog, FetchLog},
    {"", "/bottle2.cgi", ReplyForm::kOther, MethodNotAllowed},
    {"", "/fetchlog.cgi", ReplyForm::kOther, MethodNotAllowed},
    {"GET", "", ReplyForm::kOther, Page},
    {"", "", ReplyForm::kOther, NoSuchPath},
};

}  // namespace

const HttpRoute& FindRoute(std::string_view method, std::string_view path) {
  // Paths match exactly, query included: GET /bottle2.cgi passes the POST row and gets 405, while
  // POST /bottle2.cgi?a=1 falls to the last row and gets 404.
  for (const HttpRoute& r : kRoutes)
    if ((r.method.empty() || r.method == method) && (r.path.empty() || r.path == path)) return r;
  return kRoutes[std::size(kRoutes) - 1];
}

HttpReply UnreadableRequest(BottleServer& server, const std::string& peer, ParseError e) {
  server.log().Line("http: " + peer + " bad request (" + ParseErrorName(e) + ")");
  int status = e == ParseError::kTooLarge          ? 413
               : e == ParseError::kNoContentLength ? 411
               : e == ParseError::kBadVersion      ? 505
                                                   : 400;
  server.requests().CountStatus("malformed", status);
  return {ErrorReply(status)};
}

void AnswerKeyValue(const HttpCall& call, std::string reply) {
  call.server.requests().CountBottle2(reply);
  call.Respond({std::move(reply)});
}

void AnswerLog(const HttpCall& call, LogReplyStart reply) {
  HttpReply r{std::move(reply.bytes), std::move(reply.more)};
  if (!r.more) {
    call.server.requests().CountFetchLog(r.bytes);
  } else {
    // A log reply counts as answered OK when it begins: it may still be answered busy.
    BottleServer& server = call.server;
    // Captures the server rather than the call: the connection may store this reply while it
    // waits, and a captured call would make it own itself.
    r.begun = [&server](const std::string& bytes) { server.requests().CountFetchLog(bytes); };
  }
  call.Respond(std::move(r));
}

bool HttpCall::gone() const { return connection->closed(); }

void HttpCall::Respond(HttpReply reply) const {
  // A closed connection must not start a reply, which would arm its timers again.
  if (!gone()) connection->Respond(std::move(reply));
}

}  // namespace bsv
