/*
 * Turns the typed count and the chosen unit into a period, working in long long and clamping to
 * int at the end: "90" with unit 1 gives 90 * 60 = 5400.
 */
#include "client/log/download_choice.h"

#include <climits>

long long DownloadChoice_ReadCount(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > INT_MAX) {
            // Negated, this is exactly INT_MIN; a positive value is cut back to INT_MAX below.
            value = static_cast<long long>(INT_MAX) + 1;  // saturated; one past for the sign
            break;
        }
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return value;
}

int DownloadChoice_PeriodValue(std::u16string_view countText, int unitIndex) {
    const long long factor = unitIndex >= 0 && unitIndex < kDownloadUnitCount ? kDownloadUnits[unitIndex].factor : 0;
    // The count is already within int, so the product with a factor up to 1440 cannot overflow
    // long long.
    const long long product = DownloadChoice_ReadCount(countText) * factor;
    if (product > INT_MAX) return INT_MAX;
    if (product < INT_MIN) return INT_MIN;
    return static_cast<int>(product);
}
