// The rule file written when Action_cfg.txt is missing or empty. Every line ends with CR LF,
// the last one included; a tab always follows the code of a condition or action line.
#include "client/log/action_file.h"

#include "common/util/sjis.h"

namespace {

constexpr char16_t kDefaultRules[] =
    u"\"★クリップ\"\r\n"
    u"\td\t\"0008\"\r\n"
    u"\t\t1\t\"クリップ\"\r\n"
    u"\t\t5\t\r\n"
    u"\"★ファイル(処理済)\"\r\n"
    u"\td\t\"0020\"\r\n"
    u"\t\t102\t\r\n"
    u"\td\t\"40000000\"\r\n"
    u"\t\t5\t\r\n"
    u"\"★ファイル\"\r\n"
    u"\td\t\"0020\"\r\n"
    u"\t\t1\t\"%owner%\"\r\n"
    u"\t\t5\t\r\n"
    u"\"★ダウン(処理済)\"\r\n"
    u"\td\t\"0040\"\r\n"
    u"\t\t102\t\r\n"
    u"\td\t\"40000000\"\r\n"
    u"\t\t5\t\r\n"
    u"\"★ダウン\"\r\n"
    u"\td\t\"0064\"\r\n"
    u"\t\t1\t\"ﾀﾞｳﾝﾛｰﾄﾞ - %owner%\"\r\n"
    u"\t\t5\t\r\n"
    u"\"カレントタブ\"\r\n"
    u"\t1\t\r\n"
    u"\t\t1\t\"カレント\"\r\n"
    u"\"チャンネルタブ\"\r\n"
    u"\td\t\"0001\"\r\n"
    u"\t\t1\t\"%channel%\"\r\n";

}  // namespace

std::u16string_view ActionFile_DefaultText() {
    return {kDefaultRules, sizeof(kDefaultRules) / sizeof(kDefaultRules[0]) - 1};
}

std::string ActionFile_DefaultBytes() { return dm::Utf16ToSjis(ActionFile_DefaultText()); }
