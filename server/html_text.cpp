#include "server/html_text.h"

#include <ctime>
#include <vector>

namespace bsv {

std::string HtmlEscape(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 8);
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Skips a bracketed argument starting at s[i] == '['; returns the index after its ']'.
std::size_t SkipBracket(std::string_view s, std::size_t i) {
  // A backslash takes the next character with it, so in "[a\]b]" the bracket at index 3 is passed
  // over and 6 comes back. An argument that is never closed runs to the end of the string.
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    else if (s[i] == ']') return i + 1;
  }
  return s.size();
}

}  // namespace

std::string ScriptAsHtml(std::string_view s) {
  std::string text;  // unescaped, with '\n' for a line break
  bool spoke = false;
  auto line_break = [&] {
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
  };
  for (std::size_t i = 0; i < s.size();) {
    // Copying byte by byte keeps UTF-8 whole, because its multi-byte sequences never contain a
    // backslash byte. A lone backslash at the very end counts as text.
    if (s[i] != '\\' || i + 1 >= s.size()) {
      text.push_back(s[i++]);
      spoke = true;
      continue;
    }
    char t = s[i + 1];
    if (t == '\\') {
      text.push_back('\\');
      i += 2;
      continue;
    }
    if (t == 'e') break;  // the end of the script
    if (t == 'n') {
      i += 2;
      if (i < s.size() && s[i] == '[') i = SkipBracket(s, i);
      text.push_back('\n');
      continue;
    }
    if (t == 'h' || t == 'u' || t == '0' || t == '1' || t == 'p') {
      // A change of speaker after words: a new line.
      if (spoke) line_break();
      i += 2;
      if (t == 'p') {
        if (i < s.size() && s[i] == '[') i = SkipBracket(s, i);
        else if (i < s.size() && IsDigit(s[i])) ++i;
      }
      continue;
    }
    // This must come before the general tag case, which would skip just the first bracket and let
    // the others through as spoken text.
    if (s.compare(i + 1, 3, "URL") == 0 && i + 4 < s.size() && s[i + 4] == '[') {
      // Links offered by the script: shown as their words, never made into links here.
      std::vector<std::string_view> args;
      std::size_t j = i + 4;
      while (j < s.size() && s[j] == '[' && args.size() < 64) {
        std::size_t end = SkipBracket(s, j);
        // The closing bracket is dropped only where there is one: "[ab]" at j = 0 has end 4 and
        // length 2, and the unclosed "[ab" has end 3 and length 2 as well.
        args.push_back(s.substr(j + 1, end > j + 1 && s[end - 1] == ']' ? end - j - 2 : end - j - 1));
        j = end;
      }
      for (std::size_t a = 0; a < args.size(); a += 2) {
        if (!text.empty() && text.back() != '\n') text.push_back(' ');
        if (a + 1 < args.size() && !args[a + 1].empty())
          text.append(args[a + 1]).append("（").append(args[a]).append("）");
        else text.append(args[a]);
      }
      spoke = spoke || !args.empty();
      i = j;
      continue;
    }
    // Any other tag: an optional mark, letters, then a bracket or a one-digit argument.
    // These are rules of the page's own, not those of the client's send check or of the viewer
    // (UTF-16, one command character after the backslash, no escape inside a bracket): a page
    // shows the words of any script a server was given, so a tag is every letter of its name
    // (\URL, \_w[500]) and its bracket may hold an escaped ].
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '_' || s[j] == '!' || s[j] == '&' || s[j] == '-' || s[j] == '+' || s[j] == '*')) ++j;
    std::size_t letters = j;
    while (j < s.size() && IsLetter(s[j])) ++j;
    if (j == letters && j == i + 1) {  // a backslash before nothing tag-like: keep it
      text.push_back('\\');
      ++i;
      continue;
    }
    // A single digit belongs to a tag of one letter: \w9 vanishes whole, while \s10 leaves "0" as
    // text.
    if (j < s.size() && s[j] == '[') j = SkipBracket(s, j);
    else if (j - letters == 1 && j < s.size() && IsDigit(s[j])) ++j;
    i = j;
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
    out += HtmlEscape(std::string_view(text).substr(from, at - from)) + "<br>";
  out += HtmlEscape(std::string_view(text).substr(from));
  return out;
}

std::string PageTime(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &tm);
  return text;
}

std::string PercentEncode(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    // c is unsigned, so bytes from 0x80 up still give table indexes 0 to 15 below: 0xE3 becomes
    // %E3. A slash is encoded too, which keeps the result one segment.
    if (IsLetter(static_cast<char>(c)) || IsDigit(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' ||
        c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace bsv
