// What the log download dialog decides without its window: the units of the period, the
// period value sent to the server, and the steps of the count spinner.
#pragma once
#include <string_view>

struct DownloadUnit {
    const char16_t* text;
    int factor;  // the server's `recent` for a count of one of this unit
};
// Our bottle server counts `recent` in minutes: a minute is 1, an hour 60 and a day 1440.
constexpr DownloadUnit kDownloadUnits[] = {
    {u"分", 1},
    {u"時間", 60},
    {u"日", 1440},
};
constexpr int kDownloadUnitCount = 3;
constexpr int kDownloadDefaultUnit = 1;  // "時間"
constexpr const char16_t* kDownloadDefaultCount = u"1";

// The count text read as a signed decimal number (leading blanks, a sign, digits up to the
// first other character; nothing readable is 0), saturating at the limits of int.
long long DownloadChoice_ReadCount(std::u16string_view text);
// The period value for a count text and a unit index: count times the unit's factor, kept
// within the range of int (an index out of range counts as factor 0).
int DownloadChoice_PeriodValue(std::u16string_view countText, int unitIndex);
// The count spinner keeps the default range of an up-down control, 100 at its lower end and 0
// at its upper end, under which the upper arrow is a step down: every step is inverted
// before the control applies it, so that the upper arrow raises the count.
inline int DownloadChoice_InvertStep(int delta) { return -delta; }
