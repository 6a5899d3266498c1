// The receive run ("Receber Dados"): its refusals, the two downloads with the
// summary, the price list, the SINCRONIZADO_EM stamp and the countdown, and
// a click that comes while a run is under way.
#include "agent/metrics_publisher.h"
#include "agent/receive_run.h"
#include "metrics/metrics_text.h"
#include "support/download_fixture.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <QtTest>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// A file that cannot be opened reads as "<missing>", so a comparison that fails tells an absent
// price list from an empty one.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Reads the column from the table itself, not from the branch record in memory, so a test can
// check the two apart. A null column gives a null QDate, which is what the isNull() checks rely
// on.
QDate stampOf(DownloadFixture& f, int id) {
    return f.db()
        .scalar(QStringLiteral("select SINCRONIZADO_EM from filial where id = %1").arg(id))
        .toDate();
}

} // namespace

class ReceiveRunTest : public QObject {
    Q_OBJECT

  private slots:
    // Each row spoils one precondition of the run and leaves the others good. The first two expect
    // a silent refusal, the rest exactly one box with the given icon and text.
    void refusals_data() {
        // The rows are built before a row's fixture exists, so the fake service's address is not
        // known yet; refusals() puts it in place of "fake".
        QTest::addColumn<QString>("baseUrl"); // "fake": the fake service
        QTest::addColumn<QString>("franquia");
        QTest::addColumn<QString>("terminal");
        // Spliced into the update as it stands, which lets a row say null as well as a number.
        QTest::addColumn<QString>("recebe"); // SQL value
        QTest::addColumn<int>("icon");       // -1: no box
        QTest::addColumn<QString>("text");

        const QString notEnabled = QString::fromUtf8(
            "este terminal não está habilitado a fazer este tipo de procedimento,você pode fazer "
            "o reenvio pelo servidor");
        const QString noWeb = QString::fromUtf8("Esta Filial não está habilitada para acesso Web");
        const int warning = int(UserDialogs::Icon::Warning);
        const int information = int(UserDialogs::Icon::Information);
        QTest::newRow("no base URL") << ""
                                     << "KOVRA"
                                     << "1"
                                     << "1" << -1 << "";
        QTest::newRow("no franchise") << "fake"
                                      << ""
                                      << "1"
                                      << "1" << -1 << "";
        QTest::newRow("client terminal") << "fake"
                                         << "KOVRA"
                                         << "0"
                                         << "1" << warning << notEnabled;
        QTest::newRow("RECEBE 0") << "fake"
                                  << "KOVRA"
                                  << "1"
                                  << "0" << information << noWeb;
        // Terminal "2" gets past the terminal check just as "1" does: the box is the one about Web
        // access, not the one for a client terminal.
        QTest::newRow("RECEBE null") << "fake"
                                     << "KOVRA"
                                     << "2"
                                     << "null" << information << noWeb;
        // Being non-zero is not enough: 2 is refused like 0 and null.
        QTest::newRow("RECEBE 2") << "fake"
                                  << "KOVRA"
                                  << "1"
                                  << "2" << information << noWeb;
    }
    void refusals() {
        QFETCH(QString, baseUrl);
        QFETCH(QString, franquia);
        QFETCH(QString, terminal);
        QFETCH(QString, recebe);
        QFETCH(int, icon);
        QFETCH(QString, text);

        DownloadFixture f;
        f.db().exec("update filial set RECEBE = " + recebe);
        // The update went straight to the table; the refresh brings the new RECEBE into the
        // station's branch record.
        f.ctx().station.branch.refresh(f.ctx().station.database.handle());
        f.ctx().station.settings.vBASEUrl = baseUrl == "fake" ? f.web.baseUrl() : baseUrl;
        f.ctx().station.settings.vFranquia = franquia;
        f.ctx().station.settings.vTERMINAL = terminal;
        // A log line, a count of 42 and a running timer are set up first, so the checks below can
        // show that a refusal leaves all three as they were.
        f.ctx().screen.board.append("antes");
        f.ctx().scheduler.setTotalTime(42);
        f.ctx().scheduler.enableCountdownTimer();

        QCOMPARE(runReceive(f.ctx()).outcome, Outcome::Refused);

        auto& shown = f.t->dialogs.shown;
        if (icon < 0) {
            QVERIFY(shown.empty());
        } else {
            QCOMPARE(shown.size(), size_t(1));
            QCOMPARE(int(shown[0].icon), icon);
            QCOMPARE(shown[0].caption, QString::fromUtf8("Atenção"));
            QCOMPARE(shown[0].text, text);
        }
        // The refusal comes before any download: the service saw no request, and further down the
        // branch has no stamp.
        QVERIFY(f.web.requests().empty());
        QCOMPARE(f.ctx().screen.board.lines(), QStringList{"antes"});
        QVERIFY(f.ctx().scheduler.countdownTimerEnabled());
        QCOMPARE(f.ctx().scheduler.totalTime(), 42);
        QVERIFY(stampOf(f, 7).isNull());
        QVERIFY(!f.ctx().receiveRunFlag.busy());
    }

