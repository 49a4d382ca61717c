/*
 * Turns the date text of each message into a sortable number, then uses those numbers to work out
 * the order in which a file's messages go into the log. The key function is pure text parsing and
 * gives nothing when a date does not fit. The ordering function first guesses the file's direction
 * from neighbouring keys, then sorts indexes only, so the messages themselves stay where they are.
 */
#include "client/log/xml_log_order.h"

#include <algorithm>
#include <string_view>

std::optional<std::int64_t> XmlLog_TimeKey(const std::optional<std::u16string>& date) {
    if (!date) return std::nullopt;
    const std::u16string_view t(*date);
    std::size_t at = 0;
    // Fails when a digit still follows the longest run allowed, so "123" is no month, rather than
    // 12 with a 3 left over.
    auto number = [&](std::size_t least, std::size_t most, std::int64_t& value) {
        std::size_t n = 0;
        value = 0;
        while (at < t.size() && n < most && t[at] >= u'0' && t[at] <= u'9') {
            value = value * 10 + (t[at++] - u'0');
            ++n;
        }
        return n >= least && (at == t.size() || t[at] < u'0' || t[at] > u'9');
    };
    auto separator = [&](std::u16string_view allowed) {
        if (at >= t.size() || allowed.find(t[at]) == std::u16string_view::npos) return false;
        ++at;
        return true;
    };
    std::int64_t year, month, day, hour, minute, second = 0;
    const std::size_t yearStart = at;
    if (!number(2, 4, year) || at - yearStart == 3) return std::nullopt;
    if (at - yearStart == 2) year += 2000;
    if (!separator(u"/-") || !number(1, 2, month) || !separator(u"/-") || !number(1, 2, day)) return std::nullopt;
    if (!separator(u" ")) return std::nullopt;
    while (at < t.size() && t[at] == u' ') ++at;
    if (!number(1, 2, hour) || !separator(u":") || !number(1, 2, minute)) return std::nullopt;
    // A failed separator consumes nothing, so "24/03/05 07:08" keeps second at 0; a colon without
    // digits after it rejects the text.
    if (separator(u":") && !number(1, 2, second)) return std::nullopt;
    // Two decimal places per part: "24/03/05 07:08:09" gives 20240305070809.
    return ((((year * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 + second;
}

std::vector<std::size_t> XmlLog_OldestFirst(const std::vector<CXMLLOGMESSAGE>& messages) {
    std::vector<std::optional<std::int64_t>> keys;
    keys.reserve(messages.size());
    for (const CXMLLOGMESSAGE& m : messages) keys.push_back(XmlLog_TimeKey(m.date));
    std::size_t rising = 0, falling = 0;
    std::optional<std::int64_t> last;
    for (const auto& key : keys) {
        if (!key) continue;
        if (last && *key > *last) ++rising;
        if (last && *key < *last) ++falling;
        last = key;
    }
    std::vector<std::size_t> order(messages.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (rising <= falling) std::reverse(order.begin(), order.end());
    std::vector<std::int64_t> sortKey(messages.size());
    std::int64_t previous = INT64_MIN;
    // A message without a key borrows that of its predecessor in the chosen direction; those
    // before the first key get INT64_MIN and so come first.
    for (const std::size_t i : order) previous = sortKey[i] = keys[i].value_or(previous);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sortKey[a] < sortKey[b]; });
    return order;
}
