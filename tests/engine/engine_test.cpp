// The engine with no window, as the window and the headless runner drive it:
// a request repeated while the first has not ended is refused at once, a
// re-send keeps its claim while the supervisor is asked and goes on with the
// answer to its ticket, every command that was accepted ends with
// commandEnded once its claim is gone, and the commands run one after the
// other on the engine's own thread.
#include "support/engine_run.h"
#include "support/resend_fixture.h"
#include "support/settings_file.h"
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

    // The engine made, and what it publishes heard on this thread, queued,
    // as the window hears it.
    void make() {
        e.make();
        Engine* engine = e.engine.get();
        QObject::connect(engine, &Engine::commandEnded, engine, [this] { ++ends; });
        QObject::connect(engine, &Engine::permissionWanted, engine,
                         [this](int ticket) { tickets << ticket; });
        QObject::connect(
            engine, &Engine::operatorsListed, engine,
            [this](const QDate&, const QList<OperatorEntry>& listed) { operators << listed; });
        QObject::connect(engine, &Engine::branchShown, engine,
                         [this](const BranchView& view) { branches << view; });
    }
    void start() {
        if (!e.engine)
            make();
        e.start();
    }
    Engine& engine() { return *e.engine; }

    FakeWebService web;
    EngineRun e;
    std::unique_ptr<SqlSeeder> db;
    int ends = 0;
    QList<int> tickets;
    QList<QList<OperatorEntry>> operators;
    QList<BranchView> branches;

  private:
    std::mutex m_mutex;
    QStringList m_events;
};

// Waits until `count` reaches `expected`.
template <typename Count> bool reaches(const Count& count, qsizetype expected) {
    return QTest::qWaitFor([&] { return qsizetype(count()) >= expected; }, 30000);
}

} // namespace

class EngineTest : public QObject {
    Q_OBJECT
  private slots:
    // Before the engine runs nothing is accepted, so no claim is left
    // behind and no end is ever said for it.
    void nothingIsAcceptedBeforeTheStart() {
        Store s;
        s.make();
        QVERIFY(!s.engine().receive());
        QVERIFY(!s.engine().resendSales(ResendStore::request()));
        s.start();
        QVERIFY(s.engine().receive());
        QVERIFY(reaches([&] { return s.ends; }, 1));
        QTest::qWait(300);
        QCOMPARE(s.ends, 1);
        QCOMPARE(s.web.requestsTo(kClientsRoute).size(), size_t(1));
    }

    // "Receber Dados" asked again while a run is queued or runs is refused
    // at once, on the asking thread; by the time the end of the run is
    // heard, its claim is gone and the next request is accepted.
    void aRepeatedReceiveIsRefusedUntilTheRunHasEnded() {
        Store s(700);
        s.start();
        std::optional<bool> acceptedAtTheEnd;
        QObject::connect(&s.engine(), &Engine::commandEnded, &s.engine(), [&] {
            if (!acceptedAtTheEnd)
                acceptedAtTheEnd = s.engine().receive();
        });
        QVERIFY(s.engine().receive());
        QVERIFY(!s.engine().receive());
        QTRY_COMPARE_WITH_TIMEOUT(s.web.requestsTo(kClientsRoute).size(), size_t(1), 20000);
        QVERIFY(!s.engine().receive()); // while it downloads
        QVERIFY(reaches([&] { return s.ends; }, 2));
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
        s.start();
        const auto asked = [&] { return s.tickets.size(); };
        const auto ended = [&] { return s.ends; };

        QVERIFY(s.engine().resendSales(ResendStore::request()));
        QVERIFY(reaches(asked, 1));
        const int ticket = s.tickets[0];
        QVERIFY(!s.engine().resendSales(ResendStore::request()));
        QVERIFY(!s.engine().resendWithdrawals(ResendStore::request()));
        QTest::qWait(300);
        QCOMPARE(s.ends, 0);
        QVERIFY(s.web.requestsTo(kDeleteSalesRoute).empty());

        s.engine().answerPermission(ticket, true);
        QVERIFY(reaches(ended, 1));
        QCOMPARE(postedSales(s.web), (QList<int>{201, 202}));
        QCOMPARE(s.web.requestsTo(kDeleteSalesRoute).size(), size_t(1));
        s.engine().answerPermission(ticket, true);
        QTest::qWait(300);
        QCOMPARE(s.web.requestsTo(kDeleteSalesRoute).size(), size_t(1));
        QCOMPARE(s.web.requestsTo(kSalesRoute).size(), size_t(2));

        QVERIFY(s.engine().resendWithdrawals(ResendStore::request()));
        QVERIFY(reaches(asked, 2));
        const int next = s.tickets[1];
        QVERIFY(next != ticket);
        const int endsBefore = s.ends;
        s.engine().answerPermission(next, false);
        QVERIFY(reaches(ended, endsBefore + 1));
        QVERIFY(s.web.requestsTo(kDeleteWithdrawalsRoute).empty());
        QVERIFY(s.web.requestsTo(kWithdrawalsRoute).empty());
        QCOMPARE(s.db->scalar("select SINCRONIZA from sangria where ID = 1").toInt(), 1);
        QVERIFY(s.engine().resendSales(ResendStore::request()));
        QVERIFY(reaches(asked, 3));
    }

