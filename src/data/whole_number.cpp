/*
 * Accumulates the digits in 64 bits, so the 32-bit range can be tested without overflow.
 */
#include "data/whole_number.h"
#include <limits>

namespace tarnvik {

std::optional<qint32> parseInt32(QStringView s) {
    qsizetype pos = 0;
    bool negative = false;
    if (pos < s.size() && (s[pos] == u'+' || s[pos] == u'-')) {
        negative = s[pos] == u'-';
        ++pos;
    }
    if (pos == s.size())
        return std::nullopt;
    qint64 magnitude = 0;
    for (; pos < s.size(); ++pos) {
        const char16_t c = s[pos].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - u'0');
        // One past the maximum is let through because -2147483648 has magnitude 2147483648; the
        // check after the loop refuses that magnitude without a minus. Stopping here also keeps a
        // long run of digits from overflowing the 64 bits.
        if (magnitude > qint64(std::numeric_limits<qint32>::max()) + 1)
            return std::nullopt;
    }
    const qint64 value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(value);
}

} // namespace tarnvik
