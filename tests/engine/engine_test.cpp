// The engine with no window, as the window and the headless runner drive it:
// a request repeated while the first has not ended is refused at once, a
// re-send keeps its claim while the supervisor is asked and goes on with the
// answer to its ticket, every command that was accepted ends with
// commandEnded once its claim is gone, and the commands run one after the
// other on the engine's own thread.
#include "support/engine_run.h"
#include "support/resend_fixture.h"
#include "support/settings_file.h"
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <chrono>
#include <mutex>
#include <thread>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

const QString kClientsRoute = QStringLiteral("/delphi/getclientes");
const QString kProductsRoute = QStringLiteral("/delphi/getprodutospdvquelmaris");

// A server terminal of branch 7, allowed to send and to receive, against
// the fake service; the engine's timers off, so only what a test asks for
// runs. The lists take `downloadMs` to come.
struct Store {
    explicit Store(int downloadMs = 0) {
        RegionalFormat::setCurrent(RegionalFormat::brazilian());
        const QString dbPath = createEmbeddedDatabase(e.path());
        db = std::make_unique<SqlSeeder>(dbPath);
        db->exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (7, 'FRQ01', 1, 1)");
        insertOperators(*db);
        acknowledgeEverything(web);
        const auto slowly = [this, downloadMs](const char* what, const QByteArray& body) {
            return [this, downloadMs, what, body](const RecordedRequest&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(downloadMs));
                note(what);
                return answer(200, body);
            };
        };
        web.setHandler(kClientsRoute, slowly("clients", R"({"retorno":true,"qtde":0,"dados":[]})"));
        web.setHandler(kProductsRoute, slowly("products", R"({"retorno":true,"produtos":[]})"));
        SettingsFile settings;
        settings.base = dbPath;
        settings.url = web.baseUrl();
        QVERIFY(settings.writeTo(e.path()));
        QDir::setCurrent(e.path());
    }

    // What happened, in the order it happened, whichever thread said it.
    void note(const QString& what) {
        std::lock_guard lock(m_mutex);
        m_events << what;
    }
    QStringList events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    FakeWebService web;
    EngineRun e;
    std::unique_ptr<SqlSeeder> db;

  private:
    std::mutex m_mutex;
    QStringList m_events;
};

} // namespace

class EngineTest : public QObject {
    Q_OBJECT
  private slots:
    // Before the engine runs nothing is accepted, so no claim is left
    // behind and no end is ever said for it.
    void nothingIsAcceptedBeforeTheStart() {
        Store s;
        s.e.make();
        QSignalSpy ended(s.e.engine.get(), &Engine::commandEnded);
        QVERIFY(!s.e.engine->receive());
        QVERIFY(!s.e.engine->resendSales(ResendStore::request()));
        s.e.start();
        QVERIFY(s.e.engine->receive());
        QVERIFY(ended.wait(30000));
        QTest::qWait(300);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(s.web.requestsTo(kClientsRoute).size(), size_t(1));
    }

