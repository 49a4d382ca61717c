// One line per event, stamped with the local time, flushed at once. Never handed a LUID:
// callers pass LuidTag() instead. Any event loop may write a line.
#pragma once
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace bsv {

class EventLog {
 public:
  explicit EventLog(std::FILE* out = stdout) : out_(out) {}
  // Tests collect the lines instead of printing them.
  void SetSink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }
  void Line(const std::string& text);

 private:
  std::FILE* out_;
  std::function<void(const std::string&)> sink_;
  std::mutex mutex_;
};

}  // namespace bsv
