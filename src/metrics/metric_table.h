#pragma once
// Every metric the agent publishes, declared once: its name, type and help
// for tarnvik.prom, the value it takes from the facts (SyncStats), how
// `tarnvik --status` shows it to a technician and its key in --status's
// JSON. The file, the status lines and the JSON are all made from this
// table, so a new metric is one row here and nothing else to teach.
#include "metrics/metrics_text.h"
#include "metrics/sync_stats.h"
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tarnvik {

struct StatusReport;

enum class MetricType { Gauge, Counter };

// --status's lines, in the order they are printed. A metric names the line
// that shows it; one metric of each line makes it (see MetricDefinition).
enum class StatusLine {
    None, // not shown as a line (its JSON key says it)
    Written,
    Identity,
    Running,
    Database,
    Service,
    PendingSales,
    PendingWithdrawals,
    LastAcknowledged,
    LastReceive,
    Acknowledged,
    Failed,
    FailingPasses,
    Drain,
    Clock,
};

// How --status's JSON gives a metric's value: a number (null when missing
// or not finite), true/false, or a moment in ISO 8601 with the offset
// (null for 0, which is "not yet").
enum class JsonForm { None, Number, Bool, Moment };

struct MetricLabel {
    const char* name;
    QString (*of)(const SyncStats&);
    const char* jsonKey; // --status's JSON key for the label's value
};

struct MetricDefinition {
    const char* name;
    MetricType type;
    const char* help;
    // The sample's value at `now`; none leaves the metric out of the file
    // (a fact the agent does not know in this run).
    std::function<std::optional<double>(const SyncStats&, const QDateTime& now)> value;
    QList<MetricLabel> labels = {};
    // The line of --status that shows it, and for the one metric that makes
    // that line, the line's text as read from the file; empty `status` for
    // a metric shown in a line another metric makes.
    StatusLine line = StatusLine::None;
    std::function<QStringList(const StatusReport&)> status = {};
    // Its value's key in --status's JSON (JsonForm::None: only its labels').
    const char* jsonKey = nullptr;
    JsonForm json = JsonForm::None;
    // The moment the file was written: the file's stamp, not a fact about
    // the agent, so a change of it alone is no news (see sameFacts).
    bool stamp = false;
};

// In the order of the file.
const QList<MetricDefinition>& metricTable();

// The metric that stamps the file with when it was written.
const MetricDefinition& stampMetric();

// What the file says of one metric, as read back.
std::optional<double> valueIn(const QMap<QString, MetricSample>& samples, const char* name);
QString labelIn(const QMap<QString, MetricSample>& samples, const char* name, const char* key);
// A moment: invalid for 0 (not yet), a missing metric or one not finite.
QDateTime momentIn(const QMap<QString, MetricSample>& samples, const char* name);

// One sample as the agent writes it: a row of the table with its labels'
// values and its value.
struct WrittenSample {
    const MetricDefinition* metric = nullptr;
    QStringList labelValues;
    double value = 0;
    bool operator==(const WrittenSample&) const = default;
};

// The samples the file says for `stats` at `now`, in the file's order.
QList<WrittenSample> metricSamples(const SyncStats& stats, const QDateTime& now);

// The file that says them.
QByteArray renderMetrics(const QList<WrittenSample>& samples);

// Whether two sets of samples say the same of the agent (the stamp aside).
bool sameFacts(const QList<WrittenSample>& a, const QList<WrittenSample>& b);

} // namespace tarnvik
