// The withdrawal upload against a real database and the fake web service:
// one request for all pending withdrawals, marks only from acknowledgements,
// each mark committed before the next.
#include "data/regional_format.h"
#include "support/fake_web_service.h"
#include "support/test_context.h"
#include "support/upload_fixture.h"
#include "upload/withdrawal_upload.h"
#include <QtTest>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

const QString kRoute = QStringLiteral("/delphi/sangriaspdv/");

// Builds a success answer from ids pasted in as raw JSON, so the caller picks the type: "1"
// becomes {"id":1}, while "\"2\"" becomes {"id":"2"}.
QByteArray acknowledging(const QList<QByteArray>& ids) {
    QByteArrayList elements;
    for (const QByteArray& id : ids)
        elements << "{\"id\":" + id + "}";
    return "{\"status\":\"ok\",\"sangrias_recebidas\":[" + elements.join(',') + "]}";
}

struct Store {
    Store() {
        tc.seedBranch(7, "FRQ01");
        tc.ctx.station.settings.vBASEUrl = web.baseUrl();
        // A fixed time gives the summary line a text that can be compared whole.
        tc.ctx.clock.now = [] { return QDateTime(QDate(2024, 3, 9), QTime(8, 5, 3)); };
    }
    SqlSeeder& db() { return tc.seeder(); }
    QStringList log() const { return tc.board.lines(); }

    // Runs the upload; the error's message, or empty when it succeeded.
    QString run() {
        try {
            uploadPendingWithdrawals(tc.ctx.station, tc.ctx.web.uploads, tc.ctx.screen,
                                     tc.ctx.withdrawalUploadFlag, tc.ctx.clock);
            return {};
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    }

    TestContext tc;
    FakeWebService web;
};

} // namespace

class WithdrawalUploadTest : public QObject {
    Q_OBJECT
  private slots:
    // QtTest calls this after each test and each data row, failed ones included. Without it, the
    // decimal point set in one test would still apply in the next.
    void cleanup() { RegionalFormat::setCurrent(RegionalFormat::brazilian()); }

    // Three pending withdrawals in one request, each object as the web
    // service expects it, all acknowledged and marked; the log ends as one
    // summary line.
    void threePendingInOneRequest() {
        // Set here as well, because cleanup() runs after a test and does nothing for the first
        // one.
        RegionalFormat::setCurrent(RegionalFormat::brazilian());
        Store s;
        // The euro sign lies outside Latin-1, so the expected body shows how such a character is
        // escaped.
        s.db().exec("update filial set FRANQUIA = 'FRQ€'");
        // Rereads the branch, so that the changed FRANQUIA is what the request carries.
        s.tc.ctx.station.branch.refresh(s.tc.ctx.station.database.handle());
        s.db().exec(
            "insert into sangria (ID, DATA, HORA, VALOR, OPERADORID, SUPERVISORID, "
            "HOSTNAME, SINCRONIZA, SITUACAO) values (1, '2024-03-05', '14:07:09', 1234.5, 4, "
            "2, 'CAIXA-é/1', 0, 1)");
        // With all values NULL the row is still sent, using defaults: date 1899-12-30, time
        // 00:00:00, ids "0", amount "0,00" and an empty host name.
        s.db().exec("insert into sangria (ID, DATA, HORA, VALOR, OPERADORID, SUPERVISORID, "
                    "HOSTNAME, SINCRONIZA) values (2, NULL, NULL, NULL, NULL, NULL, NULL, 0)");
        // Seven digits before the decimals need two thousands separators: 1234567.25 becomes
        // "1.234.567,25".
        s.db().exec("insert into sangria (ID, DATA, HORA, VALOR, OPERADORID, SUPERVISORID, "
                    "HOSTNAME, SINCRONIZA) values (3, '2023-12-31', '23:59:59', 1234567.25, 5, 2, "
                    "'CAIXA-02', 0)");
        insertWithdrawal(s.db(), 4, "10", "1");    // already sent
        insertWithdrawal(s.db(), 5, "10", "NULL"); // never picked up
        // Id 2 comes back as a string and the others as numbers; both forms have to be accepted.
        s.web.setAnswer(kRoute, answer(200, acknowledging({"1", "\"2\"", "3"})));
        // An older line, there to show that the summary replaces the whole log and not just this
        // run's lines.
        s.tc.board.append("linha anterior");

        QCOMPARE(s.run(), QString());

        const auto sent = s.web.requestsTo(kRoute);
        QCOMPARE(sent.size(), size_t(1));
        QVERIFY(sent[0].header("Content-Type").startsWith("application/json"));
        const QByteArray body = sent[0].body;
        const QByteArray expected =
            R"([{"franquia":"FRQ\u20AC","filial_id":"7","id":"1","data":"2024-03-05",)"
            R"("horario":"14:07:09","supervisorid":"2","operadorid":"4","valor":"1.234,50",)"
            R"("vtipo":"inserir","hostname":"CAIXA-\u00E9\/1"},)"
            R"({"franquia":"FRQ\u20AC","filial_id":"7","id":"2","data":"1899-12-30",)"
            R"("horario":"00:00:00","supervisorid":"0","operadorid":"0","valor":"0,00",)"
            R"("vtipo":"inserir","hostname":""},)"
            R"({"franquia":"FRQ\u20AC","filial_id":"7","id":"3","data":"2023-12-31",)"
            R"("horario":"23:59:59","supervisorid":"2","operadorid":"5","valor":"1.234.567,25",)"
            R"("vtipo":"inserir","hostname":"CAIXA-02"}])";
        QCOMPARE(body, expected);

        // Id 4 is in the set because it was seeded with mark 1; this run adds 1, 2 and 3.
        QCOMPARE(markedWithdrawals(s.db()), (QSet<int>{1, 2, 3, 4}));
        // Checked apart from the set above, which would look the same if the NULL had been turned
        // into 0.
        QVERIFY(s.db().scalar("select sincroniza from sangria where id = 5").isNull());
        QCOMPARE(s.log(), QStringList{"Sangrias Sincronizadas em: 09/03/2024 08:05:03"});
    }

