/*
 * Makes log lines a few rows at a time from a store that may answer at once or later. Next()
 * appends lines and calls Fill() when the page is used up; Fill() asks for the rows that follow
 * start_, and Arrived() keeps them, moves start_ on and runs the callback left with WhenReady().
 * Nothing here locks, so the store's answers must come on the thread that uses the cursor.
 */
#include "server/log_reply.h"

#include <algorithm>
#include <ctime>

#include "server/wire_format.h"

namespace bsv {

std::string LogDate(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
  return text;
}

std::int64_t DayStart(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  // -1 lets mktime work out whether daylight saving applies on that date; a fixed 0 would be an
  // hour off in summer in zones that have it.
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

namespace {

// Appends a line's bytes as LineSafe would give them, without a copy of its own.
void AppendLineSafe(std::string& out, const std::string& field) {
  // Scanning starts at the new field, so the CR LF of lines already in out survives.
  std::size_t from = out.size();
  out += field;
  for (std::size_t i = from; i < out.size(); ++i)
    if (out[i] == '\r' || out[i] == '\n' || out[i] == '\0') out[i] = ' ';
}

void AppendLogLine(std::string& out, const StoredBottle& b) {
  out += LogDate(b.posted);
  for (const std::string* field : {&b.mid, &b.channel, &b.ghost}) {
    out += '\t';
    AppendLineSafe(out, *field);
  }
  out += "\t\t" + std::to_string(b.votes) + "\t" + std::to_string(b.agrees) + "\t";
  AppendLineSafe(out, b.script);
  out += "\r\n";
}

}  // namespace

LogReplyCursor::LogReplyCursor(BottleStorage& store, BottleFilter filter) : store_(store), filter_(std::move(filter)) {}

bool LogReplyCursor::Fill() {
  if (done_ || reading_) return false;
  // Limits each page to what is still owed: with a limit of 10 and 8 lines made, 2 rows are asked
  // for and not 4. A negative limit counts as 0.
  std::size_t left = static_cast<std::size_t>(std::max(0, filter_.limit)) - lines_;
  if (left == 0) {
    done_ = true;
    return false;
  }
  BottleFilter page = filter_;
  page.limit = static_cast<int>(std::min<std::size_t>(left, kPageRows));
  // Set before the call because the store may answer inside ReadPage(), where Arrived() clears it
  // again.
  reading_ = true;
  std::weak_ptr<bool> alive = alive_;
  store_.ReadPage(page, start_, [this, alive](std::optional<std::vector<StoredBottle>> rows) {
    if (alive.expired()) return;
    Arrived(std::move(rows));
  });
  return !reading_ && !done_ && at_ < page_.size();
}

void LogReplyCursor::Arrived(std::optional<std::vector<StoredBottle>> rows) {
  reading_ = false;
  at_ = 0;
  page_.clear();
  if (!rows) {
    failed_ = done_ = true;
  } else {
    page_ = std::move(*rows);
    if (page_.empty()) done_ = true;
    else start_ = PageStart{page_.back().posted, page_.back().id};
  }
  if (ready_) {
    // Moved out before it runs, because the callback may register another one or destroy this
    // cursor. Nothing after the call touches a member.
    std::function<void()> ready = std::move(ready_);
    ready_ = nullptr;
    ready();
  }
}

void LogReplyCursor::WhenReady(std::function<void()> ready) {
  if (!reading_) return ready();
  ready_ = std::move(ready);
}

bool LogReplyCursor::Next(std::string& out, std::size_t max_bytes) {
  bool appended = false;
  // The extra line's worth covers the last line, which may start just below max_bytes. With
  // SIZE_MAX the sum would overflow, so nothing is reserved.
  if (max_bytes != SIZE_MAX) out.reserve(out.size() + max_bytes + kMaxLineBytes);  // one allocation a piece
  while (out.size() < max_bytes) {
    if (at_ == page_.size() && !Fill()) break;
    AppendLogLine(out, page_[at_]);
    page_[at_++] = StoredBottle{};  // what was sent is not kept
    ++lines_;
    appended = true;
  }
  return appended;
}

}  // namespace bsv
