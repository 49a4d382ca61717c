// The link tag of a bottle's script, "\URL[", read from the entry's URL position for the
// URL jump popup. Single form: \URL[address] -- one link captioned with its address. List
// form: \URL[text][address 1][caption 1][address 2][caption 2]... with pairs for as long as
// the character after a pair's closing bracket is '['.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Command identifier of the first link item; each further link takes the next one.
constexpr unsigned kUrlLinkFirstCommand = 49980;
// Identifiers from 49990 on belong to the template phrase groups: links past the tenth are
// dropped.
constexpr std::size_t kUrlLinkMaxItems = 10;

struct UrlLink {
    std::u16string address;
    std::u16string caption;  // empty in the single form
    bool hasCaption = false;
};

// The links of the tag at the start of `tag` (which begins with "\URL["), in tag order, at
// most kUrlLinkMaxItems. Incomplete pairs are dropped.
std::vector<UrlLink> UrlJump_ParseTag(std::u16string_view tag);

// The text of a link's popup item: its caption, or its address when it has none.
std::u16string UrlJump_ItemText(const UrlLink& link);

// Only web addresses are ever opened: a bottle comes from anyone on the network, and
// handing its text to the shell could start a program or open a local file.
bool UrlJump_IsOpenable(std::u16string_view address);

// A popup item: the links go to the top of the popup one after another, so the popup lists
// them in the reverse order of the tag.
struct UrlMenuItem {
    unsigned command = 0;
    std::u16string text;
    std::u16string address;
    bool enabled = false;  // false: shown grayed, never opened
};
std::vector<UrlMenuItem> UrlJump_MenuItems(const std::vector<UrlLink>& links);
