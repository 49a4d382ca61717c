/*
 * Converts text between Shift-JIS and UTF-16, or form-encodes it, and stores the result so that
 * the returned pointer outlives the call. Each successful start of a conversion empties the
 * opposite buffer and gives up its memory.
 */
#include "common/util/text_holder.h"

#include "common/util/sjis.h"

const char16_t* CTEXTHOLDER::ToWide(const char* narrow) {
    if (!narrow) return nullptr;
    narrow_.clear();
    narrow_.shrink_to_fit();
    wide_ = dm::SjisToUtf16(narrow);
    return wide_.c_str();
}

const char* CTEXTHOLDER::ToNarrow(const char16_t* wide) {
    if (!wide) return nullptr;
    wide_.clear();
    wide_.shrink_to_fit();
    narrow_ = dm::Utf16ToSjis(wide);
    return narrow_.c_str();
}

const char* CTEXTHOLDER::FormEncode(std::string_view body) {
    wide_.clear();
    wide_.shrink_to_fit();
    narrow_ = dm::FormEncode(body);
    return narrow_.c_str();
}

namespace dm {

std::string FormEncode(std::string_view body) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // Three characters per byte is the worst case, so the appends below never reallocate.
    out.reserve(body.size() * 3);
    for (char ch : body) {
        // Unsigned, so that a byte from 0x80 up still yields table indexes 0 to 15: 0xE3 becomes
        // "%e3".
        unsigned char b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) {
            out.push_back(ch);
        } else if (b == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    return out;
}

}  // namespace dm
