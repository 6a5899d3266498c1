/*
 * Builds the table of metrics and answers from it in both directions. On the writing side,
 * metricSamples runs each row's value function over the SyncStats facts and drops the rows that
 * have no value. On the reading side, valueIn, labelIn and momentIn look up samples parsed from
 * the file, and the rows' status functions turn them into Portuguese lines. The two sides share
 * nothing but the metric and label names, so a name has to be spelled alike in a row and in the
 * line that reads it. The table is built once and samples point into it.
 */
#include "metrics/metric_table.h"
#include "data/elapsed_text.h"
#include "metrics/failure_kind.h"
#include "metrics/status_report.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnvik {

namespace {

// The names other rows' lines read besides their own.
constexpr const char* kPendingSales = "tarnvik_pending_sales";
// Shown at the end of the pending sales line, so that row reads it by this name.
constexpr const char* kOldestPendingSaleAge = "tarnvik_oldest_pending_sale_age_seconds";
// A positive value here replaces "conectado" or "desconectado" in the database line.
constexpr const char* kDatabaseWait = "tarnvik_database_wait_seconds";

// An invalid time becomes 0, which momentIn turns back into an invalid one: this is how "not yet"
// passes through the file. Milliseconds stay as the fraction, so 1500 ms gives 1.5.
double seconds(const QDateTime& at) {
    return at.isValid() ? double(at.toMSecsSinceEpoch()) / 1000.0 : 0.0;
}

// Local time, since the reader is a technician in front of this PC.
QString when(const QDateTime& at) {
    return at.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// "45 s", "12 min", "2 h 05 min", "3 d 4 h".
QString duration(qint64 seconds) {
    return elapsedText(seconds, QStringLiteral("%1 s"));
}

// A missing sample gives "?", which keeps "not known" apart from "no". The texts hold accents,
// hence the UTF-8 decoding.
QString yesNo(std::optional<double> v, const char* yes, const char* no) {
    if (!v)
        return QStringLiteral("?");
    return QString::fromUtf8(*v >= 1 ? yes : no);
}

// Drops any fraction, and keeps a missing sample ("?") apart from a count of 0.
QString count(std::optional<double> v) {
    return v ? QString::number(qint64(*v)) : QStringLiteral("?");
}

// The value functions of the common kinds of row.
using ValueOf = std::function<std::optional<double>(const SyncStats&, const QDateTime&)>;

// For facts that have a value in every run and don't depend on the time. It takes a plain function
// pointer, so a row's lambda can't capture anything: what it needs must come from SyncStats.
ValueOf always(double (*of)(const SyncStats&)) {
    return [of](const SyncStats& s, const QDateTime&) -> std::optional<double> { return of(s); };
}

// Known once the backlog has been read.
ValueOf ofBacklog(double (*of)(const SyncStats&, const QDateTime&)) {
    // Without this check an unread backlog would be published as 0 pending, which looks like a
    // backlog fully sent. Leaving the sample out makes the status line say "?" instead.
    return [of](const SyncStats& s, const QDateTime& now) -> std::optional<double> {
        if (!s.backlogKnown)
            return std::nullopt;
        return of(s, now);
    };
}

// The line makers of the common kinds of line.
using LineOf = std::function<QStringList(const StatusReport&)>;

// "Caption: 12", "?" when missing.
LineOf countLine(const char* name, const char* caption) {
    // The closure keeps the two pointers, not copies of the text, and lives as long as the table.
    // Pass string literals or constants, never the data of a temporary.
    return [name, caption](const StatusReport& r) {
        return QStringList{QString::fromUtf8(caption) + count(valueIn(r.samples, name))};
    };
}

// "Caption: 15/12/2026 10:00:00", or what says it has not come yet.
LineOf momentLine(const char* name, const char* caption, const char* notYet) {
    // The "not yet" text covers a missing sample as well as a 0, because momentIn gives an invalid
    // time for both.
    return [name, caption, notYet](const StatusReport& r) {
        const QDateTime at = momentIn(r.samples, name);
        return QStringList{QString::fromUtf8(caption) +
                           (at.isValid() ? when(at) : QString::fromUtf8(notYet))};
    };
}

// The order of the rows is the order of the samples, while the order of the printed lines is that
// of StatusLine. The fields of a row must be named in the order MetricDefinition declares them, or
// it does not compile.
QList<MetricDefinition> makeTable() {
    const auto gauge = MetricType::Gauge;
    const auto counter = MetricType::Counter;
    QList<MetricDefinition> t;
    // The facts are in the labels; the constant 1 is there because a sample needs a number.
    t.append({
        .name = "tarnvik_info",
        .type = gauge,
        .help = "Who this terminal is; the value is always 1.",
        .value = always([](const SyncStats&) { return 1.0; }),
        .labels = {{"version", [](const SyncStats& s) { return s.version; }, "version"},
                   {"release", [](const SyncStats& s) { return s.release; }, "release"},
                   {"role", [](const SyncStats& s) { return s.role; }, "role"},
                   {"branch_id", [](const SyncStats& s) { return s.branchId; }, "branch_id"},
                   {"franchise", [](const SyncStats& s) { return s.franchise; }, "franchise"}},
        .line = StatusLine::Identity,
        .status =
            [](const StatusReport& r) {
                const char* info = "tarnvik_info";
                // As --version says it; a file written by a release that did
                // not say its number gives the version alone.
                const QString version = labelIn(r.samples, info, "version");
                const QString release = labelIn(r.samples, info, "release");
                // With release 45 of version 1.2.0 the first part reads "Versão: 1.2.0 (release
                // 45)". The values go in through a single arg call, so a "%2" inside one of them
                // is not taken for a placeholder.
                return QStringList{
                    QStringLiteral("Versão: %1, terminal %2, filial %3, franquia %4")
                        .arg(release.isEmpty()
                                 ? version
                                 : QStringLiteral("%1 (release %2)").arg(version, release),
                             labelIn(r.samples, info, "role"),
                             labelIn(r.samples, info, "branch_id"),
                             labelIn(r.samples, info, "franchise"))};
            },
    });
    t.append({
        .name = "tarnvik_start_time_seconds",
        .type = gauge,
        .help = "When the agent started, in Unix seconds.",
        .value = always([](const SyncStats& s) { return seconds(s.startedAt); }),
        .line = StatusLine::Running,
        .status = momentLine("tarnvik_start_time_seconds", "Em execução desde: ", "?"),
        .jsonKey = "started_at",
        .json = JsonForm::Moment,
    });
    // The value comes from `now` alone, so it changes at each writing even when the agent has
    // nothing new to say. The stamp flag makes sameFacts pass over it, and lets stampMetric find
    // this row.
    t.append({
        .name = "tarnvik_metrics_updated_timestamp_seconds",
        .type = gauge,
        .help = "When the agent last wrote this file, in Unix seconds.",
        .value = [](const SyncStats&, const QDateTime& now) -> std::optional<double> {
            return seconds(now);
        },
        .line = StatusLine::Written,
        .status =
            [](const StatusReport& r) {
                // The age comes ready in the report, not from the samples. For a time in the
                // future an age would make no sense, so words take its place; otherwise a negative
                // age is shown as 0.
                QStringList lines{QStringLiteral("Estado gravado em: %1 (%2)")
                                      .arg(when(r.updatedAt),
                                           r.future
                                               ? QStringLiteral("data no futuro")
                                               : QStringLiteral("há ") +
                                                     duration(std::max<qint64>(r.ageSeconds, 0)))};
                // The warning is a line of its own, which is why a status function returns a list
                // and not one string.
                if (r.stale)
                    lines << QStringLiteral("ATENÇÃO: estado antigo, o Tarnvik não está em "
                                            "execução ou está travado");
                return lines;
            },
        .jsonKey = "updated_at",
        .json = JsonForm::Moment,
        .stamp = true,
    });
    // No status line is named, so this one appears in the metrics and the JSON only.
    t.append({
        .name = "tarnvik_receive_enabled",
        .type = gauge,
        .help = "1 on a server terminal whose branch receives: the receive run comes by itself.",
        .value = always([](const SyncStats& s) { return s.receives ? 1.0 : 0.0; }),
        .jsonKey = "receive_enabled",
        .json = JsonForm::Bool,
    });
    t.append({
        .name = kPendingSales,
        .type = gauge,
        .help = "Sales waiting for upload.",
        .value =
            ofBacklog([](const SyncStats& s, const QDateTime&) { return double(s.pendingSales); }),
        .line = StatusLine::PendingSales,
        .status =
            [](const StatusReport& r) {
                // An unknown backlog gives "?" and stops there; the age is added only for a count
                // above 0. With 0 pending the age sample is 0 too, and "a mais antiga há" would
                // speak of a sale that does not exist.
                const std::optional<double> sales = valueIn(r.samples, kPendingSales);
                QString line = QStringLiteral("Vendas pendentes: ") + count(sales);
                if (sales && *sales > 0)
                    line += QStringLiteral(", a mais antiga há ") +
                            duration(qint64(valueIn(r.samples, kOldestPendingSaleAge).value_or(0)));
                return QStringList{line};
            },
        .jsonKey = "pending_sales",
        .json = JsonForm::Number,
    });
    t.append({
        .name = "tarnvik_pending_withdrawals",
        .type = gauge,
        .help = "Cash withdrawals waiting for upload.",
        .value = ofBacklog(
            [](const SyncStats& s, const QDateTime&) { return double(s.pendingWithdrawals); }),
        .line = StatusLine::PendingWithdrawals,
        .status = countLine("tarnvik_pending_withdrawals", "Sangrias pendentes: "),
        .jsonKey = "pending_withdrawals",
        .json = JsonForm::Number,
    });
    // The age is worked out at writing time: a sale from 10:00:00 seen at 10:12:30 gives 750. If
    // the PC's clock was set back and the sale lies ahead of `now`, secsTo is negative and the
    // result is held at 0.
    t.append({
        .name = kOldestPendingSaleAge,
        .type = gauge,
        .help = "How long the oldest pending sale has waited; 0 when none is pending.",
        .value = ofBacklog([](const SyncStats& s, const QDateTime& now) {
            return s.pendingSales > 0 && s.oldestPendingSale.isValid()
                       ? double(std::max<qint64>(0, s.oldestPendingSale.secsTo(now)))
                       : 0.0;
        }),
        .line = StatusLine::PendingSales, // after the count, when some are pending
        .jsonKey = "oldest_pending_sale_age_seconds",
        .json = JsonForm::Number,
    });
    t.append({
        .name = "tarnvik_backlog_drain_estimate_seconds",
        .type = gauge,
        .help = "Pending sales divided by the acknowledgement rate of the last 10 minutes; +Inf "
                "when none was acknowledged lately.",
        .value = ofBacklog([](const SyncStats& s, const QDateTime& now) {
            // Three outcomes: 0 with nothing pending, a finite time when there is a recent pace
            // (30 sales at 0.5 per second give 60), and no value when there is none. The last
            // becomes infinity and not a missing sample, since a missing one already means that
            // the backlog was not read.
            const std::optional<double> drain =
                s.recentAcknowledgements.secondsToDrain(s.pendingSales, now);
            return drain ? *drain : std::numeric_limits<double>::infinity();
        }),
        .line = StatusLine::Drain,
        .status =
            [](const StatusReport& r) {
                const std::optional<double> drain =
                    valueIn(r.samples, "tarnvik_backlog_drain_estimate_seconds");
                // The order of the tests matters: the missing value must go first, before it is
                // dereferenced, and infinity must be caught before the conversion to qint64, which
                // is undefined for it. Rounding up keeps a short wait from showing as 0: 0.4 s is
                // shown as 1 s.
                return QStringList{QStringLiteral("Tempo estimado para enviar as pendentes: ") +
                                   (!drain ? QStringLiteral("?")
                                    : std::isinf(*drain)
                                        ? QStringLiteral("sem envio confirmado recente")
                                    : *drain <= 0 ? QStringLiteral("nada pendente")
                                                  : duration(qint64(std::ceil(*drain))))};
            },
        // null also when no acknowledgement came lately (an infinite estimate).
        .jsonKey = "backlog_drain_estimate_seconds",
        .json = JsonForm::Number,
    });
    // Published from the start of the agent, with 0 until the first acknowledgement. The line then
    // says "nenhuma desde o início", and a real time replaces it afterwards.
    t.append({
        .name = "tarnvik_last_acknowledged_sale_timestamp_seconds",
        .type = gauge,
        .help = "When the service last acknowledged a sale, in Unix seconds; 0 when none since "
                "start.",
        .value = always([](const SyncStats& s) { return seconds(s.lastAcknowledgedSale); }),
        .line = StatusLine::LastAcknowledged,
        .status = momentLine("tarnvik_last_acknowledged_sale_timestamp_seconds",
                             "Última venda confirmada pelo serviço: ", "nenhuma desde o início"),
        .jsonKey = "last_acknowledged_sale_at",
        .json = JsonForm::Moment,
    });
    t.append({
        .name = "tarnvik_last_successful_receive_timestamp_seconds",
        .type = gauge,
        .help = "When a receive run last downloaded without error, in Unix seconds; 0 when none "
                "since start.",
        .value = always([](const SyncStats& s) { return seconds(s.lastSuccessfulReceive); }),
        .line = StatusLine::LastReceive,
        .status = momentLine("tarnvik_last_successful_receive_timestamp_seconds",
                             "Último recebimento de dados sem erro: ", "nenhum desde o início"),
        .jsonKey = "last_successful_receive_at",
        .json = JsonForm::Moment,
    });
    // A counter starts again from 0 with the agent. The type tells the collector so, and rates
    // computed from it can take a drop as a restart.
    t.append({
        .name = "tarnvik_sales_acknowledged_total",
        .type = counter,
        .help = "Sales acknowledged by the service since the agent started.",
        .value = always([](const SyncStats& s) { return double(s.salesAcknowledged); }),
        .line = StatusLine::Acknowledged,
        .status =
            countLine("tarnvik_sales_acknowledged_total", "Vendas confirmadas desde o início: "),
        .jsonKey = "sales_acknowledged_total",
        .json = JsonForm::Number,
    });
    t.append({
        .name = "tarnvik_sales_failed_total",
        .type = counter,
        .help = "Sales that could not be built, sent or acknowledged, since the agent started.",
        .value = always([](const SyncStats& s) { return double(s.salesFailed); }),
        .line = StatusLine::Failed,
        .status = countLine("tarnvik_sales_failed_total", "Vendas com falha desde o início: "),
        .jsonKey = "sales_failed_total",
        .json = JsonForm::Number,
    });
    // A gauge and not a counter, because a row of failures can end and the value then falls.
    t.append({
        .name = "tarnvik_consecutive_failing_passes",
        .type = gauge,
        .help = "Upload passes in a row that ended in a failure.",
        .value = always([](const SyncStats& s) { return double(s.consecutiveFailingPasses); }),
        .line = StatusLine::FailingPasses,
        .status = countLine("tarnvik_consecutive_failing_passes", "Passagens seguidas com falha: "),
        .jsonKey = "consecutive_failing_passes",
        .json = JsonForm::Number,
    });
    t.append({
        .name = "tarnvik_database_connected",
        .type = gauge,
        .help = "1 while the store database is connected.",
        .value = always([](const SyncStats& s) { return s.databaseConnected ? 1.0 : 0.0; }),
        .line = StatusLine::Database,
        .status =
            [](const StatusReport& r) {
                // The wait is looked at first: while a step hangs, the connected flag alone would
                // not tell the technician that the database is not answering. A file without the
                // wait sample counts as not waiting and falls through to the flag.
                const qint64 waiting = qint64(valueIn(r.samples, kDatabaseWait).value_or(0));
                if (waiting > 0)
                    return QStringList{QStringLiteral("Banco de dados: sem resposta há ") +
                                       duration(waiting)};
                return QStringList{QStringLiteral("Banco de dados: ") +
                                   yesNo(valueIn(r.samples, "tarnvik_database_connected"),
                                         "conectado", "desconectado")};
            },
        .jsonKey = "database_connected",
        .json = JsonForm::Bool,
    });
    // It has no status function because the row above makes the shared line. The line is still
    // named here, to say where the value is shown.
    t.append({
        .name = kDatabaseWait,
        .type = gauge,
        .help = "How long the agent has waited for the store database in one step that neither "
                "answered nor failed; 0 when it is not waiting.",
        .value = always([](const SyncStats& s) { return double(s.databaseWaitSeconds); }),
        .line = StatusLine::Database, // instead of "connected" while it waits
        .jsonKey = "database_wait_seconds",
        .json = JsonForm::Number,
    });
    // One sample carries two facts: the value says whether the last probe was answered, the label
    // which kind of call failure came last. The label's value is the short fixed word, not the
    // Portuguese text.
    t.append({
        .name = "tarnvik_service_reachable",
        .type = gauge,
        .help = "1 when the franchise service answered the last probe; the label names the kind "
                "of the last failed call.",
        .value = always([](const SyncStats& s) { return s.serviceReachable ? 1.0 : 0.0; }),
        .labels = {{"last_failure",
                    [](const SyncStats& s) { return failureKindLabel(s.lastFailure); },
                    "last_failure"}},
        .line = StatusLine::Service,
        .status =
            [](const StatusReport& r) {
                const char* name = "tarnvik_service_reachable";
                // The file holds the label, so it goes back to a kind and from there to the text:
                // "no_internet" is shown as "sem internet". A missing or unknown label ends up as
                // "nenhuma".
                const FailureKind failure =
                    failureKindFromLabel(labelIn(r.samples, name, "last_failure"));
                return QStringList{
                    QStringLiteral("Serviço da franquia: %1, última falha: %2")
                        .arg(yesNo(valueIn(r.samples, name), "acessível", "inacessível"),
                             failureKindText(failure))};
            },
        .jsonKey = "service_reachable",
        .json = JsonForm::Bool,
    });
    t.append({
        .name = "tarnvik_clock_offset_seconds",
        .type = gauge,
        .help = "This PC's clock minus the franchise service's Date header; positive when the PC "
                "is ahead.",
        .value = [](const SyncStats& s, const QDateTime&) -> std::optional<double> {
            // An offset of 0 means the clocks agree, so "not compared" can't be written as 0 and
            // leaves the sample out. A PC at 10:00:05 against a service at 10:00:00 gives 5.
            if (!s.clockOffsetSeconds)
                return std::nullopt; // not compared yet
            return double(*s.clockOffsetSeconds);
        },
        .line = StatusLine::Clock,
        .status =
            [](const StatusReport& r) {
                const std::optional<double> offset =
                    valueIn(r.samples, "tarnvik_clock_offset_seconds");
                // Missing, off and right are three different answers. Whether an offset is worth
                // reporting is decided by clockOffsetText: an empty text means the clock counts as
                // right, and the small difference is then given in seconds.
                QString clock = QStringLiteral("Relógio: ");
                if (!offset)
                    clock += QStringLiteral("ainda não comparado com o serviço");
                else if (const QString off = clockOffsetText(qint64(*offset)); !off.isEmpty())
                    clock += off;
                else
                    clock += QStringLiteral("certo (diferença de %1 s com o serviço)")
                                 .arg(qint64(*offset));
                return QStringList{clock};
            },
        .jsonKey = "clock_offset_seconds",
        .json = JsonForm::Number,
    });
    return t;
}

} // namespace

// Built on the first call and never changed after that. WrittenSample keeps pointers to the rows,
// so the list must not be copied per call or altered.
const QList<MetricDefinition>& metricTable() {
    static const QList<MetricDefinition> table = makeTable();
    return table;
}

// The search result is dereferenced as it is, so the table must keep a row with `stamp` set.
const MetricDefinition& stampMetric() {
    const QList<MetricDefinition>& table = metricTable();
    return *std::find_if(table.begin(), table.end(),
                         [](const MetricDefinition& m) { return m.stamp; });
}

// An empty result means the file does not have the metric, which callers tell apart from a value
// of 0.
std::optional<double> valueIn(const QMap<QString, MetricSample>& samples, const char* name) {
    const auto it = samples.constFind(QLatin1String(name));
    if (it == samples.constEnd())
        return std::nullopt;
    return it->value;
}

// A missing metric and a missing label both give an empty string, since each lookup falls back to
// a default value.
QString labelIn(const QMap<QString, MetricSample>& samples, const char* name, const char* key) {
    return samples.value(QLatin1String(name)).labels.value(QLatin1String(key));
}

QDateTime momentIn(const QMap<QString, MetricSample>& samples, const char* name) {
    const std::optional<double> v = valueIn(samples, name);
    // Infinity and NaN both pass the comparison with 0, so the isfinite test is needed before
    // rounding to an integer.
    if (!v || *v <= 0 || !std::isfinite(*v))
        return {};
    // Rounded and not cut off: the product of a fraction and 1000 can land just below the whole
    // millisecond, and the time would come back 1 ms early.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*v * 1000)));
}

QList<WrittenSample> metricSamples(const SyncStats& stats, const QDateTime& now) {
    QList<WrittenSample> out;
    for (const MetricDefinition& m : metricTable()) {
        const std::optional<double> value = m.value(stats, now);
        if (!value)
            continue;
        // Points at the row in the static table. Label values are added in the order of the row's
        // labels, so the two lists match by position.
        WrittenSample sample{&m, {}, *value};
        for (const MetricLabel& label : m.labels)
            sample.labelValues.append(label.of(stats));
        out.append(sample);
    }
    return out;
}

// Compares what is left after the stamp is taken out, row by row and in order: row pointer, label
// values and value must all be equal. A sample that appears or goes away is a difference too. Two
// infinite drain estimates count as equal, but the age of a pending sale grows with `now`, so it
// makes a difference by itself.
bool sameFacts(const QList<WrittenSample>& a, const QList<WrittenSample>& b) {
    const auto facts = [](const QList<WrittenSample>& samples) {
        QList<WrittenSample> out;
        std::copy_if(samples.begin(), samples.end(), std::back_inserter(out),
                     [](const WrittenSample& s) { return !s.metric->stamp; });
        return out;
    };
    return facts(a) == facts(b);
}

} // namespace tarnvik
