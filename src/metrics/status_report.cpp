#include "metrics/status_report.h"
#include "data/elapsed_text.h"
#include "metrics/metric_table.h"
#include "metrics/status_file.h"
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarnvik {

namespace {

// Upper limit on what is read into memory; the rest of a longer file is ignored.
constexpr qint64 kMaxFileBytes = 1024 * 1024;

// JSON has no infinity or NaN, so both become null like a missing metric. Whole values are stored
// as integers, 12 rather than a floating-point 12.
QJsonValue jsonNumber(std::optional<double> v) {
    if (!v || !std::isfinite(*v))
        return QJsonValue(QJsonValue::Null);
    return QJsonValue(*v == std::floor(*v) ? QJsonValue(qint64(*v)) : QJsonValue(*v));
}

QJsonValue jsonBool(std::optional<double> v) {
    return v ? QJsonValue(*v >= 1) : QJsonValue(QJsonValue::Null);
}

// Qt leaves the offset out of the ISO text of a local time. Converting to a fixed offset first,
// the one in force at that moment, makes it appear, as in "2024-05-01T09:30:00-03:00".
QJsonValue jsonMoment(const QDateTime& at) {
    return at.isValid()
               ? QJsonValue(
                     at.toOffsetFromUtc(at.toLocalTime().offsetFromUtc()).toString(Qt::ISODate))
               : QJsonValue(QJsonValue::Null);
}

} // namespace

StatusReport readStatus(const QString& folder, const QDateTime& now) {
    StatusReport r;
    r.path = QDir(folder).filePath(kMetricsFileName);
    const StatusFile file = readStatusFile(folder, kMetricsFileName, kMaxFileBytes);
    if (!file.error.isEmpty()) {
        r.error = file.error;
        return r;
    }
    r.samples = parseMetrics(file.content);
    r.updatedAt = momentIn(r.samples, stampMetric().name);
    if (!r.updatedAt.isValid()) {
        r.error = QStringLiteral("o arquivo não traz o estado do Tarnvik");
        return r;
    }
    // Measured on this PC's clock, the one that wrote the stamp: the offset
    // the agent found with the service cancels out and is not applied (an
    // agent on a PC minutes fast or slow is fresh while it writes, stale
    // once it stops). A stamp ahead of the clock was not written by this
    // clock as it is now (a clock put back since, or a forged file): its age
    // says nothing, so it is stale.
    r.ageSeconds = r.updatedAt.secsTo(now);
    r.future = r.ageSeconds < -kFutureStatusToleranceSeconds;
    r.stale = r.future || r.ageSeconds > kStaleStatusSeconds;
    return r;
}

QString clockOffsetText(qint64 offset) {
    if (std::llabs(offset) <= kClockOffsetToleranceSeconds)
        return {};
    return QStringLiteral("Relógio deste computador %1 %2 em relação ao serviço da franquia")
        .arg(elapsedText(std::llabs(offset), QStringLiteral("%1 s")),
             offset > 0 ? QStringLiteral("adiantado") : QStringLiteral("atrasado"));
}

QStringList statusLines(const StatusReport& r) {
    if (!r.error.isEmpty())
        return {QStringLiteral("Estado do Tarnvik não disponível: %1 (%2). O Tarnvik não está em "
                               "execução ou não grava o estado (TARNVIK_METRICS_DIR).")
                    .arg(r.path, r.error)};
    // Each line made by the one metric that makes it, in the lines' order.
    QMap<StatusLine, QStringList> made;
    for (const MetricDefinition& m : metricTable())
        if (m.status)
            made.insert(m.line, m.status(r));
    QStringList lines;
    for (const QStringList& line : std::as_const(made))
        lines += line;
    return lines;
}

QByteArray statusJson(const StatusReport& r) {
    QJsonObject o;
    o.insert(QStringLiteral("file"), r.path);
    o.insert(QStringLiteral("available"), r.error.isEmpty());
    if (!r.error.isEmpty()) {
        o.insert(QStringLiteral("error"), r.error);
        o.insert(QStringLiteral("stale"), true);
        return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    }
    o.insert(QStringLiteral("age_seconds"), r.ageSeconds);
    o.insert(QStringLiteral("stale"), r.stale);
    for (const MetricDefinition& m : metricTable()) {
        for (const MetricLabel& label : m.labels)
            o.insert(QLatin1String(label.jsonKey), labelIn(r.samples, m.name, label.name));
        const QLatin1String key(m.jsonKey);
        switch (m.json) {
        case JsonForm::None:
            break;
        case JsonForm::Number:
            o.insert(key, jsonNumber(valueIn(r.samples, m.name)));
            break;
        case JsonForm::Bool:
            o.insert(key, jsonBool(valueIn(r.samples, m.name)));
            break;
        case JsonForm::Moment:
            o.insert(key, jsonMoment(momentIn(r.samples, m.name)));
            break;
        }
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace tarnvik
