// "Reenviar Vendas" and "Reenviar Sangrias" clicked on the main window,
// offscreen, with the supervisor's answers scripted: each refusal in its
// order, a complete re-send shown on the progress strip and the log, an
// error shown by the handler, and the window usable while a re-send runs.
#include "agent/resend_fixture.h"
#include "gui/date_edit.h"
#include "gui/main_window.h"
#include "gui/tarnvik_application.h"
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// The window over a store whose start steps have run: not shown, so the
// test alone decides what runs; its buttons are clicked all the same.
struct Window {
    Window() {
        s.insertSale(201, 4, "CAIXA-01", 1);
        s.insertSale(202, 4, "CAIXA-01", 1);
        s.insertWithdrawal(1, "CAIXA-01", 1);
        s.insertWithdrawal(2, "CAIXA-02", 1);
        window.setSupervisorPermission(s.permission);
    }
    template <typename T> T* child(const char* name) {
        T* found = window.findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    void chooseDay() {
        child<DateEdit>("DateEdit1")->setDate(kDay);
        window.DateEdit1Exit();
    }
    void click(const char* button) { child<QPushButton>(button)->click(); }
    QStringList shownTexts() {
        QStringList texts;
        for (const auto& box : s.tc.dialogs.shown)
            texts << box.text;
        return texts;
    }

    ResendStore s;
    TFPrincipal window{s.tc.ctx};
};

const QString kClientRefusal = QStringLiteral("este terminal não está habilitado a fazer este tipo "
                                              "de procedimento,você pode fazer o reenvio pelo "
                                              "servidor");

} // namespace

class ResendWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void salesThroughRefusalsToTheEnd() {
        Window w;
        // A client terminal is refused before anyone is asked.
        w.s.tc.ctx.station.settings.vTERMINAL = "0";
        w.click("btnEnviarVendas");
        w.s.tc.ctx.station.settings.vTERMINAL = "1";
        // No date typed.
        w.click("btnEnviarVendas");
        // A wrong password, then the close box: nothing more.
        w.chooseDay();
        QCOMPARE(w.child<QComboBox>("DBLookupComboBox1")->currentText(), QStringLiteral("ANA"));
        w.s.tc.dialogs.typeNext("1111");
        w.s.tc.dialogs.cancelNext();
        w.click("btnEnviarVendas");
        QCOMPARE(w.shownTexts(), (QStringList{kClientRefusal, "Digite a data do Caixa"}));
        QCOMPARE(w.s.permission.requests, 1);
        QVERIFY(w.s.web.requests().empty());

        // The supervisor approves: deleted, reset, re-sent, acknowledged.
        w.s.approveNext();
        w.click("btnEnviarVendas");
        QCOMPARE(w.shownTexts().last(),
                 QStringLiteral("Tudo Certo, Vendas Sincronizadas com sucesso!"));
        QCOMPARE(w.s.postedSales(), (QList<int>{201, 202}));
        QCOMPARE(w.s.web.requestsTo(kDeleteSalesRoute).size(), size_t(1));
        QCOMPARE(w.child<QLabel>("lblStatusProgresso")->text(),
                 QStringLiteral("Sincronizado em: 09/03/2024 08:05:03"));
        QCOMPARE(w.child<QProgressBar>("ProgressBar1")->maximum(), 2);
        QCOMPARE(w.child<QProgressBar>("ProgressBar1")->value(), 2);
        QCOMPARE(w.child<QPlainTextEdit>("memoReceber")->toPlainText().section('\n', 0, 0),
                 QStringLiteral("Preparando Componente para Reenviar Dados ..."));
        QCOMPARE(w.child<QLabel>("lblSincronizando_em")->text(), QStringLiteral("179 Segundos..."));
        QVERIFY(w.s.tc.dialogs.scriptUsedUp());
    }

    void withdrawalsThroughRefusalsToTheEnd() {
        Window w;
        w.s.tc.ctx.station.settings.vTERMINAL = "0";
        w.click("btnEnviaSangrias");
        w.s.tc.ctx.station.settings.vTERMINAL = "1";
        w.click("btnEnviaSangrias");
        w.chooseDay();
        w.s.tc.dialogs.cancelNext();
        w.click("btnEnviaSangrias");
        QCOMPARE(w.shownTexts(), (QStringList{kClientRefusal, "Digite a data do Caixa"}));
        QVERIFY(w.s.web.requests().empty());

        w.s.approveNext();
        w.click("btnEnviaSangrias");
        QCOMPARE(w.s.web.requestsTo(kDeleteWithdrawalsRoute).size(), size_t(2));
        QCOMPARE(w.s.withdrawalMarks(), (QMap<int, int>{{1, 1}, {2, 1}}));
        QCOMPARE(w.child<QLabel>("lblStatusProgresso")->text(),
                 QStringLiteral("Sangrias Zeradas no Servidor Web"));
        QCOMPARE(w.child<QPlainTextEdit>("memoReceber")->toPlainText(),
                 QStringLiteral("Sangrias Sincronizadas em: 09/03/2024 08:05:03"));
        QCOMPARE(w.shownTexts().size(), 2);
    }

    // The re-send fails half-way: the handler shows the error in a box and
    // nothing leaves the slot; the scheduler runs again.
    void errorShownByTheHandler() {
        QStringList reported;
        TarnvikApplication::setErrorReporter([&](const QString& m) { reported << m; });
        Window w;
        w.s.web.setAnswer(kSalesRoute, answer(500, "{}"));
        w.chooseDay();
        w.s.approveNext();
        w.click("btnEnviarVendas");
        QCOMPARE(w.s.tc.dialogs.shown.size(), size_t(1));
        QCOMPARE(w.s.tc.dialogs.shown[0].icon, UserDialogs::Icon::Error);
        QVERIFY2(w.s.tc.dialogs.shown[0].text.contains("500"),
                 qPrintable(w.s.tc.dialogs.shown[0].text));
        QVERIFY(reported.isEmpty());
        QVERIFY(w.s.schedulerResumed());
        TarnvikApplication::setErrorReporter({});
    }

    // The window's own events run during a re-send: a click queued on either
    // re-send button is handled in the middle and refused; the re-send ends
    // as if nothing had happened.
    void clicksDuringAResendAreRefused() {
        Window w;
        w.chooseDay();
        w.s.approveNext();
        QMetaObject::invokeMethod(w.child<QPushButton>("btnEnviarVendas"), "click",
                                  Qt::QueuedConnection);
        QMetaObject::invokeMethod(w.child<QPushButton>("btnEnviaSangrias"), "click",
                                  Qt::QueuedConnection);
        w.window.btnEnviarVendasClick();
        const QString busy = QStringLiteral("Aguarde: um reenvio ou envio já está em andamento.");
        QCOMPARE(w.shownTexts(),
                 (QStringList{busy, busy, "Tudo Certo, Vendas Sincronizadas com sucesso!"}));
        QCOMPARE(w.s.postedSales(), (QList<int>{201, 202}));
        QCOMPARE(w.s.permission.requests, 1);
    }
};

int main(int argc, char** argv) {
    TarnvikApplication app(argc, argv);
    ResendWindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "resend_window_test.moc"
