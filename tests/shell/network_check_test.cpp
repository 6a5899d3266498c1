// conexao_internet on a headless context: the flag, the labels and the busy
// cursor, for a reachable service, an unreachable one and a log that cannot
// be written.
#include "shell/network_check.h"
#include "host/connectivity.h"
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
        ctx.setBusyCursor = [this](bool on) { calls << on; };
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
        t.ctx.settings.vBASEUrl = server.baseUrl();
        t.ctx.settings.vHostName = "PDV-01";
        CursorLog cursor;
        cursor.attach(t.ctx);
        QSignalSpy network(&t.board, &ProgressBoard::networkChanged);

        conexao_internet(t.ctx);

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
        notAllowed.status = 405;
        server.setAnswer("/", notAllowed);
        t.ctx.settings.vBASEUrl = server.baseUrl();
        t.ctx.vConexaoInternet = true;

        conexao_internet(t.ctx);

        QVERIFY(!t.ctx.vConexaoInternet);
        QCOMPARE(t.board.internet(), QString("Sem Internet"));
        QCOMPARE(t.board.internetTone(), ProgressBoard::Tone::Red);
        QVERIFY(!QFile::exists(QDir(t.ctx.appDir).filePath("log_internet.txt")));
    }

    void emptyUrlIsLoggedAndShowsSemInternet() {
        TestContext t(false);
        t.ctx.settings.vBASEUrl.clear();
        t.ctx.settings.vHostName = "PDV-01";
        t.ctx.vConexaoInternet = true;

        conexao_internet(t.ctx);

        QVERIFY(!t.ctx.vConexaoInternet);
        QCOMPARE(t.board.internet(), QString("Sem Internet"));
        QFile log(QDir(t.ctx.appDir).filePath("log_internet.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().endsWith(" - N\xC3O FOI POSSIVEL ACESSAR \r\n"));
    }

    void unwritableLogLeavesTheFlagAndRestoresTheCursor() {
        TestContext t(false);
        t.ctx.appDir = QDir(t.dir()).filePath("missing/folder");
        t.ctx.settings.vBASEUrl.clear();
        t.ctx.vConexaoInternet = true;
        CursorLog cursor;
        cursor.attach(t.ctx);
        QSignalSpy network(&t.board, &ProgressBoard::networkChanged);

        QVERIFY_THROWS_EXCEPTION(host::LogFileError, conexao_internet(t.ctx));

        QVERIFY(t.ctx.vConexaoInternet); // as it was
        QCOMPARE(t.board.internet(), QString("---- "));
        QCOMPARE(network.count(), 1); // the address labels were refreshed first
        QCOMPARE(cursor.calls, QList<bool>({true, false}));
    }
};

QTEST_GUILESS_MAIN(NetworkCheckTest)
#include "network_check_test.moc"
