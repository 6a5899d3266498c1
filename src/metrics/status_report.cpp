#include "metrics/status_report.h"
#include "data/elapsed_text.h"
#include "metrics/failure_kind.h"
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

constexpr qint64 kMaxFileBytes = 1024 * 1024;

std::optional<double> value(const StatusReport& r, const char* name) {
    const auto it = r.samples.constFind(QLatin1String(name));
    if (it == r.samples.constEnd())
        return std::nullopt;
    return it->value;
}

QString label(const StatusReport& r, const char* name, const char* key) {
    return r.samples.value(QLatin1String(name)).labels.value(QLatin1String(key));
}

// A moment of the file: invalid for 0 (not yet) or a missing metric.
QDateTime moment(const StatusReport& r, const char* name) {
    const std::optional<double> v = value(r, name);
    if (!v || *v <= 0 || !std::isfinite(*v))
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*v * 1000)));
}

QString when(const QDateTime& at) {
    return at.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// "45 s", "12 min", "2 h 05 min", "3 d 4 h".
QString duration(qint64 seconds) {
    return elapsedText(seconds, QStringLiteral("%1 s"));
}

QString yesNo(std::optional<double> v, const char* yes, const char* no) {
    if (!v)
        return QStringLiteral("?");
    return QString::fromUtf8(*v >= 1 ? yes : no);
}

QString count(std::optional<double> v) {
    return v ? QString::number(qint64(*v)) : QStringLiteral("?");
}

QJsonValue jsonNumber(std::optional<double> v) {
    if (!v || !std::isfinite(*v))
        return QJsonValue(QJsonValue::Null);
    return QJsonValue(*v == std::floor(*v) ? QJsonValue(qint64(*v)) : QJsonValue(*v));
}

QJsonValue jsonBool(std::optional<double> v) {
    return v ? QJsonValue(*v >= 1) : QJsonValue(QJsonValue::Null);
}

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
    r.updatedAt = moment(r, "tarnvik_metrics_updated_timestamp_seconds");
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
        .arg(duration(std::llabs(offset)),
             offset > 0 ? QStringLiteral("adiantado") : QStringLiteral("atrasado"));
}

