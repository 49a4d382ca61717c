/*
 * Raises the soft descriptor limit to the hard one and shares what a limit leaves after the
 * reserve between HTTP and streams.
 */
#include "server/descriptor_limits.h"

#include <sys/resource.h>

#include <algorithm>

#include "server/limits.h"

namespace bsv {

DescriptorLimit RaiseDescriptorLimit() {
  DescriptorLimit out;
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return out;
  out.before = out.now = r.rlim_cur;
  if (r.rlim_cur < r.rlim_max) {
    rlimit raised = r;
    raised.rlim_cur = r.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) out.now = r.rlim_max;
  }
  return out;
}

ConnectionCaps FitCaps(std::uint64_t limit, std::size_t loops, std::size_t http, std::size_t streams,
                       std::size_t admin) {
  ConnectionCaps caps{http, streams, false};
  std::uint64_t reserve = kDescriptorReserve + kDescriptorsPerLoop * loops + admin;
  // Compared by adding, not subtracting, so that a limit below the reserve cannot wrap round; 16
  // is the floor.
  std::uint64_t left = limit > reserve + 16 ? limit - reserve : 16;
  std::uint64_t http_room = std::max<std::uint64_t>(8, left / 4);
  if (caps.http > http_room) caps.http = static_cast<std::size_t>(http_room), caps.lowered = true;
  // Uses the HTTP cap as fitted: with 1000 left, asking for 400 and 900 gives 250 and 750, while
  // 100 and 900 both stand.
  std::uint64_t stream_room = left > caps.http ? left - caps.http : 8;
  if (caps.streams > stream_room) caps.streams = static_cast<std::size_t>(stream_room), caps.lowered = true;
  return caps;
}

}  // namespace bsv
