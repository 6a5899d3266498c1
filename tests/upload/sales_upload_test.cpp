// The pending sales upload against a real database and the fake web
// service over loopback: what is sent, what is marked, what is logged.
#include "db/schema.h"
#include "support/fake_web_service.h"
#include "support/test_context.h"
#include "support/upload_fixture.h"
#include "upload/sale_reads.h"
#include "upload/sales_document.h"
#include "upload/sales_upload.h"
#include "web/json_value.h"
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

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
        tc.scheduler.setCountdownArmed(true);
    }
    SqlSeeder& db() { return tc.seeder(); }
    QStringList log() const { return tc.board.lines(); }
    // The pass's upload step: the pending numbers read, every sale sent.
    SalesUploadResult upload() {
        Station& station = tc.ctx.station;
        return uploadPendingSales(station, tc.ctx.web.uploads, tc.ctx.screen,
                                  station.database.readIntegers(sql::kPendingSaleKeys));
    }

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
        // The sale's document, read while it is pending.
        const QByteArray document = PendingSaleReads(s.tc.ctx.station.database)
                                        .document(101, s.tc.ctx.station.branch)
                                        .value()
                                        .serialize();

        s.upload();

        QStringList expectedLog{"Preparando Componente para Enviar Dados...",
                                "Montando JSON das Vendas...", "Enviando JSON para o servidor..."};
        if (accepted)
            expectedLog << "Processando resposta do servidor..."
                        << "Venda 101 Processada com Sucesso";
        else
            expectedLog << "Falha ao enviar venda 101"
                        << QStringLiteral("Motivo: HTTP %1 em %2delphi/vendaspdv/")
                               .arg(status)
                               .arg(s.web.baseUrl());
        expectedLog << (accepted ? QStringLiteral("Sincronização finalizada com sucesso.")
                                 : QStringLiteral("Sincronização finalizada: 0 vendas enviadas, 1 "
                                                  "com falha (HTTP %1 em %2delphi/vendaspdv/)")
                                       .arg(status)
                                       .arg(s.web.baseUrl()));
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
        QCOMPARE(sent[0].body, document);
        QFile copy(QDir(s.tc.dir()).filePath("requisicao.json"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("\xEF\xBB\xBF") + document);
        // It names clients and their CPF: for this account's eyes only.
        QCOMPARE(copy.permissions(),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

        // The countdown keeps counting: the receive run must come on time
        // whatever the uploads do.
        QVERIFY(s.tc.scheduler.countdownTimerEnabled());
        QCOMPARE(s.tc.board.countdown(), QString("179 Segundos..."));
        // The progress strip is the re-sends': a pass leaves it alone.
        QCOMPARE(s.tc.board.progressText(), QString("----------"));
        QCOMPARE(s.tc.board.progressValue(), 0);
    }

    // Only SINCRONIZA = 0 is pending: nothing else is sent, and a pass with
    // nothing pending leaves no trace at all.
    void nothingPendingLeavesNoTrace() {
        Store s;
        insertSimpleSale(s.db(), 1, "NULL");
        insertSimpleSale(s.db(), 2, "1");
        s.upload();
        QVERIFY(s.web.requests().empty());
        QVERIFY(s.log().isEmpty());
        QCOMPARE(s.db().scalar("select count(*) from vendas where sincroniza is null").toInt(), 1);
    }

    // Only the sale the request carried is marked. An answer naming another
    // sale (one not pending, one already synchronised) is logged and ignored:
    // it no longer marks that sale nor overwrites its web number, and the
    // sale sent stays pending because nobody acknowledged it.
    void acknowledgementNamingAnotherSaleIsIgnored() {
        Store s;
        insertSimpleSale(s.db(), 101);
        insertSimpleSale(s.db(), 102, "NULL");
        insertSimpleSale(s.db(), 103, "1");
        s.db().exec("update vendas set NUM_FAT_WEB = 4444 where num_fat = 103");
        s.web.setSequence(kRoute, {answer(200, R"({"vendas_recebidas":[)"
                                               R"({"num_fat":"102","num_fat_web":"5"},)"
                                               R"({"num_fat":"103","num_fat_web":"6"}]})")});
        const SalesUploadResult r = s.upload();
        QCOMPARE(markedSales(s.db()), (QMap<int, QVariant>{{103, 4444}}));
        QVERIFY(s.db().scalar("select sincroniza from vendas where num_fat = 102").isNull());
        QCOMPARE(s.db().scalar("select sincroniza from vendas where num_fat = 101").toInt(), 0);
        QVERIFY(
            s.log().contains("Venda 102 da resposta não foi enviada nesta requisição: ignorada"));
        QVERIFY(
            s.log().contains("Venda 103 da resposta não foi enviada nesta requisição: ignorada"));
        QCOMPARE(r.sent, 0);
        QCOMPARE(r.failed, 1);
        QVERIFY2(r.failures.first().text.contains("não confirmou a venda 101"),
                 qPrintable(r.failures.first().text));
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
        s.upload();
        const auto sent = s.web.requestsTo(kRoute);
        QCOMPARE(sent.size(), std::size_t(2));
        const auto second = JsonValue::parse(sent[1].body);
        QVERIFY(second);
        QCOMPARE(second->at(0).member("produtos").size(), std::size_t(1));
    }

    // Two elements: the one naming the sale sent is applied, the other is
    // logged and ignored; a number and a string with the same digits do the
    // same.
    void twoElementsOnlyTheCarriedSale() {
        Store s;
        insertSimpleSale(s.db(), 101);
        insertSimpleSale(s.db(), 102, "NULL");
        s.web.setSequence(kRoute, {answer(200, R"({"vendas_recebidas":[)"
                                               R"({"num_fat":"102","num_fat_web":"778"},)"
                                               R"({"num_fat":101,"num_fat_web":777}]})")});
        s.upload();
        QCOMPARE(markedSales(s.db()), (QMap<int, QVariant>{{101, 777}}));
        QCOMPARE(s.log().filter("Processada com Sucesso"),
                 QStringList{"Venda 101 Processada com Sucesso"});
        QCOMPARE(s.log().last(), QString("Sincronização finalizada com sucesso."));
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

        s.upload();

        // Both pending sales were tried, each failure confined to its sale.
        QCOMPARE(s.web.requestsTo(kRoute).size(), size_t(2));
        const QStringList log = s.log();
        QCOMPARE(log.count("Processando resposta do servidor..."), 2);
        const QStringList motivos = log.filter(QRegularExpression("^Motivo: "));
        // Every failed sale's reason is on the log (the persistent log keeps
        // each), an answer that names nothing usable too.
        QCOMPARE(motivos.size(), 2);
        QVERIFY2(motivos[0].contains(motivoContains.isEmpty()
                                         ? QStringLiteral("não confirmou a venda 101")
                                         : motivoContains),
                 qPrintable(motivos[0]));
        QVERIFY(log.filter("Falha ao enviar").isEmpty());
        // An answer that acknowledged nothing is a failure, and the summary
        // says so.
        const QString summary = QStringLiteral("Sincronização finalizada: %1, %2 com falha (")
                                    .arg(marked.isEmpty() ? "0 vendas enviadas" : "1 venda enviada")
                                    .arg(2 - marked.size());
        QVERIFY2(log.last().startsWith(summary), qPrintable(log.last()));
        QCOMPARE(markedSales(s.db()).keys(), marked);
        QVERIFY(s.db().scalar("select sincroniza from vendas where num_fat = 0").isNull());
    }

    // An answer that is missing altogether (empty body, dropped connection,
    // dead server): "Falha ao enviar venda" with its reason, the sale stays
    // pending. A transport failure ends the pass: the next sale would only
    // wait out its own time-out.
    void failedSends_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("tried");
        QTest::addColumn<QString>("reason");
        QTest::newRow("200 with empty body") << 0 << 2 << "resposta vazia de ";
        QTest::newRow("connection dropped") << 1 << 1 << "sem resposta de ";
        QTest::newRow("500") << 2 << 2 << "HTTP 500 em ";
    }
    void failedSends() {
        QFETCH(int, mode);
        QFETCH(int, tried);
        QFETCH(QString, reason);
        Store s;
        insertSimpleSale(s.db(), 101);
        insertSimpleSale(s.db(), 102);
        ScriptedAnswer a = answer(mode == 2 ? 500 : 200, mode == 2 ? "{}" : "");
        a.dropConnection = mode == 1;
        s.web.setAnswer(kRoute, a);

        s.upload();

        const QStringList log = s.log();
        QCOMPARE(int(s.web.requestsTo(kRoute).size()), tried);
        QCOMPARE(log.filter("Falha ao enviar venda ").size(), tried);
        QVERIFY(log.contains("Falha ao enviar venda 101"));
        QCOMPARE(log.filter("Motivo: " + reason).size(), tried);
        QVERIFY2(log.last().startsWith("Sincronização finalizada: 0 vendas enviadas, " +
                                       QString::number(tried) + " com falha (" + reason),
                 qPrintable(log.last()));
        QCOMPARE(log.last().endsWith("1 venda fica para a próxima passagem"), tried == 1);
        QVERIFY(markedSales(s.db()).isEmpty());
    }

    // A time-out setting that is not a whole number takes the default: the
    // sale is still sent and acknowledged.
    void timeoutSettingNotWhole_data() {
        QTest::addColumn<QString>("setting");
        QTest::newRow("empty") << "";
        QTest::newRow("text") << "abc";
        QTest::newRow("fraction") << "1.5";
    }
    void timeoutSettingNotWhole() {
        QFETCH(QString, setting);
        Store s;
        s.tc.ctx.station.settings.vTimeOut = setting;
        insertSimpleSale(s.db(), 101);
        s.web.setHandler(kRoute, [](const RecordedRequest& r) { return acknowledgeSent(r); });
        s.upload();
        QCOMPARE(markedSales(s.db()), (QMap<int, QVariant>{{101, 9101}}));
    }

    // The request copy cannot be written (a folder in its place, or a link
    // another account of a shared working folder planted to have the copy
    // written over its target): said through the result, the target is left
    // as it was, and the sale is still sent.
    void requestCopyNotWritableStopsNothing_data() {
        QTest::addColumn<bool>("link");
        QTest::newRow("a folder") << false;
        QTest::newRow("a link") << true;
    }
    void requestCopyNotWritableStopsNothing() {
        QFETCH(bool, link);
        Store s;
        insertSimpleSale(s.db(), 101);
        const QDir dir(s.tc.dir());
        const QString victim = dir.filePath("someone-elses.bashrc");
        if (link) {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("alias ls='ls -F'\n");
            f.close();
            QVERIFY(QFile::link(victim, dir.filePath("requisicao.json")));
        } else {
            QVERIFY(dir.mkdir("requisicao.json"));
        }
        s.web.setHandler(kRoute, [](const RecordedRequest& r) { return acknowledgeSent(r); });
        const SalesUploadResult r = s.upload();
        QCOMPARE(s.web.requestsTo(kRoute).size(), size_t(1));
        QVERIFY2(r.copyFileFailure.contains("requisicao.json"), qPrintable(r.copyFileFailure));
        QCOMPARE(s.log().last(), QString("Sincronização finalizada com sucesso."));
        QCOMPARE(markedSales(s.db()), (QMap<int, QVariant>{{101, 9101}}));
        if (link) {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("alias ls='ls -F'\n"));
        }
    }

    // A copy left by an earlier sale is exchanged with the new one only when
    // it is this account's own private file with no other name; otherwise
    // it is replaced whole, a second name left as it was.
    void requestCopyHoldsExactlyTheLastDocument_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("secondName");
        QTest::newRow("own private copy, longer") << 0600 << false;
        QTest::newRow("readable by others") << 0644 << false;
        QTest::newRow("with a second name") << 0600 << true;
    }
    void requestCopyHoldsExactlyTheLastDocument() {
        QFETCH(int, mode);
        QFETCH(bool, secondName);
        Store s;
        insertSimpleSale(s.db(), 101);
        const QDir dir(s.tc.dir());
        const QString copyPath = dir.filePath("requisicao.json");
        const QByteArray earlier = QByteArray(4096, 'x');
        {
            QFile f(copyPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(earlier);
        }
        QCOMPARE(::chmod(QFile::encodeName(copyPath).constData(), mode_t(mode)), 0);
        const QString other = dir.filePath("other-name.json");
        if (secondName)
            QCOMPARE(::link(QFile::encodeName(copyPath).constData(),
                            QFile::encodeName(other).constData()),
                     0);
        s.web.setHandler(kRoute, [](const RecordedRequest& r) { return acknowledgeSent(r); });
        const SalesUploadResult r = s.upload();
        QVERIFY2(r.copyFileFailure.isEmpty(), qPrintable(r.copyFileFailure));
        const auto sent = s.web.requestsTo(kRoute);
        QCOMPARE(sent.size(), size_t(1));
        QFile copy(copyPath);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("\xEF\xBB\xBF") + sent[0].body);
        QCOMPARE(copy.permissions(),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        if (secondName) {
            QFile f(other);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), earlier);
        }
    }

    // A service that trickles its answer is cut at the request's total cap,
    // and that ends the pass like any transport failure.
    void slowAnswerCutAtTheTotalCap() {
        Store s;
        insertSimpleSales(s.db(), 1, 3);
        ScriptedAnswer slow = answer(200, R"({"vendas_recebidas":[]})");
        slow.delayMs = 4000;
        s.web.setAnswer(kRoute, slow);
        s.tc.ctx.web.uploads.setTotalCapMs(500);
        QElapsedTimer t;
        t.start();
        const SalesUploadResult r = s.upload();
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(r.interrupted);
        QCOMPARE(r.failed, 1);
        QCOMPARE(int(s.web.requestsTo(kRoute).size()), 1);
    }

    // A sale row the POS holds locked: its mark fails after a few seconds
    // instead of freezing the window, the pass goes on, and the next pass
    // marks it once the lock is gone.
    void lockedRowFailsAfterAFewSecondsAndIsTriedAgain() {
        Store s;
        insertSimpleSale(s.db(), 101);
        insertSimpleSale(s.db(), 102);
        s.web.setHandler(kRoute, [](const RecordedRequest& r) { return acknowledgeSent(r); });

        SqlSeeder pos(s.tc.dbPath()); // the front end, in the middle of its own work
        QVERIFY(pos.db().transaction());
        QSqlQuery hold(pos.db());
        QVERIFY(hold.exec("update vendas set TOTALPAGAR = TOTALPAGAR where num_fat = 101"));

        QElapsedTimer t;
        t.start();
        const SalesUploadResult r = s.upload();
        QVERIFY2(t.elapsed() < 15000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(r.sent, 1);
        QCOMPARE(r.failed, 1);
        QVERIFY2(r.failures.first().text.contains("venda 101"),
                 qPrintable(r.failures.first().text));
        QVERIFY(pos.db().commit());

        s.upload();
        QCOMPARE(markedSales(s.db()), (QMap<int, QVariant>{{101, 9101}, {102, 9102}}));
    }

    // A build that fails is logged against its sale and nothing is sent; the
    // pass goes on and ends with its usual line.
    void buildFailureConfinedToItsSale() {
        Store s;
        insertSimpleSale(s.db(), 101);
        insertSimpleSale(s.db(), 102);
        s.db().exec("drop table vendaprodutos");
        s.upload();
        QVERIFY(s.web.requestsTo(kRoute).empty());
        const QStringList log = s.log();
        QCOMPARE(log.filter(QRegularExpression("^Erro no registro 10[12]: .+")).size(), 2);
        QVERIFY2(log.filter("Erro no registro 101: ")
                     .first()
                     .contains("VENDAPRODUTOS", Qt::CaseInsensitive),
                 qPrintable(log.join('|')));
        QVERIFY2(log.last().startsWith("Sincronização finalizada: 0 vendas enviadas, 2 com falha"),
                 qPrintable(log.last()));
    }

    // Many sales, each acknowledged as it comes: all of them marked in one pass.
    void backlogDrainedInOnePass() {
        Store s;
        for (int n = 1; n <= 40; ++n)
            insertSimpleSale(s.db(), n);
        s.web.setHandler(kRoute, [](const RecordedRequest& r) { return acknowledgeSent(r); });
        s.upload();
        QCOMPARE(s.web.requestsTo(kRoute).size(), size_t(40));
        const QMap<int, QVariant> marks = markedSales(s.db());
        QCOMPARE(marks.size(), 40);
        for (auto it = marks.begin(); it != marks.end(); ++it)
            QCOMPARE(it.value().toInt(), 9000 + it.key());
    }
};

QTEST_GUILESS_MAIN(SalesUploadTest)
#include "sales_upload_test.moc"
