// CUNREADBOTTLES: the live bottles not yet seen in the log, which the list draws bold. A bottle
// is seen when its row has been on screen at two looks in a row while the window is in front
// (the log panel looks once a second), so that a row the user comes back to stays bold for a
// moment before it turns plain. Also the texts of the word of new bottles: the notification
// icon's tip and the balloon's line.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct CLOGENTRY;

class CUNREADBOTTLES {
public:
    void Arrived(const CLOGENTRY* entry);
    bool IsUnread(const CLOGENTRY* entry) const { return unread_.count(entry) != 0; }
    std::size_t Count() const { return unread_.size(); }
    // The entries on screen now (while the window is in front): those that were on screen at
    // the last look as well become seen and are returned (their rows are drawn again).
    std::vector<const CLOGENTRY*> Look(const std::vector<const CLOGENTRY*>& onScreen);
    // The window went out of front or the rows changed: the next look starts afresh.
    void LookAway() { lastLook_.clear(); }

private:
    std::unordered_set<const CLOGENTRY*> unread_;
    std::unordered_set<const CLOGENTRY*> lastLook_;  // unread entries on screen at the last look
};

// The notification icon's tip for `count` bottles come while the window was away (at most
// 127 characters, the size of the shell's tip).
std::u16string UnreadTipText(std::size_t count);
// The first line of a script as a user reads it: up to its first line break (the tag "\n"),
// without the other tags, with "\\" as one backslash; at most `limit` characters (an ellipsis
// "…" ends a line that was cut).
std::u16string ScriptFirstLine(std::u16string_view script, std::size_t limit);
