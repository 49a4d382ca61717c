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

}  // namespace dm
