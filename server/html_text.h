// Text for the server's web pages: every piece of outside text goes through HtmlEscape, and a
// bottle's Sakura Script is shown as the words it speaks.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace bsv {

// & < > " ' as character references; everything else as it is (UTF-8).
std::string HtmlEscape(std::string_view utf8);

// The readable text of a script, as escaped HTML: the tags (\h, \s[10], \w9, \_w[500], ...)
// are left out, \n and a change of speaker become line breaks, \\ is a backslash, the
// links of \URL[ADDRESS][TITLE]... are shown as "TITLE（ADDRESS）" text, and nothing after \e
// is shown.
std::string ScriptAsHtml(std::string_view utf8);

// "2026/01/01 12:34:56" in the server's local time zone.
std::string PageTime(std::int64_t unix_seconds);

// A path segment as a link may carry it: bytes other than letters, digits and "-._~" as %XX.
std::string PercentEncode(std::string_view bytes);

}  // namespace bsv
