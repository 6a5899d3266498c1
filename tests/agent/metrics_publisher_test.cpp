// tarnvik.prom after every pass: what it says is always the agent's state of
// that moment, but an idle agent does not rewrite the same facts every second;
// and it is made from what the pass and the run returned, never from what the
// window shows of them.
#include "agent/link_watchdog.h"
#include "agent/metrics_publisher.h"
#include "metrics/metrics_text.h"
#include "support/closed_port.h"
#include "support/test_context.h"
#include "support/test_database.h"
#include "support/upload_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

QMap<QString, MetricSample> samples(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return parseMetrics(f.readAll());
}

double sample(const QString& path, const QString& name) {
    return samples(path).value(name, MetricSample{{}, -1}).value;
}

} // namespace

class MetricsPublisherTest : public QObject {
    Q_OBJECT
  private slots:
    void rewritesOnChangeAndAtLeastEveryHalfMinute() {
        TestContext t;
        QDateTime now(QDate(2026, 12, 15), QTime(14, 0, 0));
        t.ctx.clock.now = [&now] { return now; };
        MetricsPublisher publisher(t.ctx);
        publisher.setFolder(t.dir() + "/metrics");
        const QString file = publisher.folder() + "/tarnvik.prom";
        const QString updated = "tarnvik_metrics_updated_timestamp_seconds";

        // Each write stamps the file with the moment it was written.
        const auto writtenAt = [&] {
            return QDateTime::fromSecsSinceEpoch(qint64(sample(file, updated)));
        };

        publisher.publish();
        QCOMPARE(writtenAt(), now);
        QCOMPARE(sample(file, "tarnvik_pending_sales"), 0.0);

        // Nothing new a second later: the file stays as it was.
        const QDateTime first = now;
        now = now.addSecs(1);
        publisher.publish();
        QCOMPARE(writtenAt(), first);

        // A new sale is said at once.
        t.seeder().exec("insert into vendas (NUM_FAT, DATA, HORARIO, SINCRONIZA) "
                        "values (1, '2026-12-15', '13:59:00', 0)");
        now = now.addSecs(1);
        publisher.publish();
        QCOMPARE(writtenAt(), now);
        QCOMPARE(sample(file, "tarnvik_pending_sales"), 1.0);

        // With nothing new, it is still written again well before
        // monitoring would call it stale.
        t.seeder().exec("update vendas set SINCRONIZA = 1");
        now = now.addSecs(1);
        publisher.publish();
        const QDateTime idle = now;
        QCOMPARE(writtenAt(), idle);
        QCOMPARE(sample(file, "tarnvik_pending_sales"), 0.0);
        now = now.addSecs(29);
        publisher.publish();
        QCOMPARE(writtenAt(), idle);
        now = now.addSecs(1);
        publisher.publish();
        QCOMPARE(writtenAt(), now);

        // A clock set back does not hold the file at a time in its future.
        now = now.addSecs(-3600);
        publisher.publish();
        QCOMPARE(writtenAt(), now);

        // A file someone removed comes back at the next pass.
        QVERIFY(QFile::remove(file));
        now = now.addSecs(1);
        publisher.publish();
        QCOMPARE(writtenAt(), now);
    }

