#pragma once
// `tarnvik --status`: what the running agent last wrote to tarnvik.prom,
// read back for a technician (Portuguese, one line per fact) or a script
// (JSON). It changes nothing and needs no lock; a file the agent has not
// rewritten for a few minutes means the agent is not running or is stuck,
// and the report says so.
#include "metrics/metrics_text.h"
#include <QByteArray>
#include <QDateTime>
#include <QStringList>

namespace tarnvik {

// The agent rewrites the file about every second; older than this, it is stale.
inline constexpr qint64 kStaleStatusSeconds = 5 * 60;
// The agent's stamp and this PC's clock may differ by a moment (the clock
// corrected by a second); further ahead, the stamp is "data no futuro".
inline constexpr qint64 kFutureStatusToleranceSeconds = 5;
// The POS stamps every sale with this PC's clock: a difference beyond this
// with the service is shown.
inline constexpr qint64 kClockOffsetToleranceSeconds = 2 * 60;

struct StatusReport {
    QString path;
    QString error; // the file could not be read: why
    QMap<QString, MetricSample> samples;
    QDateTime updatedAt; // when the agent wrote it
    qint64 ageSeconds = 0;
    bool future = false; // the stamp is ahead of this PC's clock
    bool stale = true;
};

StatusReport readStatus(const QString& folder, const QDateTime& now);

// One line per fact, in Portuguese.
QStringList statusLines(const StatusReport& report);

// The same facts as one JSON object (snake_case keys; moments in ISO 8601
// with the offset, null when they have not come).
QByteArray statusJson(const StatusReport& report);

// "Relógio deste computador 5 min adiantado em relação ao serviço da
// franquia", or empty within the tolerance.
QString clockOffsetText(qint64 offsetSeconds);

} // namespace tarnvik
