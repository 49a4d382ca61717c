// A saved bottle log of any bytes, read as the program reads one: the cut at "<bottlelog ",
// the raw controls of older files, the walk over the DOM, the attributes, the field texts with
// the elements that stand for units, the order of the times, and the intake with the default
// rules. Whatever was read is then saved and read again: the second reading gives the same
// bottles in the same order, and saving them gives the same bytes. libxml2 stands in for the
// platform's parser (tests/support/libxml2_dom.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "client/log/action_file.h"
#include "client/log/log_entry.h"
#include "client/log/log_intake.h"
#include "client/log/log_panel_model.h"
#include "client/log/xml_log.h"
#include "common/util/clock.h"
#include "tests/support/libxml2_dom.h"

namespace {

void Check(bool holds) {
    if (!holds) std::abort();
}

class CFUZZCLOCK : public dm::IClock {
public:
    dm::LocalTime Now() override { return dm::LocalTime{2007, 1, 2, 3, 4, 5}; }
    std::uint32_t TickCount() override { return 0; }
};

std::vector<const CLOGENTRY*> InTab(CLOGPANELMODEL& panel, std::u16string_view name) {
    std::vector<const CLOGENTRY*> out;
    const int index = panel.FindTab(name);
    const CLOGTAB* tab = index >= 0 ? panel.TabRecord(index) : nullptr;
    if (!tab) return out;
    for (const CLOGENTRY* e = LogList_Oldest(); e; e = e->newer) {
        if (LogEntry_InTab(e, tab->id)) out.push_back(e);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CFUZZCLOCK clock;
    static const bool rules = [] {
        ActionFile_Parse(ActionFile_DefaultBytes());
        dm::SetClock(&clock);
        return true;
    }();
    (void)rules;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CLOGPANELMODEL panel;
    LogIntakeContext context;
    context.panel = &panel;
    const int result = XmlLog_Read(bytes, u"fuzz.xml", context, dm::CreateLibxml2Document);
    Check(result == kXmlLogOk || result == kXmlLogNoBottleLog ||
          (result >= kXmlLogNoRoot && result <= kXmlLogNoMessageChildren));
    Check(result != kXmlLogNoRootChildren && result != kXmlLogNoMessageChildren);  // libxml2 always has the lists
    Check(context.owner == nullptr && context.append == 0);  // the intake context is reset after every message
    // Every entry came from a message element of the text.
    std::size_t entries = 0, messages = 0;
    for (CLOGENTRY* e = LogList_Newest(); e; e = e->older) ++entries;
    for (std::size_t at = bytes.find("<message"); at != std::string::npos; at = bytes.find("<message", at + 1))
        ++messages;
    Check(entries <= messages);
    if (result == kXmlLogNoBottleLog) Check(entries == 0);

    const std::vector<const CLOGENTRY*> read = InTab(panel, u"fuzz.xml");
    const int first = panel.FindTab(u"fuzz.xml");
    if (first >= 0 && panel.TabRecord(first)) {
        const std::string saved = XmlLog_Format(panel.TabRecord(first)->id, u"http://localhost/xbtl.xsl");
        Check(XmlLog_Read(saved, u"again.xml", context, dm::CreateLibxml2Document) == kXmlLogOk);
        const std::vector<const CLOGENTRY*> again = InTab(panel, u"again.xml");
        Check(again.size() == read.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            const CLOGENTRY& a = *read[i];
            const CLOGENTRY& b = *again[i];
            Check(a.Mid() == b.Mid() && a.Date() == b.Date() && a.Channel() == b.Channel() && a.Ghost() == b.Ghost() &&
                  a.Script() == b.Script() && a.Votes() == b.Votes() && a.Agrees() == b.Agrees());
        }
        const int second = panel.FindTab(u"again.xml");
        Check(second >= 0 && XmlLog_Format(panel.TabRecord(second)->id, u"http://localhost/xbtl.xsl") == saved);
    }
    LogList_Clear();
    return 0;
}
