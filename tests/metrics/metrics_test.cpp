// The agent's metrics file: what it says, how it replaces the old one, and
// how `tarnvik --status` reads it back.
#include "metrics/atomic_file.h"
#include "metrics/failure_kind.h"
#include "metrics/metric_table.h"
#include "metrics/metrics_text.h"
#include "metrics/status_report.h"
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <unistd.h>

using namespace tarnvik;

namespace {

// A fixed moment in UTC, passed in wherever the code needs the current time, makes ages and
// timestamps exact whatever the machine's clock or zone.
const QDateTime kNow(QDate(2026, 12, 15), QTime(10, 0), Qt::UTC);

// A file that cannot be opened reads as empty. The comparisons here all expect some content, so a
// missing file still fails them.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class MetricsTest : public QObject {
    Q_OBJECT
  private slots:
    // Every kind has its own label, and the label reads back as the kind.
    void failureKindLabels() {
        const QStringList labels{"none",        "no_internet", "service_down", "tls",
                                 "http_status", "bad_answer",  "settings",     "database"};
        for (const QString& label : labels)
            QCOMPARE(failureKindLabel(failureKindFromLabel(label)), label);
        // This side's own failures, as --status says them.
        QCOMPARE(failureKindText(failureKindFromLabel("database")), QString("banco de dados"));
        QCOMPARE(failureKindText(failureKindFromLabel("settings")),
                 QString("configuração inválida"));
        QCOMPARE(failureKindFromLabel("bogus"), FailureKind::None);
    }

    // What the file says, read back as --status reads it: units, moments in
    // Unix seconds, the backlog's age and drain estimate, escaped labels.
    void writtenStateReadsBack() {
        SyncStats s;
        s.version = "1.0.0.1";
        s.role = "1";
        s.branchId = "7";
        // Double quote, backslash and line feed are the characters that need escaping in a
        // Prometheus label value. An unescaped line feed would split the sample over two lines.
        s.franchise = "KOVRA \"Centro\"\\Sul\nx";
        s.startedAt = kNow.addSecs(-3600);
        s.backlogKnown = true;
        s.pendingSales = 30;
        s.oldestPendingSale = kNow.addSecs(-754);
        s.lastAcknowledgedSale = kNow.addSecs(-3);
        s.salesAcknowledged = 60;
        // 60 sales over the last 10 minutes: 0.1 a second, 30 pending: 300 s.
        s.recentAcknowledgements.record(kNow.addSecs(-700), 500); // out of the window
        // An entry exactly 600 s old still counts, so the window includes its edge. Were the 500
        // sales above counted too, the pace would be 560 / 600 a second and the estimate about 32
        // s instead of 300.
        s.recentAcknowledgements.record(kNow.addSecs(-600), 60);
        s.databaseConnected = true;
        s.lastFailure = FailureKind::Tls;
        s.clockOffsetSeconds = 185;
        const QByteArray text = renderMetrics(s, kNow);
        // The metric's name ends at '{' if the line has labels and at the space before the value
        // otherwise: tarnvik_info{...} is cut to tarnvik_info. Each name found this way needs its
        // own TYPE line.
        for (const QByteArray& line : text.split('\n'))
            if (line.startsWith("tarnvik_"))
                QVERIFY2(text.contains("# TYPE " +
                                       line.left(line.indexOf(line.contains('{') ? '{' : ' '))),
                         line.constData());
        const auto m = parseMetrics(text);
        QCOMPARE(m.value("tarnvik_info").labels.value("franchise"), s.franchise);
        QCOMPARE(m.value("tarnvik_start_time_seconds").value,
                 double(kNow.toSecsSinceEpoch() - 3600));
        QCOMPARE(m.value("tarnvik_pending_sales").value, 30.0);
        QCOMPARE(m.value("tarnvik_oldest_pending_sale_age_seconds").value, 754.0);
        QCOMPARE(m.value("tarnvik_backlog_drain_estimate_seconds").value, 300.0);
        // No receive was set above: the moment is written as 0, unlike the unread backlog below,
        // whose metrics are left out.
        QCOMPARE(m.value("tarnvik_last_successful_receive_timestamp_seconds").value, 0.0);
        QCOMPARE(m.value("tarnvik_service_reachable").labels.value("last_failure"), "tls");
        QCOMPARE(m.value("tarnvik_clock_offset_seconds").value, 185.0);
        QVERIFY(text.contains("# TYPE tarnvik_sales_acknowledged_total counter"));

        // Nothing acknowledged lately: no pace, an infinite estimate; the
        // backlog unread: no backlog metrics rather than zeros.
        SyncStats idle;
        idle.backlogKnown = true;
        idle.pendingSales = 3;
        QVERIFY(std::isinf(parseMetrics(renderMetrics(idle, kNow))
                               .value("tarnvik_backlog_drain_estimate_seconds")
                               .value));
        idle.backlogKnown = false;
        const auto unread = parseMetrics(renderMetrics(idle, kNow));
        // Checked with contains() because value() returns a default for an absent name, which
        // would hide the difference between a missing metric and a written one.
        QVERIFY(!unread.contains("tarnvik_pending_sales"));
        QVERIFY(!unread.contains("tarnvik_clock_offset_seconds"));
    }

