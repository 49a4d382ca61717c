// Reads a saved bottle log (the client's "bottlelog" XML: Shift-JIS, a root element with the
// attributes saved, generator and version, one message element per bottle with the children
// date, channel, script, votes, agrees and ghost) from a file a piece at a time, for the page
// the server renders from it. Nothing outside is resolved: the declaration and document type
// before the root are skipped, only the five predefined entities and character references are
// known. A field's text is what the client's reader takes of it (elements inside read through,
// <unit x="HEX"/> as its unit). Memory is bounded: a message may not be longer than
// kMaxSavedMessage.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bsv {

constexpr std::size_t kMaxSavedMessage = 64 * 1024;  // bytes of one message element
constexpr std::size_t kMaxSavedLogLead = 64 * 1024;  // bytes before the root element

// Texts as UTF-8, entities resolved. A field missing from the message is empty.
struct SavedBottle {
  std::string mid, date, channel, script, votes, agrees, ghost;
};

struct SavedLogHead {
  std::string saved, generator;  // UTF-8; empty when missing
};

enum class SavedLogStep {
  kBottle,   // a message was read
  kEnd,      // the end tag of the root: every message was read
  kStopped,  // a node the client's reader stops at (not a message, a message without a mid first)
  kBroken,   // not well-formed, or the file ends before the root's end tag
  kTooLong,  // a message longer than kMaxSavedMessage
  kReadFailed,
};

class SavedLogReader {
 public:
  // fd stays the caller's; it is read with pread from offset 0.
  explicit SavedLogReader(int fd) : fd_(fd) {}
  // The root element's start tag. False when there is none within kMaxSavedLogLead bytes
  // (or it is malformed): the file is no bottle log.
  bool ReadHead(SavedLogHead& head);
  // The next message, after ReadHead succeeded.
  SavedLogStep Next(SavedBottle& bottle);

 private:
  // Makes at least `want` bytes from pos_ available if the file has them; false at its end
  // (or a read error: failed_).
  bool Have(std::size_t want);
  void SkipSpace();

  int fd_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::uint64_t offset_ = 0;  // of the file, read so far
  bool eof_ = false, failed_ = false, empty_root_ = false, done_ = false;
};

// Resolves the predefined entities (amp, lt, gt, quot, apos) and character references of
// UTF-8 text. False on an unknown entity, a reference to no character, or an '&' without ';'.
bool ResolveEntities(std::string_view in, std::string& out);

}  // namespace bsv
