// Parsers of everything a client sends: the HTTP/1.0 request, the form-encoded block of
// "Name: value" lines of bottle2.cgi, the query of fetchlog.cgi and the stream greeting.
// All are bounded by the limits in limits.h and report what went wrong with a code.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bsv {

enum class ParseError {
  kNone = 0,
  kNeedMore,  // incremental parsers: the input is not complete yet
  kTooLarge,  // a named limit was reached
  kBadRequestLine,
  kBadHeader,
  kNoContentLength,
  kBadContentLength,
  kBadEscape,  // '%' not followed by two hexadecimal digits
  kBadLine,    // a form line without "Name:" or a query part without '='
  kTooManyLines,
  kBadGreeting,
  kBadVersion,          // an HTTP version of another major number than 1 (answered 505)
  kBareCarriageReturn,  // a CR in the head not followed by LF
};
const char* ParseErrorName(ParseError e);

// --- HTTP request --------------------------------------------------------------------
struct HttpRequest {
  std::string method;
  std::string path;  // the request target as sent, query included
  std::string host;  // the Host header, or empty
  std::string body;
};

// Feed bytes as they arrive; Feed returns kNeedMore until the request line, the headers and
// Content-Length bytes of body have arrived, then kNone (the request is in request()).
class HttpRequestParser {
 public:
  ParseError Feed(std::string_view bytes);
  const HttpRequest& request() const { return request_; }

 private:
  ParseError ParseHead(std::string_view head);
  std::string head_;
  std::size_t cr_checked_ = 0;  // head_ before this has no bare CR
  bool head_done_ = false;
  std::size_t body_length_ = 0;
  ParseError state_ = ParseError::kNeedMore;
  HttpRequest request_;
};

// --- bottle2.cgi form ------------------------------------------------------------------
// Undoes the form encoding: '+' is a space, "%xx" a byte, every other byte stands for
// itself.
ParseError FormDecode(std::string_view in, std::string& out);

struct Field {
  std::string name;
  std::string value;
};
using Fields = std::vector<Field>;

// Splits a decoded block into "Name: value" lines ended by CR LF (a last line without CR LF
// is taken too; empty lines are skipped). One space after the colon is dropped.
ParseError ParseFieldLines(std::string_view block, Fields& out);
ParseError ParseForm(std::string_view body, Fields& out);  // FormDecode + ParseFieldLines

// The first value of the name, or nullptr.
const std::string* FindField(const Fields& fields, std::string_view name);

// The command word as a reply may echo it back: letters, digits and '_' only (empty
// otherwise, or without one).
std::string EchoableCommand(const std::string* command);

// --- fetchlog.cgi query -------------------------------------------------------------------
struct Date {
  int year = 0, month = 0, day = 0;
};
struct LogQuery {
  long long recent_minutes = 0;  // 0: not given
  std::optional<Date> from, to;
  std::optional<std::string> channel;  // Shift-JIS bytes, as sent (not unescaped)
};
// Parses "sort=time[&recent=N][&year_lo=..&month_lo=..&day_lo=..][&year_hi=..][&channel=X]".
// Unknown names are ignored; numbers must be plain decimal and dates complete and valid.
ParseError ParseLogQuery(std::string_view body, LogQuery& out, std::string* problem = nullptr);

// Undoes %xx escapes (and '+' as a space when plus_is_space); false on a bad escape.
bool PercentDecode(std::string_view in, std::string& out, bool plus_is_space);

// Non-negative decimal without sign, at most 9 digits; nullopt otherwise.
std::optional<long long> ParseDecimal(std::string_view text);

// --- stream greeting -------------------------------------------------------------------
// "POST /" ... "\r\n\r\n" then the LUID and "\r\n". Header lines between are ignored.
class GreetingParser {
 public:
  ParseError Feed(std::string_view bytes);
  const std::string& luid() const { return luid_; }

 private:
  std::string buffer_;
  std::string luid_;
  ParseError state_ = ParseError::kNeedMore;
};

}  // namespace bsv
