#include "server/saved_log_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "server/sjis_text.h"

namespace bsv {
namespace {

constexpr std::size_t kReadPiece = 16 * 1024;  // with a message of the most, 80 KiB held per page

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Names are ASCII only; a tag or attribute name with any other byte is refused by ScanStartTag.
bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Expects a code point up to 0x10FFFF that is no surrogate, which ResolveEntities has checked.
// 0x3042 takes the three-byte branch: 0xE0 | 3, 0x80 | 1, 0x80 | 2, so E3 81 82.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

using Attributes = std::vector<std::pair<std::string_view, std::string_view>>;

// kNeedMore means the bytes so far could still become a tag, so Next reads on and scans again from
// the tag's start. kBad is final whatever follows.
enum class Tag { kDone, kNeedMore, kBad };

// The rest of a start tag after its name: attributes up to '>' or "/>". `length` is the
// number of bytes it took, '>' included.
Tag ScanStartTag(std::string_view s, std::size_t& length, Attributes& attributes, bool& self_closing) {
  // The pairs are views into s and hold only as long as its bytes stay in place. For the text `
  // mid="5"/>` the result is one pair and a length of 10.
  attributes.clear();
  self_closing = false;
  std::size_t i = 0;
  for (;;) {
    bool spaced = false;
    while (i < s.size() && IsSpace(s[i])) ++i, spaced = true;
    if (i >= s.size()) return Tag::kNeedMore;
    if (s[i] == '>') {
      length = i + 1;
      return Tag::kDone;
    }
    if (s[i] == '/') {
      if (i + 1 >= s.size()) return Tag::kNeedMore;
      if (s[i + 1] != '>') return Tag::kBad;
      self_closing = true;
      length = i + 2;
      return Tag::kDone;
    }
    // Each attribute needs space before it, so a="1"b="2" is refused.
    if (!spaced || !IsNameStart(s[i])) return Tag::kBad;
    std::size_t name_start = i;
    while (i < s.size() && IsNameChar(s[i])) ++i;
    std::string_view name = s.substr(name_start, i - name_start);
    while (i < s.size() && IsSpace(s[i])) ++i;
    if (i >= s.size()) return Tag::kNeedMore;
    if (s[i] != '=') return Tag::kBad;
    ++i;
    while (i < s.size() && IsSpace(s[i])) ++i;
    if (i >= s.size()) return Tag::kNeedMore;
    char quote = s[i];
    if (quote != '"' && quote != '\'') return Tag::kBad;
    std::size_t end = s.find(quote, i + 1);
    // An open quote asks for more bytes only while no '<' has turned up. A value may not contain
    // one, so a missing quote is noticed early instead of after reading up to the size limit.
    if (end == std::string_view::npos) return s.find('<', i + 1) == std::string_view::npos ? Tag::kNeedMore : Tag::kBad;
    std::string_view value = s.substr(i + 1, end - i - 1);
    if (value.find('<') != std::string_view::npos) return Tag::kBad;
    attributes.emplace_back(name, value);
    i = end + 1;
  }
}

// Shift-JIS text of the file to UTF-8 with its entities resolved; bytes that are no
// Shift-JIS become '?'.
bool Decode(std::string_view sjis, std::string& out) {
  std::string utf8;
  // Characters are converted before entities are resolved, so what an entity yields is not
  // converted again.
  if (!SjisToUtf8(sjis, utf8)) utf8 = ForLog(sjis);
  return ResolveEntities(utf8, out);
}

// The first attribute of that name counts. A missing one gives an empty view, the same as an empty
// value.
std::string_view Value(const Attributes& a, std::string_view name) {
  for (const auto& [n, v] : a)
    if (n == name) return v;
  return {};
}

// 1 to 4 hex digits of a value from 1 to FFFF: the unit a <unit x="..."/> stands for, read as
// the client reads it (the attribute's value with its entities resolved). 0 when it is none.
std::uint32_t UnitValue(std::string_view x) {
  std::string value;
  if (!Decode(x, value) || value.empty() || value.size() > 4) return 0;
  std::uint32_t unit = 0;
  for (char c : value) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return 0;
    unit = unit << 4 | static_cast<std::uint32_t>(d);
  }
  return unit;
}

// The units of <unit> elements as the text of a field: a character where the units make one
// (a surrogate pair of two units in a row too), U+FFFD for a unit no page can show (a
// control, a lone surrogate), as character references for Decode.
class Units {
 public:
  void Add(std::uint32_t unit, std::string& raw) {
    if (unit >= 0xDC00 && unit <= 0xDFFF && high_) {
      Reference(0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00), raw);
      high_ = 0;
      return;
    }
    Flush(raw);
    if (unit >= 0xD800 && unit <= 0xDBFF) high_ = unit;
    else Reference(unit, raw);
  }
  // Anything but a unit follows: a high surrogate waiting for its pair stays alone.
  void Flush(std::string& raw) {
    if (high_) Reference(0xFFFD, raw);
    high_ = 0;
  }

