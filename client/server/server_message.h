// What the server connection hands to its message handler, and the result codes and close
// reasons of the connection objects.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dm {

// A message: a name (may be null) and parallel key and value lists, each ended by a null
// entry; a value may be null while its key is present. The strings live only during the call.
// Returns 0 to accept the message; anything else rejects it and ends the connection that
// delivered it with code 0x120.
using MessageHandler = int (*)(const char* name, const char* const* keys, const char* const* values, void* user);

// Result codes (the low 16 bits of a close reason).
enum : unsigned {
    kOk = 0,
    kErrArgument = 0x101,   // a required argument, agent or LUID is missing
    kErrState = 0x102,      // a connection is already open, or the needed one is not
    kErrResolve = 0x103,    // the host name cannot be resolved
    kErrSocket = 0x104,     // socket() failed
    kErrConnect = 0x105,    // connect() failed or timed out
    kErrGreeting = 0x106,   // the stream greeting was not sent whole
    kErrMalformed = 0x107,  // the HTTP reply is malformed
    kErrCutShort = 0x108,   // the HTTP reply ended before its Content-Length
    kErrSocketOp = 0x110,   // a socket operation failed or the peer closed the stream
    kErrRejected = 0x120,   // the message handler rejected a message
};

// Places of a close reason, (place << 16) | code.
enum : unsigned {
    kPlaceCloseAll = 0x0002,
    kPlaceOpen = 0x0012,
    kPlaceStreamReceive = 0x0014,
    kPlaceHttpStart = 0x0015,
    kPlaceHttpSend = 0x0016,
    kPlaceHttpReceive = 0x0017,
};
constexpr unsigned Reason(unsigned place, unsigned code) { return (place << 16) | code; }

// Reply kinds announced by the request builders to the reply parser.
enum : int { kReplyKeyValue = 0, kReplyLog = 1 };

// Bounds on what the connection buffers. A server that sends more than this without ending
// the block (stream) or the reply (HTTP) loses that connection as a failed receive.
constexpr std::size_t kMaxStreamBuffer = 8u << 20;  // bytes of pushed text not yet cut
constexpr std::size_t kMaxHttpReply = 32u << 20;    // bytes of one reply (a big log download)

}  // namespace dm
