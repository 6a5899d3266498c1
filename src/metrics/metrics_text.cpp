#include "metrics/metrics_text.h"
#include "metrics/metric_table.h"
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnvik {

namespace {

QString number(double value) {
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("+Inf") : QStringLiteral("-Inf");
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

// Label values escape backslash, double quote and line feed.
QString escaped(QString value) {
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return value;
}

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

QString metricsFolder() {
    const QString chosen = qEnvironmentVariable("TARNVIK_METRICS_DIR");
    return chosen.isEmpty() ? kPackageMetricsFolder : chosen;
}

QByteArray renderMetrics(const QList<WrittenSample>& samples) {
    QString out;
    for (const WrittenSample& sample : samples) {
        const MetricDefinition& m = *sample.metric;
        const QLatin1String name(m.name);
        out += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n")
                   .arg(name, QString::fromUtf8(m.help),
                        m.type == MetricType::Counter ? QStringLiteral("counter")
                                                      : QStringLiteral("gauge"));
        out += name;
        if (!m.labels.isEmpty()) {
            QStringList parts;
            for (qsizetype i = 0; i < m.labels.size(); ++i)
                parts.append(QLatin1String(m.labels[i].name) + QStringLiteral("=\"") +
                             escaped(sample.labelValues.value(i)) + QLatin1Char('"'));
            out += QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
        }
        out += QLatin1Char(' ') + number(sample.value) + QLatin1Char('\n');
    }
    return out.toUtf8();
}

QByteArray renderMetrics(const SyncStats& stats, const QDateTime& now) {
    return renderMetrics(metricSamples(stats, now));
}

QMap<QString, MetricSample> parseMetrics(const QByteArray& text) {
    static const QRegularExpression sample(
        QStringLiteral("^([a-zA-Z_:][a-zA-Z0-9_:]*)(\\{(.*)\\})?\\s+(\\S+)(\\s+\\S+)?$"));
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
        auto labels = label.globalMatch(m.captured(3));
        while (labels.hasNext()) {
            const QRegularExpressionMatch l = labels.next();
            s.labels.insert(l.captured(1), unescaped(l.captured(2)));
        }
        out.insert(m.captured(1), s);
    }
    return out;
}

} // namespace tarnvik
