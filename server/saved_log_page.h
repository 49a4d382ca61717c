// The page the server renders from a saved bottle log: the log's date and maker, one card
// per bottle (date, channel, ghost, votes, agreements and the words of the script, as the
// home page shows them), every text escaped, no link made from a bottle. Made a piece at a
// time as the socket drains, so a long log never sits in memory whole.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "server/reply_source.h"
#include "server/saved_log_reader.h"
#include "server/unique_fd.h"

namespace bsv {

// One bottle as a card of the pages (an <li class="bottle">).
std::string SavedBottleHtml(const SavedBottle& b);

class SavedLogPage : public ReplySource {
 public:
  // Takes the descriptor and the reader that has read its head; `bottom` ends the page. A
  // bottle whose MID `hidden` names is left out (a moderator hid it).
  SavedLogPage(UniqueFd fd, std::unique_ptr<SavedLogReader> reader, std::string bottom,
               std::function<bool(const std::string& mid)> hidden = nullptr);
  bool Next(std::string& out, std::size_t max_bytes) override;
  bool failed() const override { return failed_; }

 private:
  UniqueFd fd_;  // what reader_ reads
  std::unique_ptr<SavedLogReader> reader_;
  std::string bottom_;
  std::function<bool(const std::string& mid)> hidden_;
  std::size_t bottles_ = 0;
  bool done_ = false, failed_ = false;
};

}  // namespace bsv
