/*
 * Takes the link tag of a script apart and prepares its links for the popup menu and the shell.
 * UrlJump_MenuItems brings the pieces together: for each parsed link it makes a display text and,
 * separately, an encoded address. A refused address only disables its item, so the user still sees
 * the link. Display text and address never mix: shortening or escaping for the menu leaves the
 * address untouched.
 */
#include "client/log/url_jump.h"

#include "common/util/ascii_case.h"

namespace {

constexpr std::u16string_view kTagStart = u"\\URL[";
constexpr std::u16string_view kCut = u"\u2026";

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The characters an address carries as they are: unreserved and reserved ones.
bool IsAddressCharacter(char16_t c) {
    // '%' is missing from this set on purpose: UrlJump_ShellAddress handles it first, because it
    // depends on the two characters that follow.
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
    return std::u16string_view(u"-._~:/?#[]@!$&'()*+,;=").find(c) != std::u16string_view::npos;
}

void AppendPercent(std::u16string& out, unsigned byte) {
    constexpr char16_t kHex[] = u"0123456789ABCDEF";
    out += u'%';
    out += kHex[(byte >> 4) & 0xF];
    out += kHex[byte & 0xF];
}

// Writes the UTF-8 bytes of one code point, each as a percent group: U+3042 gives E3, 81, 82 and
// so "%E3%81%82". Surrogates must be combined by the caller, since a lone one would be encoded
// here as an ordinary three-byte character.
void AppendUtf8Percent(std::u16string& out, char32_t c) {
    if (c < 0x80) {
        AppendPercent(out, static_cast<unsigned>(c));
    } else if (c < 0x800) {
        AppendPercent(out, 0xC0 | (c >> 6));
        AppendPercent(out, 0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        AppendPercent(out, 0xE0 | (c >> 12));
        AppendPercent(out, 0x80 | ((c >> 6) & 0x3F));
        AppendPercent(out, 0x80 | (c & 0x3F));
    } else {
        AppendPercent(out, 0xF0 | (c >> 18));
        AppendPercent(out, 0x80 | ((c >> 12) & 0x3F));
        AppendPercent(out, 0x80 | ((c >> 6) & 0x3F));
        AppendPercent(out, 0x80 | (c & 0x3F));
    }
}

}  // namespace

std::vector<UrlLink> UrlJump_ParseTag(std::u16string_view tag) {
    std::vector<UrlLink> links;
    // substr shortens itself to what is there, so a tag shorter than the prefix compares unequal
    // and gives no links.
    if (tag.substr(0, kTagStart.size()) != kTagStart) return links;
    const std::size_t first = tag.find(u']', kTagStart.size());
    if (first == std::u16string_view::npos) return links;
    // No '[' right after the first closing bracket means the single form, and the bracketed text
    // is the address. Otherwise that first text is only the list's heading and is skipped.
    if (first + 1 >= tag.size() || tag[first + 1] != u'[') {
        UrlLink link;
        link.address = std::u16string(tag.substr(kTagStart.size(), first - kTagStart.size()));
        links.push_back(std::move(link));
        return links;
    }
    std::size_t open = first + 1;  // the '[' of the next address
    while (links.size() < kUrlLinkMaxItems) {
        const std::size_t addressEnd = tag.find(u']', open + 1);
        if (addressEnd == std::u16string_view::npos) break;
        const std::size_t captionEnd = tag.find(u']', addressEnd + 1);
        if (captionEnd == std::u16string_view::npos) break;
        UrlLink link;
        link.address = std::u16string(tag.substr(open + 1, addressEnd - open - 1));
        // The caption begins two characters after the address's bracket (past "][").
        const std::size_t captionStart = addressEnd + 2;
        // For an empty caption, as in "[a][]", start and end are equal. The test also keeps the
        // unsigned subtraction from wrapping when a ']' directly follows the address's bracket, as
        // in "[a]]".
        if (captionStart < captionEnd) {
            link.caption = std::u16string(tag.substr(captionStart, captionEnd - captionStart));
        }
        // Set for an empty caption too, which is why UrlJump_ItemText tests both the flag and the
        // text before it falls back to the address.
        link.hasCaption = true;
        links.push_back(std::move(link));
        if (captionEnd + 1 >= tag.size() || tag[captionEnd + 1] != u'[') break;
        open = captionEnd + 1;
    }
    return links;
}

std::u16string UrlJump_ItemText(const UrlLink& link) {
    return link.hasCaption && !link.caption.empty() ? link.caption : link.address;
}

bool UrlJump_IsOpenable(std::u16string_view address) {
    return dm::StartsWithIgnoreAsciiCase(address, std::u16string_view(u"http://")) ||
           dm::StartsWithIgnoreAsciiCase(address, std::u16string_view(u"https://"));
}

std::optional<std::u16string> UrlJump_ShellAddress(std::u16string_view address) {
    // Encoding never shortens an address: one that is too long already is refused unread.
    if (address.size() > kUrlMaxAddress || !UrlJump_IsOpenable(address)) return std::nullopt;
    std::u16string out;
    out.reserve(address.size());
    for (std::size_t i = 0; i < address.size(); ++i) {
        const char16_t c = address[i];
        if (IsControl(c)) return std::nullopt;
        if (c == u'%') {
            // "%41" stays as it is, while the last character of "100%" becomes "%25". The output
            // therefore holds only complete groups, and encoding it a second time changes nothing.
            if (i + 2 < address.size() && IsHexDigit(address[i + 1]) && IsHexDigit(address[i + 2])) {
                out += c;
            } else {
                AppendPercent(out, '%');
            }
        } else if (IsAddressCharacter(c)) {
            out += c;
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= address.size() || address[i + 1] < 0xDC00 || address[i + 1] > 0xDFFF) return std::nullopt;
            AppendUtf8Percent(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (address[i + 1] - 0xDC00));
            // Steps over the low half just encoded, so the next branch meets only low surrogates
            // that have no partner.
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        } else {
            AppendUtf8Percent(out, c);
        }
        // Checked after each character because encoding lengthens the text: one three-byte
        // character takes nine units, so 100 of them already pass the limit of 800.
        if (out.size() > kUrlMaxAddress) return std::nullopt;
    }
    return out;
}

