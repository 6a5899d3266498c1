// The upload pass, the handler of TM_SincronizaEnvia: who sends, how errors
// are reported, and that both timers always come back on.
#include "agent/metrics_publisher.h"
#include "agent/upload_pass.h"
#include "metrics/failure_kind.h"
#include "support/closed_port.h"
#include "support/fake_web_service.h"
#include "support/test_context.h"
#include "support/upload_fixture.h"
#include <QDir>
#include <QtTest>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

const QString kSales = QStringLiteral("/delphi/vendaspdv/");
const QString kWithdrawals = QStringLiteral("/delphi/sangriaspdv/");
const QString kMonitoring = QStringLiteral("Monitorando Sincronização...");

// A server terminal with one pending sale and one pending withdrawal, both
// acknowledged by the fake service; the timers as a pass finds them.
struct Store {
    explicit Store(int envia = 1) {
        tc.seedBranch(7, "FRQ01", envia);
        tc.ctx.station.settings.vBASEUrl = web.baseUrl();
        tc.ctx.clock.now = [] { return QDateTime(QDate(2024, 3, 9), QTime(8, 5, 3)); };
        QDir::setCurrent(tc.dir());
        web.setAnswer("/", answer(200, {}));
        web.setAnswer(kSales,
                      answer(200, R"({"vendas_recebidas":[{"num_fat":"101","num_fat_web":"1"}]})"));
        web.setAnswer(kWithdrawals, answer(200, R"({"sangrias_recebidas":[{"id":"1"}]})"));
        insertSimpleSale(tc.seeder(), 101);
        insertWithdrawal(tc.seeder(), 1);
        tc.scheduler.setCountdownArmed(true);
        tc.scheduler.setTotalTime(42);
    }
    SqlSeeder& db() { return tc.seeder(); }
    bool saleMarked() { return markedSales(db()).contains(101); }
    bool withdrawalMarked() { return markedWithdrawals(db()).contains(1); }
    void verifyTimersOn() {
        QVERIFY(tc.scheduler.uploadTimerEnabled());
        QVERIFY(tc.scheduler.countdownTimerEnabled());
    }

    TestContext tc;
    FakeWebService web;
};

} // namespace

class UploadPassTest : public QObject {
    Q_OBJECT
  private slots:
    // Any terminal but a client one sends sales and then withdrawals; the
    // countdown is left where it was.
    void serverTerminalsSend_data() {
        QTest::addColumn<QString>("terminal");
        QTest::newRow("1") << "1";
        QTest::newRow("2") << "2";
        QTest::newRow("empty") << "";
    }
    void serverTerminalsSend() {
        QFETCH(QString, terminal);
        Store s;
        s.tc.ctx.station.settings.vTERMINAL = terminal;
        s.tc.board.setError("erro antigo");
        MetricsPublisher publisher(s.tc.ctx);
        const std::optional<UploadPassResult> pass = runUploadPass(s.tc.ctx);
        QVERIFY(pass && pass->tried && !pass->failed && !pass->failure);
        QCOMPARE(pass->salesAcknowledged, 1);
        publisher.uploadPassEnded(*pass);
        QVERIFY(s.saleMarked());
        QVERIFY(s.withdrawalMarked());
        QCOMPARE(s.tc.board.status(), kMonitoring);
        QCOMPARE(s.tc.board.error(), QString());
        QCOMPARE(s.tc.board.lines(), QStringList{"Sangrias Sincronizadas em: 09/03/2024 08:05:03"});
        // The last sale's time goes with the backlog, published from the
        // pass's result; the progress strip is the re-sends'.
        QCOMPARE(s.tc.board.backlog(),
                 QString("Nada pendente de envio\nÚltima venda enviada às 08:05:03"));
        QCOMPARE(s.tc.board.progressText(), QString("----------"));
        s.verifyTimersOn();
        QCOMPARE(s.tc.scheduler.totalTime(), 42);
        QCOMPARE(s.web.requestsTo(kSales).size(), size_t(1));
        QCOMPARE(s.web.requestsTo(kWithdrawals).size(), size_t(1));
    }

