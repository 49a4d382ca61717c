// The log entries as the SSTP hand-off sees them.
#pragma once
#include "client/viewerlink/sstp_bridge.h"

class CBRIDGELOG : public IBridgeLog {
public:
    Entry Oldest() override;
    Entry Newer(Entry entry) override;
    std::u16string Channel(Entry entry) override;
    std::u16string Ghost(Entry entry) override;
    std::u16string Script(Entry entry) override;
    std::uint32_t Flags(Entry entry) override;
    void SetFlags(Entry entry, std::uint32_t flags) override;
};