    // A pass that found the service unreachable, and a receive run whose
    // lists did not come, are counted from what they returned. What the
    // window shows of them is rewritten here before the publication (as a
    // reworded message would be): the metrics do not move.
    // The engine busy in a long command (no step of it waiting long, none
    // publishing either): the watchdog rewrites the file with the last
    // facts once nobody has for the refresh time (shortened here), and the
    // engine's next publication writes it again whatever it says.
    void theWatchdogKeepsTheRewriteWhileTheEngineIsBusy() {
        TestContext t;
        auto published = std::make_shared<PublishedMetrics>();
        MetricsPublisher publisher(t.ctx, published);
        publisher.setFolder(t.dir() + "/metrics");
        const QString file = publisher.folder() + "/tarnvik.prom";
        publisher.publish();
        const QDateTime written = QFileInfo(file).lastModified();
        QVERIFY(written.isValid());
        const double connected = sample(file, "tarnvik_database_connected");
        {
            LinkWatchdog watchdog(std::make_shared<LinkWatch>(), published,
                                  LinkWatchdog::kAbortAfterMs, 1500);
            QTest::qWait(800);
            QCOMPARE(QFileInfo(file).lastModified(), written);
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).lastModified() > written, 5000);
        }
        QCOMPARE(sample(file, "tarnvik_database_connected"), connected);
        QCOMPARE(sample(file, "tarnvik_database_wait_seconds"), 0.0);
        const QDateTime refreshed = QFileInfo(file).lastModified();
        QTest::qWait(20);
        publisher.publish(); // same facts, but the watchdog wrote last
        QVERIFY(QFileInfo(file).lastModified() > refreshed);
    }

    void failuresAreCountedFromTheResultsNotFromTheBoard() {
        TestContext t;
        t.seedBranch();
        insertSimpleSale(t.seeder(), 101);
        ClosedPort dead;
        t.ctx.station.settings.vBASEUrl = dead.url();
        t.ctx.station.settings.vFranquia = "FRQ01";
        MetricsPublisher publisher(t.ctx);
        publisher.setFolder(t.dir() + "/metrics");
        const QString file = publisher.folder() + "/tarnvik.prom";

        for (int pass = 1; pass <= 2; ++pass) {
            const std::optional<UploadPassResult> result = runUploadPass(t.ctx);
            QVERIFY(result && result->tried && result->failed);
            QCOMPARE(result->failure, std::optional(FailureKind::ServiceDown));
            QCOMPARE(t.board.internet(), QString("Sem Serviço"));
            t.board.setInternet(Reach::NoInternet, "outras palavras");
            publisher.uploadPassEnded(*result);
            const QMap<QString, MetricSample> m = samples(file);
            QCOMPARE(m.value("tarnvik_service_reachable").value, 0.0);
            QCOMPARE(m.value("tarnvik_service_reachable").labels.value("last_failure"),
                     QString("service_down"));
            QCOMPARE(m.value("tarnvik_consecutive_failing_passes").value, double(pass));
            QCOMPARE(m.value("tarnvik_pending_sales").value, 1.0);
        }

        // The receive run against the same dead service: stamped, but its
        // lists failed. With its error lines gone from the log, it is still
        // no success.
        const ReceiveRunResult failed = runReceive(t.ctx);
        QCOMPARE(failed.outcome, Outcome::Done);
        QVERIFY(failed.downloadFailed && !failed.succeeded());
        QVERIFY(t.board.lines().contains("Erro ao Receber dados do Servidor..."));
        t.board.clearLog();
        publisher.receiveRunEnded(failed);
        QVERIFY(!publisher.stats().lastSuccessfulReceive.isValid());
        QCOMPARE(sample(file, "tarnvik_last_successful_receive_timestamp_seconds"), 0.0);

        // And a run that succeeded is one, whatever the log says by then.
        const QDateTime now(QDate(2026, 12, 15), QTime(14, 0, 0));
        t.ctx.clock.now = [now] { return now; };
        ReceiveRunResult succeeded;
        succeeded.outcome = Outcome::Done;
        t.board.append("Erro ao Receber dados do Servidor...");
        publisher.receiveRunEnded(succeeded);
        QCOMPARE(sample(file, "tarnvik_last_successful_receive_timestamp_seconds"),
                 double(now.toSecsSinceEpoch()));
        // A refused run publishes nothing.
        t.ctx.clock.now = [now] { return now.addSecs(60); };
        publisher.receiveRunEnded(ReceiveRunResult{});
        QCOMPARE(publisher.stats().lastSuccessfulReceive, now);
    }

    // The kinds the pass hands over are the ones the file says, and a pass
    // that tried and succeeded ends the failing streak.
    void thePassKindsReachTheFile() {
        TestContext t;
        MetricsPublisher publisher(t.ctx);
        publisher.setFolder(t.dir() + "/metrics");
        const QString file = publisher.folder() + "/tarnvik.prom";
        t.board.setInternet(Reach::Ok);
        const auto lastFailure = [&] {
            return samples(file).value("tarnvik_service_reachable").labels.value("last_failure");
        };

        UploadPassResult offline;
        offline.tried = offline.failed = true;
        offline.failure = FailureKind::NoInternet;
        publisher.uploadPassEnded(offline);
        QCOMPARE(lastFailure(), QString("no_internet"));
        QCOMPARE(sample(file, "tarnvik_consecutive_failing_passes"), 1.0);

        // Nothing tried (no database, a client terminal): the streak stands.
        publisher.uploadPassEnded(UploadPassResult{});
        QCOMPARE(sample(file, "tarnvik_consecutive_failing_passes"), 1.0);

        UploadPassResult sent;
        sent.tried = true;
        sent.salesAcknowledged = 3;
        sent.acknowledgedAt = QDateTime(QDate(2026, 12, 15), QTime(14, 0, 0));
        publisher.uploadPassEnded(sent);
        QCOMPARE(sample(file, "tarnvik_consecutive_failing_passes"), 0.0);
        QCOMPARE(sample(file, "tarnvik_last_acknowledged_sale_timestamp_seconds"),
                 double(sent.acknowledgedAt.toSecsSinceEpoch()));
        QCOMPARE(publisher.stats().salesAcknowledged, quint64(3));
        // The kind of the last failure stays until another failure says otherwise.
        QCOMPARE(lastFailure(), QString("no_internet"));
    }
};

QTEST_GUILESS_MAIN(MetricsPublisherTest)
#include "metrics_publisher_test.moc"
