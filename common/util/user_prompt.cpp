/*
 * Keeps the prompt that message boxes go through and formats the texts shown in them. The
 * formatter walks the format once; for each conversion it gathers flags, width and precision,
 * builds sign and body separately, then joins them with padding. Output goes through a bounded
 * buffer that silently drops what exceeds its limit. The prompt is looked up at each call, so a
 * newly installed one takes effect at the next box.
 */
#include "common/util/user_prompt.h"

#include <algorithm>

#include "common/util/platform_hooks.h"

namespace dm {
namespace {

IUserPrompt* g_installedPrompt = nullptr;

// The formatting buffer of a message box holds 4096 characters with its terminator.
constexpr std::size_t kMaxFormattedChars = 4095;

class CBOUNDEDTEXT {
public:
    void Put(char16_t c) {
        if (text_.size() < kMaxFormattedChars) text_.push_back(c);
    }
    void Put(char16_t c, std::size_t times) {
        for (std::size_t i = 0; i < times && text_.size() < kMaxFormattedChars; ++i) text_.push_back(c);
    }
    void Put(const std::u16string& s) {
        for (char16_t c : s) Put(c);
    }
    bool Full() const { return text_.size() >= kMaxFormattedChars; }
    std::u16string Take() { return std::move(text_); }

private:
    std::u16string text_;
};

std::u16string Digits(unsigned long long value, unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::u16string out;
    // The body runs before the test so that zero gives "0" and not an empty text.
    do {
        // Remainders come lowest digit first, so each goes in front: 26 in base 16 gives "a", then
        // "1a".
        out.insert(out.begin(), static_cast<char16_t>(digits[value % base]));
        value /= base;
    } while (value);
    return out;
}

}  // namespace

IUserPrompt& Prompt() { return g_installedPrompt ? *g_installedPrompt : platform::DefaultPrompt(); }

void SetPrompt(IUserPrompt* prompt) { g_installedPrompt = prompt; }

std::u16string FormatText(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string text = FormatTextV(format, args);
    va_end(args);
    return text;
}

std::u16string FormatTextV(const char16_t* format, va_list args) {
    CBOUNDEDTEXT out;
    if (!format) return out.Take();
    const char16_t* p = format;
    while (*p && !out.Full()) {
        if (*p != u'%') {
            out.Put(*p++);
            continue;
        }
        ++p;
        bool left = false, zero = false, alternate = false;
        // Flags may come in any order. A '0' counts as a flag only before the first width digit:
        // "%-08d" sets left and zero, then reads width 8.
        for (;; ++p) {
            if (*p == u'-') left = true;
            else if (*p == u'0') zero = true;
            else if (*p == u'#') alternate = true;
            else break;
        }
        // Clamped after each digit, so a long run of digits cannot overflow; wider padding would
        // be cut anyway.
        std::size_t width = 0;
        while (*p >= u'0' && *p <= u'9') width = std::min<std::size_t>(width * 10 + (*p++ - u'0'), kMaxFormattedChars);
        bool hasPrecision = false;
        std::size_t precision = 0;
        // A dot without digits leaves the precision at 0, so "%.s" prints nothing.
        if (*p == u'.') {
            hasPrecision = true;
            ++p;
            while (*p >= u'0' && *p <= u'9')
                precision = std::min<std::size_t>(precision * 10 + (*p++ - u'0'), kMaxFormattedChars);
        }
        while (*p == u'l' || *p == u'h') ++p;  // sizes are those of int and of wide texts

        std::u16string body;
        std::u16string sign;
        bool numeric = true;
        switch (*p) {
        case u'd':
        case u'i': {
            int v = va_arg(args, int);
            // Widened before the negation, because the lowest int has no positive counterpart in
            // int.
            long long wide = v;
            if (wide < 0) sign = u"-";
            body = Digits(static_cast<unsigned long long>(wide < 0 ? -wide : wide), 10, false);
            break;
        }
        case u'u':
            body = Digits(va_arg(args, unsigned), 10, false);
            break;
        case u'x':
        case u'X': {
            unsigned v = va_arg(args, unsigned);
            body = Digits(v, 16, *p == u'X');
            // The prefix travels as the sign so that zero padding lands behind it: "%#06x" of 26
            // gives "0x001a". Zero gets no prefix.
            if (alternate && v) sign = *p == u'X' ? u"0X" : u"0x";
            break;
        }
        case u'c':
            numeric = false;
            // A char16_t passed through the ellipsis is promoted to int and must be fetched as
            // one.
            body.assign(1, static_cast<char16_t>(va_arg(args, int)));
            break;
        case u's': {
            numeric = false;
            const char16_t* s = va_arg(args, const char16_t*);
            if (!s) s = u"(null)";
            std::size_t n = 0;
            // For a text the precision is an upper bound: "%.3s" of "abcdef" gives "abc".
            std::size_t most = hasPrecision ? precision : kMaxFormattedChars;
            while (s[n] && n < most) ++n;
            body.assign(s, n);
            break;
        }
        // The pointer stays on the terminator, which ends the outer loop.
        case u'\0':
            continue;  // a lone '%' at the end
        default:
            // Unknown conversions, "%%" among them, print the character itself.
            out.Put(*p++);
            continue;
        }
        ++p;
        // For a number the precision is a minimum count of digits: "%.4d" of -7 gives "-0007".
        if (numeric && hasPrecision && body.size() < precision) body.insert(0, precision - body.size(), u'0');
        std::size_t length = sign.size() + body.size();
        // The sizes are unsigned; without the test a body longer than the width would wrap to a
        // huge pad.
        std::size_t pad = width > length ? width - length : 0;
        if (left) {
            out.Put(sign);
            out.Put(body);
            out.Put(u' ', pad);
        } else if (zero) {
            // The sign goes before the zeros: "%05d" of -42 gives "-0042".
            out.Put(sign);
            out.Put(u'0', pad);
            out.Put(body);
        } else {
            out.Put(u' ', pad);
            out.Put(sign);
            out.Put(body);
        }
    }
    return out.Take();
}

}  // namespace dm

int ShowWarning(void* owner, const char16_t* caption, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string text = dm::FormatTextV(format, args);
    va_end(args);
    // A null caption must be replaced, since a u16string cannot be built from a null pointer.
    return dm::Prompt().MessageBox(owner, text, caption ? caption : u"", dm::kMbIconWarning);
}
