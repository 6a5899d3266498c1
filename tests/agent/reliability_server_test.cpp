// The agent against the Firebird server over TCP, as a store with its
// database on another PC has it: a connection killed under it is opened
// again by itself, and no transaction of the agent stays open across a
// request or event processing.
#include "agent/upload_pass.h"
#include "support/counting_link.h"
#include "support/fake_web_service.h"
#include "support/test_context.h"
#include "support/test_database.h"
#include "support/upload_fixture.h"
#include "web/json_value.h"
#include <QDir>
#include <QSqlQuery>
#include <QtTest>
#include <atomic>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

const QString kSales = QStringLiteral("/delphi/vendaspdv/");
const QString kWithdrawals = QStringLiteral("/delphi/sangriaspdv/");

ScriptedAnswer acknowledgeSent(const RecordedRequest& r) {
    const auto doc = JsonValue::parse(r.body);
    const QString n = doc ? doc->at(0).member("num_fat").valueText() : QString();
    return answer(200,
                  QStringLiteral(R"({"vendas_recebidas":[{"num_fat":"%1","num_fat_web":"%2"}]})")
                      .arg(n)
                      .arg(9000 + n.toInt())
                      .toUtf8());
}

// A store terminal whose database sits on the server (TCP attachment).
// `through`: the server setting the agent attaches by (a relay's), when
// not the server itself; the test's own connections go to the server.
struct ServerStore {
    explicit ServerStore(const QString& through = {}) {
        path = createServerDatabase(tc.dir());
        remote = serverHost() + QLatin1Char(':') + path;
        Station& st = tc.ctx.station;
        st.settings.vCONFIG_SERVIDOR = through.isEmpty() ? serverHost() : through;
        st.settings.vCONFIG_BASE = path;
        st.settings.vBASEUrl = web.baseUrl();
        st.secrets.dbPassword = serverPassword();
        st.database.attach(attachmentOf(st.settings, st.secrets.dbPassword));
        st.database.nowMs = [this] { return nowMs; };
        seeder = std::make_unique<SqlSeeder>(remote);
        seeder->exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (7, 'FRQ01', 1, 1)");
        st.branch.refresh(st.database.handle());
        tc.ctx.clock.now = [] { return QDateTime(QDate(2024, 3, 9), QTime(8, 5, 3)); };
        QDir::setCurrent(tc.dir());
        web.setAnswer("/", answer(200, {}));
        web.setHandler(kSales, acknowledgeSent);
    }

    int agentAttachment() {
        QSqlQuery q(tc.ctx.station.database.handle());
        if (!q.exec("select current_connection from rdb$database") || !q.next())
            qFatal("cannot read the agent's attachment id");
        return q.value(0).toInt();
    }

    TestContext tc{false};
    FakeWebService web;
    QString path, remote;
    std::unique_ptr<SqlSeeder> seeder;
    qint64 nowMs = 0;
};

} // namespace

class ReliabilityServerTest : public QObject {
    Q_OBJECT
  private slots:
    // The attachment is killed under the agent (as a server restart or a
    // dropped network does): the next pass notices it from the failing
    // statement, shows it without a dialog, and a later pass, once the
    // back-off has run out, opens the connection again, reads the Branch
    // record again and sends what is pending. Nothing is marked twice.
    void killedConnectionIsOpenedAgain() {
        ServerStore s;
        insertSimpleSale(*s.seeder, 101);
        runUploadPass(s.tc.ctx);
        QCOMPARE(markedSales(*s.seeder), (QMap<int, QVariant>{{101, 9101}}));

        s.seeder->exec(QStringLiteral("delete from mon$attachments where mon$attachment_id = %1")
                           .arg(s.agentAttachment()));
        insertSimpleSale(*s.seeder, 102);
        s.seeder->exec("update filial set FRANQUIA = 'FRQ02'");

        runUploadPass(s.tc.ctx);
        QVERIFY(s.tc.ctx.station.database.lost());
        QVERIFY2(s.tc.board.status().startsWith("Banco de dados desconectado: nova tentativa em"),
                 qPrintable(s.tc.board.status()));
        QVERIFY(!s.tc.board.error().isEmpty());
        QVERIFY(s.tc.dialogs.shown.empty());

        // Not yet due: nothing tried, nothing sent.
        s.web.clearRequests();
        runUploadPass(s.tc.ctx);
        QVERIFY(s.web.requestsTo(kSales).empty());

        s.nowMs += Database::kFirstRetryDelayMs;
        runUploadPass(s.tc.ctx);
        QVERIFY(!s.tc.ctx.station.database.lost());
        QVERIFY(s.tc.board.lines().contains("Conexão com o banco de dados restabelecida"));
        QCOMPARE(s.tc.ctx.station.branch.franquia(), QString("FRQ02"));
        // This agent never ran its start with the database there: the
        // indexes it needs are made at the reconnection.
        QSqlQuery indexes(s.seeder->db());
        QVERIFY(indexes.exec("select count(*) from rdb$indices "
                             "where rdb$index_name starting with 'TARNVIK_'") &&
                indexes.next());
        QCOMPARE(indexes.value(0).toInt(), 4);
        const auto sent = s.web.requestsTo(kSales);
        QCOMPARE(sent.size(), size_t(1));
        QVERIFY(sent[0].body.contains(R"("num_fat":"102")"));
        QVERIFY(sent[0].body.contains(R"("franquia":"FRQ02")"));
        QCOMPARE(markedSales(*s.seeder), (QMap<int, QVariant>{{101, 9101}, {102, 9102}}));
        QCOMPARE(s.tc.board.status(), QString("Monitorando Sincronização..."));
    }

