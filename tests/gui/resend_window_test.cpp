// "Reenviar Vendas" and "Reenviar Sangrias" clicked on the main window,
// offscreen over the real engine, with the supervisor's answers scripted:
// each refusal in its order, a complete re-send shown on the progress strip
// and the log, an error shown by the engine, and a second click before the
// first has ended refused at once.
#include "gui/date_edit.h"
#include "gui/tarnvik_application.h"
#include "support/engine_window.h"
#include "support/resend_fixture.h"
#include "support/settings_file.h"
#include "support/widget_child.h"
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// The supervisor's password typed in the window's place: each attempt takes
// the next text scripted on the window's dialogs and checks it on a
// connection of the test's own, as the real dialog checks on its own.
class WindowPermission : public SupervisorPermission {
  public:
    WindowPermission(RecordingDialogs& dialogs, const QString& dbPath)
        : m_dialogs(dialogs), m_seeder(dbPath) {}
    void request(Answer answer) override {
        ++requests;
        for (;;) {
            const std::optional<QString> typed =
                m_dialogs.password(kPermissionCaption, kPermissionTitle, kPermissionMask);
            if (!typed)
                return answer(false);
            if (m_seeder
                    .scalar(QStringLiteral("select count(*) from operador where pws = '%1' "
                                           "and supervisor = 'S'")
                                .arg(*typed))
                    .toInt() > 0)
                return answer(true);
        }
    }
    int requests = 0;

  private:
    RecordingDialogs& m_dialogs;
    SqlSeeder m_seeder;
};

// The window over a store terminal whose start steps have run, the engine's
// timers off so the test alone decides what runs.
struct Window {
    explicit Window(const QString& terminal = QStringLiteral("1")) {
        RegionalFormat::setCurrent(RegionalFormat::brazilian());
        dbPath = createEmbeddedDatabase(e.path());
        db = std::make_unique<SqlSeeder>(dbPath);
        db->exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (7, 'FRQ01', 1, 1)");
        insertOperators(*db);
        insertResendSale(*db, 201, 4, "CAIXA-01", 1);
        insertResendSale(*db, 202, 4, "CAIXA-01", 1);
        insertResendWithdrawal(*db, 1, "CAIXA-01", 1);
        insertResendWithdrawal(*db, 2, "CAIXA-02", 1);
        acknowledgeEverything(web);
        SettingsFile settings;
        settings.base = dbPath;
        settings.terminal = terminal;
        settings.url = web.baseUrl();
        QVERIFY(settings.writeTo(e.path()));
        QDir::setCurrent(e.path());
        permission = std::make_unique<WindowPermission>(e.dialogs, dbPath);
        e.make();
        e.window->setSupervisorPermission(*permission);
        e.start();
        e.onEngine([](AgentContext& ctx) {
            ctx.clock.now = [] { return QDateTime(QDate(2024, 3, 9), QTime(8, 5, 3)); };
        });
    }
    void chooseDay() {
        child<DateEdit>(*e.window, "DateEdit1")->setDate(kDay);
        e.window->DateEdit1Exit();
        QTRY_VERIFY(child<QComboBox>(*e.window, "DBLookupComboBox1")->count() > 0);
        child<QComboBox>(*e.window, "DBLookupComboBox1")->setCurrentIndex(0);
    }
    // Clicks and waits until the engine has dealt with the command.
    void click(const char* button) {
        QSignalSpy ended(e.engine.get(), &Engine::commandEnded);
        child<QPushButton>(*e.window, button)->click();
        QVERIFY(ended.wait(30000));
        QCoreApplication::processEvents(); // what the engine published before it ended
    }
    QStringList shownTexts() {
        QStringList texts;
        for (const auto& box : e.dialogs.shown)
            texts << box.text;
        return texts;
    }
    QMap<int, int> withdrawalMarks() {
        QMap<int, int> m;
        for (const QVariantList& row : db->rows("select ID, SINCRONIZA from sangria"))
            m.insert(row[0].toInt(), row[1].toInt());
        return m;
    }
    QList<int> postedSales() { return test::postedSales(web); }
    bool schedulerResumed() {
        bool resumed = false;
        e.onEngine([&](AgentContext& ctx) {
            resumed = ctx.scheduler.uploadTimerEnabled() && ctx.scheduler.countdownTimerEnabled();
        });
        return resumed;
    }

