#pragma once
// The agent's state in the Prometheus text exposition format (version
// 0.0.4), as node_exporter's textfile collector reads it, and the reading
// of that file back for `tarnvik --status`.
//
// Names carry the tarnvik_ prefix and their unit; counters end in _total;
// moments are gauges in Unix seconds, 0 when the moment has not come yet in
// this run. Every metric has its HELP and TYPE lines.
#include "metrics/sync_stats.h"
#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <optional>

namespace tarnvik {

inline const QString kMetricsFileName = QStringLiteral("tarnvik.prom");

// The folder of tarnvik.prom: TARNVIK_METRICS_DIR when set, else the
// package's /var/lib/tarnvik/metrics.
QString metricsFolder();
inline const QString kPackageMetricsFolder = QStringLiteral("/var/lib/tarnvik/metrics");

QByteArray renderMetrics(const SyncStats& stats, const QDateTime& now);

// One sample of the file: its labels and its value.
struct MetricSample {
    QMap<QString, QString> labels;
    double value = 0;
};

// The samples of a metrics file by metric name (one sample per name: the
// agent writes no more). Comments and lines that are not samples are
// passed over; empty when nothing could be read.
QMap<QString, MetricSample> parseMetrics(const QByteArray& text);

} // namespace tarnvik
