/*
 * Writes each event under a lock, so that lines from several loops do not mix; a sink replaces the
 * file.
 */
#include "server/event_log.h"

#include <ctime>

namespace bsv {

void EventLog::Line(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sink_) {
    // The lock is still held, so a sink must not call Line() itself.
    sink_(text);
    return;
  }
  if (!out_) return;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::fprintf(out_, "%s %s\n", stamp, text.c_str());
  std::fflush(out_);
}

}  // namespace bsv
