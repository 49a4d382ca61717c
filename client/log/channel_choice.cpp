/*
 * Words a channel's row, stores the check boxes in the channel flags and filters the channel list
 * by those flags. The returned vectors hold pointers to the list's own nodes, so they must not
 * outlive them.
 */
#include "client/log/channel_choice.h"

#include "client/server/channel_list.h"

std::u16string ChannelChoice_CountText(const CCHANNEL& channel) {
    const std::string digits = std::to_string(channel.count);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string ChannelChoice_KindText(const CCHANNEL& channel) {
    return (channel.flags & CHF_NOPOST) ? u"受信" : u"通常";
}

int ChannelChoice_Apply(const std::vector<ChannelCheck>& rows) {
    int checked = 0;
    for (const ChannelCheck& row : rows) {
        // A row without a channel is not counted, even when checked.
        if (!row.channel) continue;
        if (row.checked) {
            row.channel->flags |= CHF_SELECTED;
            ++checked;
        } else {
            // The complement is an int, hence the cast; the other flag bits stay as they are.
            row.channel->flags &= static_cast<std::uint8_t>(~CHF_SELECTED);
        }
    }
    return checked;
}

std::vector<CCHANNEL*> ChannelChoice_SendChannels() {
    std::vector<CCHANNEL*> out;
    for (CCHANNEL* c = Channel_First(); c; c = c->next) {
        if ((c->flags & CHF_JOINED) && !(c->flags & CHF_NOPOST)) out.push_back(c);
    }
    return out;
}

std::vector<CCHANNEL*> ChannelChoice_JoinedChannels() {
    std::vector<CCHANNEL*> out;
    for (CCHANNEL* c = Channel_First(); c; c = c->next) {
        if (c->flags & CHF_JOINED) out.push_back(c);
    }
    return out;
}
