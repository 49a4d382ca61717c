// The rest of a reply that is made piece by piece as the socket drains (a log reply from the
// database, a saved log from a file, a test fault's endless reply), so that a long reply
// never sits in memory whole.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace bsv {

class ReplySource {
 public:
  virtual ~ReplySource() = default;
  // Appends the next piece to out: until out holds max_bytes or more, and at least something
  // when anything is left. Returns false when nothing was left to append: the reply is
  // complete, or reading failed (failed()).
  virtual bool Next(std::string& out, std::size_t max_bytes) = 0;
  virtual bool failed() const = 0;
  // True when Next appended nothing only because the next piece is still on its way (a
  // database server's answer); WhenReady then runs ready once, when Next has more to give.
  virtual bool waiting() const { return false; }
  // By value: an override keeps it until its answer arrives.
  virtual void WhenReady(std::function<void()> ready) { ready(); }  // NOLINT(performance-unnecessary-value-param)
  // One line for the event log once the reply is complete, or empty.
  virtual std::string Summary() const { return {}; }
};

}  // namespace bsv
