// The channels the user kept the last time, by name, in the setting SLPP.Channels (a list of
// quoted Shift-JIS names). The channel dialog starts with them checked, and a connection that
// comes back after an outage joins them again without asking.
#pragma once
#include <optional>
#include <string>
#include <vector>

class CCONFIGFILE;

// The remembered names, or nullopt when the user never confirmed a choice.
std::optional<std::vector<std::u16string>> ChannelMemory_Read(CCONFIGFILE& config);
// Remembers the names of the channels of the list that have CHF_SELECTED. A name that the
// list format cannot hold (a double quote, CR or LF) is left out.
void ChannelMemory_Keep(CCONFIGFILE& config);
// Sets CHF_SELECTED on the channels of the list whose names are remembered (ignoring the case
// of A-Z, as the server does) and clears it on the others. Returns how many were marked; 0,
// with no bit changed, when nothing is remembered.
int ChannelMemory_Select(CCONFIGFILE& config);