    FakeWebService web;
    EngineWindow e;
    QString dbPath;
    std::unique_ptr<SqlSeeder> db;
    std::unique_ptr<WindowPermission> permission;
};

const QString kClientRefusal = QStringLiteral("este terminal não está habilitado a fazer este tipo "
                                              "de procedimento,você pode fazer o reenvio pelo "
                                              "servidor");

} // namespace

class ResendWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void salesThroughRefusalsToTheEnd() {
        {
            // A client terminal is refused before anyone is asked.
            Window client(QStringLiteral("0"));
            client.click("btnEnviarVendas");
            QCOMPARE(client.shownTexts(), QStringList{kClientRefusal});
        }
        Window w;
        // No date typed.
        w.click("btnEnviarVendas");
        // A wrong password, then the close box: nothing more.
        w.chooseDay();
        QCOMPARE(child<QComboBox>(*w.e.window, "DBLookupComboBox1")->currentText(),
                 QStringLiteral("ANA"));
        w.e.dialogs.typeNext("1111");
        w.e.dialogs.cancelNext();
        w.click("btnEnviarVendas");
        QCOMPARE(w.shownTexts(), (QStringList{"Digite a data do Caixa"}));
        QCOMPARE(w.permission->requests, 1);
        QVERIFY(w.web.requestsTo(kDeleteSalesRoute).empty());
        QVERIFY(w.web.requestsTo(kSalesRoute).empty());

        // The supervisor approves: deleted, reset, re-sent, acknowledged.
        w.e.dialogs.typeNext(kSupervisorPassword);
        w.click("btnEnviarVendas");
        QTRY_COMPARE(w.shownTexts().last(),
                     QStringLiteral("Tudo Certo, Vendas Sincronizadas com sucesso!"));
        QCOMPARE(w.postedSales(), (QList<int>{201, 202}));
        QCOMPARE(w.web.requestsTo(kDeleteSalesRoute).size(), size_t(1));
        QCOMPARE(child<QLabel>(*w.e.window, "lblStatusProgresso")->text(),
                 QStringLiteral("Sincronizado em: 09/03/2024 08:05:03"));
        QCOMPARE(child<QProgressBar>(*w.e.window, "ProgressBar1")->maximum(), 2);
        QCOMPARE(child<QProgressBar>(*w.e.window, "ProgressBar1")->value(), 2);
        QCOMPARE(
            child<QPlainTextEdit>(*w.e.window, "memoReceber")->toPlainText().section('\n', 0, 0),
            QStringLiteral("Preparando Componente para Reenviar Dados ..."));
        QCOMPARE(child<QLabel>(*w.e.window, "lblSincronizando_em")->text(),
                 QStringLiteral("179 Segundos..."));
        QVERIFY(w.e.dialogs.scriptUsedUp());
        // The line beside "Sair" says when the re-send's last sale was
        // acknowledged, and that nothing is left.
        QTRY_COMPARE(child<QLabel>(*w.e.window, "lblPendentes")->text(),
                     QStringLiteral("Nada pendente de envio\nÚltima venda enviada às 08:05:03"));