    // The pass probes the service only once it has found pending sales,
    // and sends none to a service that does not answer the probe; the
    // network box says what the probe found and both timers come back on.
    void probeStep_data() {
        QTest::addColumn<bool>("pending");
        QTest::addColumn<int>("probeStatus");
        QTest::newRow("nothing pending: no probe") << false << 200;
        QTest::newRow("service answers") << true << 200;
        QTest::newRow("service down") << true << 503;
    }
    void probeStep() {
        QFETCH(bool, pending);
        QFETCH(int, probeStatus);
        Store s;
        if (!pending)
            s.db().exec("update vendas set sincroniza = 1");
        s.web.setAnswer("/", answer(probeStatus, {}));
        s.tc.ctx.vConexaoInternet = probeStatus != 200; // the pass must set it
        s.tc.scheduler.disableCountdownTimer();
        runUploadPass(s.tc.ctx);
        QCOMPARE(s.web.requestsTo("/").size(), size_t(pending ? 1 : 0));
        const bool sent = pending && probeStatus == 200;
        QCOMPARE(s.web.requestsTo(kSales).size(), size_t(sent ? 1 : 0));
        if (pending) {
            QCOMPARE(s.saleMarked(), sent);
            QCOMPARE(s.tc.ctx.vConexaoInternet, probeStatus == 200);
            QCOMPARE(s.tc.board.internet(),
                     QString(probeStatus == 200 ? "Internet OK" : "Sem Serviço"));
        }
        QVERIFY(s.withdrawalMarked()); // the withdrawals go on their own
        s.verifyTimersOn();
    }

    // A client terminal never sends; its pass only turns the timers on.
    void clientTerminalDoesNothing() {
        Store s;
        s.tc.ctx.station.settings.vTERMINAL = "0";
        s.tc.scheduler.disableCountdownTimer();
        runUploadPass(s.tc.ctx);
        QVERIFY(s.web.requests().empty());
        QVERIFY(!s.saleMarked() && !s.withdrawalMarked());
        QVERIFY(s.tc.board.lines().isEmpty());
        QCOMPARE(s.tc.board.status(), QString("Sincronização"));
        s.verifyTimersOn();
    }

    void sendingSwitchedOff() {
        Store s(0);
        runUploadPass(s.tc.ctx);
        QVERIFY(s.web.requests().empty());
        QVERIFY(s.tc.board.lines().isEmpty());
        QCOMPARE(s.tc.board.status(), kMonitoring);
        s.verifyTimersOn();
    }

    void databaseClosedDoesNothing() {
        Store s;
        s.tc.ctx.station.database.handle().close();
        QVERIFY(!s.tc.ctx.station.database.isOpen());
        runUploadPass(s.tc.ctx);
        QVERIFY(s.web.requests().empty());
        QCOMPARE(s.tc.board.status(), QString("Sincronização"));
        QVERIFY(s.tc.board.lines().isEmpty());
        s.verifyTimersOn();
        QVERIFY(!s.saleMarked() && !s.withdrawalMarked());
    }

    void missingSettings_data() {
        QTest::addColumn<bool>("noUrl");
        QTest::newRow("base URL") << true;
        QTest::newRow("franchise") << false;
    }
    void missingSettings() {
        QFETCH(bool, noUrl);
        Store s;
        (noUrl ? s.tc.ctx.station.settings.vBASEUrl : s.tc.ctx.station.settings.vFranquia).clear();
        runUploadPass(s.tc.ctx);
        QVERIFY(s.web.requests().empty());
        QCOMPARE(s.tc.board.lines(),
                 QStringList{"Erro inesperado no processo: Parâmetros obrigatórios não "
                             "informados: BASEUrl ou Franquia"});
        QCOMPARE(s.tc.board.status(), kMonitoring);
        s.verifyTimersOn();
    }

