/*
 * Converts between UTF-16 and UTF-8 for file names and terminal text. One encoder serves both
 * outward functions, with a flag that turns backslashes into '/' for paths; the decoder leaves
 * slashes as they are. Malformed input becomes U+FFFD instead of an error, so a name with bad
 * bytes does not convert back to those bytes.
 */
#include "common/util/posix_path.h"

namespace dm::posix {

namespace {

std::string Utf8(std::u16string_view path, bool mapBackslashes) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        char32_t c = path[i];
        if (mapBackslashes && c == u'\\') c = u'/';
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < path.size() && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF) {
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (path[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A half without its partner has no valid UTF-8 form.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace

std::string ToNativePath(std::u16string_view path) { return Utf8(path, true); }

std::string ToUtf8(std::u16string_view text) { return Utf8(text, false); }

std::u16string FromNativeName(std::string_view name) {
    std::u16string out;
    std::size_t i = 0;
    while (i < name.size()) {
        unsigned char b = static_cast<unsigned char>(name[i]);
        char32_t c = 0xFFFD;
        std::size_t n = 1;
        if (b < 0x80) {
            c = b;
        } else if (b >= 0xC2 && b <= 0xF4) {
            // The lead byte tells the length, so 0xE3 means 3. Stray continuation bytes, 0xC0,
            // 0xC1 and bytes above 0xF4 do not get here and are replaced singly.
            n = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            if (i + n <= name.size()) {
                // Strips the length marker: for n = 3 the mask is 0xFF >> 4 = 0x0F, and 0xE3
                // leaves 3.
                c = b & (0xFF >> (n + 1));
                for (std::size_t k = 1; k < n; ++k) {
                    unsigned char t = static_cast<unsigned char>(name[i + k]);
                    if ((t & 0xC0) != 0x80) {
                        c = 0xFFFD;
                        // Skips only the bytes that fitted, so the one that broke the sequence is
                        // decoded again on its own.
                        n = k;
                        break;
                    }
                    c = (c << 6) | (t & 0x3F);
                }
            } else {
                n = 1;
            }
            // Correctly shaped sequences can still encode a surrogate or a value past the Unicode
            // range; one U+FFFD then stands for the whole sequence.
            if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += n;
    }
    return out;
}

}  // namespace dm::posix
