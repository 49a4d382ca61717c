// A script of any UTF-16 units: its URL position, the links of its tag and the popup items.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "client/log/log_entry.h"
#include "client/log/url_jump.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string script(size / 2, u'\0');
    if (!script.empty()) std::memcpy(&script[0], data, script.size() * 2);
    const std::size_t at = LogEntry_UrlOffset(script);
    if (at == std::u16string::npos) return 0;
    const auto links = UrlJump_ParseTag(std::u16string_view(script).substr(at));
    if (links.size() > kUrlLinkMaxItems) __builtin_trap();
    const auto items = UrlJump_MenuItems(links);
    for (const UrlMenuItem& item : items) {
        // An offered address is a web address of printable ASCII that can never end early on a
        // command line, within the bound, and the check gives it back as it is.
        if (item.enabled) {
            if (!UrlJump_IsOpenable(item.address) || item.address.size() > kUrlMaxAddress) __builtin_trap();
            for (char16_t c : item.address) {
                if (c <= 0x20 || c >= 0x7F || c == u'"' || c == u'\\' || c == u'<' || c == u'>' || c == u'|' ||
                    c == u'^' || c == u'`')
                    __builtin_trap();
            }
            if (UrlJump_ShellAddress(item.address) != item.address) __builtin_trap();
        } else if (item.address.size() > script.size()) {
            __builtin_trap();
        }
        // The text: at most the bound, with every '&' doubled, and no control character.
        if (item.text.size() > 2 * kUrlMenuTextMax) __builtin_trap();
        for (char16_t c : item.text) {
            if (c < 0x20) __builtin_trap();
        }
    }
    return 0;
}
