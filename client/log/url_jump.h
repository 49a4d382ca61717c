// The link tag of a bottle's script, "\URL[", read from the entry's URL position for the
// URL jump popup. Single form: \URL[address] -- one link captioned with its address. List
// form: \URL[text][address 1][caption 1][address 2][caption 2]... with pairs for as long as
// the character after a pair's closing bracket is '['.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/ids/resource_ids.h"

// The first link item takes the command CMD_URL_FIRST, each further link the next one.
// Identifiers from CMD_PHRASE_GROUP_FIRST on belong to the template phrase groups: links past
// the tenth are dropped.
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

// The longest address handed to the shell, after encoding; longer ones are refused. The
// shell's open verb builds the browser's command line from it in a fixed buffer: under Wine an
// address of 1,000 characters ended the process inside the call (and one of 990 failed), so
// the bound leaves room for a long browser command around the address.
constexpr std::size_t kUrlMaxAddress = 800;
// The longest link text shown in the popup, in UTF-16 units; a longer one is cut and ends in
// "…" (the whole address is still the one opened).
constexpr std::size_t kUrlMenuTextMax = 48;

// The address as the shell receives it, or nullopt when it is refused. A web address
// (UrlJump_IsOpenable) keeps the characters an address may carry as they are (letters,
// digits, - . _ ~ : / ? # [ ] @ ! $ & ' ( ) * + , ; = and % with two hex digits); every other
// character is percent-encoded as UTF-8 (a space, a quote, < > \ ^ ` { | }, a % without its
// digits, anything beyond ASCII), so that nothing in it can end the address on a command line.
// Refused: other schemes, control characters (C0, DEL, C1), a lone surrogate, and an encoded
// address longer than kUrlMaxAddress. An address that comes out is given back unchanged.
std::optional<std::u16string> UrlJump_ShellAddress(std::u16string_view address);

// The text of a popup item for a link's text: control characters become spaces (a TAB would
// start the item's shortcut column), a text over kUrlMenuTextMax is cut (never inside a
// surrogate pair) and ends in "…", and '&' is doubled so the menu shows it instead of
// underlining the next character.
std::u16string UrlJump_MenuText(std::u16string_view text);

// A popup item: the links go to the top of the popup one after another, so the popup lists
// them in the reverse order of the tag.
struct UrlMenuItem {
    unsigned command = 0;
    std::u16string text;     // ready for the menu (UrlJump_MenuText)
    std::u16string address;  // what the shell gets when enabled; the tag's address otherwise
    bool enabled = false;    // false: shown grayed, never opened
};
std::vector<UrlMenuItem> UrlJump_MenuItems(const std::vector<UrlLink>& links);
