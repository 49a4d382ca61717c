// The bytes the server sends. An HTTP/1.0 reply is the status line, one content type line,
// an empty line and the body; the server then closes the connection, which ends the body.
// Key/value bodies (bottle2.cgi) end each line with LF alone, because the client keeps a CR
// as part of the value; log bodies (fetchlog.cgi) end each line with CR LF. Pushed stream
// blocks are a name line and "Key: value" lines, each ended by CR LF, then an empty line.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bsv {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

std::string HttpHead(int status);  // "HTTP/1.0 200 OK\r\nContent-Type: ...\r\n\r\n"
std::string KeyValueReply(const KeyValues& lines);
std::string LogReply(const KeyValues& head_lines, const std::vector<std::string>& log_lines);
std::string ErrorReply(int status);  // a non-200 reply with a one-line text body

std::string PushBlock(std::string_view name, const KeyValues& lines);
std::string StreamAccepted();  // the status block that accepts a stream
std::string StreamRefused();   // the status block sent before closing an unknown LUID's stream

// A value as it may appear on a line: CR, LF and NUL become spaces (values are validated
// before they get here; this keeps a framing error impossible even so).
std::string LineSafe(std::string_view value);

}  // namespace bsv
