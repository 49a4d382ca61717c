// Screening of a bottle's script before it is previewed or sent: normalise the text in the
// send box (yen signs to backslashes, trailing line breaks off, one \e at the end), then check
// every tag against the allow-list.
#pragma once
#include <string>
#include <string_view>

#include "client/server/client_seams.h"

enum : int { TK_TEXT = 1, TK_WIDE = 2, TK_TAG = 4, TK_BADTAG = 8 };

struct SCRIPTTOKEN {
    int kind = TK_TEXT;
    std::size_t length = 0;          // characters of the head
    std::u16string tag;              // tags: backslash, optional underscore, command character
    std::size_t argumentLength = 0;  // the [..] argument, or 1 for the digit of \s and \w
    std::size_t Span() const { return length + argumentLength; }
};

// The token at the start of `text` (which must not be empty).
SCRIPTTOKEN Script_NextToken(std::u16string_view text);

// Whether a TK_TAG token (tag and argument text) is allowed.
bool Script_TagAllowed(const SCRIPTTOKEN& token, std::u16string_view argument);

// 0 with the screened script in `*out`; 1 without `out`; 2 when the edit is empty; 3 when a
// forbidden tag was found: it is selected in the edit and a warning is shown over `owner`.
int CheckScriptText(dm::IScriptEdit& edit, void* owner, std::u16string* out);
