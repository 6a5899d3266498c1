// conexao_internet on a headless context: the flag, the labels and the busy
// cursor, for a reachable service, an unreachable one and a log that cannot
// be written.
#include "host/connectivity.h"
#include "shell/network_check.h"
#include "support/fake_web_service.h"
#include "support/test_context.h"
#include <QDir>
#include <QtTest>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// Keeps each busy-cursor request in order, so one comparison with {true, false} checks count and
// order together.
struct CursorLog {
    QList<bool> calls;
    void attach(AgentContext& ctx) {
        // The lambda captures this, so the log must stay alive and in place while the context may
        // call it.
        ctx.screen.setBusyCursor = [this](bool on) { calls << on; };
    }
};

} // namespace

// Each test sets the base URL, calls checkInternet and compares the result and the board's labels.
// The caller stores the flag, as checkInternet only returns it.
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
        // Attached before the check, so the count covers what the check itself emits.
        QSignalSpy network(&t.board, &ProgressBoard::networkChanged);

        t.ctx.vConexaoInternet = checkInternet(t.ctx.station, t.ctx.screen);

        QVERIFY(t.ctx.vConexaoInternet);
        QCOMPARE(t.board.internet(), QString("Internet OK"));
        QCOMPARE(t.board.internetTone(), ProgressBoard::Tone::Green);
        QCOMPARE(network.count(), 1);
        QCOMPARE(cursor.calls, QList<bool>({true, false}));
        QCOMPARE(server.requests().size(), std::size_t(1));
    }

    void otherStatusShowsSemInternet() {
        TestContext t(false);
        FakeWebService server;
        ScriptedAnswer notAllowed;
        // The service does answer here, but a 405 still counts as no internet.
        notAllowed.status = 405;
        server.setAnswer("/", notAllowed);
        t.ctx.station.settings.vBASEUrl = server.baseUrl();
        // Starts as true, so a false afterwards can only come from the check's result.
        t.ctx.vConexaoInternet = true;

        t.ctx.vConexaoInternet = checkInternet(t.ctx.station, t.ctx.screen);

        QVERIFY(!t.ctx.vConexaoInternet);
        QCOMPARE(t.board.internet(), QString("Sem Internet"));
        QCOMPARE(t.board.internetTone(), ProgressBoard::Tone::Red);
        // A wrong status leaves no log behind, unlike the empty URL in the next test.
        QVERIFY(!QFile::exists(QDir(t.ctx.station.appDir).filePath("log_internet.txt")));
    }

    void emptyUrlIsLoggedAndShowsSemInternet() {
        TestContext t(false);
        t.ctx.station.settings.vBASEUrl.clear();
        t.ctx.station.settings.vHostName = "PDV-01";
        t.ctx.vConexaoInternet = true;

        t.ctx.vConexaoInternet = checkInternet(t.ctx.station, t.ctx.screen);

        QVERIFY(!t.ctx.vConexaoInternet);
        QCOMPARE(t.board.internet(), QString("Sem Internet"));
        QFile log(QDir(t.ctx.station.appDir).filePath("log_internet.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The byte C3 alone is Ã in Windows-1252; UTF-8 would need two bytes. The entry ends in a
        // blank and CR LF.
        QVERIFY(log.readAll().endsWith(" - N\xC3O FOI POSSIVEL ACESSAR \r\n"));
    }

    void unwritableLogLeavesTheFlagAndRestoresTheCursor() {
        TestContext t(false);
        // The empty URL forces a log entry, and this folder does not exist to hold it.
        t.ctx.station.appDir = QDir(t.dir()).filePath("missing/folder");
        t.ctx.station.settings.vBASEUrl.clear();
        t.ctx.vConexaoInternet = true;
        CursorLog cursor;
        cursor.attach(t.ctx);
        QSignalSpy network(&t.board, &ProgressBoard::networkChanged);

        // The exception leaves checkInternet before the assignment takes place, so the flag keeps
        // its true.
        QVERIFY_THROWS_EXCEPTION(host::LogFileError, t.ctx.vConexaoInternet = checkInternet(
                                                         t.ctx.station, t.ctx.screen));

        QVERIFY(t.ctx.vConexaoInternet); // as it was
        QCOMPARE(t.board.internet(), QString("---- "));
        QCOMPARE(network.count(), 1); // the address labels were refreshed first
        // The cursor has to be switched off on the exception's way out too.
        QCOMPARE(cursor.calls, QList<bool>({true, false}));
    }
};

QTEST_GUILESS_MAIN(NetworkCheckTest)
#include "network_check_test.moc"
