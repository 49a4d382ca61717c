// Upper bounds on everything the bottle server buffers or accepts from outside.
// Each is checked before anything is allocated; reaching one is a clear error for that
// request or connection, never for the process. The ones a community may want to change
// are defaults of ServerOptions (and command line options, one row each in
// server_options.cpp); the rest are fixed.
#pragma once
#include <cstddef>

namespace bsv {

constexpr std::size_t kMaxRequestHead = 8 * 1024;   // request line and headers
constexpr std::size_t kMaxRequestBody = 64 * 1024;  // form body (encoded)
constexpr std::size_t kMaxFormLines = 256;          // "Name: value" lines in one form
constexpr std::size_t kMaxQueryParts = 32;          // name=value pairs of a log query
constexpr std::size_t kMaxGreeting = 1024;          // "POST /\r\n\r\n" + LUID + "\r\n"
constexpr std::size_t kMaxLuidBytes = 64;
constexpr std::size_t kMaxScriptBytes = 4096;  // Shift-JIS bytes of one bottle
constexpr std::size_t kMaxGhostBytes = 256;
constexpr std::size_t kMaxSendIdBytes = 64;     // a sendBroadcast's SendID: letters, digits, - and _
constexpr std::size_t kMaxChannelsPerSet = 64;  // channels joined by one setChannels
constexpr std::size_t kMaxChannelNameBytes = 128;
constexpr std::size_t kMaxStreamQueueBytes = 1024 * 1024;  // unsent bytes per stream (with kStreamEntryCost a block)
constexpr std::size_t kMaxLogLines = 1000;                 // lines of one fetchlog reply
constexpr std::size_t kMaxKeepSenders = 4096;              // distinct keep-alive senders counted
constexpr std::size_t kMaxAdminLine = 16 * 1024;
constexpr std::size_t kMaxAdminConnections = 16;
constexpr long long kMaxRecentMinutes = 10LL * 366 * 1440;

// Defaults of the options (README.md, "Limits").
constexpr std::size_t kMaxHttpConnections = 1024;          // open at once (lowered to fit the descriptors)
constexpr std::size_t kMaxStreamConnections = 8192;        // open at once (likewise)
constexpr std::size_t kMaxHttpPerAddress = 64;             // open HTTP connections of one source address
constexpr std::size_t kMaxStreamsPerAddress = 512;         // open streams of one source address
constexpr std::size_t kMaxStreamsPerUser = 4;              // open streams of one user id; a fifth replaces the oldest
constexpr std::size_t kMaxHttpOutputTotal = 32u << 20;     // unsent reply bytes of all HTTP connections
constexpr std::size_t kMaxStreamOutputTotal = 256u << 20;  // unsent bytes queued on all streams
constexpr int kNewIdBurst = 20;                            // getNewId per source address at once ...
constexpr int kNewIdRefillSeconds = 60;                    // ... and one more every this many seconds
constexpr int kChannelUsersIntervalMs = 1000;              // at most one channelUsers per channel per interval
constexpr int kPostBurst = 5;                              // bottles of one user id at once ...
constexpr int kPostRefillSeconds = 3;                      // ... and one more every this many seconds
constexpr int kPostBurstPerAddress = 20;                   // bottles of one source address at once ...
constexpr int kPostRefillSecondsPerAddress = 1;            // ... and one more every second
constexpr int kVoteBurst = 10;                             // votes and agreements of one user id at once ...
constexpr int kVoteRefillSeconds = 2;                      // ... and one more every this many seconds
constexpr int kVoteBurstPerAddress = 30;                   // votes and agreements of one source address ...
constexpr int kVoteRefillSecondsPerAddress = 1;            // ... and one more every second
constexpr int kIpv6CountedPrefix = 64;                     // IPv6 sources are counted by this prefix

// Fixed.
constexpr std::size_t kHttpReplyPiece = 64 * 1024;         // unsent bytes one HTTP connection holds at most
constexpr std::size_t kStreamBacklogWhenFull = 16 * 1024;  // over the total, streams this far behind go
constexpr std::size_t kStreamEntryCost = 32;               // what one queued block costs a stream besides its bytes
constexpr int kHttpSendBuffer = 64 * 1024;                 // kernel send buffer of an HTTP connection
constexpr int kStreamSendBuffer = 128 * 1024;              // kernel send buffer of a stream
constexpr int kDescriptorReserve = 48;                     // descriptors kept for the database, log, listeners
constexpr int kDescriptorsPerLoop = 4;                     // and for each event loop (epoll, eventfd, timerfd)

constexpr int kHttpTimeoutMs = 10000;      // a request must arrive in this; a reply may not stall longer
constexpr int kGreetingTimeoutMs = 10000;  // a stream must greet within this
constexpr int kFaultHoldMs = 60000;        // how long a "stop reading" fault holds a socket

}  // namespace bsv