    void aRunDownloadsClientsThenProductsAndStampsTheBranch() {
        DownloadFixture f;
        f.ctx().station.settings.vFranquia = "KOVRA";
        f.web.setAnswer(kClientsRoute, ok(clientsAnswer({client(1), client(2)})));
        f.web.setAnswer(kProductsRoute,
                        ok(productsAnswer({product(1, "A"), product(2, "B"), product(3, "C")})));
        // A flag rather than a count: it turns 1 if the price list is already on disk when the
        // summary's products line is logged. The lambda is called directly inside the append, so
        // it sees the disk as it is at that moment.
        int listWrites = 0;
        QObject::connect(&f.ctx().screen.board, &ProgressBoard::logAppended,
                         [&](const QString& line) {
                             if (line.endsWith(" Produtos Recebidos e Atualizados"))
                                 listWrites = QFile::exists(f.priceListPath()) ? 1 : 0;
                         });
        // Stands for what an earlier activity left in the log; a run that is accepted clears it,
        // unlike a refused one.
        f.ctx().screen.board.append("antes");
        MetricsPublisher publisher(f.ctx());
        publisher.setFolder(f.t->dir() + "/metrics");

        const ReceiveRunResult run = runReceive(f.ctx());
        QVERIFY(run.succeeded());
        publisher.receiveRunEnded(run);

        const auto requests = f.web.requests();
        QCOMPARE(requests.size(), size_t(2));
        QCOMPARE(requests[0].path, kClientsRoute);
        QCOMPARE(requests[1].path, kProductsRoute);

        const QStringList log = f.ctx().screen.board.lines();
        QCOMPARE(log.first(), QString("Preparando Componente para Atualizar Dados Clientes..."));
        QVERIFY(!log.contains("antes"));
        const QStringList summary{
            "-------------------------------------", "", ">> Clientes Recebidos...",
            "2 Clientes Recebidos e Atualizados",    "", ">> Produtos Recebidos...",
            "3 Produtos Recebidos e Atualizados"};
        // Only the last seven lines are compared, so the progress lines before the summary may
        // change freely.
        QCOMPARE(log.mid(log.size() - summary.size()), summary);
        QCOMPARE(listWrites, 1); // the download wrote it already; the run writes it again
        // The separator goes with the franchise: "|" here for KOVRA, ";" for TEMBALIX in the
        // partial failure test below.
        QCOMPARE(readFile(f.priceListPath()),
                 QByteArray("A|PRODUTO 1|10,50|\r\nB|PRODUTO 2|10,50|\r\nC|PRODUTO 3|10,50|\r\n"));

        // The stamp is the date of the fixture's clock, and it must reach both the row and the
        // record in memory.
        QCOMPARE(stampOf(f, 7), QDate(2024, 3, 15));
        QCOMPARE(f.ctx().station.branch.sincronizadoEm(), QDate(2024, 3, 15));
        QCOMPARE(f.ctx().scheduler.totalTime(), 179);
        QVERIFY(f.ctx().scheduler.countdownTimerEnabled());
        QCOMPARE(f.ctx().screen.board.countdown(), QString("179 Segundos..."));
        QVERIFY(!f.ctx().receiveRunFlag.busy());

        // The run's success is published at once for the franchise's monitoring.
        QFile metrics(f.t->dir() + "/metrics/tarnvik.prom");
        QVERIFY(metrics.open(QIODevice::ReadOnly));
        QCOMPARE(parseMetrics(metrics.readAll())
                     .value("tarnvik_last_successful_receive_timestamp_seconds")
                     .value,
                 double(QDateTime(QDate(2024, 3, 15), QTime(9, 30)).toSecsSinceEpoch()));
    }

    // A folder where the price list goes cannot be replaced: every run that
    // receives products says so, not only the first.
    void aFolderAtThePriceListIsSaidAtEveryRun() {
        DownloadFixture f;
        f.ctx().station.settings.vFranquia = "KOVRA";
        f.web.setAnswer(kClientsRoute, ok(clientsAnswer({})));
        f.web.setAnswer(kProductsRoute, ok(productsAnswer({product(1, "A")})));
        // A folder takes the file's name, so writing the list fails while the downloads themselves
        // work.
        QVERIFY(QDir(f.t->dir()).mkdir("listagemCSV.txt"));
        const QString said = "Não foi possível gravar " + f.priceListPath();
        for (int run = 0; run < 2; ++run) {
            runReceive(f.ctx());
            const QStringList log = f.ctx().screen.board.lines();
            // One match in both rounds proves two things: the second run says it again, since the
            // log starts afresh, and a single run says it once although the list is written twice.
            QVERIFY2(log.filter(said).size() == 1, qPrintable(log.join('\n')));
            QVERIFY(f.ctx().screen.board.error().startsWith(said));
        }
    }