        // The upload passes that follow send a new sale and leave the
        // re-send's result on the strip.
        insertResendSale(*w.db, 301, 4, "CAIXA-01", 0);
        w.e.onEngine([](AgentContext& ctx) { emit ctx.scheduler.uploadTick(); });
        QCOMPARE(w.db->scalar("select SINCRONIZA from vendas where NUM_FAT = 301").toInt(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(child<QLabel>(*w.e.window, "lblStatusProgresso")->text(),
                 QStringLiteral("Sincronizado em: 09/03/2024 08:05:03"));
        QCOMPARE(child<QProgressBar>(*w.e.window, "ProgressBar1")->value(), 2);
    }

    void withdrawalsThroughRefusalsToTheEnd() {
        {
            Window client(QStringLiteral("0"));
            client.click("btnEnviaSangrias");
            QCOMPARE(client.shownTexts(), QStringList{kClientRefusal});
        }
        Window w;
        w.click("btnEnviaSangrias");
        w.chooseDay();
        w.e.dialogs.cancelNext();
        w.click("btnEnviaSangrias");
        QCOMPARE(w.shownTexts(), (QStringList{"Digite a data do Caixa"}));
        QVERIFY(w.web.requestsTo(kDeleteWithdrawalsRoute).empty());

        w.e.dialogs.typeNext(kSupervisorPassword);
        w.click("btnEnviaSangrias");
        QCOMPARE(w.web.requestsTo(kDeleteWithdrawalsRoute).size(), size_t(2));
        QCOMPARE(w.withdrawalMarks(), (QMap<int, int>{{1, 1}, {2, 1}}));
        QCOMPARE(child<QLabel>(*w.e.window, "lblStatusProgresso")->text(),
                 QStringLiteral("Sangrias Zeradas no Servidor Web"));
        QCOMPARE(child<QPlainTextEdit>(*w.e.window, "memoReceber")->toPlainText(),
                 QStringLiteral("Sangrias Sincronizadas em: 09/03/2024 08:05:03"));
        QCOMPARE(w.shownTexts().size(), 1);
    }

    // The re-send fails half-way: the engine shows the error in a box and
    // nothing leaves it; the scheduler runs again.
    void errorShownByTheHandler() {
        QStringList reported;
        TarnvikApplication::setErrorReporter([&](const QString& m) { reported << m; });
        Window w;
        w.web.setAnswer(kSalesRoute, answer(500, "{}"));
        w.chooseDay();
        w.e.dialogs.typeNext(kSupervisorPassword);
        w.click("btnEnviarVendas");
        QTRY_COMPARE(w.e.dialogs.shown.size(), size_t(1));
        QCOMPARE(w.e.dialogs.shown[0].icon, UserDialogs::Icon::Error);
        QVERIFY2(w.e.dialogs.shown[0].text.contains("500"), qPrintable(w.e.dialogs.shown[0].text));
        QVERIFY(reported.isEmpty());
        QVERIFY(w.schedulerResumed());
        TarnvikApplication::setErrorReporter({});
    }

    // A second click before the first re-send has ended, whether it still
    // waits to run or waits for the supervisor, is refused at once with a
    // box: nobody is asked twice, nothing is deleted or sent twice. Once the
    // first has ended (commandEnded), the next click goes through.
    void aSecondClickBeforeTheFirstEndedIsRefused() {
        Window w;
        w.chooseDay();
        w.e.dialogs.typeNext(kSupervisorPassword);
        QSignalSpy ended(w.e.engine.get(), &Engine::commandEnded);
        child<QPushButton>(*w.e.window, "btnEnviarVendas")->click();
        child<QPushButton>(*w.e.window, "btnEnviarVendas")->click();
        child<QPushButton>(*w.e.window, "btnEnviaSangrias")->click();
        // Shown before the engine took the first one up.
        QCOMPARE(w.shownTexts(), (QStringList{kResendUnderWay, kResendUnderWay}));
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        QTRY_COMPARE(w.shownTexts().size(), 3);
        QCOMPARE(w.shownTexts().last(),
                 QStringLiteral("Tudo Certo, Vendas Sincronizadas com sucesso!"));
        QCOMPARE(w.postedSales(), (QList<int>{201, 202}));
        QCOMPARE(w.web.requestsTo(kDeleteSalesRoute).size(), size_t(1));
        QVERIFY(w.web.requestsTo(kDeleteWithdrawalsRoute).empty());
        QCOMPARE(w.permission->requests, 1);

        // The supervisor's dialog still open (its answer held back): refused
        // too, and the answer then ends the first.
        struct HeldAnswer : SupervisorPermission {
            void request(Answer a) override { answer = std::move(a); }
            Answer answer;
        } held;
        w.e.window->setSupervisorPermission(held);
        child<QPushButton>(*w.e.window, "btnEnviaSangrias")->click();
        QTRY_VERIFY(bool(held.answer));
        child<QPushButton>(*w.e.window, "btnEnviarVendas")->click();
        QCOMPARE(w.shownTexts().size(), 4);
        QCOMPARE(w.shownTexts().last(), kResendUnderWay);
        held.answer(false);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, 30000);

        // Ended: the next one is taken.
        w.e.window->setSupervisorPermission(*w.permission);
        w.e.dialogs.typeNext(kSupervisorPassword);
        w.click("btnEnviarVendas");
        QTRY_COMPARE(w.postedSales(), (QList<int>{201, 202, 201, 202}));
        QCOMPARE(w.permission->requests, 2);
        QCOMPARE(w.shownTexts().size(), 5);
    }
};

int main(int argc, char** argv) {
    TarnvikApplication app(argc, argv);
    ResendWindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "resend_window_test.moc"