    // "Receber Dados" asked again while a run is queued or runs is refused
    // at once, on the asking thread; by the time the end of the run is
    // heard, its claim is gone and the next request is accepted.
    void aRepeatedReceiveIsRefusedUntilTheRunHasEnded() {
        Store s(700);
        s.e.start();
        QSignalSpy ended(s.e.engine.get(), &Engine::commandEnded);
        std::optional<bool> acceptedAtTheEnd;
        QObject::connect(s.e.engine.get(), &Engine::commandEnded, s.e.engine.get(), [&] {
            if (!acceptedAtTheEnd)
                acceptedAtTheEnd = s.e.engine->receive();
        });
        QVERIFY(s.e.engine->receive());
        QVERIFY(!s.e.engine->receive());
        QTRY_COMPARE_WITH_TIMEOUT(s.web.requestsTo(kClientsRoute).size(), size_t(1), 20000);
        QVERIFY(!s.e.engine->receive()); // while it downloads
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 30000);
        QCOMPARE(acceptedAtTheEnd, std::optional<bool>(true));
        QCOMPARE(s.web.requestsTo(kClientsRoute).size(), size_t(2));
        QCOMPARE(s.web.requestsTo(kProductsRoute).size(), size_t(2));
    }

    // A re-send asks the supervisor through a ticket and has not ended
    // meanwhile: no re-send of either kind is accepted, nothing is sent.
    // The answer to its ticket carries it on; an answer repeated does
    // nothing more, and a refusal sends nothing.
    void aResendHoldsItsClaimWhileTheSupervisorIsAsked() {
        Store s;
        insertResendSale(*s.db, 201, 4, "CAIXA-01", 1);
        insertResendSale(*s.db, 202, 4, "CAIXA-01", 1);
        insertResendWithdrawal(*s.db, 1, "CAIXA-01", 1);
        s.e.start();
        QSignalSpy asked(s.e.engine.get(), &Engine::permissionWanted);
        QSignalSpy ended(s.e.engine.get(), &Engine::commandEnded);

        QVERIFY(s.e.engine->resendSales(ResendStore::request()));
        QVERIFY(asked.wait(30000));
        const int ticket = asked.takeFirst().at(0).toInt();
        QVERIFY(!s.e.engine->resendSales(ResendStore::request()));
        QVERIFY(!s.e.engine->resendWithdrawals(ResendStore::request()));
        QTest::qWait(300);
        QCOMPARE(ended.size(), 0);
        QVERIFY(s.web.requestsTo(kDeleteSalesRoute).empty());

        s.e.engine->answerPermission(ticket, true);
        QVERIFY(ended.wait(30000));
        QCOMPARE(postedSales(s.web), (QList<int>{201, 202}));
        QCOMPARE(s.web.requestsTo(kDeleteSalesRoute).size(), size_t(1));
        s.e.engine->answerPermission(ticket, true);
        QTest::qWait(300);
        QCOMPARE(s.web.requestsTo(kDeleteSalesRoute).size(), size_t(1));
        QCOMPARE(s.web.requestsTo(kSalesRoute).size(), size_t(2));

        QVERIFY(s.e.engine->resendWithdrawals(ResendStore::request()));
        QVERIFY(asked.wait(30000));
        const int next = asked.takeFirst().at(0).toInt();
        QVERIFY(next != ticket);
        const qsizetype endsBefore = ended.size();
        s.e.engine->answerPermission(next, false);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), endsBefore + 1, 30000);
        QVERIFY(s.web.requestsTo(kDeleteWithdrawalsRoute).empty());
        QVERIFY(s.web.requestsTo(kWithdrawalsRoute).empty());
        QCOMPARE(s.db->scalar("select SINCRONIZA from sangria where ID = 1").toInt(), 1);
        QVERIFY(s.e.engine->resendSales(ResendStore::request()));
        QVERIFY(asked.wait(30000));
    }

    // A command refused by its checks, and a job whose error escapes, are
    // each a box; the refused command still ends, and the engine goes on
    // with the next.
    void aRefusalOrAnErrorIsABoxAndTheEngineGoesOn() {
        Store s;
        s.e.start();
        QSignalSpy ended(s.e.engine.get(), &Engine::commandEnded);
        QSignalSpy asked(s.e.engine.get(), &Engine::permissionWanted);
        QVERIFY(s.e.engine->resendSales(ResendStore::request(QDate())));
        QVERIFY(ended.wait(30000));
        QCOMPARE(asked.size(), 0);
        QTRY_COMPARE(s.e.dialogs.shown.size(), size_t(1));
        QCOMPARE(s.e.dialogs.shown[0].text, QStringLiteral("Digite a data do Caixa"));

        s.e.engine->post([](AgentContext&) { throw std::runtime_error("falhou no motor"); });
        QTRY_COMPARE(s.e.dialogs.shown.size(), size_t(2));
        QVERIFY2(s.e.dialogs.shown[1].text.contains("falhou no motor"),
                 qPrintable(s.e.dialogs.shown[1].text));
        QVERIFY(s.e.engine->receive());
        QVERIFY(ended.wait(30000));
        QCOMPARE(s.web.requestsTo(kClientsRoute).size(), size_t(1));
    }

    // Commands and jobs run on the engine's thread, one to its end before
    // the next: a job posted while a receive run downloads runs after both
    // lists came.
    void commandsRunOneAfterTheOtherOnTheEnginesThread() {
        Store s(500);
        s.e.start();
        QThread* engineThread = nullptr;
        s.e.onEngine([&](AgentContext&) { engineThread = QThread::currentThread(); });
        QVERIFY(engineThread && engineThread != QThread::currentThread());

        QVERIFY(s.e.engine->receive());
        std::atomic<bool> ranOnEngine{false};
        s.e.engine->post([&](AgentContext&) {
            ranOnEngine = QThread::currentThread() == engineThread;
            s.note("job");
        });
        QTRY_COMPARE_WITH_TIMEOUT(s.events().size(), 3, 30000);
        QCOMPARE(s.events(), (QStringList{"clients", "products", "job"}));
        QVERIFY(ranOnEngine);
    }
};

QTEST_GUILESS_MAIN(EngineTest)
#include "engine_test.moc"
