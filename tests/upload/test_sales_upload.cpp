// The pending sales upload against a real database and the fake web
// service over loopback: what is sent, what is marked, what is logged.
#include "data/json_value.h"
#include "support/fake_web_service.h"
#include "support/test_context.h"
#include "upload/sales_document.h"
#include "upload/sales_upload.h"
#include "upload_fixture.h"
#include <QDir>
#include <QtTest>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

const QString kRoute = QStringLiteral("/delphi/vendaspdv/");

// The "num_fat" of the one sale in a sales document.
QString sentNumFat(const RecordedRequest& r) {
    const auto doc = JsonValue::parse(r.body);
    return doc ? doc->at(0).member("num_fat").valueText() : QString();
}

// Acknowledges the sale that was sent, giving it number 9000 + its number.
ScriptedAnswer acknowledgeSent(const RecordedRequest& r, int status = 200) {
    const QString n = sentNumFat(r);
    return answer(status, QStringLiteral(R"({"ok":true,"vendas_recebidas":[{"num_fat":"%1",)"
                                         R"("num_fat_web":"%2"}]})")
                              .arg(n)
                              .arg(9000 + n.toInt())
                              .toUtf8());
}

// A store terminal pointed at a fake web service that answers the
// reachability probe; the request copy goes to the test's own folder.
struct Store {
    Store() {
        tc.seedBranch(7, "FRQ01");
        tc.ctx.station.settings.vBASEUrl = web.baseUrl();
        web.setAnswer("/", answer(200, {}));
        QDir::setCurrent(tc.dir());
        tc.scheduler.Sincronizando_em(true);
    }
    SqlSeeder& db() { return tc.seeder(); }
    QStringList log() const { return tc.board.lines(); }

    TestContext tc;
    FakeWebService web;
};

} // namespace