std::u16string UrlJump_MenuText(std::u16string_view text) {
    std::size_t keep = text.size();
    const bool cut = keep > kUrlMenuTextMax;
    if (cut) {
        // Leaves 47 units and the ellipsis. If the 47th is the first half of a surrogate pair it
        // is dropped as well, leaving 46.
        keep = kUrlMenuTextMax - kCut.size();
        if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
    }
    std::u16string out;
    out.reserve(keep + kCut.size() + 8);
    for (std::size_t i = 0; i < keep; ++i) {
        const char16_t c = text[i];
        if (IsControl(c)) {
            out += u' ';
        } else {
            out += c;
            // Doubling happens after the cut, so the returned text can be longer than
            // kUrlMenuTextMax although the menu shows no more than that.
            if (c == u'&') out += u'&';
        }
    }
    if (cut) out += kCut;
    return out;
}

std::vector<UrlMenuItem> UrlJump_MenuItems(const std::vector<UrlLink>& links) {
    std::vector<UrlMenuItem> items;
    for (std::size_t i = 0; i < links.size(); ++i) {
        UrlMenuItem item;
        // Commands follow the tag's order although the items are reversed: links A, B, C come out
        // as C, B, A with offsets 2, 1, 0. There is no limit here; the one in UrlJump_ParseTag
        // keeps the commands within their range.
        item.command = CMD_URL_FIRST + static_cast<unsigned>(i);
        item.text = UrlJump_MenuText(UrlJump_ItemText(links[i]));
        std::optional<std::u16string> open = UrlJump_ShellAddress(links[i].address);
        item.enabled = open.has_value();
        item.address = open ? *open : links[i].address;
        items.insert(items.begin(), std::move(item));
    }
    return items;
}
