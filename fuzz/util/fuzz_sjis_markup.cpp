// Any UTF-16 units through the conversion with markup replaced, in exactly the room it asks
// for, against the plain conversion of the pieces between the four characters of markup
// (none of them is ever half of a surrogate pair, so cutting there changes nothing).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/util/sjis.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const dm::SjisMarkup markup("&amp;", "&lt;", "", "&quot;");
    std::u16string text(size / 2, u'\0');
    if (!text.empty()) std::memcpy(&text[0], data, text.size() * 2);

    std::vector<char> room(text.size() * dm::kMaxMarkupBytes + 8);
    const std::string got(room.data(), dm::EncodeSjisMarkup(text, room.data(), markup));

    std::string expected;
    std::size_t run = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char16_t c = i < text.size() ? text[i] : u'\0';
        const char* replacement = c == u'&'   ? "&amp;"
                                  : c == u'<' ? "&lt;"
                                  : c == u'>' ? ""
                                  : c == u'"' ? "&quot;"
                                              : nullptr;
        if (i < text.size() && !replacement) continue;
        expected += dm::Utf16ToSjis(std::u16string_view(text).substr(run, i - run));
        if (replacement) expected += replacement;
        run = i + 1;
    }
    if (got != expected) __builtin_trap();
    return 0;
}
