// What the channel selection dialog and the channel boxes decide without a window: the texts
// of a channel's row, the CHF_SELECTED bits written from the check boxes, and which channels
// the send panel's and the download dialog's channel boxes list.
#pragma once
#include <string>
#include <vector>

struct CCHANNEL;

// The send panel's channel box holds this item, without data, when no channel can be posted to.
constexpr const char16_t* kSendChannelPlaceholder = u"--送信先ﾁｬﾝﾈﾙ--";

// The member count in decimal.
std::u16string ChannelChoice_CountText(const CCHANNEL& channel);
// "受信" for a receive-only channel (CHF_NOPOST), else "通常".
std::u16string ChannelChoice_KindText(const CCHANNEL& channel);

struct ChannelCheck {
    CCHANNEL* channel;
    bool checked;
};
// Sets CHF_SELECTED on every checked channel and clears it on the others; returns how many
// were checked.
int ChannelChoice_Apply(const std::vector<ChannelCheck>& rows);

// In list order: the channels the send panel can post to (CHF_JOINED, not CHF_NOPOST).
std::vector<CCHANNEL*> ChannelChoice_SendChannels();
// In list order: every joined channel (CHF_JOINED), the download dialog's choices.
std::vector<CCHANNEL*> ChannelChoice_JoinedChannels();
