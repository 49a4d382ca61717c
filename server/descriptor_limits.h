// How many connections the process can hold: the soft descriptor limit is raised to the hard
// one at start, and the connection caps are fitted under it with a reserve for the database,
// the log, the listening sockets and each event loop.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bsv {

struct DescriptorLimit {
  std::uint64_t before = 0;  // soft limit found at start
  std::uint64_t now = 0;     // soft limit in force (the hard one when raising worked)
};
DescriptorLimit RaiseDescriptorLimit();

struct ConnectionCaps {
  std::size_t http = 0, streams = 0;
  bool lowered = false;  // one of them is below what was asked for
};
// The asked-for caps, lowered where the descriptors left after the reserve do not cover
// them: HTTP gets at most a quarter of what is left (and at least 8), streams the rest.
ConnectionCaps FitCaps(std::uint64_t descriptor_limit, std::size_t loops, std::size_t http, std::size_t streams,
                       std::size_t admin);

}  // namespace bsv
