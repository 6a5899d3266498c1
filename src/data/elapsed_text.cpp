/*
 * Writes a span of seconds in at most two units, dropping what is left below the smaller one:
 * 7,500 s is 125 minutes, so "2 h 05 min".
 */
#include "data/elapsed_text.h"
#include <algorithm>

namespace tarnvik {

QString elapsedText(qint64 seconds, const QString& underAMinute) {
    seconds = std::max<qint64>(seconds, 0);
    // arg() runs only when "%1" is present, because QString::arg warns about a missing place
    // marker.
    if (seconds < 60)
        return underAMinute.contains(QLatin1String("%1")) ? underAMinute.arg(seconds)
                                                          : underAMinute;
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QStringLiteral("%1 h %2 min").arg(hours).arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 d %2 h").arg(hours / 24).arg(hours % 24);
}

} // namespace tarnvik
