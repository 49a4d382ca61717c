// The fetchlog reply, made piece by piece as the socket drains: the head first, then the
// log lines a page of rows at a time, straight from the database. A reply of 1,000 lines of
// 4 KB scripts never sits in memory whole; a slow reader holds one piece.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/bottle_storage.h"
#include "server/reply_source.h"

namespace bsv {

// "yyyyMMddhhmmss" of a Unix time in the server's local time zone.
std::string LogDate(std::int64_t unix_seconds);
// Local midnight that starts the day.
std::int64_t DayStart(int year, int month, int day);

class LogReplyCursor : public ReplySource {
 public:
  // The store must outlive the cursor. filter.limit is the most lines the reply holds.
  LogReplyCursor(BottleStorage& store, BottleFilter filter);
  // Appends whole lines (each ended by CR LF) to out until it holds max_bytes or more, at
  // least one line when any is left. Returns false when nothing was left to append: the
  // reply is complete, or the store failed (failed()).
  bool Next(std::string& out, std::size_t max_bytes) override;
  bool failed() const override { return failed_; }
  bool waiting() const override { return reading_; }
  void WhenReady(std::function<void()> ready) override;
  std::string Summary() const override { return "fetchlog: " + std::to_string(lines_) + " line(s)"; }

 private:
  static constexpr int kPageRows = 4;                     // rows read by one statement
  static constexpr std::size_t kMaxLineBytes = 8 * 1024;  // a line is a script and a few fields
  // Starts reading the next page; true when it is here and holds rows.
  bool Fill();
  void Arrived(std::optional<std::vector<StoredBottle>> rows);
  BottleStorage& store_;
  BottleFilter filter_;
  PageStart start_;
  std::vector<StoredBottle> page_;
  std::size_t at_ = 0, lines_ = 0;
  bool done_ = false, failed_ = false, reading_ = false;
  std::function<void()> ready_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // a late answer finds the cursor gone
};

// What OpenFetchLog answers: the whole reply, or its head with the lines still to come.
struct LogReplyStart {
  std::string bytes;
  std::unique_ptr<ReplySource> more;
};

}  // namespace bsv
