// "Reenviar Sangrias" against a real database and the fake web service: the
// refusals, one delete per terminal of the date, the reset of every
// withdrawal of the date, the upload that follows, and what failures leave.
#include "agent/sales_resend.h"
#include "agent/upload_pass.h"
#include "agent/withdrawals_resend.h"
#include "support/resend_fixture.h"
#include <QtTest>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// On the day: 1 and 3 from CAIXA-01, 2 from CAIXA-02, all sent. Another day:
// 4 pending (goes with the same upload), 5 sent (untouched).
void seedWithdrawals(ResendStore& s) {
    s.insertWithdrawal(1, "CAIXA-01", 1);
    s.insertWithdrawal(2, "CAIXA-02", 1);
    s.insertWithdrawal(3, "CAIXA-01", 1);
    s.insertWithdrawal(4, "CAIXA-03", 0, kDay.addDays(-1));
    s.insertWithdrawal(5, "CAIXA-01", 1, kDay.addDays(1));
}

const QMap<int, int> kBefore{{1, 1}, {2, 1}, {3, 1}, {4, 0}, {5, 1}};
const QMap<int, int> kDayPending{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 1}};

QByteArray deleteBody(const char* host) {
    return QByteArray(R"({"franquia":"FRQ01","filial_id":"7","hostname":")") + host +
           R"(","data":"2024-03-05"})";
}

} // namespace