    // The sales upload fails as a whole; the withdrawal upload still runs
    // and succeeds; the status line and the error field keep the sales
    // failure (it stays in view until a pass succeeds).
    // The metrics' kind of a failed pass is what happened where it failed,
    // carried from there: the sale's trip or the withdrawal step's error.
    // A service whose words hold "SSL", "refused" or "HTTP 500" in an answer
    // that acknowledges nothing is still a bad answer: the kind is never
    // read back from the words.
    void failureKindComesFromWhatHappened_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("shown"); // what the error field must say, if anything
        const QByteArray wordy =
            R"({"vendas_recebidas":[{"num_fat":"101",)"
            R"("num_fat_web":"SSL connection refused, HTTP 500, timed out"}]})";
        QTest::newRow("sales: refused port") << "dead" << 0 << QByteArray() << "service_down"
                                             << "";
        QTest::newRow("sales: dropped") << kSales << -1 << QByteArray() << "service_down"
                                        << "";
        QTest::newRow("sales: 500") << kSales << 500 << QByteArray("{}") << "http_status"
                                    << "";
        QTest::newRow("sales: 404") << kSales << 404 << QByteArray("{}") << "http_status"
                                    << "";
        QTest::newRow("sales: not JSON")
            << kSales << 200 << QByteArray("<html>Service Unavailable</html>") << "bad_answer"
            << "";
        QTest::newRow("sales: empty") << kSales << 200 << QByteArray() << "bad_answer"
                                      << "";
        QTest::newRow("sales: the old key words") << kSales << 200 << wordy << "bad_answer"
                                                  << "SSL connection refused, HTTP 500";
        QTest::newRow("withdrawals: refused port")
            << "dead withdrawals" << 0 << QByteArray() << "service_down"
            << "";
        QTest::newRow("withdrawals: 500")
            << kWithdrawals << 503 << QByteArray("{}") << "http_status"
            << "";
        QTest::newRow("withdrawals: not JSON")
            << kWithdrawals << 200 << QByteArray("Connection refused (SSL)") << "bad_answer"
            << "";
        // This side's own failures are kinds of their own, no longer
        // counted as an answer the agent could not use.
        QTest::newRow("sales: the database") << "no sales table" << 0 << QByteArray() << "database"
                                             << "";
        QTest::newRow("withdrawals: the database")
            << "no withdrawals table" << 0 << QByteArray() << "database"
            << "";
        QTest::newRow("probe: the address in the settings")
            << "malformed address" << 0 << QByteArray() << "settings"
            << "";
        // What the probe met is what the metrics say: a refused secure
        // connection is "tls", an error status "http_status".
        QTest::newRow("probe: tls") << "tls probe" << 0 << QByteArray() << "tls"
                                    << "";
        QTest::newRow("probe: 404") << "/" << 404 << QByteArray() << "http_status"
                                    << "";
    }
    void failureKindComesFromWhatHappened() {
        QFETCH(QString, route);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, kind);
        QFETCH(QString, shown);
        Store s;
        ClosedPort dead;
        if (route == "no sales table") {
            s.db().exec("drop table vendaprodutos");
            s.db().exec("drop table vendas");
        } else if (route == "no withdrawals table") {
            s.db().exec("update vendas set sincroniza = 1");
            s.db().exec("drop table sangria");
        } else if (route == "malformed address") {
            s.tc.ctx.station.settings.vBASEUrl = "http://exa mple/";
        } else if (route == "tls probe") {
            s.tc.ctx.station.settings.vBASEUrl =
                QString(s.web.baseUrl()).replace("http:", "https:");
        } else if (route.startsWith("dead")) {
            // No probe when no sale is pending: the withdrawals meet the
            // dead port themselves.
            if (route == "dead withdrawals")
                s.db().exec("update vendas set sincroniza = 1");
            s.tc.ctx.station.settings.vBASEUrl = dead.url();
        } else if (status < 0) {
            ScriptedAnswer dropped = answer(200, {});
            dropped.dropConnection = true;
            s.web.setAnswer(route, dropped);
        } else {
            s.web.setAnswer(route, answer(status, body));
        }
        MetricsPublisher publisher(s.tc.ctx);
        const std::optional<UploadPassResult> pass = runUploadPass(s.tc.ctx);
        QVERIFY(pass && pass->tried && pass->failed && pass->failure);
        publisher.uploadPassEnded(*pass);
        QCOMPARE(failureKindLabel(publisher.stats().lastFailure), kind);
        QVERIFY2(s.tc.board.error().contains(shown), qPrintable(s.tc.board.error()));
    }

    void salesFailureThenWithdrawalSuccess() {
        Store s;
        s.db().exec("drop table vendaprodutos");
        s.db().exec("drop table vendas");
        QStringList seen;
        QObject::connect(&s.tc.board, &ProgressBoard::statusChanged,
                         [&](const QString& text, bool) { seen << text; });
        runUploadPass(s.tc.ctx);
        QVERIFY(s.withdrawalMarked());
        QCOMPARE(seen, (QStringList{"Erro ao Enviar Dados"}));
        QCOMPARE(s.tc.board.status(), QString("Erro ao Enviar Dados"));
        QVERIFY2(s.tc.board.error().contains("VENDAS", Qt::CaseInsensitive),
                 qPrintable(s.tc.board.error()));
        QCOMPARE(s.tc.board.lines(), QStringList{"Sangrias Sincronizadas em: 09/03/2024 08:05:03"});
        s.verifyTimersOn();
    }

    // Both fail: the withdrawal upload clears the log before it starts, so
    // its own report is what remains; the error field keeps the sales error.
    void bothFail() {
        Store s;
        s.db().exec("drop table vendaprodutos");
        s.db().exec("drop table vendas");
        s.web.setAnswer(kWithdrawals, answer(500, "{}"));
        runUploadPass(s.tc.ctx);
        const QStringList log = s.tc.board.lines();
        QCOMPARE(log.size(), 4);
        QCOMPARE(log[0], QString("Preparando Componente para Enviar Dados Sangria ..."));
        QVERIFY(log.last().startsWith("Erro ao Enviar sangrias: "));
        QVERIFY2(log.last().contains("500"), qPrintable(log.last()));
        QVERIFY2(s.tc.board.error().contains("VENDAS", Qt::CaseInsensitive),
                 qPrintable(s.tc.board.error()));
        QCOMPARE(s.tc.board.status(), QString("Erro ao Enviar Dados"));
        QVERIFY(!s.withdrawalMarked());
        s.verifyTimersOn();
    }

    // A sales failure stays on the status line and in the error field, with
    // what to fix and the raw text, while the withdrawal step rewrites the
    // log at every pass; a pass that succeeds clears it.
    void lastSalesFailureStaysUntilAPassSucceeds() {
        Store s;
        s.web.setAnswer(kSales, answer(404, "<html>nada</html>"));
        for (int pass = 0; pass < 2; ++pass) {
            insertWithdrawal(s.db(), 10 + pass);
            s.web.setAnswer(kWithdrawals,
                            answer(200, QStringLiteral(R"({"sangrias_recebidas":[{"id":"%1"}]})")
                                            .arg(10 + pass)
                                            .toUtf8()));
            runUploadPass(s.tc.ctx);
            QCOMPARE(s.tc.board.lines(),
                     QStringList{"Sangrias Sincronizadas em: 09/03/2024 08:05:03"});
            QCOMPARE(s.tc.board.status(), QString("Erro ao Enviar Dados"));
            const QString error = s.tc.board.error();
            QVERIFY2(error.startsWith("1 de 1 vendas com falha: Rota não encontrada") &&
                         error.contains("linha 12 do configPDV.txt") &&
                         error.contains("HTTP 404 em " + s.web.baseUrl() + "delphi/vendaspdv/"),
                     qPrintable(error));
        }
        s.web.setAnswer(
            kSales, answer(200, R"({"vendas_recebidas":[{"num_fat":"101","num_fat_web":"1"}]})"));
        runUploadPass(s.tc.ctx);
        QVERIFY(s.saleMarked());
        QCOMPARE(s.tc.board.status(), kMonitoring);
        QCOMPARE(s.tc.board.error(), QString());
    }

    // Four sales fail for four reasons: the error field says how many
    // failed of each kind, the first one's words and that more reasons
    // follow; the log (which the persistent log keeps) has each one's.
    void errorTextCountsEachKind() {
        Store s;
        insertSimpleSales(s.db(), 102, 106);
        const auto ack = [](int numFat) {
            return answer(200, QStringLiteral(R"({"vendas_recebidas":[{"num_fat":"%1",)"
                                              R"("num_fat_web":"9"}]})")
                                   .arg(numFat)
                                   .toUtf8());
        };
        s.web.setSequence(kSales, {answer(202, "{}"), ack(999),
                                   answer(200, "<html>Service Unavailable</html>"),
                                   answer(200, R"({"outra_coisa":[]})"), ack(105), ack(106)});
        QStringList logged;
        QObject::connect(&s.tc.board, &ProgressBoard::logAppended,
                         [&](const QString& line) { logged << line; });

        const UploadPassResult pass = runUploadPass(s.tc.ctx);

        QCOMPARE(pass.salesAcknowledged, 2);
        QCOMPARE(pass.salesFailed, 4);
        const QString url = s.web.baseUrl() + "delphi/vendaspdv/";
        QCOMPARE(s.tc.board.error(),
                 QStringLiteral("4 de 6 vendas com falha (1 status HTTP de erro, 3 resposta "
                                "inválida): HTTP 202 em %1; e mais 3 motivos")
                     .arg(url));
        const QStringList motivos = logged.filter(QRegularExpression("^Motivo: "));
        QCOMPARE(motivos.size(), 4);
        QCOMPARE(motivos[0], "Motivo: HTTP 202 em " + url);
        QVERIFY2(motivos[1].contains("não confirmou a venda 102"), qPrintable(motivos[1]));
        QVERIFY2(motivos[3].contains("vendas_recebidas"), qPrintable(motivos[3]));
        // Sales that fail in the same words are one reason.
        s.web.setSequence(kSales, {answer(500, "{}")});
        runUploadPass(s.tc.ctx);
        QCOMPARE(s.tc.board.error(),
                 QStringLiteral("4 de 4 vendas com falha (4 status HTTP de erro): HTTP 500 em %1")
                     .arg(url));
    }

    // While a sale fails at every pass, the countdown keeps counting (it was
    // paused by every pass and restarted after it, so its tick never came and
    // no receive run ran for as long as the sale failed).
    void countdownKeepsCountingWhileASaleFailsEveryPass() {
        Store s;
        s.web.setAnswer(kSales, answer(404, {}));
        s.tc.scheduler.setTotalTime(100);
        QObject::connect(&s.tc.scheduler, &Scheduler::uploadTick, [&] { runUploadPass(s.tc.ctx); });
        QObject::connect(&s.tc.scheduler, &Scheduler::countdownTick,
                         [&] { s.tc.scheduler.countDown(); });
        s.tc.scheduler.enableUploadTimer();
        s.tc.scheduler.enableCountdownTimer();
        QTest::qWait(4500);
        QVERIFY(s.web.requestsTo(kSales).size() >= 3); // the sale failed at every pass
        QVERIFY2(s.tc.scheduler.totalTime() <= 97,
                 qPrintable(QString::number(s.tc.scheduler.totalTime())));
        QVERIFY(!markedSales(s.db()).contains(101));
    }
};

QTEST_GUILESS_MAIN(UploadPassTest)
#include "upload_pass_test.moc"