    void bothDownloadsFailingStillStampTheBranch() {
        DownloadFixture f;
        f.ctx().station.settings.vFranquia = "KOVRA";
        // A loopback port where nothing is expected to listen, so both requests fail.
        f.ctx().station.settings.vBASEUrl = "http://127.0.0.1:9/";
        const ReceiveRunResult run = runReceive(f.ctx());
        const QStringList log = f.ctx().screen.board.lines();
        QCOMPARE(log.mid(log.size() - 5),
                 QStringList({"-------------------------------------", "",
                              ">> Nenhum registro de Clientes Encontrados...", "",
                              ">> Nenhum registro de Produtos Encontrados..."}));
        // One line per download: the clients failing does not keep the products from being tried.
        QCOMPARE(log.count("Erro ao Receber dados do Servidor..."), 2);
        // With no products received, the run does not create a price list either.
        QVERIFY(!QFile::exists(f.priceListPath()));
        QCOMPARE(stampOf(f, 7), QDate(2024, 3, 15));
        QCOMPARE(f.ctx().scheduler.totalTime(), 179);
        // Stamped, but not a success for the monitoring.
        QCOMPARE(run.outcome, Outcome::Done);
        QVERIFY(run.downloadFailed && !run.stampFailed && !run.succeeded());
    }

    // Products fail at k of n: the summary counts n, and the run writes the
    // price list from the table, which holds the k stored before.
    void aProductFailurePartWayStillWritesTheStoredOnes() {
        // B carries a null prod_id and cannot be stored, which ends the storing there: C is good
        // but does not reach the list. So the summary says 3, the number received, while the file
        // holds A alone.
        DownloadFixture f;
        f.ctx().station.settings.vFranquia = "TEMBALIX";
        f.web.setAnswer(kClientsRoute, ok(clientsAnswer({})));
        f.web.setAnswer(kProductsRoute,
                        ok(productsAnswer({product(1, "A"), product(2, "B").set("prod_id", "null"),
                                           product(3, "C")})));
        runReceive(f.ctx());
        const QStringList log = f.ctx().screen.board.lines();
        QVERIFY(log.contains("3 Produtos Recebidos e Atualizados"));
        QVERIFY(log.contains(">> Nenhum registro de Clientes Encontrados..."));
        QCOMPARE(readFile(f.priceListPath()), QByteArray("A;PRODUTO 1;10,50;\r\n"));
        QVERIFY(f.ctx().screen.board.statusRed());
    }

    // The stamp goes to the Branch record's row only, and a refused stamp
    // leaves a single error line.
    void theStampTargetsTheBranchRow() {
        DownloadFixture f;
        // A second branch row, so that an update without a condition would show up as a stamp on
        // 8.
        f.db().exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (8, 'OUTRA', 1, 1)");
        f.web.setAnswer(kClientsRoute, ok(clientsAnswer({})));
        f.web.setAnswer(kProductsRoute, ok(productsAnswer({})));
        runReceive(f.ctx());
        QCOMPARE(stampOf(f, 7), QDate(2024, 3, 15));
        QVERIFY(stampOf(f, 8).isNull());
    }

    void aBranchWithoutIdIsStampedToo() {
        DownloadFixture f;
        // In SQL "ID = null" matches no row, so a stamp that simply compared the ID would be lost
        // here without an error.
        f.db().exec("update filial set ID = null");
        f.ctx().station.branch.refresh(f.ctx().station.database.handle());
        f.web.setAnswer(kClientsRoute, ok(clientsAnswer({})));
        f.web.setAnswer(kProductsRoute, ok(productsAnswer({})));
        runReceive(f.ctx());
        // stampOf() looks a row up by its id and would not find this one; the table's only row is
        // read instead.
        QCOMPARE(f.db().scalar("select SINCRONIZADO_EM from filial").toDate(), QDate(2024, 3, 15));
        QCOMPARE(f.ctx().station.branch.sincronizadoEm(), QDate(2024, 3, 15));
    }

    void aFailedStampLeavesOneLineAndRestartsTheCountdown() {
        DownloadFixture f;
        // The trigger makes every update of filial fail, and so the stamp, while clients and
        // products are still stored. The exception has to be created before the trigger that names
        // it.
        f.db().execAll({"create exception FILIAL_TRAVADA 'filial travada'",
                        "create trigger FILIAL_TRAVA for filial before update as "
                        "begin exception FILIAL_TRAVADA; end"});
        f.web.setAnswer(kClientsRoute, ok(clientsAnswer({client(1)})));
        f.web.setAnswer(kProductsRoute, ok(productsAnswer({product(1, "A")})));
        const ReceiveRunResult run = runReceive(f.ctx());
        QVERIFY(run.stampFailed && !run.downloadFailed && !run.succeeded());
        const QStringList log = f.ctx().screen.board.lines();
        // The error line replaces the whole log, progress and summary included, although both
        // downloads went well.
        QCOMPARE(log.size(), 1);
        QVERIFY2(log[0].startsWith(QString::fromUtf8("Erro ao salvar sincronização: ")),
                 qPrintable(log[0]));
        QVERIFY(log[0].contains("filial travada"));
        QVERIFY(stampOf(f, 7).isNull());
        // The countdown restarts after a failed stamp too, so the next cycle still comes.
        QCOMPARE(f.ctx().scheduler.totalTime(), 179);
        QVERIFY(f.ctx().scheduler.countdownTimerEnabled());
    }
};

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(ReceiveRunTest)
#include "receive_run_test.moc"
