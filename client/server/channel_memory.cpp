/*
 * Carries the user's channel choice between the linked channel list and one configuration setting.
 * Keeping turns the selected flags into Shift-JIS names; selecting reads the names back and
 * matches them against the list as it stands, so the list must be filled first.
 */
#include "client/server/channel_memory.h"

#include "client/server/channel_list.h"
#include "common/config/config_file.h"
#include "common/config/drifmar_settings.h"
#include "common/util/sjis.h"

using namespace dm;

std::optional<std::vector<std::u16string>> ChannelMemory_Read(CCONFIGFILE& config) {
    if (!config.Has(kSlppChannels.key)) return std::nullopt;
    std::vector<std::u16string> names;
    for (const std::string& item : ReadSetting(config, kSlppChannels))
        if (!item.empty()) names.push_back(SjisToUtf16(item));
    return names;
}

void ChannelMemory_Keep(CCONFIGFILE& config) {
    std::vector<std::string> names;
    for (CCHANNEL* c = Channel_First(); c; c = c->next) {
        if (!(c->flags & CHF_SELECTED) || !c->name || c->name->empty()) continue;
        if (c->name->find_first_of(u"\"\r\n") != std::u16string::npos) continue;
        names.push_back(Utf16ToSjis(*c->name));
    }
    // Built from the current list alone: a name remembered earlier whose channel is not listed now
    // is not carried over.
    WriteSetting(config, kSlppChannels, std::move(names));
}

int ChannelMemory_Select(CCONFIGFILE& config) {
    std::optional<std::vector<std::u16string>> names = ChannelMemory_Read(config);
    if (!names) return 0;
    std::vector<CCHANNEL*> kept;
    for (const std::u16string& name : *names)
        if (CCHANNEL* c = Channel_Find(name)) kept.push_back(c);
    // Remembered names that match no listed channel leave every flag as it was.
    if (kept.empty()) return 0;
    int marked = 0;
    for (CCHANNEL* c = Channel_First(); c; c = c->next) {
        bool keep = false;
        // Compares records, not names: remembered "Abc" and "ABC" find the same record, which is
        // marked and counted once.
        for (CCHANNEL* k : kept) keep = keep || k == c;
        if (keep) {
            c->flags |= CHF_SELECTED;
            ++marked;
        } else {
            c->flags &= static_cast<std::uint8_t>(~CHF_SELECTED);
        }
    }
    return marked;
}
