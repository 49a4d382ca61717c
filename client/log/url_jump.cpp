#include "client/log/url_jump.h"

#include "common/util/ascii_case.h"

namespace {

constexpr std::u16string_view kTagStart = u"\\URL[";

}  // namespace

std::vector<UrlLink> UrlJump_ParseTag(std::u16string_view tag) {
    std::vector<UrlLink> links;
    if (tag.substr(0, kTagStart.size()) != kTagStart) return links;
    const std::size_t first = tag.find(u']', kTagStart.size());
    if (first == std::u16string_view::npos) return links;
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
        if (captionStart < captionEnd) {
            link.caption = std::u16string(tag.substr(captionStart, captionEnd - captionStart));
        }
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

std::vector<UrlMenuItem> UrlJump_MenuItems(const std::vector<UrlLink>& links) {
    std::vector<UrlMenuItem> items;
    for (std::size_t i = 0; i < links.size(); ++i) {
        UrlMenuItem item;
        item.command = kUrlLinkFirstCommand + static_cast<unsigned>(i);
        item.text = UrlJump_ItemText(links[i]);
        item.address = links[i].address;
        item.enabled = UrlJump_IsOpenable(item.address);
        items.insert(items.begin(), std::move(item));
    }
    return items;
}
