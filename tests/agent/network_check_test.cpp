// conexao_internet on a headless context: the flag, the labels and the busy
// cursor, for a reachable service, an unreachable one and a log that cannot
// be written.
#include "agent/network_check.h"
#include "host/connectivity.h"
#include "host/host_facts.h"
#include "support/closed_port.h"
#include "support/fake_web_service.h"
#include "support/test_context.h"
#include <QDir>
#include <QtTest>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

struct CursorLog {
    QList<bool> calls;
    void attach(AgentContext& ctx) {
        ctx.screen.setBusyCursor = [this](bool on) { calls << on; };
    }
};

} // namespace

class NetworkCheckTest : public QObject {
    Q_OBJECT

  private slots:
    void reachableServiceShowsInternetOk() {
        TestContext t(false);
        FakeWebService server;
        server.setAnswer("/", ScriptedAnswer{});
        t.ctx.station.settings.vBASEUrl = server.baseUrl();
        t.ctx.station.settings.vHostName = "PDV-01";
        CursorLog cursor;
        cursor.attach(t.ctx);
        QSignalSpy network(&t.board, &ProgressBoard::networkChanged);

        QCOMPARE(checkInternet(t.ctx.station, t.ctx.screen).kind, FailureKind::None);

        QCOMPARE(t.board.internet(), QString("Internet OK"));
        QCOMPARE(t.board.internetTone(), ProgressBoard::Tone::Green);
        QCOMPARE(network.count(), 1);
        QCOMPARE(cursor.calls, QList<bool>({true, false}));
        QCOMPARE(server.requests().size(), std::size_t(1));
    }

    // The service answered, only not 200: the line works, the service does
    // not, and the label says so.
    void otherStatusShowsServiceDown() {
        TestContext t(false);
        FakeWebService server;
        ScriptedAnswer notAllowed;
        notAllowed.status = 405;
        server.setAnswer("/", notAllowed);
        t.ctx.station.settings.vBASEUrl = server.baseUrl();

        const Failure failure = checkInternet(t.ctx.station, t.ctx.screen);
        QCOMPARE(failure.kind, FailureKind::HttpStatus);
        QCOMPARE(failure.code, 405L);

        QCOMPARE(t.board.internet(), QString("Sem Serviço"));
        QVERIFY2(t.board.internetDetail().contains("HTTP 405"),
                 qPrintable(t.board.internetDetail()));
        QCOMPARE(t.board.internetTone(), ProgressBoard::Tone::Red);
        QVERIFY(!QFile::exists(QDir(t.ctx.station.appDir).filePath("log_internet.txt")));
    }

    void emptyUrlIsLoggedAndShowsServiceDown() {
        TestContext t(false);
        t.ctx.station.settings.vBASEUrl.clear();
        t.ctx.station.settings.vHostName = "PDV-01";

        // The settings' fault, not the line's.
        QCOMPARE(checkInternet(t.ctx.station, t.ctx.screen).kind, FailureKind::BadAddress);

        QCOMPARE(t.board.internet(), QString("Sem Serviço"));
        QFile log(QDir(t.ctx.station.appDir).filePath("log_internet.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().endsWith(" - N\xC3O FOI POSSIVEL ACESSAR \r\n"));
    }

    // A refusal is the service's host answering, whatever the route and
    // whatever the name says: with no default route, a refused connection
    // at a name holding "ssl" and at one without it are both "Sem
    // Serviço". Runs only where the network_check_no_route entry gives it a
    // network of its own with no default route (a fresh namespace, loopback
    // alone); curl takes every *.localhost name to loopback.
    void refusalWithoutADefaultRouteIsTheService() {
        if (qEnvironmentVariable("TARNVIK_TEST_NO_ROUTE") != QLatin1String("1"))
            QSKIP("run by network_check_no_route, in a network without a default route");
        QVERIFY(!host::hasDefaultRoute());
        ClosedPort closed;
        for (const char* name : {"tarnvik.localhost", "ssl.localhost"}) {
            TestContext t(false);
            t.ctx.station.settings.vBASEUrl =
                QString(closed.url()).replace("127.0.0.1", QLatin1String(name));
            checkInternet(t.ctx.station, t.ctx.screen);
            QVERIFY2(t.board.internet() == QString("Sem Serviço"),
                     qPrintable(QString(name) + ": " + t.board.internet() + " — " +
                                t.board.internetDetail()));
        }
    }

    // A log the store user cannot write is said once on the window (log
    // and error field) and stops nothing: the check still gives its result
    // (it used to raise out of the countdown, a box at every check).
    void unwritableLogIsReportedOnceAndStopsNothing() {
        TestContext t(false);
        t.ctx.station.appDir = QDir(t.dir()).filePath("missing/folder");
        t.ctx.station.settings.vBASEUrl.clear();
        CursorLog cursor;
        cursor.attach(t.ctx);

        for (int check = 0; check < 3; ++check)
            QCOMPARE(checkInternet(t.ctx.station, t.ctx.screen).kind, FailureKind::BadAddress);

        QCOMPARE(t.board.internet(), QString("Sem Serviço"));
        QCOMPARE(t.board.lines().size(), 1);
        QVERIFY2(t.board.lines()[0].contains("log_internet.txt"), qPrintable(t.board.lines()[0]));
        QCOMPARE(t.board.error(), t.board.lines()[0]);
        QCOMPARE(cursor.calls, QList<bool>({true, false, true, false, true, false}));
    }
};

QTEST_GUILESS_MAIN(NetworkCheckTest)
#include "network_check_test.moc"
