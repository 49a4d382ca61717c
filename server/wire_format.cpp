/*
 * Builds the server's replies and pushed blocks as finished strings and sends nothing itself.
 * HttpHead makes the head that the plain replies extend with their body, and LineSafe cleans the
 * values put into them. Keys are written as given, so callers must supply keys without line
 * breaks.
 */
#include "server/wire_format.h"

namespace bsv {
namespace {

// A code without a case still gets a valid status line: 418 would go out as "HTTP/1.0 418 Error".
const char* StatusText(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Request Entity Too Large";
    case 500:
      return "Internal Server Error";
    case 505:
      return "HTTP Version Not Supported";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

}  // namespace

// Replaces byte for byte, so the length stays the same: "a\r\nb" becomes "a", two spaces, "b".
std::string LineSafe(std::string_view value) {
  std::string out(value);
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return out;
}

std::string HttpHead(int status) {
  return "HTTP/1.0 " + std::to_string(status) + " " + StatusText(status) +
         "\r\nContent-Type: text/plain; charset=Shift_JIS\r\n\r\n";
}

std::string KeyValueReply(const KeyValues& lines) {
  std::string out = HttpHead(200);
  for (const auto& [k, v] : lines) out += k + ": " + LineSafe(v) + "\n";
  return out;
}

std::string LogReply(const KeyValues& head_lines, const std::vector<std::string>& log_lines) {
  std::string out = HttpHead(200);
  for (const auto& [k, v] : head_lines) out += k + ": " + LineSafe(v) + "\r\n";
  for (const std::string& line : log_lines) out += LineSafe(line) + "\r\n";
  return out;
}

// The body repeats the status, so 404 gives the line "404 Not Found".
std::string ErrorReply(int status) {
  return HttpHead(status) + std::to_string(status) + " " + StatusText(status) + "\n";
}

// With no lines the block is just the name and the empty line. An empty value still leaves "Key: "
// on its line, so it cannot look like the end of the block.
std::string PushBlock(std::string_view name, const KeyValues& lines) {
  std::string out = LineSafe(name) + "\r\n";
  for (const auto& [k, v] : lines) out += k + ": " + LineSafe(v) + "\r\n";
  out += "\r\n";
  return out;
}

std::string StreamAccepted() { return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n"; }
std::string StreamRefused() { return "HTTP/1.0 403 Forbidden\r\nContent-Type: text/plain\r\n\r\n"; }

}  // namespace bsv
