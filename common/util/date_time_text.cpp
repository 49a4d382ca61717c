#include "common/util/date_time_text.h"

#include "common/util/clock.h"

namespace {

// Two decimal digits; only the last two of a larger number, so the text keeps its width.
void AppendTwoDigits(std::u16string& out, int value) {
    int v = value % 100;
    if (v < 0) v += 100;
    out.push_back(static_cast<char16_t>(u'0' + v / 10));
    out.push_back(static_cast<char16_t>(u'0' + v % 10));
}

}  // namespace

std::u16string GetDateTimeText() {
    dm::LocalTime t = dm::Clock().Now();
    std::u16string text;
    text.reserve(17);
    AppendTwoDigits(text, t.year);
    text += u'/';
    AppendTwoDigits(text, t.month);
    text += u'/';
    AppendTwoDigits(text, t.day);
    text += u' ';
    AppendTwoDigits(text, t.hour);
    text += u':';
    AppendTwoDigits(text, t.minute);
    text += u':';
    AppendTwoDigits(text, t.second);
    return text;
}
