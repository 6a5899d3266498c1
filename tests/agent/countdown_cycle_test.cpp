// The countdown cycle: a plain tick, and the cycle end for each terminal
// role, with the branch allowed to receive or not and the web service
// reachable or not.
#include "agent/countdown_cycle.h"
#include "support/download_fixture.h"

#include <QtTest>

using namespace tarnvik;
using namespace tarnvik::test;

// Drives runCountdownStep, one call per test, against a local web server and database supplied by
// DownloadFixture, and checks what the step leaves behind. A total of 1 makes the call reach zero
// and run the whole cycle end; a higher total gives a plain tick. The outcome is read from the
// scheduler's timers, the board's label and log, the requests the server saw and the rows stored.
// Board signals are recorded during the call, since its intermediate labels are gone by the time
// it returns.
class CountdownCycleTest : public QObject {
    Q_OBJECT

  private slots:
    void aTickCountsOneDown() {
        DownloadFixture f;
        // The server would answer a request, so the empty request list at the end shows that a
        // plain tick sends none.
        f.web.setAnswer("/", ok(""));
        f.ctx().scheduler.setTotalTime(3);
        f.ctx().screen.board.append("antes");
        runCountdownStep(f.ctx());
        QCOMPARE(f.ctx().scheduler.totalTime(), 2);
        QCOMPARE(f.ctx().screen.board.countdown(), QString("2 Segundos..."));
        // A tick keeps the log as it was; the cycle end, tested below, clears it.
        QCOMPARE(f.ctx().screen.board.lines(), QStringList{"antes"});
        QVERIFY(f.web.requests().empty());
    }

    void cycleEnd_data() {
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<int>("recebe");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("downloads");
        // Three terminals, two RECEBE values and two link states make 12 rows. Only one expects a
        // download: terminal 1 with RECEBE 1 and the service reachable.
        for (const char* terminal : {"0", "1", "2"})
            for (int recebe : {0, 1})
                for (bool reachable : {false, true}) {
                    // QByteArray compares the characters; comparing the bare const char* with a
                    // literal would compare pointers.
                    const bool downloads = reachable && recebe == 1 && QByteArray(terminal) == "1";
                    QTest::addRow("terminal %s, RECEBE %d, %s", terminal, recebe,
                                  reachable ? "reachable" : "unreachable")
                        << QString(terminal) << recebe << reachable << downloads;
                }
    }
    void cycleEnd() {
        QFETCH(QString, terminal);
        QFETCH(int, recebe);
        QFETCH(bool, reachable);
        QFETCH(bool, downloads);

        DownloadFixture f(recebe);
        AgentContext& ctx = f.ctx();
        ctx.station.settings.vTERMINAL = terminal;
        f.web.setAnswer("/", ok(""));
        f.web.setAnswer(kClientsRoute, ok(clientsAnswer({client(1)})));
        f.web.setAnswer(kProductsRoute, ok(productsAnswer({product(1, "A")})));
        // Points the base URL away from the test server, to a loopback port where no service is
        // expected, so the connection fails. It must be set before the step runs.
        if (!reachable)
            ctx.station.settings.vBASEUrl = "http://127.0.0.1:9/";
        QStringList countdownTexts;
        // Without a receiver object the lambda runs directly inside the emit, so the list fills
        // during the call and needs no event loop.
        QObject::connect(&ctx.screen.board, &ProgressBoard::countdownChanged,
                         [&](const QString& text) { countdownTexts << text; });
        // Switched off first, so the check below shows that the step itself turns it on, and only
        // when the service is reachable.
        ctx.scheduler.disableUploadTimer();
        ctx.scheduler.setTotalTime(1);
        ctx.screen.board.append("antes");

        runCountdownStep(ctx);

        // These two labels come first in every row, with or without a download.
        QCOMPARE(countdownTexts.mid(0, 2), QStringList({"0 Segundos...", "Pause"}));
        QCOMPARE(ctx.vConexaoInternet, reachable);
        // The call that ends a cycle also starts the next one: it returns with 179 left and the
        // label already showing it, even when the service couldn't be reached.
        QCOMPARE(ctx.scheduler.totalTime(), 179);
        QCOMPARE(ctx.screen.board.countdown(), QString("179 Segundos..."));
        QVERIFY(ctx.scheduler.countdownTimerEnabled());
        QCOMPARE(ctx.scheduler.uploadTimerEnabled(), reachable);
        QVERIFY(!ctx.screen.board.lines().contains("antes"));

        QCOMPARE(countdownTexts.contains("Recebendo Dados"), downloads);
        // One request per list when downloading and none otherwise. This also catches a list being
        // fetched twice.
        QCOMPARE(f.web.requestsTo(kClientsRoute).size(), size_t(downloads ? 1 : 0));
        QCOMPARE(f.web.requestsTo(kProductsRoute).size(), size_t(downloads ? 1 : 0));
        if (downloads) {
            QCOMPARE(f.db().scalar("select count(*) from produtos").toInt(), 1);
            QCOMPARE(f.db().scalar("select SINCRONIZADO_EM from filial").toDate(),
                     QDate(2024, 3, 15));
        } else {
            // The branch's sync date must stay null when nothing was downloaded, or the store
            // would seem up to date.
            QVERIFY(f.db().scalar("select SINCRONIZADO_EM from filial").isNull());
        }
    }