    // A command refused by its checks, and a job whose error escapes, are
    // each a box; the refused command still ends, and the engine goes on
    // with the next.
    void aRefusalOrAnErrorIsABoxAndTheEngineGoesOn() {
        Store s;
        s.start();
        QVERIFY(s.engine().resendSales(ResendStore::request(QDate())));
        QVERIFY(reaches([&] { return s.ends; }, 1));
        QVERIFY(s.tickets.isEmpty());
        QTRY_COMPARE(s.e.dialogs.shown.size(), size_t(1));
        QCOMPARE(s.e.dialogs.shown[0].text, QStringLiteral("Digite a data do Caixa"));

        s.engine().post([](AgentContext&) { throw std::runtime_error("falhou no motor"); });
        QTRY_COMPARE(s.e.dialogs.shown.size(), size_t(2));
        QVERIFY2(s.e.dialogs.shown[1].text.contains("falhou no motor"),
                 qPrintable(s.e.dialogs.shown[1].text));
        QVERIFY(s.engine().receive());
        QVERIFY(reaches([&] { return s.ends; }, 2));
        QCOMPARE(s.web.requestsTo(kClientsRoute).size(), size_t(1));
    }

    // The commands that answer with what they found, and the uploads'
    // switch: the operators of a day, the branch read again after the
    // console stored it, "Parar Servidor" and "Iniciar Servidor".
    void theOtherCommandsAnswerWithWhatTheyDid() {
        Store s;
        insertResendSale(*s.db, 201, 4, "CAIXA-01", 1);
        s.start();

        s.engine().listOperators(kDay);
        QVERIFY(reaches([&] { return s.operators.size(); }, 1));
        QCOMPARE(s.operators[0].size(), 1);
        QCOMPARE(s.operators[0][0].operadorId, 4);
        QCOMPARE(s.operators[0][0].operadorNome, QStringLiteral("ANA"));

        s.db->exec("update filial set RAZAO_SOCIAL = 'Loja Nova'");
        s.engine().readBranchAgain();
        QTRY_VERIFY_WITH_TIMEOUT(
            !s.branches.isEmpty() && s.branches.last().razaoSocial == "Loja Nova", 30000);
        QCOMPARE(s.branches.last().id, QStringLiteral("7"));

        const auto uploads = [&] {
            bool on = false, armed = false;
            s.e.onEngine([&](AgentContext& ctx) {
                on = ctx.scheduler.uploadTimerEnabled();
                armed = ctx.scheduler.countdownTimerEnabled();
            });
            return std::pair(on, armed);
        };
        s.engine().startUploads();
        QCOMPARE(uploads(), std::pair(true, true));
        s.engine().stopUploads();
        QCOMPARE(uploads(), std::pair(false, false));
        QVERIFY(s.e.dialogs.shown.empty());
    }

    // Commands and jobs run on the engine's thread, one to its end before
    // the next: a job posted while a receive run downloads runs after both
    // lists came.
    void commandsRunOneAfterTheOtherOnTheEnginesThread() {
        Store s(500);
        s.start();
        QThread* engineThread = nullptr;
        s.e.onEngine([&](AgentContext&) { engineThread = QThread::currentThread(); });
        QVERIFY(engineThread && engineThread != QThread::currentThread());

        QVERIFY(s.engine().receive());
        std::atomic<bool> ranOnEngine{false};
        s.engine().post([&](AgentContext&) {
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
