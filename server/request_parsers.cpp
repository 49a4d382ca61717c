#include "server/request_parsers.h"

#include "server/limits.h"

namespace bsv {
namespace {

// Folds A to Z by hand, so the result does not depend on the process locale; other bytes must be
// equal.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// -1 marks a byte that is no digit; the caller must test for it before combining two digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ValidDate(const Date& d) {
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it indexes kDays; the order of the && terms keeps the index within
  // 0 to 11.
  return d.year >= 1970 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= kDays[d.month - 1];
}

}  // namespace

const char* ParseErrorName(ParseError e) {
  switch (e) {
    case ParseError::kNone:
      return "ok";
    case ParseError::kNeedMore:
      return "incomplete";
    case ParseError::kTooLarge:
      return "too large";
    case ParseError::kBadRequestLine:
      return "bad request line";
    case ParseError::kBadHeader:
      return "bad header";
    case ParseError::kNoContentLength:
      return "no Content-Length";
    case ParseError::kBadContentLength:
      return "bad Content-Length";
    case ParseError::kBadEscape:
      return "bad %-escape";
    case ParseError::kBadLine:
      return "bad line";
    case ParseError::kTooManyLines:
      return "too many lines";
    case ParseError::kBadGreeting:
      return "bad greeting";
    case ParseError::kBadVersion:
      return "unsupported HTTP version";
    case ParseError::kBareCarriageReturn:
      return "CR without LF";
  }
  return "?";
}

std::optional<long long> ParseDecimal(std::string_view text) {
  // Nine digits give at most 999999999, which fits an int; ParseLogQuery relies on that when it
  // casts date parts. Leading zeros count towards the nine.
  if (text.empty() || text.size() > 9) return std::nullopt;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The input must not be a view of out, which is cleared first. After false, out holds what was
// decoded before the bad escape.
bool PercentDecode(std::string_view in, std::string& out, bool plus_is_space) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // Both digits must be there: in "%4" i + 2 equals the size and is refused, while "%41"
      // passes and gives 4 * 16 + 1 = 65.
      if (i + 2 >= in.size()) return false;
      int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(plus_is_space && c == '+' ? ' ' : c);
    }
  }
  return true;
}

// --- HTTP ---------------------------------------------------------------------------------

// The empty line that ends a head, searched from `from`: an LF followed by LF or by CR LF
// (so CR LF CR LF, LF LF and their mixtures). `end` is where the head's text stops, `body`
// where the body starts.
static bool HeadEnd(std::string_view text, std::size_t from, std::size_t& end, std::size_t& body) {
  // In "A\r\n\r\nB" the LF at 2 is followed by CR LF, so end is 2 and body is 5. The head keeps
  // the CR before that LF, and ParseHead strips it with the line.
  for (std::size_t i = text.find('\n', from); i != std::string_view::npos; i = text.find('\n', i + 1)) {
    if (i + 1 < text.size() && text[i + 1] == '\n') {
      end = i;
      body = i + 2;
      return true;
    }
    if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
      end = i;
      body = i + 3;
      return true;
    }
  }
  return false;
}

ParseError HttpRequestParser::ParseHead(std::string_view head) {
  // Lines end with CR LF, or with a bare LF as some tools send them.
  auto next_line = [&head](std::size_t& pos) {
    std::size_t end = std::min(head.find('\n', pos), head.size());
    std::string_view line = head.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    return line;
  };
  std::size_t pos = 0;
  std::string_view line = next_line(pos);
  std::size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos || sp1 == 0) return ParseError::kBadRequestLine;
  std::size_t sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || sp2 == sp1 + 1) return ParseError::kBadRequestLine;
  // "HTTP/" DIGIT "." DIGIT; only major version 1 is spoken (1.0 and any 1.x).
  std::string_view version = line.substr(sp2 + 1);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !digit(version[5]) || version[6] != '.' ||
      !digit(version[7]))
    return ParseError::kBadRequestLine;
  if (version[5] != '1') return ParseError::kBadVersion;
  request_.method.assign(line.substr(0, sp1));
  request_.path.assign(line.substr(sp1 + 1, sp2 - sp1 - 1));
  bool have_length = false;
  while (pos < head.size()) {
    std::string_view h = next_line(pos);
    std::size_t colon = h.find(':');
    if (colon == std::string_view::npos || colon == 0) return ParseError::kBadHeader;
    // A field name is a token: whitespace in it or before the colon ("Content-Length : 5")
    // would let a proxy and this server read different heads.
    if (h.substr(0, colon).find_first_of(" \t") != std::string_view::npos) return ParseError::kBadHeader;
    if (EqualsNoCase(Trim(h.substr(0, colon)), "host")) request_.host.assign(Trim(h.substr(colon + 1)));
    if (EqualsNoCase(Trim(h.substr(0, colon)), "content-length")) {
      auto n = ParseDecimal(Trim(h.substr(colon + 1)));
      if (!n) return ParseError::kBadContentLength;
      if (have_length && body_length_ != static_cast<std::size_t>(*n)) return ParseError::kBadContentLength;
      if (static_cast<std::size_t>(*n) > kMaxRequestBody) return ParseError::kTooLarge;
      body_length_ = static_cast<std::size_t>(*n);
      have_length = true;
    }
  }
  if (!have_length) {
    // Only a POST carries a body; anything else is answered from its head alone.
    if (request_.method == "POST") return ParseError::kNoContentLength;
    body_length_ = 0;
  }
  return ParseError::kNone;
}

