// Cutting a whole HTTP/1.0 reply of the bottle server into one message for the handler.
#pragma once
#include <string>

#include "client/server/server_message.h"

namespace dm {

// Parses `reply` (modified in place: separators become NULs) as reply kind `kind` and calls
// `handler` once with the message. Returns 0 when the handler accepted it, the HTTP status
// when it is outside 200-299 (the handler is not called), kErrMalformed for a reply without
// a status, blank line or body line, and kErrRejected when the handler refused the message
// or a key/value reply has no Command line.
unsigned ParseHttpReply(std::string& reply, int kind, MessageHandler handler, void* user);

// Looks for the end of the reply's header in `received` (new bytes from `from` on; the blank
// line may straddle them). When found, sets `bodyAt` to the offset of the body and `length`
// to the header's Content-Length (0 when absent or not a decimal number of at most 12
// digits) and returns true; else leaves both and returns false.
bool FindReplyBody(const std::string& received, std::size_t from, std::size_t& bodyAt, std::size_t& length);

}  // namespace dm
