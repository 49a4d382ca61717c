// Upper bounds on everything the bottle server buffers or accepts from outside.
// Each is checked before anything is allocated; reaching one is a clear error for that
// request or connection, never for the process.
#pragma once
#include <cstddef>

namespace bsv {

constexpr std::size_t kMaxRequestHead = 8 * 1024;     // request line and headers
constexpr std::size_t kMaxRequestBody = 64 * 1024;    // form body (encoded)
constexpr std::size_t kMaxFormLines = 256;            // "Name: value" lines in one form
constexpr std::size_t kMaxQueryParts = 32;            // name=value pairs of a log query
constexpr std::size_t kMaxGreeting = 1024;            // "POST /\r\n\r\n" + LUID + "\r\n"
constexpr std::size_t kMaxLuidBytes = 64;
constexpr std::size_t kMaxScriptBytes = 4096;         // Shift-JIS bytes of one bottle
constexpr std::size_t kMaxGhostBytes = 256;
constexpr std::size_t kMaxChannelsPerSet = 64;        // channels joined by one setChannels
constexpr std::size_t kMaxChannelNameBytes = 128;
constexpr std::size_t kMaxStreamQueueBytes = 1024 * 1024;  // unsent bytes per stream
constexpr std::size_t kMaxLogLines = 1000;            // lines of one fetchlog reply
constexpr std::size_t kMaxKeepSenders = 4096;         // distinct keep-alive senders counted
constexpr std::size_t kMaxAdminLine = 16 * 1024;
constexpr std::size_t kMaxHttpConnections = 1024;     // open at once; more are closed at once
constexpr std::size_t kMaxStreamConnections = 8192;
constexpr std::size_t kMaxAdminConnections = 16;
constexpr long long kMaxRecentMinutes = 10LL * 366 * 1440;

constexpr int kHttpTimeoutMs = 10000;      // a request must arrive and its reply leave in this
constexpr int kGreetingTimeoutMs = 10000;  // a stream must greet within this
constexpr int kFaultHoldMs = 60000;        // how long a "stop reading" fault holds a socket

}  // namespace bsv
