// Conversions between UTF-8 (configuration file, console, admin port) and Shift-JIS (the
// wire, the database). Both use iconv's CP932. Invalid input fails instead of guessing.
#pragma once
#include <string>
#include <string_view>

namespace bsv {

bool Utf8ToSjis(std::string_view utf8, std::string& sjis);
bool SjisToUtf8(std::string_view sjis, std::string& utf8);

// Shift-JIS of a UTF-8 literal of our own; aborts on a programming error.
std::string Sj(std::string_view utf8);

// Printable UTF-8 for the event log: invalid bytes and control characters become '?'.
std::string ForLog(std::string_view sjis);

}  // namespace bsv
