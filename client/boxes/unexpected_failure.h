// A failure the program did not expect: an exception stopped where the platform calls the
// program (a window procedure, the program's entry). The user is told in the failure box and
// the diagnostic log keeps a line, as for the other failures.
#pragma once

// The failure box's text for it.
constexpr const char16_t* kUnexpectedFailureText = u"予期しないエラーが発生しました。";
// The most characters of an exception's text that reach the line.
constexpr unsigned kUnexpectedWhatChars = 120;

// Writes "<where>(<what>): ErrorCode 0x<code>." into Drifmar_log.txt (WriteErrorLog) and shows
// the failure box with kUnexpectedFailureText and `code` on `owner` (may be null). `what` is the
// exception's text: its printable ASCII is kept, anything else becomes "?", at most
// kUnexpectedWhatChars characters. While such a box is open, a further failure (the box's loop
// runs the program's messages) writes its line only, so a handler that throws again and again
// does not stack box on box.
void ReportUnexpectedFailure(void* owner, const char16_t* where, unsigned code, const char* what);