    // During a pass of several sales, each request and each break for
    // events finds no transaction of the agent's attachment open: nothing
    // holds back the garbage collection of the POS's database.
    void noTransactionOpenAcrossRequestsOrEvents() {
        ServerStore s;
        insertSimpleSales(*s.seeder, 1, 4);
        insertWithdrawal(*s.seeder, 1);
        insertWithdrawal(*s.seeder, 2);
        const int agent = s.agentAttachment();
        const QString count =
            QStringLiteral("select count(*) from mon$transactions where mon$attachment_id = %1")
                .arg(agent);
        const QString remote = s.remote;
        std::atomic<int> seenDuringRequests{0}, requests{0};
        s.web.setHandler(kSales, [&](const RecordedRequest& r) {
            SqlSeeder monitor(remote); // this thread's own connection
            seenDuringRequests += monitor.scalar(count).toInt();
            ++requests;
            return acknowledgeSent(r);
        });
        s.web.setHandler(kWithdrawals, [&](const RecordedRequest&) {
            SqlSeeder monitor(remote);
            seenDuringRequests += monitor.scalar(count).toInt();
            ++requests;
            return answer(200, R"({"sangrias_recebidas":[{"id":"1"},{"id":"2"}]})");
        });
        runUploadPass(s.tc.ctx);
        QCOMPARE(requests.load(), 5);
        QCOMPARE(seenDuringRequests.load(), 0);
        QCOMPARE(markedSales(*s.seeder).size(), 4);
        QCOMPARE(markedWithdrawals(*s.seeder), (QSet<int>{1, 2}));
    }

    // Over the shop's network every start, statement and commit is a round
    // trip: a sale costs three (its transaction's start, the statement that
    // marks the sale before it and reads it, the commit) and a pass its few
    // own; a pass with nothing pending asks one statement, in one
    // transaction, and nothing else.
    void roundTripsPerSaleAndPerIdlePass() {
        CountingLink link;
        ServerStore s(link.server());
        insertSimpleSales(*s.seeder, 1, 3);
        insertWithdrawal(*s.seeder, 1);
        s.web.setAnswer(kWithdrawals, answer(200, R"({"sangrias_recebidas":[{"id":"1"}]})"));
        runUploadPass(s.tc.ctx); // prepares what is kept for the connection
        QCOMPARE(markedSales(*s.seeder).size(), 3);
        QCOMPARE(markedWithdrawals(*s.seeder), QSet<int>{1});

        insertSimpleSales(*s.seeder, 4, 23);
        link.resetTurns();
        runUploadPass(s.tc.ctx);
        QCOMPARE(markedSales(*s.seeder).size(), 23);
        // The pass's own: the backlog and the keys (start, two statements,
        // commit) and the last sale's mark (start, statement, commit).
        QVERIFY2(link.turns() <= 3 * 20 + 7, qPrintable(QString::number(link.turns())));

        link.resetTurns();
        runUploadPass(s.tc.ctx);
        QCOMPARE(link.turns(), 3LL);
        QCOMPARE(s.web.requestsTo(kSales).size(), size_t(23));
    }
};

QTEST_GUILESS_MAIN(ReliabilityServerTest)
#include "reliability_server_test.moc"