 private:
  static void Reference(std::uint32_t cp, std::string& raw) {
    bool shown = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                 (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
    raw += "&#" + std::to_string(shown ? cp : 0xFFFD) + ";";
  }
  std::uint32_t high_ = 0;
};

// The text of one element's content up to its end tag `</name>`, as the client's reader takes
// it: the text of every element inside in document order, comments and processing
// instructions left out, CDATA sections taken as they are, and a <unit x="HEX"/> (the
// client's form for a code unit XML cannot carry) as its unit with its own content left out;
// a <unit> the client cannot read stands for its content like any other element. `at` is
// just after the start tag and ends after the end tag. False when it is not well-formed.
bool ElementText(std::string_view s, std::size_t& at, std::string_view name, std::string& text) {
  std::string raw, skipped;  // skipped: the content of units, checked but not shown
  std::vector<std::string_view> open{name};
  std::size_t skip_below = 0;  // while open has more names than this, content is skipped
  Units units;
  auto target = [&]() -> std::string& { return skip_below ? skipped : raw; };
  for (;;) {
    std::size_t lt = s.find('<', at);
    if (lt == std::string_view::npos) return false;
    if (lt > at && !skip_below) units.Flush(raw);
    target().append(s.substr(at, lt - at));
    std::string_view rest = s.substr(lt);
    if (rest.substr(0, 2) == "</") {
      std::string_view top = open.back();
      std::size_t i = 2 + top.size();
      if (rest.substr(2, top.size()) != top) return false;
      while (i < rest.size() && IsSpace(rest[i])) ++i;
      if (i >= rest.size() || rest[i] != '>') return false;
      at = lt + i + 1;
      open.pop_back();
      if (open.size() == skip_below) skip_below = 0;
      if (!open.empty()) continue;
      units.Flush(raw);
      std::string ignored;
      return Decode(skipped, ignored) && Decode(raw, text);
    }
    if (rest.substr(0, 4) == "<!--") {
      std::size_t end = s.find("-->", lt + 4);
      if (end == std::string_view::npos) return false;
      at = end + 3;
      continue;
    }
    if (rest.substr(0, 2) == "<?") {
      std::size_t end = s.find("?>", lt + 2);
      if (end == std::string_view::npos) return false;
      at = end + 2;
      continue;
    }
    if (rest.substr(0, 9) == "<![CDATA[") {
      std::size_t end = s.find("]]>", lt + 9);
      if (end == std::string_view::npos) return false;
      // Taken literally: '&' inside stays '&' once the entities are resolved.
      std::string_view cdata = s.substr(lt + 9, end - lt - 9);
      if (!cdata.empty() && !skip_below) units.Flush(raw);
      for (char c : cdata) {
        if (c == '&') target() += "&amp;";
        else target().push_back(c);
      }
      at = end + 3;
      continue;
    }
    std::size_t i = 1;
    if (i >= rest.size() || !IsNameStart(rest[i])) return false;
    while (i < rest.size() && IsNameChar(rest[i])) ++i;
    std::string_view inner = rest.substr(1, i - 1);
    std::size_t length = 0;
    Attributes attributes;
    bool self_closing = false;
    if (ScanStartTag(rest.substr(i), length, attributes, self_closing) != Tag::kDone) return false;
    at = lt + i + length;
    bool taken = false;
    if (!skip_below && inner == "unit") {
      // The client takes the first attribute x; a bad value there makes the element plain.
      for (const auto& [n, v] : attributes) {
        if (n != "x") continue;
        if (std::uint32_t unit = UnitValue(v)) {
          units.Add(unit, raw);
          taken = true;
        }
        break;
      }
    }
    if (self_closing) continue;
    if (taken) skip_below = open.size();
    open.push_back(inner);
  }
}

}  // namespace

