#include "client/app/phrase_keys.h"

#include "common/util/ascii_case.h"

namespace {

constexpr std::uint16_t kSpaceKey = 32;
constexpr std::uint16_t kEnterKey = 13;
constexpr std::uint16_t kFunctionKeyBase = 111;  // F1 is 112

bool Is(std::u16string_view part, std::u16string_view word) { return dm::EqualsIgnoreAsciiCase(part, word); }

// F followed by the digits that open the rest of the part; the sum wraps to 16 bits as the
// key of an accelerator entry does.
std::uint16_t FunctionKey(std::u16string_view part) {
    std::uint32_t number = 0;
    for (std::size_t i = 1; i < part.size() && part[i] >= u'0' && part[i] <= u'9'; ++i)
        number = (number * 10 + static_cast<std::uint32_t>(part[i] - u'0')) & 0xFFFF;
    return static_cast<std::uint16_t>((kFunctionKeyBase + number) & 0xFFFF);
}

}  // namespace

CPHRASEKEYS ReadPhraseKeys(std::u16string_view keys) {
    CPHRASEKEYS result;
    while (true) {
        std::size_t plus = keys.find(u'+');
        std::u16string_view part = keys.substr(0, plus);
        if (part.empty()) {
            // "ctrl++" or a trailing '+': nothing to read
        } else if (Is(part, u"shift")) {
            result.flags |= kPhraseKeyShift;
        } else if (Is(part, u"ctrl")) {
            result.flags |= kPhraseKeyCtrl;
        } else if (Is(part, u"alt")) {
            result.flags |= kPhraseKeyAlt;
        } else if (Is(part, u"space")) {
            result.key = kSpaceKey;
        } else if (Is(part, u"enter")) {
            result.key = kEnterKey;
        } else if ((part[0] == u'f' || part[0] == u'F') && part.size() > 1) {
            result.key = FunctionKey(part);
        } else {
            result.key = static_cast<std::uint16_t>(part[0]);
        }
        if (plus == std::u16string_view::npos) break;
        keys.remove_prefix(plus + 1);
    }
    return result;
}
