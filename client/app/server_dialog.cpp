/*
 * Shows the server settings for editing and lets OK through only when each field passes its check.
 * OnInitDialog binds the controls, then sets fonts and limits and fills the fields from the
 * configuration; OnSize places them. On OK, OnCommand runs Check, which goes through the fields
 * and stops at the first refusal. A refused field is reported and selected by Refuse, and the
 * dialog stays open.
 */
#include "client/app/server_dialog.h"

#include <string>

#include "client/ids/resource_ids.h"
#include "client/log/win32/dialog_controls.h"
#include "common/config/config_file.h"
#include "common/config/drifmar_settings.h"
#include "common/ui/font_cache.h"
#include "common/util/sjis.h"
#include "common/util/user_prompt.h"
#include "common/util/wide_text.h"

namespace {

constexpr const wchar_t* kDialogFace = L"ＭＳ Ｐゴシック";
// A host name is at most 253 characters; the field takes a few more, which the check refuses.
constexpr int kMaxHostChars = 255;
// Longer than the five digits of a port, so that spaces around the number still fit;
// ServerSettings_ParsePort judges the content.
constexpr int kMaxPortChars = 16;

const char16_t kNoHost[] = u"ホスト名を入れてください。";
const char16_t kHostNotFound[] = u"ホスト %s が見つかりません。\r\n名前を確かめてください。";
const char16_t kBadPort[] = u"%sが正しくありません。\r\n1 から 65535 までの数で入れてください。";

// Strips spaces and tabs at the ends only. A space inside a name stays, and CheckHost refuses it.
std::u16string Trimmed(const std::wstring& text) {
    std::u16string t = dm::Utf16String(text);
    while (!t.empty() && (t.front() == u' ' || t.front() == u'\t')) t.erase(t.begin());
    while (!t.empty() && (t.back() == u' ' || t.back() == u'\t')) t.pop_back();
    return t;
}

}  // namespace

INT_PTR CSERVERDIALOG::Run(CWINDOW* parent) { return RunTemplate(parent, IDD_SERVER); }

void CSERVERDIALOG::OnInitDialog() {
    // Has to come first: everything below works through the handles attached here.
    AttachControls(window_, {{&serverFrame_, IDC_SERVER_FRAME},
                             {&hostLabel_, IDC_SERVER_HOST_LABEL},
                             {&httpLabel_, IDC_HTTP_PORT_LABEL},
                             {&streamLabel_, IDC_STREAM_PORT_LABEL},
                             {&keepFrame_, IDC_KEEP_FRAME},
                             {&keepHostLabel_, IDC_KEEP_HOST_LABEL},
                             {&keepPortLabel_, IDC_KEEP_PORT_LABEL},
                             {&keepNote_, IDC_KEEP_NOTE},
                             {&host_, IDC_SERVER_HOST},
                             {&httpPort_, IDC_HTTP_PORT},
                             {&streamPort_, IDC_STREAM_PORT},
                             {&keepHost_, IDC_KEEP_HOST},
                             {&keepPort_, IDC_KEEP_PORT},
                             {&ok_, IDOK},
                             {&cancel_, IDCANCEL}});
    HFONT edits = GetCachedFont(ReadSetting(config_, kDialogEditFontSize), 0, 0, kDialogFace);
    for (CEDIT* field : {&host_, &httpPort_, &streamPort_, &keepHost_, &keepPort_})
        SetControlFont(field->Handle(), edits);
    HFONT buttons = GetCachedFont(ReadSetting(config_, kDialogBtnFontSize), 0, 0, kDialogFace);
    SetControlFont(ok_.Handle(), buttons);
    SetControlFont(cancel_.Handle(), buttons);
    // The limit holds for what the user types; text set by the program, as below, is not cut by
    // it.
    for (CEDIT* field : {&host_, &keepHost_}) SendMessageW(field->Handle(), EM_LIMITTEXT, kMaxHostChars, 0);
    for (CEDIT* field : {&httpPort_, &streamPort_, &keepPort_})
        SendMessageW(field->Handle(), EM_LIMITTEXT, kMaxPortChars, 0);

    // Until an OK succeeds, Settings() gives these values as read, also after a cancel.
    settings_ = ServerSettings_Read(config_);
    host_.SetText(dm::Wide(dm::SjisToUtf16(settings_.host)));
    httpPort_.SetText(std::to_wstring(settings_.httpPort).c_str());
    streamPort_.SetText(std::to_wstring(settings_.streamPort).c_str());
    keepHost_.SetText(dm::Wide(dm::SjisToUtf16(settings_.keepHost)));
    keepPort_.SetText(std::to_wstring(settings_.keepPort).c_str());
}