class WithdrawalsResendTest : public QObject {
    Q_OBJECT
  private slots:
    // Two terminals on the date: one delete for each, every withdrawal of
    // the date reset and sent again with the other pending ones, the log
    // left with the upload's summary, the scheduler resumed.
    void twoTerminalsOnOneDate() {
        ResendStore s;
        seedWithdrawals(s);
        s.approveNext();
        QCOMPARE(runWithdrawalsResend(s.ctx(), s.permission, ResendStore::request()),
                 Outcome::Done);

        const auto deletes = s.web.requestsTo(kDeleteWithdrawalsRoute);
        QCOMPARE(deletes.size(), size_t(2));
        QCOMPARE(deletes[0].body, deleteBody("CAIXA-01"));
        QCOMPARE(deletes[1].body, deleteBody("CAIXA-02"));
        const auto uploads = s.web.requestsTo(kWithdrawalsRoute);
        QCOMPARE(uploads.size(), size_t(1));
        for (const char* id : {R"("id":"1")", R"("id":"2")", R"("id":"3")", R"("id":"4")"})
            QVERIFY2(uploads[0].body.contains(id), id);
        QVERIFY(!uploads[0].body.contains(R"("id":"5")"));
        QCOMPARE(s.withdrawalMarks(), (QMap<int, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
        QCOMPARE(s.tc.board.lines(), QStringList{"Sangrias Sincronizadas em: 09/03/2024 08:05:03"});
        QCOMPARE(s.tc.board.progressText(), QStringLiteral("Sangrias Zeradas no Servidor Web"));
        QVERIFY(s.tc.dialogs.shown.empty());
        QVERIFY(s.schedulerResumed());
    }

    void refusals_data() {
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<bool>("approve");
        QTest::addColumn<int>("envia");
        QTest::addColumn<bool>("url");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("paused");
        QTest::newRow("client terminal")
            << "0" << kDay << false << 1 << true << 0
            << "este terminal não está habilitado a fazer este tipo de procedimento,você pode "
               "fazer o reenvio pelo servidor"
            << false;
        QTest::newRow("no date") << "1" << QDate() << false << 1 << true << 0
                                 << "Digite a data do Caixa" << false;
        QTest::newRow("closed without a supervisor")
            << "1" << kDay << false << 1 << true << 1 << "" << false;
        QTest::newRow("branch may not send")
            << "1" << kDay << true << 0 << true << 1 << "" << false;
        // Unlike the sales re-send, empty settings end it without a word.
        QTest::newRow("no base URL") << "1" << kDay << true << 1 << false << 1 << "" << false;
        QTest::newRow("no withdrawal on the date")
            << "1" << kDay.addDays(7) << true << 1 << true << 1
            << "não há sangrias a ser sincronizadas neste periodo para este caixa" << true;
    }
    void refusals() {
        QFETCH(QString, terminal);
        QFETCH(QDate, date);
        QFETCH(bool, approve);
        QFETCH(int, envia);
        QFETCH(bool, url);
        QFETCH(int, asked);
        QFETCH(QString, box);
        QFETCH(bool, paused);
        ResendStore s(envia);
        seedWithdrawals(s);
        s.tc.ctx.station.settings.vTERMINAL = terminal;
        if (!url)
            s.tc.ctx.station.settings.vBASEUrl.clear();
        if (asked) {
            if (approve)
                s.approveNext();
            else
                s.tc.dialogs.cancelNext();
        }
        QCOMPARE(runWithdrawalsResend(s.ctx(), s.permission, ResendStore::request(date)),
                 Outcome::Refused);
        QCOMPARE(s.permission.requests, asked);
        QVERIFY(s.tc.dialogs.scriptUsedUp());
        if (box.isEmpty()) {
            QVERIFY(s.tc.dialogs.shown.empty());
        } else {
            QCOMPARE(s.tc.dialogs.shown.size(), size_t(1));
            QCOMPARE(s.tc.dialogs.shown[0].text, box);
            QCOMPARE(s.tc.dialogs.shown[0].icon, UserDialogs::Icon::Warning);
            QCOMPARE(s.tc.dialogs.shown[0].caption, QStringLiteral("Atenção"));
        }
        QVERIFY(s.web.requests().empty());
        QCOMPARE(s.withdrawalMarks(), kBefore);
        QVERIFY(paused ? s.schedulerResumed() : s.schedulerUntouched());
    }

    // A delete that fails (here the second terminal's) ends the command with
    // its box and sends nothing more; every withdrawal of the date is
    // pending from before the first delete left, so none that the server
    // may have deleted stays marked as sent, and the periodic upload sends
    // them. "apagou" false is a delete done.
    void failedDelete_data() {
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fails");
        QTest::newRow("status 500") << QByteArray(R"({"apagou":true})") << 500 << true;
        QTest::newRow("no apagou") << QByteArray(R"({"retorno":true})") << 200 << true;
        QTest::newRow("not JSON") << QByteArray("apagado") << 200 << true;
        QTest::newRow("apagou false") << QByteArray(R"({"apagou":false})") << 200 << false;
    }
    void failedDelete() {
        QFETCH(QByteArray, second);
        QFETCH(int, status);
        QFETCH(bool, fails);
        ResendStore s;
        seedWithdrawals(s);
        s.web.setSequence(kDeleteWithdrawalsRoute,
                          {answer(200, R"({"apagou":true})"), answer(status, second)});
        s.approveNext();
        QCOMPARE(runWithdrawalsResend(s.ctx(), s.permission, ResendStore::request()),
                 fails ? Outcome::Refused : Outcome::Done);
        QCOMPARE(s.web.requestsTo(kDeleteWithdrawalsRoute).size(), size_t(2));
        QVERIFY(s.schedulerResumed());
        if (!fails) {
            QCOMPARE(s.web.requestsTo(kWithdrawalsRoute).size(), size_t(1));
            return;
        }
        QCOMPARE(s.tc.dialogs.shown.size(), size_t(1));
        QCOMPARE(s.tc.dialogs.shown[0].icon, UserDialogs::Icon::None);
        QVERIFY2(s.tc.dialogs.shown[0].text.startsWith("Erro ao Limpar Sangrias no servidor "),
                 qPrintable(s.tc.dialogs.shown[0].text));
        QVERIFY(s.web.requestsTo(kWithdrawalsRoute).empty());
        QCOMPARE(s.withdrawalMarks(), kDayPending);
        runUploadPass(s.ctx());
        QCOMPARE(s.withdrawalMarks(), (QMap<int, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
    }

    // A time-out setting that is not a whole number fails before anything
    // is reset or sent.
    void badTimeoutChangesNothing() {
        ResendStore s;
        seedWithdrawals(s);
        s.tc.ctx.station.settings.vTimeOut = "trinta";
        s.approveNext();
        QCOMPARE(runWithdrawalsResend(s.ctx(), s.permission, ResendStore::request()),
                 Outcome::Refused);
        QVERIFY(s.tc.dialogs.shown[0].text.contains("trinta"));
        QVERIFY(s.web.requests().empty());
        QCOMPARE(s.withdrawalMarks(), kBefore);
        QVERIFY(s.schedulerResumed());
    }

    // The upload after the deletes fails: the error reaches the window, the
    // withdrawals stay pending, the scheduler runs again.
    // The service takes the upload but acknowledges only one of the day's
    // three withdrawals: the command says how many stay pending instead of
    // ending as if all had gone.
    void unacknowledgedWithdrawalsAreCounted() {
        ResendStore s;
        seedWithdrawals(s);
        s.web.setAnswer(kWithdrawalsRoute, answer(200, R"({"sangrias_recebidas":[{"id":"2"}]})"));
        s.approveNext();
        QCOMPARE(runWithdrawalsResend(s.ctx(), s.permission, ResendStore::request()),
                 Outcome::Done);
        QCOMPARE(s.withdrawalMarks(), (QMap<int, int>{{1, 0}, {2, 1}, {3, 0}, {4, 0}, {5, 1}}));
        QCOMPARE(s.tc.dialogs.shown.size(), size_t(1));
        QCOMPARE(s.tc.dialogs.shown[0].icon, UserDialogs::Icon::Warning);
        QCOMPARE(s.tc.dialogs.shown[0].text,
                 QStringLiteral("Reenvio concluído, mas 2 sangria(s) desta data não foram "
                                "confirmadas pelo servidor e continuam pendentes; o envio "
                                "automático vai enviá-las."));
        QVERIFY(s.schedulerResumed());
    }

    void uploadFails() {
        ResendStore s;
        seedWithdrawals(s);
        s.web.setAnswer(kWithdrawalsRoute, answer(500, "{}"));
        s.approveNext();
        QVERIFY_THROWS_EXCEPTION(
            std::exception, runWithdrawalsResend(s.ctx(), s.permission, ResendStore::request()));
        QCOMPARE(s.withdrawalMarks(), kDayPending);
        QVERIFY(s.schedulerResumed());
        QVERIFY(!s.tc.ctx.resendFlag.busy());
        QVERIFY(!s.tc.ctx.withdrawalUploadFlag.busy());
    }

    // The deletes never run inside a withdrawal upload (the engine runs one
    // command at a time). Should that rule ever break, the broken rule is
    // logged and the step refused before it touches a row or sends
    // anything; once the upload is done the command runs.
    void nothingOverlaps() {
        ResendStore s;
        seedWithdrawals(s);
        const QMap<int, int> before = s.withdrawalMarks();
        {
            RunGuard uploading(s.tc.ctx.withdrawalUploadFlag);
            QTest::ignoreMessage(QtCriticalMsg,
                                 "ASSERTION FAILED: a withdrawal upload started while one was "
                                 "already running; refused");
            QCOMPARE(clearWithdrawalsOnServer(s.ctx(), ResendStore::request()), Outcome::Refused);
            QVERIFY(s.web.requests().empty());
            QCOMPARE(s.withdrawalMarks(), before);
        }
        s.approveNext();
        QCOMPARE(runWithdrawalsResend(s.ctx(), s.permission, ResendStore::request()),
                 Outcome::Done);
        QCOMPARE(s.web.requestsTo(kWithdrawalsRoute).size(), size_t(1));
        QVERIFY(s.tc.dialogs.shown.empty()); // every withdrawal acknowledged
        QVERIFY(s.schedulerResumed());
    }
};

QTEST_GUILESS_MAIN(WithdrawalsResendTest)
#include "withdrawals_resend_test.moc"