    // The lines written before the summary replaces them, in order.
    void logLinesBeforeTheSummary() {
        Store s;
        insertWithdrawal(s.db(), 1);
        // An object where the list should be makes the run fail after its last log line and before
        // the summary, so the lines stay there to be read.
        s.web.setAnswer(kRoute, answer(200, R"({"sangrias_recebidas":{"id":1}})"));
        QVERIFY(!s.run().isEmpty());
        const QStringList log = s.log();
        QCOMPARE(log.size(), 9);
        QCOMPARE(log[0], QString("Preparando Componente para Enviar Dados Sangria ..."));
        QCOMPARE(log[1], QString("Criando arquivo JSON com os dados da sangria ..."));
        // The logged JSON must equal the bytes sent. This row holds nothing but ASCII, so
        // converting to Latin-1 loses nothing.
        QCOMPARE(log[2].toLatin1(), s.web.requestsTo(kRoute)[0].body);
        QCOMPARE(log[3], QString("JSON Sangrias Enviado ..."));
        QCOMPARE(log[4], QString());
        QCOMPARE(log[5], log[2]);
        QCOMPARE(log[6], QString("Recebendo resposta do Servidor ..."));
        QCOMPARE(log[7], QString());
        QCOMPARE(log[8], QString(R"({"id":1})")); // the value's own JSON text
    }

    // Amounts follow the current regional format, unlike dates. With the two separators swapped,
    // 1234.5 is sent as "1,234.50" instead of "1.234,50".
    void amountUnderDecimalPoint() {
        RegionalFormat f = RegionalFormat::brazilian();
        f.decimalSeparator = QLatin1Char('.');
        f.thousandsSeparator = QLatin1Char(',');
        RegionalFormat::setCurrent(f);
        Store s;
        insertWithdrawal(s.db(), 1, "1234.5");
        s.web.setAnswer(kRoute, answer(200, acknowledging({"1"})));
        QCOMPARE(s.run(), QString());
        QVERIFY(s.web.requestsTo(kRoute)[0].body.contains(R"("valor":"1,234.50")"));
    }

    // The sole row is already marked, so the run succeeds without a request. It writes no summary
    // either, and the older log line survives.
    void nothingPendingTouchesNothing() {
        Store s;
        insertWithdrawal(s.db(), 1, "10", "1");
        s.tc.board.append("linha anterior");
        QCOMPARE(s.run(), QString());
        QVERIFY(s.web.requests().empty());
        QCOMPARE(s.log(), QStringList{"linha anterior"});
    }

    // Two of three acknowledged: those two marked; the next run sends the
    // third again together with a new one.
    void twoOfThreeAcknowledged() {
        Store s;
        for (int id : {1, 2, 3})
            insertWithdrawal(s.db(), id);
        s.web.setAnswer(kRoute, answer(200, acknowledging({"1", "3"})));
        QCOMPARE(s.run(), QString());
        QCOMPARE(markedWithdrawals(s.db()), (QSet<int>{1, 3}));

        insertWithdrawal(s.db(), 4);
        // Replaces the first answer before the second run. Naming 1 or 3 here would not do, as the
        // second request no longer carries them.
        s.web.setAnswer(kRoute, answer(200, acknowledging({"2", "4"})));
        QCOMPARE(s.run(), QString());
        // The service keeps the requests of both runs, so sent[1] is the second one.
        const auto sent = s.web.requestsTo(kRoute);
        QCOMPARE(sent.size(), size_t(2));
        // The quote before id matters: these rows also carry "supervisorid":"2" and
        // "operadorid":"4", which a search for id":"2" or id":"4" would find even if the
        // withdrawals were absent.
        QVERIFY(sent[1].body.contains(R"("id":"2")") && sent[1].body.contains(R"("id":"4")"));
        QVERIFY(!sent[1].body.contains(R"("id":"1")") && !sent[1].body.contains(R"("id":"3")"));
        QCOMPARE(markedWithdrawals(s.db()), (QSet<int>{1, 2, 3, 4}));
    }