ParseError HttpRequestParser::Feed(std::string_view bytes) {
  if (state_ != ParseError::kNeedMore) return state_;
  if (!head_done_) {
    constexpr std::size_t kCap = kMaxRequestHead + 4;  // the head and its empty line
    std::size_t old = head_.size();                    // always below kCap here
    std::size_t take = std::min(bytes.size(), kCap - old);
    head_.append(bytes.data(), take);
    bytes.remove_prefix(take);
    std::size_t end = 0, body = 0;
    bool complete = HeadEnd(head_, old >= 3 ? old - 3 : 0, end, body);
    // A CR must be followed by LF: a head with CR-only line ends would otherwise wait for
    // an empty line that never comes. A CR that is the last byte so far waits for the next.
    std::size_t scan_to = complete ? end : head_.size();
    for (std::size_t i = head_.find('\r', cr_checked_); i < scan_to; i = head_.find('\r', i + 1)) {
      if (i + 1 >= head_.size()) break;
      if (head_[i + 1] != '\n') return state_ = ParseError::kBareCarriageReturn;
    }
    cr_checked_ = scan_to > 0 && head_[scan_to - 1] == '\r' ? scan_to - 1 : scan_to;
    if (!complete) {
      if (head_.size() >= kCap) return state_ = ParseError::kTooLarge;
      return ParseError::kNeedMore;
    }
    head_done_ = true;
    ParseError e = ParseHead(std::string_view(head_).substr(0, end));
    if (e != ParseError::kNone) return state_ = e;
    request_.body.reserve(body_length_);
    std::string_view early = std::string_view(head_).substr(body);
    request_.body.append(early.substr(0, std::min(early.size(), body_length_)));
    head_.clear();
    head_.shrink_to_fit();
  }
  std::size_t want = body_length_ - request_.body.size();
  request_.body.append(bytes.substr(0, std::min(want, bytes.size())));
  if (request_.body.size() == body_length_) return state_ = ParseError::kNone;
  return ParseError::kNeedMore;
}

// --- form -----------------------------------------------------------------------------

ParseError FormDecode(std::string_view in, std::string& out) {
  out.clear();
  // Comes before the reserve, so the limit also bounds the memory taken. Decoding does not
  // lengthen the text, so in.size() is enough room.
  if (in.size() > kMaxRequestBody) return ParseError::kTooLarge;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      if (i + 2 >= in.size()) return ParseError::kBadEscape;
      int hi = HexDigit(in[i + 1]), lo = HexDigit(in[i + 2]);
      if (hi < 0 || lo < 0) return ParseError::kBadEscape;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return ParseError::kNone;
}

ParseError ParseFieldLines(std::string_view block, Fields& out) {
  out.clear();
  std::size_t pos = 0;
  while (pos < block.size()) {
    // A lone CR or LF does not end a line and stays part of the name or value.
    std::size_t end = block.find("\r\n", pos);
    std::size_t next = end == std::string_view::npos ? block.size() : end + 2;
    if (end == std::string_view::npos) end = block.size();
    std::string_view line = block.substr(pos, end - pos);
    pos = next;
    if (line.empty()) continue;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return ParseError::kBadLine;
    // Empty lines were skipped above and do not count towards the limit.
    if (out.size() >= kMaxFormLines) return ParseError::kTooManyLines;
    std::string_view value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    out.push_back(Field{std::string(line.substr(0, colon)), std::string(value)});
  }
  return ParseError::kNone;
}

ParseError ParseForm(std::string_view body, Fields& out) {
  std::string decoded;
  ParseError e = FormDecode(body, decoded);
  // A failed decoding leaves out untouched, whereas an error from ParseFieldLines leaves the lines
  // read before the bad one in it.
  if (e != ParseError::kNone) return e;
  return ParseFieldLines(decoded, out);
}

const std::string* FindField(const Fields& fields, std::string_view name) {
  // The result points into fields, so it is good only until that vector is changed or destroyed.
  for (const Field& f : fields)
    if (f.name == name) return &f.value;
  return nullptr;
}

std::string EchoableCommand(const std::string* command) {
  if (!command || command->empty() || command->size() > 32) return {};
  for (char c : *command)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return {};
  return *command;
}

