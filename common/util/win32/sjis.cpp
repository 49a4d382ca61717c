// The platform's code page 932, strict in both directions.
#include <windows.h>

#include <climits>

#include "common/util/platform_hooks.h"
#include "common/util/wide_text.h"

namespace dm::platform {
namespace {
constexpr UINT kCodePage = 932;
}

// Appends to `out`, and on failure leaves it as it was. The first call only measures and the
// second converts; MB_ERR_INVALID_CHARS makes a bad byte fail the whole input.
bool DecodeSjis(std::string_view sjis, std::u16string& out) {
    if (sjis.empty()) return true;
    if (sjis.size() > INT_MAX / 2) return false;
    int length = static_cast<int>(sjis.size());
    int needed = MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, sjis.data(), length, nullptr, 0);
    if (needed <= 0) return false;
    std::size_t old = out.size();
    out.resize(old + needed);
    int written =
        MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, sjis.data(), length, dm::Wide(&out[old]), needed);
    if (written != needed) {
        out.resize(old);
        return false;
    }
    return true;
}

bool EncodeSjis(std::u16string_view text, std::string& out) {
    if (text.empty()) return true;
    // Leaves room for two bytes a unit within the int lengths of the call.
    if (text.size() > INT_MAX / 4) return false;
    int length = static_cast<int>(text.size());
    const wchar_t* wide = dm::Wide(text.data());
    BOOL usedDefault = FALSE;
    // With best-fit guesses off, a character that the code page lacks sets usedDefault, and one
    // such character refuses the whole text. Cp932Tables passes one unit at a time, so a refusal
    // concerns that unit alone.
    int needed = WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0, nullptr, &usedDefault);
    if (needed <= 0 || usedDefault) return false;
    std::size_t old = out.size();
    out.resize(old + needed);
    int written =
        WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide, length, &out[old], needed, nullptr, &usedDefault);
    if (written != needed || usedDefault) {
        out.resize(old);
        return false;
    }
    return true;
}

}  // namespace dm::platform