// One pass, with results not read again: "&amp;lt;" gives the text "&lt;". The input must not be a
// view of out, which is cleared first, and after false out holds a partial result.
bool ResolveEntities(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    if (in[i] != '&') {
      out.push_back(in[i++]);
      continue;
    }
    std::size_t semi = in.find(';', i);
    // The limit keeps a stray '&' from pairing with a distant ';'. The longest plain reference,
    // "&#1114111;", has its ';' 9 bytes after the '&'.
    if (semi == std::string_view::npos || semi - i > 12) return false;
    std::string_view name = in.substr(i + 1, semi - i - 1);
    i = semi + 1;
    if (name == "amp") out.push_back('&');
    else if (name == "lt") out.push_back('<');
    else if (name == "gt") out.push_back('>');
    else if (name == "quot") out.push_back('"');
    else if (name == "apos") out.push_back('\'');
    else if (name.size() >= 2 && name[0] == '#') {
      bool hex = name[1] == 'x';
      std::string_view digits = name.substr(hex ? 2 : 1);
      if (digits.empty()) return false;
      std::uint32_t cp = 0;
      for (char c : digits) {
        int d = c >= '0' && c <= '9'          ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
        if (d < 0) return false;
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        // Tested after each digit, so cp cannot overflow: the largest value carried on, 0x10FFFF,
        // times 16 plus 15 still fits 32 bits. This is also the upper bound for the check below.
        if (cp > 0x10FFFF) return false;
      }
      // The characters XML allows.
      bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                     (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
      if (!allowed) return false;
      AppendUtf8(out, cp);
    } else {
      return false;
    }
  }
  return true;
}

// Makes at least want bytes available from pos_ on, or returns false at the end of the file or on
// a read error; the bytes that were there stay readable. Callers that can work with less ignore
// the result.
bool SavedLogReader::Have(std::size_t want) {
  while (buffer_.size() - pos_ < want) {
    if (eof_ || failed_) return false;
    if (pos_ > 0) {
      // Drops what has been consumed, so the buffer grows with the current element and not with
      // the file. Offsets counted from pos_ stay right; views and absolute positions do not.
      buffer_.erase(0, pos_);
      pos_ = 0;
    }
    std::size_t at = buffer_.size();
    buffer_.resize(at + kReadPiece);
    ssize_t n;
    // Reads at its own offset_, so the descriptor's file position is neither used nor moved. A
    // call interrupted by a signal is repeated and not taken for a failure.
    do n = ::pread(fd_, buffer_.data() + at, kReadPiece, static_cast<off_t>(offset_));
    while (n < 0 && errno == EINTR);
    // Cuts the buffer back to the bytes that arrived; on an error n is -1, and the max makes that
    // none.
    buffer_.resize(at + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0) failed_ = true;
    else if (n == 0) eof_ = true;
    else offset_ += static_cast<std::uint64_t>(n);
  }
  return true;
}

void SavedLogReader::SkipSpace() {
  for (;;) {
    while (pos_ < buffer_.size() && IsSpace(buffer_[pos_])) ++pos_;
    // Space is consumed before more is read, so even a long run of it does not pile up in the
    // buffer.
    if (pos_ < buffer_.size() || !Have(1)) return;
  }
}

