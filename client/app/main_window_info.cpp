// The version box and the pages of the service, opened with the shell.
#include <string>

#include "client/app/main_window.h"
#include "client/boxes/failure_box.h"
#include "client/ids/resource_ids.h"
#include "common/config/config_file.h"
#include "common/config/drifmar_settings.h"
#include "common/controls/shell_open.h"
#include "common/pocketpc/proc_address.h"
#include "common/util/sjis.h"
#include "common/util/user_prompt.h"
#include "common/util/wide_text.h"
#include "viewer/glimmora_api.h"

namespace {

// The processor the program was built for.
constexpr const char16_t* kArchitecture =
#if defined(__x86_64__) || defined(_M_X64)
    u"x64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    u"ARM64";
#elif defined(__arm__) || defined(_M_ARM)
    u"ARM";
#else
    u"x86";
#endif

}  // namespace

void CMAINWINDOW::ShowVersion() {
    std::u16string text = u"本体バージョン:\r\n　";
    text += u"ドリフマ";
    text += u" ver ";
    text += u"0.77 / PPC";
    text += u" (";
    text += kArchitecture;
    text += u")\r\n\r\n";
    text += u"ビューアバージョン:\r\n　";
    auto command = viewerModule_ ? GetProcAddressAs<GLM_CommandFn>(viewerModule_, L"GLM_Command") : nullptr;
    if (command) {
        text += dm::Utf16String(reinterpret_cast<const wchar_t*>(command(viewerHandle_, GLM_CMD_GETNAME, 0)));
        text += u" ver ";
        text += dm::Utf16String(reinterpret_cast<const wchar_t*>(command(viewerHandle_, GLM_CMD_GETVERSION, 0)));
    } else {
        text += u"インストールされていません";
    }
    dm::Prompt().MessageBox(window_, text, u"バージョン情報", dm::kMbIconInformation);
}

// The pages live on the bottle server the user connects to: http:// + SLPP.Host, the port of
// SLPP.HttpPort when that setting is there, and the page's path from the string resources.
void CMAINWINDOW::OpenPage(int stringId, const std::u16string& suffix) {
    wchar_t path[256] = {};
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE));
    if (LoadStringW(instance, static_cast<UINT>(stringId), path, 256) <= 0) return;
    std::u16string address = u"http://" + dm::SjisToUtf16(ReadSetting(config_, kSlppHost));
    if (config_.Has(kSlppHttpPort.key)) {
        std::string port = std::to_string(ReadSetting(config_, kSlppHttpPort));
        address += u":" + std::u16string(port.begin(), port.end());
    }
    address += dm::Utf16String(path) + suffix;
    OpenWithShell(std::wstring(address.begin(), address.end()));
}

void CMAINWINDOW::OpenStatistics() {
    if (!config_.Has(kSlppLuid.key)) {
        ShowProgramWarning(window_, u"LUIDがありません。");
        return;
    }
    OpenPage(CMD_STATISTICS, dm::SjisToUtf16(ReadSetting(config_, kSlppLuid)));
}
