/*
 * Writes the agent's facts in the Prometheus text format and reads such text back into samples by
 * name. On the way out, renderMetrics hands each metric to a Writer, which formats the value with
 * number and the labels with escaped. On the way in, parseMetrics splits the lines and undoes both
 * with parseValue and unescaped, so a change to one side of a pair needs the same change to the
 * other. Facts that are not known are left out, not written as 0.
 */
#include "metrics/metrics_text.h"
#include "metrics/failure_kind.h"
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnvik {

namespace {

// Infinity must be caught before the whole-number test, which it would pass, since converting it
// to qint64 is undefined. Whole numbers below 1e15 are written without an exponent. Others get 15
// significant digits, enough for a Unix time with milliseconds: 1700000000.25 is written just so.
QString number(double value) {
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("+Inf") : QStringLiteral("-Inf");
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

double seconds(const QDateTime& at) {
    return at.isValid() ? double(at.toMSecsSinceEpoch()) / 1000.0 : 0.0;
}

// Label values escape backslash, double quote and line feed.
QString escaped(QString value) {
    // The backslash has to go first. Done last, it would also double the backslashes that the
    // other two replacements add, and a quote would come out as two backslashes and a bare quote
    // that ends the value early.
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return value;
}

class Writer {
  public:
    void metric(const char* name, const char* type, const char* help, double value,
                const QList<QPair<QString, QString>>& labels = {}) {
        // The three values go in through one arg call, so a percent sign in the help text is not
        // read as a placeholder. The help is written as given and must stay on one line.
        m_out += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n")
                     .arg(QLatin1String(name), QString::fromUtf8(help), QLatin1String(type));
        m_out += QLatin1String(name);
        if (!labels.isEmpty()) {
            QStringList parts;
            for (const auto& [key, text] : labels)
                parts.append(key + QStringLiteral("=\"") + escaped(text) + QLatin1Char('"'));
            // Gives for example {last_failure="tls"}; without labels the braces are left out
            // altogether.
            m_out += QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
        }
        m_out += QLatin1Char(' ') + number(value) + QLatin1Char('\n');
    }
    void gauge(const char* name, const char* help, double value,
               const QList<QPair<QString, QString>>& labels = {}) {
        metric(name, "gauge", help, value, labels);
    }
    QByteArray bytes() const { return m_out.toUtf8(); }

  private:
    QString m_out;
};

// One pass from left to right, consuming each backslash together with the character after it.
// Separate replacements would misread an escaped backslash followed by an "n" as a line feed. A
// lone backslash at the end is kept.
QString unescaped(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value[++i];
            out += next == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : next;
        } else {
            out += value[i];
        }
    }
    return out;
}

// The special words are matched as number writes them, plus "Inf" without a sign. Text that is no
// number gives an empty result, and not 0, which would pass for a real value.
std::optional<double> parseValue(const QString& text) {
    if (text == QLatin1String("+Inf") || text == QLatin1String("Inf"))
        return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-Inf"))
        return -std::numeric_limits<double>::infinity();
    if (text == QLatin1String("NaN"))
        return std::numeric_limits<double>::quiet_NaN();
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

} // namespace

// A variable that is set but empty counts as not set.
QString metricsFolder() {
    const QString chosen = qEnvironmentVariable("TARNVIK_METRICS_DIR");
    return chosen.isEmpty() ? kPackageMetricsFolder : chosen;
}

QByteArray renderMetrics(const SyncStats& s, const QDateTime& now) {
    Writer w;
    w.gauge("tarnvik_info", "Who this terminal is; the value is always 1.", 1,
            {{QStringLiteral("version"), s.version},
             {QStringLiteral("release"), s.release},
             {QStringLiteral("role"), s.role},
             {QStringLiteral("branch_id"), s.branchId},
             {QStringLiteral("franchise"), s.franchise}});
    w.gauge("tarnvik_start_time_seconds", "When the agent started, in Unix seconds.",
            seconds(s.startedAt));
    w.gauge("tarnvik_metrics_updated_timestamp_seconds",
            "When the agent last wrote this file, in Unix seconds.", seconds(now));
    w.gauge("tarnvik_receive_enabled",
            "1 on a server terminal whose branch receives: the receive run comes by itself.",
            s.receives ? 1 : 0);
    // These four depend on the backlog having been read. Left out, they say "not known", where
    // zeros would claim that nothing is waiting.
    if (s.backlogKnown) {
        w.gauge("tarnvik_pending_sales", "Sales waiting for upload.", s.pendingSales);
        w.gauge("tarnvik_pending_withdrawals", "Cash withdrawals waiting for upload.",
                s.pendingWithdrawals);
        w.gauge("tarnvik_oldest_pending_sale_age_seconds",
                "How long the oldest pending sale has waited; 0 when none is pending.",
                s.pendingSales > 0 && s.oldestPendingSale.isValid()
                    ? double(std::max<qint64>(0, s.oldestPendingSale.secsTo(now)))
                    : 0.0);
        // No recent pace gives an empty result, written as +Inf; nothing pending gives 0.
        const std::optional<double> drain =
            s.recentAcknowledgements.secondsToDrain(s.pendingSales, now);
        w.gauge("tarnvik_backlog_drain_estimate_seconds",
                "Pending sales divided by the acknowledgement rate of the last 10 minutes; "
                "+Inf when none was acknowledged lately.",
                drain ? *drain : std::numeric_limits<double>::infinity());
    }
    w.gauge("tarnvik_last_acknowledged_sale_timestamp_seconds",
            "When the service last acknowledged a sale, in Unix seconds; 0 when none since start.",
            seconds(s.lastAcknowledgedSale));
    w.gauge("tarnvik_last_successful_receive_timestamp_seconds",
            "When a receive run last downloaded without error, in Unix seconds; 0 when none "
            "since start.",
            seconds(s.lastSuccessfulReceive));
    w.metric("tarnvik_sales_acknowledged_total", "counter",
             "Sales acknowledged by the service since the agent started.",
             double(s.salesAcknowledged));
    w.metric("tarnvik_sales_failed_total", "counter",
             "Sales that could not be built, sent or acknowledged, since the agent started.",
             double(s.salesFailed));
    w.gauge("tarnvik_consecutive_failing_passes", "Upload passes in a row that ended in a failure.",
            s.consecutiveFailingPasses);
    w.gauge("tarnvik_database_connected", "1 while the store database is connected.",
            s.databaseConnected ? 1 : 0);
    w.gauge("tarnvik_database_wait_seconds",
            "How long the agent has waited for the store database in one step that neither "
            "answered nor failed; 0 when it is not waiting.",
            double(s.databaseWaitSeconds));
    w.gauge("tarnvik_service_reachable",
            "1 when the franchise service answered the last probe; the label names the kind of "
            "the last failed call.",
            s.serviceReachable ? 1 : 0,
            {{QStringLiteral("last_failure"), failureKindLabel(s.lastFailure)}});
    // 0 would mean that the clocks agree, so the metric is absent until a comparison was made.
    if (s.clockOffsetSeconds)
        w.gauge("tarnvik_clock_offset_seconds",
                "This PC's clock minus the franchise service's Date header; positive when the PC "
                "is ahead.",
                double(*s.clockOffsetSeconds));
    return w.bytes();
}

// Lenient by design: comments, blank lines and lines that don't fit are passed over, and the rest
// is still read. Trimming also removes the carriage return of a Windows line ending.
QMap<QString, MetricSample> parseMetrics(const QByteArray& text) {
    // Captures the name, the text between the braces, the value and an optional timestamp, which
    // is not used. The brace part is greedy, so a "}" inside a label value does not end it.
    static const QRegularExpression sample(
        QStringLiteral("^([a-zA-Z_:][a-zA-Z0-9_:]*)(\\{(.*)\\})?\\s+(\\S+)(\\s+\\S+)?$"));
    // A value runs to the first quote that has no backslash before it as an escape, so commas and
    // escaped quotes stay inside.
    static const QRegularExpression label(
        QStringLiteral("([a-zA-Z_][a-zA-Z0-9_]*)=\"((?:[^\"\\\\]|\\\\.)*)\""));
    QMap<QString, MetricSample> out;
    for (const QString& raw : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QRegularExpressionMatch m = sample.match(line);
        if (!m.hasMatch())
            continue;
        const std::optional<double> value = parseValue(m.captured(4));
        if (!value)
            continue;
        MetricSample s;
        s.value = *value;
        // Without braces the captured text is empty and the loop does not run.
        auto labels = label.globalMatch(m.captured(3));
        while (labels.hasNext()) {
            const QRegularExpressionMatch l = labels.next();
            s.labels.insert(l.captured(1), unescaped(l.captured(2)));
        }
        // Keyed by name alone: if a name comes twice, even with other labels, the later line
        // replaces the earlier one.
        out.insert(m.captured(1), s);
    }
    return out;
}

} // namespace tarnvik