bool SavedLogReader::ReadHead(SavedLogHead& head) {
  constexpr std::string_view kRoot = "<bottlelog";
  // A short file need not fill the lead, so the result is ignored and the search uses what there
  // is.
  Have(kMaxSavedLogLead);
  std::size_t at = std::string::npos;
  for (std::size_t from = 0; (from = buffer_.find(kRoot, from)) != std::string::npos; from += kRoot.size()) {
    // Space must follow the name, so a longer name that merely starts the same is passed over.
    if (from + kRoot.size() < buffer_.size() && IsSpace(buffer_[from + kRoot.size()])) {
      at = from;
      break;
    }
  }
  // Have reads in whole pieces and can bring in more than the lead, so a match beyond it is
  // refused here.
  if (at == std::string::npos || at >= kMaxSavedLogLead) return false;
  pos_ = at + kRoot.size();
  Have(4096);
  std::size_t length = 0;
  Attributes attributes;
  bool self_closing = false;
  // The view is made after Have, which may have moved the bytes. A root tag that does not end
  // within 4096 bytes scans as kNeedMore and is refused.
  std::string_view rest = std::string_view(buffer_).substr(pos_, 4096);
  if (ScanStartTag(rest, length, attributes, self_closing) != Tag::kDone) return false;
  if (!Decode(Value(attributes, "saved"), head.saved) || !Decode(Value(attributes, "generator"), head.generator))
    return false;
  // Moved only once both attributes are decoded, and leaves pos_ at the first byte after the root
  // tag.
  pos_ += length;
  empty_root_ = self_closing;
  return true;
}