    // The file is replaced whole: no temporary file is left, a link planted
    // at its name is replaced rather than written through, and a folder
    // that cannot be written keeps the old file and says why.
    void fileIsReplacedWholeAndNeverThroughALink() {
        QTemporaryDir dir;
        QFile victim(dir.filePath("victim"));
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("keep");
        victim.close();
        QVERIFY(QFile::link(dir.filePath("victim"), dir.filePath("tarnvik.prom")));

        // An empty string means success; a failure returns its text instead.
        QCOMPARE(replaceFileAtomically(dir.path(), "tarnvik.prom", "first\n"), QString());
        QCOMPARE(readAll(dir.filePath("victim")), QByteArray("keep"));
        QVERIFY(!QFileInfo(dir.filePath("tarnvik.prom")).isSymLink());
        QCOMPARE(readAll(dir.filePath("tarnvik.prom")), QByteArray("first\n"));
        // Others must be able to read the file, since the program that collects the metrics may
        // run under another account.
        QCOMPARE(QFileInfo(dir.filePath("tarnvik.prom")).permissions() & QFile::ReadOther,
                 QFile::ReadOther);
        QCOMPARE(replaceFileAtomically(dir.path(), "tarnvik.prom", "second\n"), QString());
        QCOMPARE(readAll(dir.filePath("tarnvik.prom")), QByteArray("second\n"));
        // The two entries are the victim and tarnvik.prom. Hidden files are listed too, so a
        // leftover temporary file with a leading dot would be counted.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);

        // Root ignores permission bits, so for root the write would succeed and the case below
        // would prove nothing.
        if (::geteuid() != 0) {
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
            const QString failure = replaceFileAtomically(dir.path(), "tarnvik.prom", "third\n");
            // Write permission is restored before the checks: a failing check returns at once, and
            // QTemporaryDir could not then remove the files in a read-only folder.
            QFile::setPermissions(dir.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QVERIFY2(failure.contains(dir.path()), qPrintable(failure));
            QCOMPARE(readAll(dir.filePath("tarnvik.prom")), QByteArray("second\n"));
        }
    }

    // --status: fresh, stale (the agent stopped or is stuck), missing.
    void statusReport() {
        QTemporaryDir dir;
        SyncStats s;
        s.role = "1";
        s.branchId = "7";
        s.franchise = "KOVRA";
        s.backlogKnown = true;
        s.pendingSales = 2;
        s.oldestPendingSale = kNow.addSecs(-720);
        s.databaseConnected = false;
        s.lastFailure = FailureKind::HttpStatus;
        s.clockOffsetSeconds = -300;
        QCOMPARE(replaceFileAtomically(dir.path(), kMetricsFileName, renderMetrics(s, kNow)),
                 QString());

        StatusReport fresh = readStatus(dir.path(), kNow.addSecs(30));
        QVERIFY(fresh.error.isEmpty());
        QVERIFY(!fresh.stale);
        const QString lines = statusLines(fresh).join('\n');
        for (const char* expected :
             {"Banco de dados: desconectado", "Vendas pendentes: 2, a mais antiga há 12 min",
              "última falha: status HTTP de erro", "terminal 1, filial 7, franquia KOVRA",
              "Relógio: Relógio deste computador 5 min atrasado em relação ao serviço da franquia",
              "Tempo estimado para enviar as pendentes: sem envio confirmado recente"})
            QVERIFY2(lines.contains(QString::fromUtf8(expected)), qPrintable(lines));
        QVERIFY(!lines.contains("ATENÇÃO"));
        const QJsonObject json = QJsonDocument::fromJson(statusJson(fresh)).object();
        QCOMPARE(json.value("pending_sales").toInt(), 2);
        QCOMPARE(json.value("database_connected").toBool(true), false);
        QCOMPARE(json.value("last_failure").toString(), "http_status");
        QCOMPARE(json.value("stale").toBool(true), false);
        QVERIFY(json.value("last_acknowledged_sale_at").isNull());
        QVERIFY(json.value("backlog_drain_estimate_seconds").isNull());
        QCOMPARE(json.value("database_wait_seconds").toInt(-1), 0);

        // Written while the agent waits for a database that does not answer.
        s.databaseWaitSeconds = 40;
        QCOMPARE(replaceFileAtomically(dir.path(), kMetricsFileName, renderMetrics(s, kNow)),
                 QString());
        const StatusReport waiting = readStatus(dir.path(), kNow.addSecs(1));
        const QString waitingLines = statusLines(waiting).join('\n');
        QVERIFY2(waitingLines.contains("Banco de dados: sem resposta há 40 s"),
                 qPrintable(waitingLines));
        QVERIFY(!waitingLines.contains("Banco de dados: desconectado"));
        QCOMPARE(QJsonDocument::fromJson(statusJson(waiting))
                     .object()
                     .value("database_wait_seconds")
                     .toInt(),
                 40);
        s.databaseWaitSeconds = 0;
        QCOMPARE(replaceFileAtomically(dir.path(), kMetricsFileName, renderMetrics(s, kNow)),
                 QString());

        // Stale past 5 minutes after the time written inside the file, as
        // the shipped alert judges it (tests/metrics/alerts_test.yml).
        QCOMPARE(kStaleStatusSeconds, 300);
        QVERIFY(!readStatus(dir.path(), kNow.addSecs(kStaleStatusSeconds)).stale);
        const StatusReport old = readStatus(dir.path(), kNow.addSecs(kStaleStatusSeconds + 1));
        QVERIFY(old.stale);
        QVERIFY(statusLines(old).join('\n').contains("ATENÇÃO: estado antigo"));
        QCOMPARE(QJsonDocument::fromJson(statusJson(old)).object().value("stale").toBool(), true);

        const StatusReport missing = readStatus(dir.filePath("nowhere"), kNow);
        QVERIFY(!missing.error.isEmpty());
        QVERIFY(statusLines(missing).first().startsWith("Estado do Tarnvik não disponível"));
        QCOMPARE(
            QJsonDocument::fromJson(statusJson(missing)).object().value("available").toBool(true),
            false);
    }

    // A metric is one row of the table: its name once, its JSON keys its
    // own, and --status told how to show it (a line it makes, a line
    // another metric makes, or its JSON key alone), each line made once.
    void everyMetricSaysHowStatusShowsIt() {
        QSet<QString> names, keys;
        QMap<StatusLine, int> makers;
        QSet<StatusLine> named;
        for (const MetricDefinition& m : metricTable()) {
            QVERIFY2(!names.contains(m.name), m.name);
            names.insert(m.name);
            QVERIFY2(m.name && m.help && m.value, m.name);
            for (const MetricLabel& label : m.labels) {
                QVERIFY2(!keys.contains(label.jsonKey), label.jsonKey);
                keys.insert(label.jsonKey);
            }
            if (m.json != JsonForm::None) {
                QVERIFY2(m.jsonKey && !keys.contains(m.jsonKey), m.name);
                keys.insert(m.jsonKey);
            }
            QVERIFY2(m.line != StatusLine::None || (m.json != JsonForm::None && !m.status), m.name);
            if (m.status)
                ++makers[m.line];
            named.insert(m.line);
        }
        named.remove(StatusLine::None);
        for (const StatusLine line : named)
            QCOMPARE(makers.value(line), 1);
        QCOMPARE(stampMetric().name, "tarnvik_metrics_updated_timestamp_seconds");

        // The README's table of metrics names every one, with its type.
        const QString readme = QString::fromUtf8(readAll(TARNVIK_README));
        QVERIFY(!readme.isEmpty());
        for (const MetricDefinition& m : metricTable()) {
            const QRegularExpression row(
                QStringLiteral("^\\|[^|\\n]*`%1[`{][^|\\n]*\\| %2 \\|")
                    .arg(QRegularExpression::escape(QLatin1String(m.name)),
                         m.type == MetricType::Counter ? "counter" : "gauge"),
                QRegularExpression::MultilineOption);
            QVERIFY2(row.match(readme).hasMatch(), m.name);
        }
    }

    // What the publisher compares: the samples, the file's stamp aside.
    void sameFactsLeaveTheStampAside() {
        SyncStats s;
        const auto first = metricSamples(s, kNow);
        QVERIFY(sameFacts(first, metricSamples(s, kNow.addSecs(5))));
        QVERIFY(first != metricSamples(s, kNow.addSecs(5)));
        s.lastFailure = FailureKind::Tls;
        QVERIFY(!sameFacts(first, metricSamples(s, kNow)));
        s.lastFailure = FailureKind::None;
        s.clockOffsetSeconds = 0;
        QVERIFY(!sameFacts(first, metricSamples(s, kNow)));
        QCOMPARE(renderMetrics(metricSamples(s, kNow)), renderMetrics(s, kNow));
    }

    // The limit itself is still quiet in both directions; 121 s is the first offset that gives a
    // text, rounded down to 2 min. A negative offset means that this computer is behind: 7500 s is
    // 125 min, shown as 2 h 05 min with the minutes padded to two digits.
    void clockOffsetWithinTwoMinutesIsQuiet() {
        QCOMPARE(clockOffsetText(120), QString());
        QCOMPARE(clockOffsetText(-120), QString());
        QCOMPARE(clockOffsetText(121),
                 QStringLiteral("Relógio deste computador 2 min adiantado em relação ao serviço "
                                "da franquia"));
        QCOMPARE(clockOffsetText(-7500),
                 QStringLiteral("Relógio deste computador 2 h 05 min atrasado em relação ao "
                                "serviço da franquia"));
    }
};

QTEST_GUILESS_MAIN(MetricsTest)
#include "metrics_test.moc"
