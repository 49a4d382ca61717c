// A saved bottle log of any bytes, read as the program reads one: the cut at "<bottlelog ",
// the walk over the DOM, the attributes and the field texts, and the intake with the default
// rules. libxml2 stands in for the platform's parser (tests/support/libxml2_dom.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/log/action_file.h"
#include "client/log/log_entry.h"
#include "client/log/log_intake.h"
#include "client/log/log_panel_model.h"
#include "client/log/xml_log.h"
#include "tests/support/libxml2_dom.h"

namespace {

void Check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool rules = [] {
        ActionFile_Parse(ActionFile_DefaultBytes());
        return true;
    }();
    (void)rules;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CLOGPANELMODEL panel;
    LogIntakeContext context;
    context.panel = &panel;
    const int result = XmlLog_Read(bytes, u"fuzz.xml", context, dm::CreateLibxml2Document);
    Check(result == kXmlLogOk || result == kXmlLogNoBottleLog || (result >= kXmlLogNoRoot && result <= kXmlLogNoMessageChildren));
    Check(result != kXmlLogNoRootChildren && result != kXmlLogNoMessageChildren);  // libxml2 always has the lists
    Check(context.owner == nullptr && context.append == 0);  // the intake context is reset after every message
    // Every entry came from a message element of the text.
    std::size_t entries = 0, messages = 0;
    for (CLOGENTRY* e = LogList_Newest(); e; e = e->older) ++entries;
    for (std::size_t at = bytes.find("<message"); at != std::string::npos; at = bytes.find("<message", at + 1)) ++messages;
    Check(entries <= messages);
    if (result == kXmlLogNoBottleLog) Check(entries == 0);
    LogList_Clear();
    return 0;
}
