// tarnvik.prom after every pass: what it says is always the agent's state of
// that moment, but an idle agent does not rewrite the same facts every second.
#include "agent/metrics_publisher.h"
#include "metrics/metrics_text.h"
#include "support/test_context.h"
#include "support/test_database.h"

#include <QFile>
#include <QTest>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

double sample(const QString& path, const QString& name) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return parseMetrics(f.readAll()).value(name).value;
}

} // namespace

class MetricsPublisherTest : public QObject {
    Q_OBJECT
  private slots:
    void rewritesOnChangeAndAtLeastEveryHalfMinute() {
        TestContext t;
        QDateTime now(QDate(2026, 12, 15), QTime(14, 0, 0));
        t.ctx.clock.now = [&now] { return now; };
        t.ctx.metricsDir = t.dir() + "/metrics";
        const QString file = t.ctx.metricsDir + "/tarnvik.prom";
        const QString updated = "tarnvik_metrics_updated_timestamp_seconds";

        // Each write stamps the file with the moment it was written.
        const auto writtenAt = [&] {
            return QDateTime::fromSecsSinceEpoch(qint64(sample(file, updated)));
        };

        publishMetrics(t.ctx);
        QCOMPARE(writtenAt(), now);
        QCOMPARE(sample(file, "tarnvik_pending_sales"), 0.0);

        // Nothing new a second later: the file stays as it was.
        const QDateTime first = now;
        now = now.addSecs(1);
        publishMetrics(t.ctx);
        QCOMPARE(writtenAt(), first);

        // A new sale is said at once.
        t.seeder().exec("insert into vendas (NUM_FAT, DATA, HORARIO, SINCRONIZA) "
                        "values (1, '2026-12-15', '13:59:00', 0)");
        now = now.addSecs(1);
        publishMetrics(t.ctx);
        QCOMPARE(writtenAt(), now);
        QCOMPARE(sample(file, "tarnvik_pending_sales"), 1.0);

        // With nothing new, it is still written again well before
        // monitoring would call it stale.
        t.seeder().exec("update vendas set SINCRONIZA = 1");
        now = now.addSecs(1);
        publishMetrics(t.ctx);
        const QDateTime idle = now;
        QCOMPARE(writtenAt(), idle);
        QCOMPARE(sample(file, "tarnvik_pending_sales"), 0.0);
        now = now.addSecs(29);
        publishMetrics(t.ctx);
        QCOMPARE(writtenAt(), idle);
        now = now.addSecs(1);
        publishMetrics(t.ctx);
        QCOMPARE(writtenAt(), now);

        // A clock set back does not hold the file at a time in its future.
        now = now.addSecs(-3600);
        publishMetrics(t.ctx);
        QCOMPARE(writtenAt(), now);

        // A file someone removed comes back at the next pass.
        QVERIFY(QFile::remove(file));
        now = now.addSecs(1);
        publishMetrics(t.ctx);
        QCOMPARE(writtenAt(), now);
    }
};

QTEST_GUILESS_MAIN(MetricsPublisherTest)
#include "metrics_publisher_test.moc"
