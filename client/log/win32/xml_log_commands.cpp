#include "client/log/win32/xml_log_commands.h"

#include "client/log/win32/msxml_dom.h"
#include "client/log/win32/xml_file_dialogs.h"
#include "client/log/log_intake.h"
#include "client/log/log_panel_model.h"
#include "client/log/xml_log.h"
#include "common/util/user_prompt.h"

namespace {
constexpr const char16_t* kCaption = u"ドリフマ";
}

int OpenXmlLogCommand(LogIntakeContext& context, HWND owner, IXmlLogFileChooser* chooser) {
    CXMLLOGFILEDIALOGS dialogs(owner);
    // The file's bottles are handed over whole and taken in by the panel a slice at a time.
    if (context.panel) context.panel->BeginLoad(context);
    const int result = XmlLog_Load(context, chooser ? *chooser : dialogs, dm::CreateMsxmlDocument);
    if (context.panel) context.panel->EndLoad(context);
    if (result != kXmlLogOk) ShowWarning(owner, kCaption, u"XML読込に失敗しました。\r\nCode: 0x%08X", result);
    return result;
}

int SaveXmlLogCommand(ILOGPANELMODEL& panel, CCONFIGFILE& config, HWND owner, IXmlLogFileChooser* chooser) {
    CXMLLOGFILEDIALOGS dialogs(owner);
    const int result = XmlLog_Save(panel, -1, chooser ? *chooser : dialogs, XmlLog_StylesheetAddress(config));
    if (result != kXmlLogOk) ShowWarning(owner, kCaption, u"XML保存に失敗しました。\r\nCode: 0x%08X", result);
    return result;
}
