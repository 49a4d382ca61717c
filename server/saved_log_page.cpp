/*
 * Turns the bottles a SavedLogReader yields into HTML, a piece at a time. SavedLogPage::Next
 * appends cards until the piece is big enough; once the reader has no more to give, it adds the
 * count, a note if reading stopped early, and the bottom. The counter and end flags carry over
 * between calls.
 */
#include "server/saved_log_page.h"

#include <unistd.h>

#include "server/html_text.h"

namespace bsv {

std::string SavedBottleHtml(const SavedBottle& b) {
  std::string h = "<li class=\"bottle\"><div class=\"meta\"><span class=\"date\">" + HtmlEscape(b.date) +
                  "</span><span class=\"channel\">" + HtmlEscape(b.channel) + "</span><span class=\"ghost\">" +
                  (b.ghost.empty() ? std::string("ゴースト指定なし") : HtmlEscape(b.ghost)) + "</span>";
  if (!b.votes.empty()) h += "<span class=\"votes\">投票 " + HtmlEscape(b.votes) + "</span>";
  if (!b.agrees.empty()) h += "<span class=\"agrees\">同意 " + HtmlEscape(b.agrees) + "</span>";
  return h + "</div><p class=\"script\">" + ScriptAsHtml(b.script) + "</p></li>\n";
}

SavedLogPage::SavedLogPage(UniqueFd fd, std::unique_ptr<SavedLogReader> reader, std::string bottom,
                           std::function<bool(const std::string& mid)> hidden)
    : fd_(std::move(fd)), reader_(std::move(reader)), bottom_(std::move(bottom)), hidden_(std::move(hidden)) {}

bool SavedLogPage::Next(std::string& out, std::size_t max_bytes) {
  if (done_ || failed_) return false;
  std::size_t start = out.size();
  SavedBottle b;
  // The size is checked only between steps, so a piece can exceed max_bytes by a card or the whole
  // ending.
  while (out.size() - start < max_bytes) {
    SavedLogStep step = reader_->Next(b);
    if (step == SavedLogStep::kBottle) {
      // Hidden bottles are not counted: three bottles with one hidden report 2.
      if (hidden_ && hidden_(b.mid)) continue;
      if (bottles_++ == 0) out += "<ol class=\"bottles\">\n";
      out += SavedBottleHtml(b);
      continue;
    }
    // No ending is written here; failed() tells this false from the one after a finished page.
    if (step == SavedLogStep::kReadFailed) {
      failed_ = true;
      return false;
    }
    // The first shown card opened the list, so without one there is nothing to close.
    if (bottles_ > 0) out += "</ol>\n";
    out += "<p class=\"lead\">" +
           (bottles_ ? std::to_string(bottles_) + " 件のボトル" : std::string("ボトルはありません。")) + "</p>\n";
    if (step == SavedLogStep::kStopped)
      out += "<p class=\"note\">ここから先はボトルとして読めない部分があるため、表示していません。</p>\n";
    else if (step == SavedLogStep::kBroken)
      out +=
          "<p "
          "class=\"note\">ファイルがここで壊れているか、途中で終わっています。ここまでのボトルを表示しました。</p>\n";
    else if (step == SavedLogStep::kTooLong)
      out += "<p class=\"note\">長すぎるボトルがあるため、ここから先は表示していません。</p>\n";
    out += bottom_;
    done_ = true;
    break;
  }
  return out.size() > start;
}

}  // namespace bsv
