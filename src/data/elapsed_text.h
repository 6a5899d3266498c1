#pragma once
// A span of time as the window and `--status` write it for store staff:
// "12 min", "2 h 05 min", "3 d 4 h". A negative span (a clock set back)
// counts as none.
#include <QString>

namespace tarnvik {

// Spans under a minute are written as `underAMinute`, where "%1" stands for
// the seconds.
QString elapsedText(qint64 seconds, const QString& underAMinute);

} // namespace tarnvik
