// A server PC that hangs in the middle of an upload pass, as a terminal
// attached over the store's network sees it (the freezing relay between the
// agent and the Firebird server): the window says within seconds that the
// engine is waiting for the database and for how long, the metrics file says
// so while the engine's thread is stuck, and when the link thaws the pass
// goes on by itself: every sale synchronised, each sent once.
#include "agent/resend_fixture.h"
#include "gui/engine_window.h"
#include "gui/tarnvik_application.h"
#include "metrics/metrics_text.h"
#include "support/frozen_link.h"
#include "support/settings_file.h"
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <memory>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

double metric(const QString& folder, const char* name, double missing = -1) {
    QFile file(QDir(folder).filePath(kMetricsFileName));
    if (!file.open(QIODevice::ReadOnly))
        return missing;
    const auto samples = parseMetrics(file.readAll());
    const auto it = samples.constFind(QLatin1String(name));
    return it == samples.constEnd() ? missing : it->value;
}

} // namespace

class HungLinkWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void aFrozenLinkDuringAPassIsShownAndThePassGoesOnWhenItThaws() {
        RegionalFormat::setCurrent(RegionalFormat::brazilian());
        EngineWindow e;
        const QString metricsDir = QDir(e.path()).filePath("metrics");
        qputenv("TARNVIK_METRICS_DIR", metricsDir.toLocal8Bit());
        const QString path = createServerDatabase(e.path());
        SqlSeeder db(serverHost() + QLatin1Char(':') + path);
        db.exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (7, 'FRQ01', 1, 1)");
        insertOperators(db);
        for (int numFat : {101, 102, 103})
            insertResendSale(db, numFat, 3, "CAIXA-02", 0);

        FrozenLink link;
        FakeWebService web;
        acknowledgeEverything(web);
        // The service has the second sale: the link freezes before the
        // agent can mark it sent.
        std::atomic<bool> froze{false};
        web.setHandler(kSalesRoute, [&](const RecordedRequest& r) {
            if (r.body.contains("\"num_fat\":\"102\"") && !froze.exchange(true))
                link.freeze();
            return acknowledgeSales(r);
        });
        SettingsFile settings;
        settings.server = link.server();
        settings.base = path;
        settings.url = web.baseUrl();
        QVERIFY(settings.writeTo(e.path()));
        QDir::setCurrent(e.path());

        e.start(true);
        QTRY_VERIFY_WITH_TIMEOUT(froze.load(), 30000);
        auto* status = e.window->findChild<QLabel*>("Label4");
        const QRegularExpression waiting(
            QStringLiteral("^Aguardando o banco de dados há (\\d+) s$"));
        QTRY_VERIFY_WITH_TIMEOUT(waiting.match(status->text()).hasMatch(), 15000);
        const int shownAt = waiting.match(status->text()).captured(1).toInt();
        QVERIFY2(shownAt >= 5 && shownAt < 10, qPrintable(status->text()));
        // It counts up while the engine waits, and so does the file, which
        // the engine's thread cannot write meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(waiting.match(status->text()).captured(1).toInt() > shownAt, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(metric(metricsDir, "tarnvik_database_wait_seconds") >= 5, 5000);
        QCOMPARE(metric(metricsDir, "tarnvik_database_connected"), 0.0);
        QCOMPARE(db.scalar("select SINCRONIZA from vendas where NUM_FAT = 102").toInt(), 0);

        link.thaw();
        QTRY_COMPARE_WITH_TIMEOUT(
            db.scalar("select count(*) from vendas where SINCRONIZA = 0").toInt(), 0, 20000);
        QCOMPARE(postedSales(web), (QList<int>{101, 102, 103}));
        QCOMPARE(db.scalar("select NUM_FAT_WEB from vendas where NUM_FAT = 102").toInt(), 9102);
        QTRY_VERIFY_WITH_TIMEOUT(!status->text().startsWith("Aguardando"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(metric(metricsDir, "tarnvik_database_connected"), 1.0, 10000);
        QCOMPARE(metric(metricsDir, "tarnvik_database_wait_seconds"), 0.0);
        // The same attachment went on: nothing was closed under it.
        QCOMPARE(e.engine->linkWatch().aborted(), 0);
        qunsetenv("TARNVIK_METRICS_DIR");
    }
};

int main(int argc, char** argv) {
    TarnvikApplication app(argc, argv);
    HungLinkWindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "hung_link_window_test.moc"