class SalesUploadTest : public QObject {
    Q_OBJECT
  private slots:
    // 200 and 201 are a successful send; any other status is a failed one,
    // even with an acknowledgement in its body.
    void statusDecidesSuccess_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("201") << 201 << true;
        QTest::newRow("202") << 202 << false;
        QTest::newRow("204") << 204 << false;
        QTest::newRow("404") << 404 << false;
    }
    void statusDecidesSuccess() {
        QFETCH(int, status);
        QFETCH(bool, accepted);
        Store s;
        insertSimpleSale(s.db(), 101);
        s.web.setHandler(kRoute,
                         [status](const RecordedRequest& r) { return acknowledgeSent(r, status); });

        uploadPendingSales(s.tc.ctx.station, s.tc.ctx.web.channel2, s.tc.ctx.screen,
                           s.tc.ctx.scheduler);

        QStringList expectedLog{"Preparando Componente para Enviar Dados...",
                                "Montando JSON das Vendas...", "Enviando JSON para o servidor..."};
        if (accepted)
            expectedLog << "Processando resposta do servidor..."
                        << "Venda 101 Processada com Sucesso";
        else
            expectedLog << "Falha ao enviar venda 101";
        expectedLog << "Sincronização finalizada com sucesso.";
        QCOMPARE(s.log(), expectedLog);

        QMap<int, QVariant> expectedMarks;
        if (accepted)
            expectedMarks.insert(101, 9101);
        QCOMPARE(markedSales(s.db()), expectedMarks);

        // What went out: the sale's document, as requisicao.json also holds it.
        const auto sent = s.web.requestsTo(kRoute);
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].method, QString("POST"));
        QVERIFY(sent[0].header("Content-Type").startsWith("application/json"));
        SaleDetailQueries details(s.tc.ctx.station.database.handle());
        QSqlQuery q(s.tc.ctx.station.database.handle());
        QVERIFY(q.exec("select * from vendas where num_fat = 101") && q.next());
        const QByteArray document =
            MontarJSONVendas(q.record(), s.tc.ctx.station.branch, details).serialize();
        QCOMPARE(sent[0].body, document);
        QFile copy(QDir(s.tc.dir()).filePath("requisicao.json"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("\xEF\xBB\xBF") + document);

        // The countdown is left paused; the upload pass resumes it.
        QVERIFY(!s.tc.scheduler.countdownTimerEnabled());
        QCOMPARE(s.tc.board.countdown(), QString("Pause"));
    }

    // Only SINCRONIZA = 0 is pending: nothing else is sent, and a pass with
    // nothing pending leaves no trace at all.
    void nothingPendingLeavesNoTrace() {
        Store s;
        insertSimpleSale(s.db(), 1, "NULL");
        insertSimpleSale(s.db(), 2, "1");
        uploadPendingSales(s.tc.ctx.station, s.tc.ctx.web.channel2, s.tc.ctx.screen,
                           s.tc.ctx.scheduler);
        QVERIFY(s.web.requests().empty()); // not even the reachability probe
        QVERIFY(s.log().isEmpty());
        QVERIFY(s.tc.scheduler.countdownTimerEnabled());
        QCOMPARE(s.db().scalar("select count(*) from vendas where sincroniza is null").toInt(), 1);
    }

    // The element's "num_fat" decides which row is marked, not the sale sent.
    void acknowledgementNamingAnotherSale() {
        Store s;
        insertSimpleSale(s.db(), 101);
        insertSimpleSale(s.db(), 102, "NULL");
        s.web.setSequence(
            kRoute, {answer(200, R"({"vendas_recebidas":[{"num_fat":"102","num_fat_web":"5"}]})")});
        uploadPendingSales(s.tc.ctx.station, s.tc.ctx.web.channel2, s.tc.ctx.screen,
                           s.tc.ctx.scheduler);
        QCOMPARE(markedSales(s.db()), (QMap<int, QVariant>{{102, 5}}));
        QCOMPARE(s.db().scalar("select sincroniza from vendas where num_fat = 101").toInt(), 0);
        QVERIFY(s.log().contains("Venda 102 Processada com Sucesso"));
    }

    // The POS may commit a sale's items after the pass has started: the sale
    // sent later in the same pass must carry them, or it would be marked as
    // sent without its items.
    void itemsCommittedDuringThePassAreSent() {
        Store s;
        for (int n : {201, 202})
            s.db().exec(QStringLiteral("insert into vendas (NUM_FAT, DATA, SINCRONIZA) values "
                                       "(%1, '2024-03-05', 0)")
                            .arg(n));
        const QString dbPath = s.tc.dbPath();
        bool first = true;
        s.web.setHandler(kRoute, [&](const RecordedRequest& r) {
            if (first) {
                first = false;
                const int other = sentNumFat(r) == "201" ? 202 : 201;
                SqlSeeder pos(dbPath); // the front end's own connection
                pos.exec(QStringLiteral("insert into vendaprodutos (NUM_FAT, PRODID, QTDE) "
                                        "values (%1, 55, 1)")
                             .arg(other));
            }
            return acknowledgeSent(r);
        });
        uploadPendingSales(s.tc.ctx.station, s.tc.ctx.web.channel2, s.tc.ctx.screen,
                           s.tc.ctx.scheduler);
        const auto sent = s.web.requestsTo(kRoute);
        QCOMPARE(sent.size(), std::size_t(2));
        const auto second = JsonValue::parse(sent[1].body);
        QVERIFY(second);
        QCOMPARE(second->at(0).member("produtos").size(), std::size_t(1));
    }

    // Two elements: both applied, one log line naming the second; a number
    // and a string with the same digits do the same.
    void twoElementsOneLine() {
        Store s;
        insertSimpleSale(s.db(), 101);
        insertSimpleSale(s.db(), 102, "NULL");
        s.web.setSequence(kRoute, {answer(200, R"({"vendas_recebidas":[)"
                                               R"({"num_fat":101,"num_fat_web":777},)"
                                               R"({"num_fat":"102","num_fat_web":"778"}]})")});
        uploadPendingSales(s.tc.ctx.station, s.tc.ctx.web.channel2, s.tc.ctx.screen,
                           s.tc.ctx.scheduler);
        QCOMPARE(markedSales(s.db()), (QMap<int, QVariant>{{101, 777}, {102, 778}}));
        QCOMPARE(s.log().filter("Processada com Sucesso"),
                 QStringList{"Venda 102 Processada com Sucesso"});
    }

    // Bad answers: what is logged after "Processando resposta do
    // servidor...", and which sales end up marked. Sale 0 (SINCRONIZA NULL)
    // is never sent: a number the column cannot hold must not become 0 and
    // mark it.
    void badAnswers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("motivoContains"); // empty: no "Motivo: " line
        QTest::addColumn<QList<int>>("marked");
        QTest::newRow("not JSON") << QByteArray("<html>oops</html>") << "" << QList<int>{};
        QTest::newRow("blank") << QByteArray(" \r\n\t ") << "" << QList<int>{};
        QTest::newRow("JSON array") << QByteArray("[1,2]") << "objeto JSON" << QList<int>{};
        QTest::newRow("JSON string") << QByteArray("\"ok\"") << "objeto JSON" << QList<int>{};
        QTest::newRow("list missing")
            << QByteArray(R"({"ok":1})") << "vendas_recebidas" << QList<int>{};
        QTest::newRow("list null")
            << QByteArray(R"({"vendas_recebidas":null})") << "vendas_recebidas" << QList<int>{};
        QTest::newRow("list is object")
            << QByteArray(R"({"vendas_recebidas":{"num_fat":"101","num_fat_web":"1"}})")
            << "vendas_recebidas" << QList<int>{};
        QTest::newRow("empty list")
            << QByteArray(R"({"vendas_recebidas":[]})") << "" << QList<int>{};
        QTest::newRow("second element without num_fat")
            << QByteArray(R"({"vendas_recebidas":[{"num_fat":"101","num_fat_web":"9"},)"
                          R"({"num_fat_web":"10"}]})")
            << "num_fat" << QList<int>{101};
        QTest::newRow("second element without num_fat_web")
            << QByteArray(R"({"vendas_recebidas":[{"num_fat":"101","num_fat_web":"9"},)"
                          R"({"num_fat":"102"}]})")
            << "num_fat_web" << QList<int>{101};
        QTest::newRow("element not an object")
            << QByteArray(R"({"vendas_recebidas":[{"num_fat":"101","num_fat_web":"9"},5]})")
            << "objeto JSON" << QList<int>{101};
        QTest::newRow("num_fat a fraction")
            << QByteArray(R"({"vendas_recebidas":[{"num_fat":"101.5","num_fat_web":"9"}]})")
            << "101.5" << QList<int>{};
        QTest::newRow("num_fat text")
            << QByteArray(R"({"vendas_recebidas":[{"num_fat":"abc","num_fat_web":"9"}]})") << "abc"
            << QList<int>{};
        QTest::newRow("num_fat null")
            << QByteArray(R"({"vendas_recebidas":[{"num_fat":null,"num_fat_web":"9"}]})")
            << "num_fat" << QList<int>{};
        QTest::newRow("num_fat beyond INTEGER")
            << QByteArray(R"({"vendas_recebidas":[{"num_fat":"4294967296","num_fat_web":"9"}]})")
            << "4294967296" << QList<int>{};
        QTest::newRow("num_fat_web text")
            << QByteArray(R"({"vendas_recebidas":[{"num_fat":"101","num_fat_web":"x9"}]})") << "x9"
            << QList<int>{};
    }
    void badAnswers() {
        QFETCH(QByteArray, body);
        QFETCH(QString, motivoContains);
        QFETCH(QList<int>, marked);
        Store s;
        insertSimpleSale(s.db(), 101);
        insertSimpleSale(s.db(), 102);
        insertSimpleSale(s.db(), 0, "NULL");
        s.web.setAnswer(kRoute, answer(200, body));

        uploadPendingSales(s.tc.ctx.station, s.tc.ctx.web.channel2, s.tc.ctx.screen,
                           s.tc.ctx.scheduler);

        // Both pending sales were tried, each failure confined to its sale.
        QCOMPARE(s.web.requestsTo(kRoute).size(), size_t(2));
        const QStringList log = s.log();
        QCOMPARE(log.count("Processando resposta do servidor..."), 2);
        const QStringList motivos = log.filter(QRegularExpression("^Motivo: "));
        if (motivoContains.isEmpty()) {
            QVERIFY2(motivos.isEmpty(), qPrintable(motivos.join('|')));
        } else {
            QCOMPARE(motivos.size(), 2);
            QVERIFY2(motivos[0].contains(motivoContains), qPrintable(motivos[0]));
        }
        QVERIFY(log.filter("Falha ao enviar").isEmpty());
        QCOMPARE(log.last(), QString("Sincronização finalizada com sucesso."));
        QCOMPARE(markedSales(s.db()).keys(), marked);
        QVERIFY(s.db().scalar("select sincroniza from vendas where num_fat = 0").isNull());
    }

    // An answer that is missing altogether (empty body, dropped connection,
    // dead server): "Falha ao enviar venda", the sale stays pending, the
    // error's own text is not shown.
    void failedSends_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("200 with empty body") << 0;
        QTest::newRow("connection dropped") << 1;
        QTest::newRow("500") << 2;
    }
    void failedSends() {
        QFETCH(int, mode);
        Store s;
        insertSimpleSale(s.db(), 101);
        insertSimpleSale(s.db(), 102);
        ScriptedAnswer a = answer(mode == 2 ? 500 : 200, mode == 2 ? "{}" : "");
        a.dropConnection = mode == 1;
        s.web.setAnswer(kRoute, a);

        uploadPendingSales(s.tc.ctx.station, s.tc.ctx.web.channel2, s.tc.ctx.screen,
                           s.tc.ctx.scheduler);

        const QStringList log = s.log();
        QCOMPARE(log.filter("Falha ao enviar venda ").size(), 2);
        QVERIFY(log.contains("Falha ao enviar venda 101"));
        QVERIFY(log.filter("Motivo").isEmpty());
        QCOMPARE(log.last(), QString("Sincronização finalizada com sucesso."));
        QVERIFY(markedSales(s.db()).isEmpty());
    }

    // Unreachable service: no request, no log line, the upload timer is on
    // again at once and the countdown is not paused.
    void offline() {
        Store s;
        insertSimpleSale(s.db(), 101);
        s.web.setAnswer("/", answer(503, {}));
        s.tc.scheduler.disableUploadTimer();
        uploadPendingSales(s.tc.ctx.station, s.tc.ctx.web.channel2, s.tc.ctx.screen,
                           s.tc.ctx.scheduler);
        QVERIFY(s.web.requestsTo(kRoute).empty());
        QVERIFY(s.log().isEmpty());
        QVERIFY(s.tc.scheduler.uploadTimerEnabled());
        QVERIFY(s.tc.scheduler.countdownTimerEnabled());
        QVERIFY(!s.tc.ctx.vConexaoInternet);
    }

    // A time-out setting that is not a whole number is taken as 30000: the
    // sale is still sent and acknowledged.
    void timeoutSettingNotWhole_data() {
        QTest::addColumn<QString>("setting");
        QTest::newRow("empty") << "";
        QTest::newRow("text") << "abc";
        QTest::newRow("fraction") << "1.5";
    }
    void timeoutSettingNotWhole() {
        QFETCH(QString, setting);
        QCOMPARE(lenientTimeout(setting), 30000);
        Store s;
        s.tc.ctx.station.settings.vTimeOut = setting;
        insertSimpleSale(s.db(), 101);
        s.web.setHandler(kRoute, [](const RecordedRequest& r) { return acknowledgeSent(r); });
        uploadPendingSales(s.tc.ctx.station, s.tc.ctx.web.channel2, s.tc.ctx.screen,
                           s.tc.ctx.scheduler);
        QCOMPARE(markedSales(s.db()), (QMap<int, QVariant>{{101, 9101}}));
    }

    // The request copy cannot be written: "Motivo: " and nothing is sent for
    // that sale.
    void requestCopyNotWritable() {
        Store s;
        insertSimpleSale(s.db(), 101);
        QVERIFY(QDir(s.tc.dir()).mkdir("requisicao.json")); // a folder in its place
        s.web.setHandler(kRoute, [](const RecordedRequest& r) { return acknowledgeSent(r); });
        uploadPendingSales(s.tc.ctx.station, s.tc.ctx.web.channel2, s.tc.ctx.screen,
                           s.tc.ctx.scheduler);
        QVERIFY(s.web.requestsTo(kRoute).empty());
        const QStringList log = s.log();
        QCOMPARE(log.filter(QRegularExpression("^Motivo: .*requisicao\\.json")).size(), 1);
        QCOMPARE(log.last(), QString("Sincronização finalizada com sucesso."));
        QVERIFY(markedSales(s.db()).isEmpty());
    }

    // A build that fails is logged against its sale and nothing is sent; the
    // pass goes on and ends with its usual line.
    void buildFailureConfinedToItsSale() {
        Store s;
        insertSimpleSale(s.db(), 101);
        insertSimpleSale(s.db(), 102);
        s.db().exec("drop table vendaprodutos");
        uploadPendingSales(s.tc.ctx.station, s.tc.ctx.web.channel2, s.tc.ctx.screen,
                           s.tc.ctx.scheduler);
        QVERIFY(s.web.requestsTo(kRoute).empty());
        const QStringList log = s.log();
        QCOMPARE(log.filter(QRegularExpression("^Erro no registro 10[12]: .+")).size(), 2);
        QVERIFY2(log.filter("Erro no registro 101: ")
                     .first()
                     .contains("VENDAPRODUTOS", Qt::CaseInsensitive),
                 qPrintable(log.join('|')));
        QCOMPARE(log.last(), QString("Sincronização finalizada com sucesso."));
    }

    // Many sales, each acknowledged as it comes: all of them marked in one pass.
    void backlogDrainedInOnePass() {
        Store s;
        for (int n = 1; n <= 40; ++n)
            insertSimpleSale(s.db(), n);
        s.web.setHandler(kRoute, [](const RecordedRequest& r) { return acknowledgeSent(r); });
        uploadPendingSales(s.tc.ctx.station, s.tc.ctx.web.channel2, s.tc.ctx.screen,
                           s.tc.ctx.scheduler);
        QCOMPARE(s.web.requestsTo(kRoute).size(), size_t(40));
        const QMap<int, QVariant> marks = markedSales(s.db());
        QCOMPARE(marks.size(), 40);
        for (auto it = marks.begin(); it != marks.end(); ++it)
            QCOMPARE(it.value().toInt(), 9000 + it.key());
    }
};

QTEST_GUILESS_MAIN(SalesUploadTest)
#include "test_sales_upload.moc"
