// The one form of the catch where outside code calls ours: a window procedure, an export of the
// viewer library, the program's entry. Nothing may leave such a call as an exception (the caller
// is the platform or a C host): what throws is said once and the call ends with its failure value.
#pragma once
#include <cstddef>
#include <exception>

namespace dm {

// An exception's text is kept in this many characters, terminator included: the report runs
// after the exception is gone (its box may run a message loop for as long as the user waits).
constexpr std::size_t kGuardedWhatChars = 160;

inline void CopyWhat(const char* what, char (&out)[kGuardedWhatChars]) noexcept {
    std::size_t n = 0;
    for (; what && what[n] && n + 1 < kGuardedWhatChars; ++n) out[n] = what[n];
    out[n] = '\0';
}

// Gives `body()`; when it throws, calls `failed(what)` with the exception's text (a fixed text
// for one that is not a std::exception) and gives `failure`. What `failed` throws in turn is
// dropped: reporting must not bring the process down either.
template <typename Result, typename Body, typename Failed>
Result CallGuarded(Result failure, Body&& body, Failed&& failed) noexcept {
    char what[kGuardedWhatChars];
    try {
        return body();
    } catch (const std::exception& e) {
        CopyWhat(e.what(), what);
    } catch (...) {
        CopyWhat("an exception of no known type", what);
    }
    try {
        failed(static_cast<const char*>(what));
    } catch (...) {  // NOLINT(bugprone-empty-catch): the report is best effort
    }
    return failure;
}

}  // namespace dm
