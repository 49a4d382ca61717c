// Rule file text of any bytes: parsed, then evaluated with the real action handler against
// a panel model, as the intake of one live bottle does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/log/action_file.h"
#include "client/log/log_entry.h"
#include "client/log/log_intake.h"
#include "client/log/log_panel_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An odd first byte puts the input after the default rules, so that the mutations also
    // work on a realistic rule list.
    std::string text;
    if (size > 0 && (data[0] & 1)) text = ActionFile_DefaultBytes();
    text.append(reinterpret_cast<const char*>(data), size);
    ActionFile_Parse(text);
    CLOGPANELMODEL panel;
    LogIntakeContext context;
    context.panel = &panel;
    context.owner = u"owner";
    LogIntake(&context, u"$broadcastMessage", nullptr, u"雑談", u"さくら", u"3", u"1", u"\\h\\s[0]hello %channel%\\e",
              u"0123456789abcdef");
    LogIntake(&context, u":DOWNLOAD", u"07/01/02 03:04:05", u"c", u"g", u"3", u"1", u"s", u"0123456789abcdef");
    LogIntake(&context, u"$forceBroadcastInfomation", nullptr, nullptr, nullptr, u"9", nullptr, nullptr,
              u"0123456789abcdef");
    LogList_Clear();
    ActionFile_Clear();
    return 0;
}