// Returns kBottle with bottle filled, or the reason why reading ends. Only the regular end is
// remembered in done_, so the caller must stop by itself after any other step but kBottle, as
// SavedLogPage does.
SavedLogStep SavedLogReader::Next(SavedBottle& bottle) {
  if (empty_root_ || done_) return SavedLogStep::kEnd;
  // Between messages: space, comments and processing instructions are not messages, and the
  // client's reader stops at them; so does this one.
  SkipSpace();
  if (failed_) return SavedLogStep::kReadFailed;
  // Enough for the tests below, which look at 11 bytes at most. Fewer may be left at the end of
  // the file, so the result is not checked.
  Have(16);
  std::string_view s = std::string_view(buffer_).substr(pos_);
  if (s.empty()) return failed_ ? SavedLogStep::kReadFailed : SavedLogStep::kBroken;
  if (s.substr(0, 11) == "</bottlelog") {
    done_ = true;
    return SavedLogStep::kEnd;
  }
  constexpr std::string_view kMessage = "<message";
  // The byte after the name is checked so that "<messages" does not pass; the size test before it
  // keeps that index in range.
  if (s.substr(0, kMessage.size()) != kMessage || s.size() == kMessage.size() ||
      !(IsSpace(s[kMessage.size()]) || s[kMessage.size()] == '>' || s[kMessage.size()] == '/'))
    return s[0] == '<' ? SavedLogStep::kStopped : SavedLogStep::kBroken;

  // The whole element must be in the buffer: its start tag first, then its end tag.
  std::size_t tag_length = 0;
  Attributes attributes;
  bool self_closing = false;
  for (;;) {
    // Made anew in each round, because Have may have moved the buffer.
    std::string_view tag = std::string_view(buffer_).substr(pos_ + kMessage.size());
    Tag t = ScanStartTag(tag.substr(0, kMaxSavedMessage), tag_length, attributes, self_closing);
    if (t == Tag::kBad) return SavedLogStep::kBroken;
    if (t == Tag::kDone) break;
    if (buffer_.size() - pos_ > kMaxSavedMessage) return SavedLogStep::kTooLong;
    // Asking for one byte more than is there makes Have read at least one more piece.
    if (!Have(buffer_.size() - pos_ + 1)) return failed_ ? SavedLogStep::kReadFailed : SavedLogStep::kBroken;
  }
  std::size_t body = kMessage.size() + tag_length;  // from pos_
  std::size_t end = body;                           // from pos_, after "</message>"
  if (!self_closing) {
    constexpr std::string_view kEndTag = "</message>";
    std::size_t searched = body;
    for (;;) {
      std::size_t found = buffer_.find(kEndTag, pos_ + searched);
      if (found != std::string::npos) {
        end = found - pos_ + kEndTag.size();
        break;
      }
      if (buffer_.size() - pos_ > kMaxSavedMessage) return SavedLogStep::kTooLong;
      // The next search starts 10 bytes before the end, so an end tag cut by the piece boundary is
      // found. With 100 bytes held and body at 40 it resumes at 90; the max keeps it from going
      // back into the start tag.
      searched = std::max(body, buffer_.size() - pos_ - std::min(buffer_.size() - pos_, kEndTag.size()));
      if (!Have(buffer_.size() - pos_ + 1)) return failed_ ? SavedLogStep::kReadFailed : SavedLogStep::kBroken;
    }
    // The last piece can reach past the limit, so an end tag found there is measured too.
    if (end > kMaxSavedMessage) return SavedLogStep::kTooLong;
  }
  // The buffer may have moved while the end tag was looked for: the attributes again.
  ScanStartTag(std::string_view(buffer_).substr(pos_ + kMessage.size(), tag_length), tag_length, attributes,
               self_closing);
  // The client's reader: a message without attributes ends the reading; its first attribute
  // must be the mid.
  if (attributes.empty() || attributes.front().first != "mid") return SavedLogStep::kStopped;
  // The caller may pass the same object each time; without the reset a bottle lacking votes would
  // show those of the one before.
  bottle = SavedBottle{};
  if (!Decode(attributes.front().second, bottle.mid)) return SavedLogStep::kBroken;

  // Nothing below reads the file, so element and the views taken from it hold until the function
  // returns.
  std::string_view element = std::string_view(buffer_).substr(pos_, end);
  std::size_t at = body;
  // For a self-closing message end equals body, so the loop does not run and the bottle has just
  // its mid.
  std::size_t content_end = self_closing ? end : end - std::string_view("</message>").size();
  while (at < content_end) {
    std::size_t lt = element.find('<', at);
    if (lt == std::string_view::npos || lt >= content_end) break;  // text between children is ignored
    std::string_view rest = element.substr(lt, content_end - lt);
    if (rest.substr(0, 4) == "<!--") {
      std::size_t close = element.find("-->", lt + 4);
      if (close == std::string_view::npos || close >= content_end) return SavedLogStep::kBroken;
      at = close + 3;
      continue;
    }
    if (rest.substr(0, 2) == "<?") {
      std::size_t close = element.find("?>", lt + 2);
      if (close == std::string_view::npos || close >= content_end) return SavedLogStep::kBroken;
      at = close + 2;
      continue;
    }
    std::size_t i = 1;
    if (i >= rest.size() || !IsNameStart(rest[i])) return SavedLogStep::kBroken;
    while (i < rest.size() && IsNameChar(rest[i])) ++i;
    std::string_view name = rest.substr(1, i - 1);
    std::size_t child_tag = 0;
    Attributes ignored;
    bool empty = false;
    // Children with unknown names are scanned and read like the others, so a malformed one makes
    // the whole message kBroken; only their text is dropped.
    if (ScanStartTag(rest.substr(i), child_tag, ignored, empty) != Tag::kDone) return SavedLogStep::kBroken;
    // For "<date>" at lt 20, i is 5 and child_tag 1, so the content starts at 26.
    at = lt + i + child_tag;
    std::string text;
    if (!empty) {
      // Cut at the end rather than the front, so at means the same position in both views and
      // ElementText cannot run into the message's own end tag.
      std::string_view inner = element.substr(0, content_end);
      if (!ElementText(inner, at, name, text)) return SavedLogStep::kBroken;
    }
    std::string* field = name == "date"      ? &bottle.date
                         : name == "channel" ? &bottle.channel
                         : name == "script"  ? &bottle.script
                         : name == "votes"   ? &bottle.votes
                         : name == "agrees"  ? &bottle.agrees
                         : name == "ghost"   ? &bottle.ghost
                                             : nullptr;
    if (field) *field = std::move(text);  // a later element of the same name replaces an earlier one
  }
  // The element is left behind only now that it is fully read; its bytes go when Have next needs
  // to read.
  pos_ += end;
  return SavedLogStep::kBottle;
}

}  // namespace bsv