    // The automatic run shows "Recebendo Dados" for as long as it downloads,
    // then "Pause", then the countdown armed again.
    void automaticRunShowsItselfWhileItDownloads() {
        DownloadFixture f(1);
        AgentContext& ctx = f.ctx();
        f.web.setAnswer("/", ok(""));
        f.web.setAnswer(kClientsRoute, ok(clientsAnswer({client(1)})));
        f.web.setAnswer(kProductsRoute, ok(productsAnswer({product(1, "A")})));
        // The countdown label's changes and the log's lines, in order.
        QStringList seen;
        QObject::connect(&ctx.screen.board, &ProgressBoard::countdownChanged,
                         [&](const QString& text) { seen << "label: " + text; });
        QObject::connect(&ctx.screen.board, &ProgressBoard::logAppended,
                         [&](const QString& line) { seen << line; });
        QList<bool> receiving;
        QObject::connect(&ctx.screen.board, &ProgressBoard::receivingChanged,
                         [&](bool on) { receiving << on; });
        ctx.scheduler.setTotalTime(1);

        runCountdownStep(ctx);

        const qsizetype shown = seen.indexOf("label: Recebendo Dados");
        QVERIFY2(shown >= 0, qPrintable(seen.join('|')));
        // The search for "Pause" starts after this label because the cycle end already shows one
        // "Pause" right after "0 Segundos...", and indexOf on the whole list would find that one.
        const QStringList during = seen.mid(shown + 1);
        const qsizetype paused = during.indexOf("label: Pause");
        // Greater than 0, not just found: at least one entry must lie between the two labels.
        QVERIFY2(paused > 0, qPrintable(seen.join('|')));
        QVERIFY2(during.mid(0, paused).contains("1 Clientes Recebidos") &&
                     during.mid(0, paused).contains("1 Produtos Recebidos"),
                 qPrintable(seen.join('|')));
        // No other label may replace "Recebendo Dados" before the pause.
        for (const QString& line : during.mid(0, paused))
            QVERIFY2(!line.startsWith("label: "), qPrintable(seen.join('|')));
        QCOMPARE(during.mid(paused).filter("label: ").mid(0, 2),
                 QStringList({"label: Pause", "label: 179 Segundos..."}));
        // Exactly one switch on and one off, so the window isn't left in its receiving state.
        QCOMPARE(receiving, (QList<bool>{true, false}));
        QVERIFY(!ctx.receiveClaim->claimed());
    }

    // A click's run already waiting stands for the cycle end's: the cycle
    // downloads nothing and leaves the claim to that run.
    void aWaitingClickStandsForTheAutomaticRun() {
        DownloadFixture f(1);
        AgentContext& ctx = f.ctx();
        f.web.setAnswer("/", ok(""));
        // Takes the claim as a waiting click would. It must succeed, which shows that the claim
        // starts out free.
        QVERIFY(ctx.receiveClaim->tryClaim());
        ctx.scheduler.setTotalTime(1);
        runCountdownStep(ctx);
        // The fixture is set up as in the test above, where the lists were fetched, so here the
        // held claim is what prevents it.
        QVERIFY(f.web.requestsTo(kClientsRoute).empty());
        QVERIFY(f.web.requestsTo(kProductsRoute).empty());
        QCOMPARE(ctx.screen.board.countdown(), QString("179 Segundos..."));
        // The cycle must not release a claim it didn't take, or another run could start beside the
        // waiting one.
        QVERIFY(ctx.receiveClaim->claimed());
    }
};

QTEST_GUILESS_MAIN(CountdownCycleTest)
#include "countdown_cycle_test.moc"
