// A server PC that hangs in the middle of an upload pass, as a terminal
// attached over the store's network sees it (the freezing relay between the
// agent and the Firebird server): the window says within seconds that the
// engine is waiting for the database and for how long, the metrics file says
// so while the engine's thread is stuck, and when the link thaws the pass
// goes on by itself: every sale synchronised, each sent once.
#include "gui/tarnvik_application.h"
#include "metrics/metrics_text.h"
#include "support/download_fixture.h"
#include "support/engine_window.h"
#include "support/frozen_link.h"
#include "support/resend_fixture.h"
#include "support/settings_file.h"
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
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

const QRegularExpression kWaiting(QStringLiteral("^Aguardando o banco de dados há (\\d+) s$"));

// A store terminal ("1", branch 7 that may send and receive) attached to the
// server PC's database through the relay, with the metrics file in its
// folder; its configPDV.txt is written by writeSettings once the service's
// answers are set.
struct RelayedStore {
    explicit RelayedStore(qint64 stuckStepAbortMs) {
        RegionalFormat::setCurrent(RegionalFormat::brazilian());
        e.stuckStepAbortMs = stuckStepAbortMs;
        metricsDir = QDir(e.path()).filePath("metrics");
        qputenv("TARNVIK_METRICS_DIR", metricsDir.toLocal8Bit());
        path = createServerDatabase(e.path());
        db = std::make_unique<SqlSeeder>(serverHost() + QLatin1Char(':') + path);
        db->exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (7, 'FRQ01', 1, 1)");
    }
    ~RelayedStore() { qunsetenv("TARNVIK_METRICS_DIR"); }
    RelayedStore(const RelayedStore&) = delete;
    RelayedStore& operator=(const RelayedStore&) = delete;

    void writeSettings() {
        SettingsFile settings;
        settings.server = link.server();
        settings.base = path;
        settings.url = web.baseUrl();
        QVERIFY(settings.writeTo(e.path()));
        QDir::setCurrent(e.path());
    }
    QLabel* status() { return e.window->findChild<QLabel*>("Label4"); }
    int waitShown() {
        const QRegularExpressionMatch m = kWaiting.match(status()->text());
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    FrozenLink link;
    FakeWebService web;
    std::atomic<bool> froze{false};
    EngineWindow e;
    QString metricsDir;
    QString path;
    std::unique_ptr<SqlSeeder> db;
};

// Three sales pending; the link freezes once the service has the second
// sale, so the engine is stuck marking it sent.
struct HungStore : RelayedStore {
    explicit HungStore(qint64 stuckStepAbortMs = LinkWatchdog::kAbortAfterMs)
        : RelayedStore(stuckStepAbortMs) {
        insertOperators(*db);
        for (int numFat : {101, 102, 103})
            insertResendSale(*db, numFat, 3, "CAIXA-02", 0);
        acknowledgeEverything(web);
        web.setHandler(kSalesRoute, [this](const RecordedRequest& r) {
            if (r.body.contains("\"num_fat\":\"102\"") && !froze.exchange(true))
                link.freeze();
            return acknowledgeSales(r);
        });
        writeSettings();
    }
    int pending() { return db->scalar("select count(*) from vendas where SINCRONIZA = 0").toInt(); }
};

// "Receber Dados" brings a long list of clients; the link freezes once the
// first batch of them is committed, so the engine is stuck inside the list's
// writes on the download's own attachment.
struct FrozenReceive : RelayedStore {
    static constexpr int kClients = 20000;

    explicit FrozenReceive(qint64 stuckStepAbortMs) : RelayedStore(stuckStepAbortMs) {
        QList<RawObject> clients;
        for (int id = 1; id <= kClients; ++id)
            clients << client(id);
        web.setAnswer(kClientsRoute, ok(clientsAnswer(clients)));
        web.setAnswer(kProductsRoute, ok(productsAnswer({product(1, "789100")})));
        writeSettings();
        // Looks at the database beside the relay, never through it.
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [this] {
            if (!froze && clientCount() > 0) {
                link.freeze();
                froze = true;
                poll.stop();
            }
        });
    }

    int clientCount() { return db->scalar("select count(*) from clientes").toInt(); }
    QString log() { return e.window->findChild<QPlainTextEdit*>("memoReceber")->toPlainText(); }
    QString countdown() { return e.window->findChild<QLabel*>("lblSincronizando_em")->text(); }
    QPushButton* receiveButton() { return e.window->findChild<QPushButton*>("btnSincronizar"); }

    QTimer poll;
};

} // namespace

class HungLinkWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void aFrozenLinkDuringAPassIsShownAndThePassGoesOnWhenItThaws() {
        HungStore s;
        s.e.start(true);
        QTRY_VERIFY_WITH_TIMEOUT(s.froze.load(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(s.waitShown() >= 0, 15000);
        const int shownAt = s.waitShown();
        QVERIFY2(shownAt >= 5 && shownAt < 10, qPrintable(s.status()->text()));
        // It counts up while the engine waits, and so does the file, which
        // the engine's thread cannot write meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(s.waitShown() > shownAt, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(metric(s.metricsDir, "tarnvik_database_wait_seconds") >= 5, 5000);
        QCOMPARE(metric(s.metricsDir, "tarnvik_database_connected"), 0.0);
        QCOMPARE(s.db->scalar("select SINCRONIZA from vendas where NUM_FAT = 102").toInt(), 0);

        s.link.thaw();
        QTRY_COMPARE_WITH_TIMEOUT(s.pending(), 0, 20000);
        QCOMPARE(postedSales(s.web), (QList<int>{101, 102, 103}));
        QCOMPARE(s.db->scalar("select NUM_FAT_WEB from vendas where NUM_FAT = 102").toInt(), 9102);
        QTRY_VERIFY_WITH_TIMEOUT(s.waitShown() < 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(metric(s.metricsDir, "tarnvik_database_connected"), 1.0, 10000);
        QCOMPARE(metric(s.metricsDir, "tarnvik_database_wait_seconds"), 0.0);
        // The same attachment went on: nothing was closed under it.
        QCOMPARE(s.e.engine->linkWatch().aborted(), 0);
    }

    // Frozen past the watchdog's limit (shortened here): the attachment is
    // closed under the stuck step, the engine says the connection was lost
    // and opens it again once the link answers; the sale whose mark was lost
    // goes again, and every sale ends synchronised.
    void aLinkFrozenTooLongIsClosedAndOpenedAgainWhenItThaws() {
        HungStore s(6000);
        s.e.start(true);
        QTRY_VERIFY_WITH_TIMEOUT(s.froze.load(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(s.waitShown() >= 0, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(s.e.engine->linkWatch().aborted(), 1, 15000);
        auto* log = s.e.window->findChild<QPlainTextEdit*>("memoReceber");
        QTRY_VERIFY_WITH_TIMEOUT(
            log->toPlainText().contains("Conexão com o banco de dados perdida"), 5000);
        QCOMPARE(s.db->scalar("select SINCRONIZA from vendas where NUM_FAT = 102").toInt(), 0);

        s.link.thaw();
        QTRY_COMPARE_WITH_TIMEOUT(s.pending(), 0, 30000);
        // The line was published before the marks; the window may not have
        // taken it yet when the database already says so.
        QTRY_VERIFY_WITH_TIMEOUT(
            log->toPlainText().contains("Conexão com o banco de dados restabelecida"), 5000);
        const QList<int> posted = postedSales(s.web);
        QCOMPARE(posted.count(101), 1);
        QCOMPARE(posted.count(103), 1);
        QVERIFY2(posted.count(102) >= 1 && posted.count(102) <= 2,
                 qPrintable(QString::number(posted.count(102))));
        QTRY_COMPARE_WITH_TIMEOUT(metric(s.metricsDir, "tarnvik_database_connected"), 1.0, 10000);
    }

    // "Receber Dados" with the link frozen inside the clients' writes: the
    // window and the metrics file say within seconds that the database does
    // not answer, the countdown says why it stands, the download's
    // attachment is closed at the watchdog's limit (shortened here), the run
    // ends failed with the rows before kept, and the next run starts clean
    // and stores the whole list.
    void aFrozenLinkWhileAListIsWrittenIsShownEndedAndTheNextRunStartsClean() {
        FrozenReceive s(8000);
        s.e.start();
        s.poll.start();
        s.receiveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(s.froze, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(s.waitShown() >= 5, 15000);
        QCOMPARE(s.countdown(), kCountdownWaitingText);
        QTRY_VERIFY_WITH_TIMEOUT(metric(s.metricsDir, "tarnvik_database_wait_seconds") >= 5, 5000);
        QCOMPARE(metric(s.metricsDir, "tarnvik_database_connected"), 0.0);
        QTRY_VERIFY_WITH_TIMEOUT(s.e.engine->linkWatch().aborted() >= 1, 15000);
        s.link.thaw();

        QTRY_VERIFY_WITH_TIMEOUT(s.receiveButton()->isEnabled(), 60000);
        QVERIFY2(s.log().contains("Erro ao Receber dados do Servidor..."), qPrintable(s.log()));
        const int kept = s.clientCount();
        QVERIFY2(kept > 0 && kept < FrozenReceive::kClients, qPrintable(QString::number(kept)));
        QTRY_VERIFY_WITH_TIMEOUT(s.waitShown() < 0, 5000);
        QVERIFY(s.countdown() != kCountdownWaitingText);

        s.receiveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!s.receiveButton()->isEnabled(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(s.receiveButton()->isEnabled(), 60000);
        QVERIFY2(!s.log().contains("Erro ao Receber dados do Servidor..."), qPrintable(s.log()));
        QCOMPARE(s.clientCount(), FrozenReceive::kClients);
        QTRY_COMPARE_WITH_TIMEOUT(metric(s.metricsDir, "tarnvik_database_connected"), 1.0, 10000);
    }
};

int main(int argc, char** argv) {
    TarnvikApplication app(argc, argv);
    HungLinkWindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "hung_link_window_test.moc"