LRESULT CSERVERDIALOG::OnSize(int width, int height) {
    const int w = width, h = height;
    // A label and its field on each row; the host fields take the width that is left.
    const int fieldX = ScaleX(96), hostWidth = w - fieldX - ScaleX(8), portWidth = ScaleX(60);
    // `y` is in design units and scaled here, while `fieldWidth` arrives in pixels. The label sits
    // 3 units lower than its field and, unscaled, ends at 10 + 84 = 94, 2 short of the field at
    // 96.
    auto row = [&](CWINDOW& label, CWINDOW& field, int y, int fieldWidth) {
        PlaceControl(label.Handle(), ScaleX(10), ScaleY(y + 3), fieldX - ScaleX(12), ScaleY(17));
        PlaceControl(field.Handle(), fieldX, ScaleY(y), fieldWidth, ScaleY(20));
    };
    PlaceControl(serverFrame_.Handle(), ScaleX(1), ScaleY(1), w - ScaleX(2), ScaleY(88));
    // Rows are 23 units apart, a field of 20 and a gap of 3; the third ends at 84, inside the
    // frame's bottom edge at 89.
    row(hostLabel_, host_, 18, hostWidth);
    row(httpLabel_, httpPort_, 41, portWidth);
    row(streamLabel_, streamPort_, 64, portWidth);
    PlaceControl(keepFrame_.Handle(), ScaleX(1), ScaleY(93), w - ScaleX(2), ScaleY(88));
    row(keepHostLabel_, keepHost_, 110, hostWidth);
    row(keepPortLabel_, keepPort_, 133, portWidth);
    PlaceControl(keepNote_.Handle(), ScaleX(10), ScaleY(158), w - ScaleX(20), ScaleY(17));
    // Both buttons hang on the bottom right corner: unscaled, OK spans w-53 to w-1 and Cancel
    // w-106 to w-54, which leaves a gap of 1.
    PlaceControl(ok_.Handle(), w - ScaleX(53), h - ScaleY(80) - ScaleY(21), ScaleX(52), ScaleY(20));
    PlaceControl(cancel_.Handle(), w - ScaleX(106), h - ScaleY(80) - ScaleY(21), ScaleX(52), ScaleY(20));
    return 0;
}

int CSERVERDIALOG::OnCommand(WPARAM wParam, LPARAM) {
    // Cancel skips the checks, so a half-filled dialog can be left without a message or a lookup.
    if (LOWORD(wParam) == IDOK && !Check()) return 1;  // stays open
    return 0;                                          // OK ends with 0, Cancel with -1
}

bool CSERVERDIALOG::Check() {
    // Collected aside and copied at the end, so a refusal midway leaves settings_ unchanged.
    SERVERSETTINGS s;
    // In the order of the fields, so the first wrong one is the one selected.
    if (!CheckHost(host_, false, s.host)) return false;
    if (!CheckPort(httpPort_, u"HTTPポート", s.httpPort)) return false;
    if (!CheckPort(streamPort_, u"ストリームポート", s.streamPort)) return false;
    // The keep-alive host may be left empty, but its port must be valid even then.
    if (!CheckHost(keepHost_, true, s.keepHost)) return false;
    if (!CheckPort(keepPort_, u"キープアライブのポート", s.keepPort)) return false;
    settings_ = s;
    return true;
}

// Accepts a host only if it resolves now, so it needs a working name lookup. `host` is written on
// success alone, in Shift-JIS as the settings store it.
bool CSERVERDIALOG::CheckHost(CEDIT& field, bool mayBeEmpty, std::string& host) {
    const std::u16string typed = Trimmed(field.Text());
    if (typed.empty()) {
        if (mayBeEmpty) {
            host.clear();
            return true;
        }
        Refuse(field, kNoHost);
        return false;
    }
    // The lookup blocks while the platform's resolver works (a name server far away).
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    const std::string narrow = dm::Utf16ToSjis(typed);
    // The length is counted in Shift-JIS bytes, and 253 is the limit of a DNS name. The two cheap
    // tests stand first, so an overlong name or one with a space never reaches the blocking
    // lookup.
    const bool found =
        narrow.size() <= 253 && typed.find(u' ') == std::u16string::npos && !dm::ResolveHost(narrow, resolver_).empty();
    // Restored before Refuse can open its box, which would otherwise appear while the wait cursor
    // is still set.
    SetCursor(previous);
    if (!found) {
        Refuse(field, dm::FormatText(kHostNotFound, typed.c_str()));
        return false;
    }
    host = narrow;
    return true;
}

bool CSERVERDIALOG::CheckPort(CEDIT& field, const char16_t* name, std::uint16_t& port) {
    // Needs no Trimmed: the parser strips spaces itself. " 9871 " passes; "70000", an empty field
    // or a tab is refused.
    const std::optional<std::uint16_t> typed = ServerSettings_ParsePort(dm::Utf16String(field.Text()));
    if (!typed) {
        Refuse(field, dm::FormatText(kBadPort, name));
        return false;
    }
    port = *typed;
    return true;
}

void CSERVERDIALOG::Refuse(CEDIT& field, const std::u16string& text) {
    dm::Prompt().MessageBox(window_, text, kServerDialogCaption, dm::kMbOk | dm::kMbIconWarning);
    // After the box, which takes the focus while it is open. Selecting the whole text lets the
    // next keystroke replace it.
    SetFocus(field.Handle());
    field.SetSelection(0, -1);
}