// --- log query ------------------------------------------------------------------------

ParseError ParseLogQuery(std::string_view body, LogQuery& out, std::string* problem) {
  out = LogQuery{};
  auto fail = [&](const char* what) {
    // Set for kBadLine alone; kTooLarge and kTooManyLines return without touching problem.
    if (problem) *problem = what;
    return ParseError::kBadLine;
  };
  if (body.size() > kMaxRequestBody) return ParseError::kTooLarge;
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
  std::optional<long long> lo[3], hi[3];
  static const char* const kLo[] = {"year_lo", "month_lo", "day_lo"};
  static const char* const kHi[] = {"year_hi", "month_hi", "day_hi"};
  std::size_t parts = 0;
  std::size_t pos = 0;
  // With <= an empty body or a trailing '&' yields one last empty part, which leaves the loop
  // below: in "a=1&" the second part starts at 4, the body's size.
  while (pos <= body.size()) {
    std::size_t amp = body.find('&', pos);
    if (amp == std::string_view::npos) amp = body.size();
    std::string_view part = body.substr(pos, amp - pos);
    pos = amp + 1;
    if (part.empty()) {
      if (amp == body.size()) break;
      continue;
    }
    // Unknown names count too, so they cannot stretch the work past the limit.
    if (++parts > kMaxQueryParts) return ParseError::kTooManyLines;
    std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) return fail("a query part without '='");
    std::string_view name = part.substr(0, eq), value = part.substr(eq + 1);
    if (name == "channel") {
      if (value.empty() || value.size() > kMaxChannelNameBytes) return fail("bad channel");
      // When a name is repeated, the last value wins; the same holds for recent and the date
      // parts.
      out.channel = std::string(value);
      continue;
    }
    if (name == "sort") continue;
    std::optional<long long>* slot = nullptr;
    for (int i = 0; i < 3; ++i) {
      if (name == kLo[i]) slot = &lo[i];
      if (name == kHi[i]) slot = &hi[i];
    }
    if (name == "recent") {
      auto n = ParseDecimal(value);
      if (!n || *n > kMaxRecentMinutes) return fail("bad recent");
      out.recent_minutes = *n;
      continue;
    }
    if (!slot) continue;  // a name this server does not know
    *slot = ParseDecimal(value);
    if (!*slot) return fail("bad number");
  }
  // Takes a date whole or not at all: year_lo alone makes given 1 and fails, while none of the
  // three leaves the bound unset. The two bounds are judged separately, so a query may have just
  // one.
  auto take = [&](std::optional<long long>* parts3, std::optional<Date>& date) {
    int given = (parts3[0] ? 1 : 0) + (parts3[1] ? 1 : 0) + (parts3[2] ? 1 : 0);
    if (given == 0) return true;
    if (given != 3) return false;
    Date d{static_cast<int>(*parts3[0]), static_cast<int>(*parts3[1]), static_cast<int>(*parts3[2])};
    if (!ValidDate(d)) return false;
    date = d;
    return true;
  };
  if (!take(lo, out.from) || !take(hi, out.to)) return fail("bad date");
  return ParseError::kNone;
}

// --- greeting -------------------------------------------------------------------------

ParseError GreetingParser::Feed(std::string_view bytes) {
  if (state_ != ParseError::kNeedMore) return state_;
  // Cannot wrap below zero: a buffer that reached kMaxGreeting got its verdict in that same call,
  // and the check above returns it from then on.
  std::size_t room = kMaxGreeting - buffer_.size();
  buffer_.append(bytes.substr(0, std::min(room, bytes.size())));
  // A wrong opening is refused as soon as it shows, without waiting for more bytes: "PU" already
  // differs from "PO".
  if (buffer_.size() >= 6 && buffer_.compare(0, 6, "POST /") != 0) return state_ = ParseError::kBadGreeting;
  if (buffer_.size() < 6 && std::string_view("POST /").substr(0, buffer_.size()) != buffer_)
    return state_ = ParseError::kBadGreeting;
  std::size_t blank = buffer_.find("\r\n\r\n");
  if (blank != std::string::npos) {
    std::size_t start = blank + 4;
    std::size_t end = buffer_.find("\r\n", start);
    if (end != std::string::npos) {
      // An empty LUID is refused as well as one that is too long.
      if (end == start || end - start > kMaxLuidBytes) return state_ = ParseError::kBadGreeting;
      luid_ = buffer_.substr(start, end - start);
      return state_ = ParseError::kNone;
    }
    if (buffer_.size() - start > kMaxLuidBytes) return state_ = ParseError::kBadGreeting;
  }
  if (buffer_.size() >= kMaxGreeting) return state_ = ParseError::kTooLarge;
  return ParseError::kNeedMore;
}

}  // namespace bsv
