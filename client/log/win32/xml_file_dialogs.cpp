/*
 * Both choosers go through one routine that fills the dialog structure, shows the save or open
 * dialog and converts the chosen path to UTF-16. A false result covers a cancelled dialog, a
 * failed one and an empty path; the first two leave the caller's path untouched.
 */
#include "client/log/win32/xml_file_dialogs.h"

#include <vector>

#include "common/controls/file_dialogs.h"
#include "common/util/module_path.h"
#include "common/util/wide_text.h"

namespace {

// One filter entry, "XML ﾌｧｲﾙ(*.xml)" with the pattern "*.xml"; the list ends with two NULs.
constexpr wchar_t kFilter[] = L"XML ﾌｧｲﾙ(*.xml)\0*.xml\0";

}  // namespace

bool CXMLLOGFILEDIALOGS::Run(bool save, std::wstring& file, std::u16string& path) {
    std::vector<wchar_t> fileBuffer(kXmlLogPathChars, L'\0');
    // At most 259 of the 260 characters are copied, so a longer name is cut and the zero fill
    // still ends it.
    file.copy(fileBuffer.data(), kXmlLogPathChars - 1);
    std::vector<wchar_t> titleBuffer(kXmlLogFileTitleChars, L'\0');
    const std::u16string folder = GetModulePath(u"");
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner_;
    dialog.lpstrFilter = kFilter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = fileBuffer.data();
    dialog.nMaxFile = kXmlLogPathChars;
    dialog.lpstrFileTitle = titleBuffer.data();
    dialog.nMaxFileTitle = kXmlLogFileTitleChars;
    dialog.lpstrInitialDir = dm::Wide(folder);
    dialog.lpstrTitle = save ? L"名前を付けて保存" : L"開く";
    // A name typed without an extension gets this one: "log" becomes "log.xml".
    dialog.lpstrDefExt = L"xml";
    dialog.Flags = OFN_HIDEREADONLY | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    if (prepare_) prepare_(dialog);
    const BOOL chosen = save ? SaveFileDialog(&dialog) : OpenFileDialog(&dialog);
    if (!chosen) return false;
    fileBuffer.back() = L'\0';
    path = dm::Utf16(fileBuffer.data());
    return !path.empty();
}

bool CXMLLOGFILEDIALOGS::ChooseSavePath(const std::u16string& proposedName, std::u16string& path) {
    std::wstring file(dm::Wide(proposedName));
    return Run(true, file, path);
}

bool CXMLLOGFILEDIALOGS::ChooseOpenPath(std::u16string& path) {
    // Left empty, so the open dialog proposes no name.
    std::wstring file;
    return Run(false, file, path);
}
