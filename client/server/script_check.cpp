#include "client/server/script_check.h"

#include "client/boxes/failure_box.h"

namespace {

constexpr char16_t kYen = 0x00A5;
const char16_t kForbiddenTag[] = u"使用禁止のタグを検出しました．";

bool IsWide(char16_t c) { return c > 0x00FF; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The bracket text after [ read as a decimal number the way strtol does (leading blanks and a
// sign allowed; no digits leaves the end at the start) must end at the closing ].
bool BracketHoldsInteger(std::u16string_view argument) {
    std::size_t i = 1, start = 1;
    while (i < argument.size() && (argument[i] == u' ' || (argument[i] >= u'\t' && argument[i] <= u'\r'))) ++i;
    if (i < argument.size() && (argument[i] == u'+' || argument[i] == u'-')) ++i;
    std::size_t digits = i;
    while (digits < argument.size() && IsDigit(argument[digits])) ++digits;
    std::size_t end = digits > i ? digits : start;
    return end == argument.size() - 1;  // at the ]
}

}  // namespace

// The viewer reads scripts by rules of its own (viewer/script_reader.*), and the two are kept
// apart on purpose: the viewer plays the tags it knows and shows anything else as text from its
// backslash on, while this reader takes every tag whole, with whatever bracket follows it up to
// the first ], so that the check can judge the whole tag and select it in the send box. So
// "\s[12" is five characters in the viewer and a cut-short tag here, "\w[5]" a wait of
// ('[' - '0') * 50 ms there and a refused tag here.
SCRIPTTOKEN Script_NextToken(std::u16string_view text) {
    SCRIPTTOKEN t;
    const std::size_t n = text.size();
    if (n == 0) return t;
    if (IsWide(text[0])) {
        t.kind = TK_WIDE;
        while (t.length < n && IsWide(text[t.length])) ++t.length;
        return t;
    }
    if (text[0] != u'\\') {
        t.kind = TK_TEXT;
        while (t.length < n && !IsWide(text[t.length]) && text[t.length] != u'\\') ++t.length;
        return t;
    }
    std::size_t command = (n > 1 && text[1] == u'_') ? 2 : 1;
    if (command >= n) {
        t.kind = TK_BADTAG;
        t.length = n;
        t.tag = std::u16string(text);
        return t;
    }
    char16_t c = text[command];
    t.length = command + 1;
    t.tag = std::u16string(text.substr(0, t.length));
    if (IsWide(c) || c == u'[' || c == u']' || c == u',' || c == u' ' || c == u'\r' || c == u'\n' || c == u'\t') {
        t.kind = TK_BADTAG;
        return t;
    }
    if (t.length < n && text[t.length] == u'[') {
        std::size_t close = text.find(u']', t.length);
        if (close == std::u16string_view::npos) {
            t.kind = TK_BADTAG;
            t.argumentLength = n - t.length;
        } else {
            t.kind = TK_TAG;
            t.argumentLength = close + 1 - t.length;
        }
        return t;
    }
    if (command == 1 && (c == u's' || c == u'w')) {
        bool digit = t.length < n && IsDigit(text[t.length]);
        t.argumentLength = t.length < n ? 1 : 0;
        t.kind = digit ? TK_TAG : TK_BADTAG;
        return t;
    }
    t.kind = TK_TAG;
    return t;
}

bool Script_TagAllowed(const SCRIPTTOKEN& token, std::u16string_view argument) {
    static const char16_t* const kAllowed[] = {u"\\c", u"\\e",  u"\\h",  u"\\n", u"\\s",  u"\\t", u"\\u",
                                               u"\\w", u"\\_s", u"\\_q", u"\\%", u"\\\\", u"\\0", u"\\1"};
    bool listed = false;
    for (const char16_t* a : kAllowed) listed = listed || token.tag == a;
    if (!listed) return false;
    const bool bracket = !argument.empty() && argument[0] == u'[';
    if (token.tag == u"\\n") return argument.empty() || argument == u"[half]";
    if (token.tag == u"\\s") return bracket ? BracketHoldsInteger(argument) : argument.size() == 1;
    if (token.tag == u"\\w") return !bracket && argument.size() == 1;
    return true;
}

int CheckScriptText(dm::IScriptEdit& edit, void* owner, std::u16string* out) {
    if (!out) return 1;
    const std::u16string original = edit.GetText();
    if (original.empty()) return 2;

    std::u16string text = original;
    for (char16_t& c : text)
        if (c == kYen) c = u'\\';
    while (text.size() > 2 && text[text.size() - 2] == u'\r' && text.back() == u'\n') text.resize(text.size() - 2);
    // Every \e tag goes; one is put back at the very end.
    for (std::size_t at = 0; at < text.size();) {
        SCRIPTTOKEN t = Script_NextToken(std::u16string_view(text).substr(at));
        if (t.kind == TK_TAG && t.tag == u"\\e") {
            text.erase(at, 2);
            continue;
        }
        at += t.Span();
    }
    text += u"\\e";
    // The control is rewritten whenever the text changed, the selection kept.
    if (text != original) {
        int start = 0, end = 0;
        edit.GetSelection(start, end);
        edit.SetText(text);
        edit.SetSelection(start, end);
    }

    const std::u16string shown = edit.GetText();
    for (std::size_t at = 0; at < shown.size();) {
        SCRIPTTOKEN t = Script_NextToken(std::u16string_view(shown).substr(at));
        bool pass = t.kind == TK_TEXT || t.kind == TK_WIDE;
        if (t.kind == TK_TAG)
            pass = Script_TagAllowed(t, std::u16string_view(shown).substr(at + t.length, t.argumentLength));
        if (!pass) {
            edit.SetSelection(static_cast<int>(at), static_cast<int>(at + t.Span()));
            ShowProgramWarning(owner, kForbiddenTag);
            return 3;
        }
        at += t.Span();
    }

    std::u16string script;
    script.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == u'\r') {
            // The line break's LF goes with it; a lone CR goes alone, so that it cannot take
            // the backslash of the closing \e with it.
            if (i + 1 < shown.size() && shown[i + 1] == u'\n') ++i;
            continue;
        }
        // A lone LF (a script pasted with bare LF line ends) is a line break too.
        if (shown[i] != u'\t' && shown[i] != u'\n') script += shown[i];
    }
    *out = std::move(script);
    return 0;
}