QStringList statusLines(const StatusReport& r) {
    if (!r.error.isEmpty())
        return {QStringLiteral("Estado do Tarnvik não disponível: %1 (%2). O Tarnvik não está em "
                               "execução ou não grava o estado (TARNVIK_METRICS_DIR).")
                    .arg(r.path, r.error)};
    QStringList lines;
    lines << QStringLiteral("Estado gravado em: %1 (%2)")
                 .arg(when(r.updatedAt),
                      r.future
                          ? QStringLiteral("data no futuro")
                          : QStringLiteral("há ") + duration(std::max<qint64>(r.ageSeconds, 0)));
    if (r.stale)
        lines << QStringLiteral("ATENÇÃO: estado antigo, o Tarnvik não está em execução ou está "
                                "travado");
    lines << QStringLiteral("Versão: %1, terminal %2, filial %3, franquia %4")
                 .arg(label(r, "tarnvik_info", "version"), label(r, "tarnvik_info", "role"),
                      label(r, "tarnvik_info", "branch_id"), label(r, "tarnvik_info", "franchise"));
    const QDateTime started = moment(r, "tarnvik_start_time_seconds");
    lines << QStringLiteral("Em execução desde: %1")
                 .arg(started.isValid() ? when(started) : QStringLiteral("?"));
    const qint64 waiting = qint64(value(r, "tarnvik_database_wait_seconds").value_or(0));
    if (waiting > 0)
        lines << QStringLiteral("Banco de dados: sem resposta há ") + duration(waiting);
    else
        lines << QStringLiteral("Banco de dados: ") +
                     yesNo(value(r, "tarnvik_database_connected"), "conectado", "desconectado");
    const FailureKind failure =
        failureKindFromLabel(label(r, "tarnvik_service_reachable", "last_failure"));
    lines << QStringLiteral("Serviço da franquia: %1, última falha: %2")
                 .arg(yesNo(value(r, "tarnvik_service_reachable"), "acessível", "inacessível"),
                      failureKindText(failure));
    const std::optional<double> sales = value(r, "tarnvik_pending_sales");
    QString pending = QStringLiteral("Vendas pendentes: ") + count(sales);
    if (sales && *sales > 0)
        pending +=
            QStringLiteral(", a mais antiga há ") +
            duration(qint64(value(r, "tarnvik_oldest_pending_sale_age_seconds").value_or(0)));
    lines << pending;
    lines << QStringLiteral("Sangrias pendentes: ") +
                 count(value(r, "tarnvik_pending_withdrawals"));
    const QDateTime ack = moment(r, "tarnvik_last_acknowledged_sale_timestamp_seconds");
    lines << QStringLiteral("Última venda confirmada pelo serviço: ") +
                 (ack.isValid() ? when(ack) : QStringLiteral("nenhuma desde o início"));
    const QDateTime received = moment(r, "tarnvik_last_successful_receive_timestamp_seconds");
    lines << QStringLiteral("Último recebimento de dados sem erro: ") +
                 (received.isValid() ? when(received) : QStringLiteral("nenhum desde o início"));
    lines << QStringLiteral("Vendas confirmadas desde o início: ") +
                 count(value(r, "tarnvik_sales_acknowledged_total"));
    lines << QStringLiteral("Vendas com falha desde o início: ") +
                 count(value(r, "tarnvik_sales_failed_total"));
    lines << QStringLiteral("Passagens seguidas com falha: ") +
                 count(value(r, "tarnvik_consecutive_failing_passes"));
    const std::optional<double> drain = value(r, "tarnvik_backlog_drain_estimate_seconds");
    lines << QStringLiteral("Tempo estimado para enviar as pendentes: ") +
                 (!drain               ? QStringLiteral("?")
                  : std::isinf(*drain) ? QStringLiteral("sem envio confirmado recente")
                  : *drain <= 0        ? QStringLiteral("nada pendente")
                                       : duration(qint64(std::ceil(*drain))));
    const std::optional<double> offset = value(r, "tarnvik_clock_offset_seconds");
    QString clock = QStringLiteral("Relógio: ");
    if (!offset)
        clock += QStringLiteral("ainda não comparado com o serviço");
    else if (const QString off = clockOffsetText(qint64(*offset)); !off.isEmpty())
        clock += off;
    else
        clock += QStringLiteral("certo (diferença de %1 s com o serviço)").arg(qint64(*offset));
    lines << clock;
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
    o.insert(QStringLiteral("updated_at"), jsonMoment(r.updatedAt));
    o.insert(QStringLiteral("age_seconds"), r.ageSeconds);
    o.insert(QStringLiteral("stale"), r.stale);
    for (const char* key : {"version", "role", "branch_id", "franchise"})
        o.insert(QLatin1String(key), label(r, "tarnvik_info", key));
    o.insert(QStringLiteral("started_at"), jsonMoment(moment(r, "tarnvik_start_time_seconds")));
    o.insert(QStringLiteral("database_connected"),
             jsonBool(value(r, "tarnvik_database_connected")));
    o.insert(QStringLiteral("database_wait_seconds"),
             jsonNumber(value(r, "tarnvik_database_wait_seconds")));
    o.insert(QStringLiteral("service_reachable"), jsonBool(value(r, "tarnvik_service_reachable")));
    o.insert(QStringLiteral("last_failure"), label(r, "tarnvik_service_reachable", "last_failure"));
    o.insert(QStringLiteral("receive_enabled"), jsonBool(value(r, "tarnvik_receive_enabled")));
    o.insert(QStringLiteral("pending_sales"), jsonNumber(value(r, "tarnvik_pending_sales")));
    o.insert(QStringLiteral("pending_withdrawals"),
             jsonNumber(value(r, "tarnvik_pending_withdrawals")));
    o.insert(QStringLiteral("oldest_pending_sale_age_seconds"),
             jsonNumber(value(r, "tarnvik_oldest_pending_sale_age_seconds")));
    o.insert(QStringLiteral("last_acknowledged_sale_at"),
             jsonMoment(moment(r, "tarnvik_last_acknowledged_sale_timestamp_seconds")));
    o.insert(QStringLiteral("last_successful_receive_at"),
             jsonMoment(moment(r, "tarnvik_last_successful_receive_timestamp_seconds")));
    o.insert(QStringLiteral("sales_acknowledged_total"),
             jsonNumber(value(r, "tarnvik_sales_acknowledged_total")));
    o.insert(QStringLiteral("sales_failed_total"),
             jsonNumber(value(r, "tarnvik_sales_failed_total")));
    o.insert(QStringLiteral("consecutive_failing_passes"),
             jsonNumber(value(r, "tarnvik_consecutive_failing_passes")));
    // null also when no acknowledgement came lately (an infinite estimate).
    o.insert(QStringLiteral("backlog_drain_estimate_seconds"),
             jsonNumber(value(r, "tarnvik_backlog_drain_estimate_seconds")));
    o.insert(QStringLiteral("clock_offset_seconds"),
             jsonNumber(value(r, "tarnvik_clock_offset_seconds")));
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace tarnvik