    // Below 500 the status is not examined: an answer whose body
    // acknowledges withdrawals gets them marked under any status (a service
    // that acknowledges under 202 or 404 is not sent them again at every
    // pass); 500 and above fail the run with nothing marked, and a body that
    // is no acknowledgement fails it naming the status that came with it.
    void statusBelow500NotExamined_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("applied");
        const QByteArray ack = acknowledging({"1", "2"});
        QTest::newRow("200 applied") << 200 << ack << true;
        QTest::newRow("201 applied") << 201 << ack << true;
        QTest::newRow("202 applied") << 202 << ack << true;
        QTest::newRow("404 applied") << 404 << ack << true;
        QTest::newRow("404 page fails") << 404 << QByteArray("<html>Not Found</html>") << false;
        QTest::newRow("500 fails") << 500 << ack << false;
        QTest::newRow("503 fails") << 503 << ack << false;
    }
    void statusBelow500NotExamined() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, applied);
        Store s;
        for (int id : {1, 2})
            insertWithdrawal(s.db(), id);
        s.web.setAnswer(kRoute, answer(status, body));
        const QString error = s.run();
        if (applied) {
            QCOMPARE(error, QString());
            QCOMPARE(markedWithdrawals(s.db()), (QSet<int>{1, 2}));
        } else {
            QVERIFY2(error.contains(QString::number(status)), qPrintable(error));
            QVERIFY(markedWithdrawals(s.db()).isEmpty());
            QVERIFY(!s.log().join('|').contains("Sangrias Sincronizadas"));
        }
    }

    // An answer naming ids the request did not carry (already synchronised,
    // or never pending) marks only those it carried; the others are logged
    // and left alone.
    void onlyCarriedIdsMarked() {
        Store s;
        insertWithdrawal(s.db(), 1);
        insertWithdrawal(s.db(), 2, "50", "NULL");
        // Id 2 has a row that was not pending and 9 has no row at all. Id 1 stands between them,
        // so an ignored id must not stop the ones after it.
        s.web.setAnswer(kRoute, answer(200, acknowledging({"2", "1", "9"})));
        bool ignoredLogged = false;
        // Listens while the run is going on, because a successful run replaces the log with its
        // summary and the line would be gone afterwards. The |= keeps a match once it is seen.
        QObject::connect(&s.tc.board, &ProgressBoard::logAppended, [&](const QString& line) {
            ignoredLogged |= line == "Sangria 2 da resposta não foi enviada nesta requisição: "
                                     "ignorada";
        });
        QCOMPARE(s.run(), QString());
        QCOMPARE(markedWithdrawals(s.db()), (QSet<int>{1}));
        QVERIFY(s.db().scalar("select sincroniza from sangria where id = 2").isNull());
        QVERIFY(ignoredLogged);
    }

    // "data" goes year first under any regional settings (it was rearranged
    // by position from the short date text, right only for dd/mm/yyyy).
    void dateYearFirstUnderAnyRegionalSettings_data() {
        QTest::addColumn<QString>("locale");
        QTest::newRow("en_US") << "en_US";
        QTest::newRow("de_DE") << "de_DE";
        QTest::newRow("pt_BR") << "pt_BR";
    }
    void dateYearFirstUnderAnyRegionalSettings() {
        QFETCH(QString, locale);
        // Set before the upload formats anything. The seeded date is 5 March, so swapping day and
        // month would give 2024-05-03, a valid date that the check below still catches.
        RegionalFormat::setCurrent(RegionalFormat::fromLocale(QLocale(locale)));
        Store s;
        insertWithdrawal(s.db(), 1);
        // The NULL date must come out year first too, as 1899-12-30.
        s.db().exec("insert into sangria (ID, DATA, VALOR, SINCRONIZA) values (2, NULL, 1, 0)");
        s.web.setAnswer(kRoute, answer(200, acknowledging({"1", "2"})));
        QCOMPARE(s.run(), QString());
        const QByteArray body = s.web.requestsTo(kRoute)[0].body;
        QVERIFY2(body.contains(R"("data":"2024-03-05")"), body.constData());
        QVERIFY2(body.contains(R"("data":"1899-12-30")"), body.constData());
    }

    // A dead server or a dropped connection fails the run; nothing marked.
    void transportFailure() {
        Store s;
        insertWithdrawal(s.db(), 1);
        // The acknowledgement itself is valid, so a mark found afterwards would mean that an
        // answer from a dropped connection had been applied.
        ScriptedAnswer a = answer(200, acknowledging({"1"}));
        a.dropConnection = true;
        s.web.setAnswer(kRoute, a);
        QVERIFY(!s.run().isEmpty());
        QVERIFY(markedWithdrawals(s.db()).isEmpty());
    }

    // Answers that are not what the service promises fail the run; elements
    // before the faulty one stay marked.
    void badAnswers_data() {
        // Each row gives the answer's body, a piece of text the error must contain, and the ids
        // that must be marked in spite of the failure.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("errorContains");
        QTest::addColumn<QList<int>>("marked");
        QTest::newRow("not JSON") << QByteArray("<html/>") << "objeto JSON" << QList<int>{};
        QTest::newRow("array") << QByteArray("[{\"id\":1}]") << "objeto JSON" << QList<int>{};
        QTest::newRow("list missing") << QByteArray("{}") << "sangrias_recebidas" << QList<int>{};
        QTest::newRow("list not array")
            << QByteArray(R"({"sangrias_recebidas":"1"})") << "sangrias_recebidas" << QList<int>{};
        // Elements are handled one at a time: 1 is marked before the faulty second element fails
        // the run, and that mark is not rolled back.
        QTest::newRow("element not object") << QByteArray(R"({"sangrias_recebidas":[{"id":1},2]})")
                                            << "objeto JSON" << QList<int>{1};
        // Keys are case-sensitive, so "ID" does not count as "id". Id 3 is valid but comes after
        // the fault, and stays unmarked.
        QTest::newRow("element without id")
            << QByteArray(R"({"sangrias_recebidas":[{"id":1},{"ID":2},{"id":3}]})") << "id"
            << QList<int>{1};
        QTest::newRow("fraction id")
            << QByteArray(R"({"sangrias_recebidas":[{"id":1},{"id":"2.5"},{"id":3}]})") << "2.5"
            << QList<int>{1};
        // 2.0 is refused although it equals 2, and the message must show it as "2.0". The id is
        // therefore judged by its written form, not by its numeric value.
        QTest::newRow("fraction number id")
            << QByteArray(R"({"sangrias_recebidas":[{"id":1},{"id":2.0},{"id":3}]})") << "2.0"
            << QList<int>{1};
    }
    void badAnswers() {
        QFETCH(QByteArray, body);
        QFETCH(QString, errorContains);
        QFETCH(QList<int>, marked);
        Store s;
        for (int id : {1, 2, 3})
            insertWithdrawal(s.db(), id);
        s.web.setAnswer(kRoute, answer(200, body));
        const QString error = s.run();
        QVERIFY2(error.contains(errorContains), qPrintable(error));
        // A QSet has no fixed order, so the ids are sorted to match the ascending lists in the
        // table.
        QList<int> got = markedWithdrawals(s.db()).values();
        std::sort(got.begin(), got.end());
        QCOMPARE(got, marked);
    }

    // The time-out setting is converted strictly: anything but a whole number
    // fails the run before a request is made, with the text in the message.
    void timeoutSettingNotWhole_data() {
        QTest::addColumn<QString>("setting");
        QTest::newRow("text") << "abc";
        QTest::newRow("empty") << "";
        QTest::newRow("fraction") << "1500.5";
    }
    void timeoutSettingNotWhole() {
        QFETCH(QString, setting);
        Store s;
        s.tc.ctx.station.settings.vTimeOut = setting;
        // A pending row and a good answer are in place, so the setting is the one thing that can
        // fail the run. With nothing pending, an empty request list would prove little.
        insertWithdrawal(s.db(), 1);
        s.web.setAnswer(kRoute, answer(200, acknowledging({"1"})));
        const QString error = s.run();
        // The message puts the setting in single quotes, so an empty one can still be found, as
        // ''.
        QVERIFY2(error.contains("'" + setting + "'"), qPrintable(error));
        QVERIFY(s.web.requests().empty());
        QVERIFY(markedWithdrawals(s.db()).isEmpty());
        // A leading space is allowed: " 2500" converts to 2500. This does not depend on the data
        // row.
        QCOMPARE(strictTimeout(" 2500"), 2500);
    }
};

// Supplies a main() with a QCoreApplication and no GUI. The moc file is included after it because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(WithdrawalUploadTest)
#include "withdrawal_upload_test.moc"
