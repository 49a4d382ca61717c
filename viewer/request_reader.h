// Reading of the SSTP request text that a host hands to GLM_RequestSSTP. Lines end at their
// first CR, which is overwritten with a NUL in the caller's text; the next line starts two
// units after it (the LF is not looked at). "IfGhost:", "Sender:" and "Script:" lines give
// their values after the header and one more unit; the last occurrence wins.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

struct SSTPREQUEST {
    std::optional<std::u16string> sender;
    std::optional<std::u16string> ghost;
    std::optional<std::u16string> script;
};

// A bottle script is a few hundred characters; the viewer copies at most this many UTF-16
// units of one value (a longer script plays up to there). A request is never refused for
// its length, so a host that retries refused requests is never stuck on one.
constexpr std::size_t kMaxRequestUnits = 1u << 20;

enum RequestResult : int {
    kRequestOk = 0,
    kRequestMalformed = 1,  // null text, or no "Sender" or no "Script" line
};

// Reads `text` (NUL-terminated; changed in place) into `out`.
int ReadRequestText(char16_t* text, SSTPREQUEST& out);
