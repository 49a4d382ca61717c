// Placeholder expansion of any argument with any channel, ghost and date (raw UTF-16 units,
// lone surrogates included), the four texts cut from the input at zero units.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/log/action_file.h"
#include "client/log/log_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string units(size / 2, u'\0');
    if (!units.empty()) std::memcpy(&units[0], data, units.size() * 2);
    std::vector<std::u16string> parts(4);
    std::size_t part = 0;
    for (char16_t c : units) {
        if (c == 0 && part < 3) {
            ++part;
        } else {
            parts[part] += c;
        }
    }
    CLOGENTRY* entry =
        LogEntry_New(parts[3].c_str(), parts[1].c_str(), parts[2].c_str(), u"0", u"0", u"s", u"m", LOGF_BROADCAST);
    if (entry) {
        const std::u16string out = ActionFile_Expand(parts[0], *entry);
        // Nothing but the placeholders changes: text without '%' comes back as it went in.
        if (parts[0].find(u'%') == std::u16string::npos && out != parts[0]) __builtin_trap();
    }
    LogList_Clear();
    return 0;
}
