// The main window driven as a user would, offscreen, over the real engine:
// start steps, role and path labels, the operator list, leaving, and what
// happens to an error of a command.
#include "agent/network_check.h"
#include "db/link_watch.h"
#include "gui/date_edit.h"
#include "gui/tarnvik_application.h"
#include "maintenance/gui/console_form.h"
#include "support/closed_port.h"
#include "support/engine_window.h"
#include "support/fake_web_service.h"
#include "support/test_database.h"
#include "support/widget_child.h"
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// The label is padded with spaces, or cut, to exactly the given length, so the value starts at a
// fixed column: "SERVIDOR" at 9 gives one space before the value, while "FRANQ" at 5 gives none
// and yields "FRANQFRQ01".
QString field(const QString& label, int length, const QString& value) {
    return label.leftJustified(length, QLatin1Char(' '), true) + value;
}

// configPDV.txt as the store's installers write it: fixed-length labels.
void writeSettings(const QString& dir, const QString& server, const QString& base,
                   const QString& terminal, const QString& url = {},
                   const QString& franquia = "FRQ01") {
    const QStringList lines{field("SERVIDOR", 9, server),
                            field("BASE", 5, base),
                            field("TERMINAL", 10, terminal),
                            QString(),
                            field("BALANCA_EAN", 12, {}),
                            field("BALANCA_PORTA", 14, {}),
                            field("BALANCA_MODELO", 16, {}),
                            field("BALANCA_BAUD", 14, {}),
                            field("BALANCA_CONEXAO", 16, {}),
                            field("BALANCA_TIMEOUT", 16, {}),
                            QString(),
                            field("URL", 5, url),
                            field("FRANQ", 5, franquia),
                            field("TIMEOUT", 8, "5000")};
    QFile f(QDir(dir).filePath("configPDV.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Lines end in CR LF, the last one included, and the text goes out as Latin-1, one byte per
    // character, so a column in the string is the same column in the file.
    f.write(lines.join("\r\n").toLatin1() + "\r\n");
}

QString text(QWidget& w, const char* name) {
    return child<QLabel>(w, name)->text();
}

// Whether `text` fits whole in `label` at the label's font, laid out as the
// label lays it out: on one line, or broken at its words when it wraps.
bool showsWhole(const QLabel& label, const QString& text) {
    const QRect room = label.contentsRect();
    const int flags = int(label.alignment()) | (label.wordWrap() ? int(Qt::TextWordWrap) : 0);
    return room.contains(label.fontMetrics().boundingRect(room, flags, text));
}

// The same sentence with each of its counts as wide as it may grow.
QString widestCounts(QString text) {
    return text.replace(QRegularExpression(QStringLiteral("\\d+")), QStringLiteral("999999"));
}

// The status line shows `w`'s text whole, and would at any count.
void checkStatusShownWhole(QWidget& w) {
    const QLabel& status = *child<QLabel>(w, "Label4");
    QVERIFY2(showsWhole(status, status.text()), qPrintable(status.text()));
    QVERIFY2(showsWhole(status, widestCounts(status.text())),
             qPrintable(widestCounts(status.text())));
}

// "Manutenção", the administrator's password, "Parar Servidor" in the
// console, the console closed, as a technician does it; true once clicked.
bool stopUploadsInTheConsole(EngineWindow& s, const QString& password) {
    bool clicked = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* console = qobject_cast<maintenance::TFScripts*>(QApplication::activeModalWidget());
        if (!console)
            return;
        poll.stop();
        QTest::mouseClick(child<QPushButton>(*console, "btnPararServidor"), Qt::LeftButton);
        clicked = true;
        console->close();
    });
    poll.start();
    s.dialogs.typeNext(password);
    QTest::mouseClick(child<QPushButton>(*s.window, "Manutencao"), Qt::LeftButton);
    return clicked;
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void layoutMatchesTheStoreWindow() {
        EngineWindow e;
        // The window is made but start() is not called, so the labels below still hold their
        // initial texts, with no settings or database behind them.
        e.make();
        TFPrincipal& w = *e.window;
        QCOMPARE(w.windowTitle(), QStringLiteral("Tarnvik 1.0.0.1"));
        QCOMPARE(w.size(), QSize(904, 548));
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(child<QWidget>(w, "Panel1")->size(), QSize(869, 427));
        QCOMPARE(child<QWidget>(w, "Panel2")->size(), QSize(869, 45));
        QCOMPARE(child<QWidget>(w, "Panel4")->size(), QSize(869, 42));
        QCOMPARE(child<QPushButton>(w, "btnSincronizar")->text(), QStringLiteral("Receber Dados"));
        QCOMPARE(child<QPushButton>(w, "Manutencao")->text(), QStringLiteral("Manutenção"));
        QCOMPARE(child<QPushButton>(w, "BitBtn1")->text(), QStringLiteral("Sair"));
        QCOMPARE(text(w, "Label4"), QStringLiteral("Sincronização"));
        QCOMPARE(text(w, "lblSincronizando_em"), QStringLiteral("00:00:00"));
        QCOMPARE(text(w, "lblStatusProgresso"), QStringLiteral("----------"));
        QCOMPARE(text(w, "lblIP"), QStringLiteral("0.0.0.0"));
        QCOMPARE(text(w, "lbl_internet"), QStringLiteral("---- "));
        QCOMPARE(text(w, "Label10"), QStringLiteral("-------"));
        // An empty date still shows the separators of its mask, so the text of an empty field is
        // not an empty string.
        QCOMPARE(child<DateEdit>(w, "DateEdit1")->text(), QStringLiteral("  /  /    "));
        for (const char* name : {"Image4", "Image5"})
            QVERIFY2(!child<QLabel>(w, name)->pixmap().isNull(), name);
        // For these widgets only the name is checked. Other tests here look several of them up by
        // the same names, and a renamed one would end the run there.
        for (const char* name :
             {"memoReceber", "edtErro", "DBLookupComboBox1", "DBEdit1", "DBEdit2", "DBEdit3",
              "ProgressBar1", "Image4", "Image5", "btnEnviarVendas", "btnEnviaSangrias",
              "lblTypeLan", "Label3", "Label11"})
            QVERIFY2(w.findChild<QWidget*>(QString::fromLatin1(name)), name);
    }

    void startStepsShowBranchRoleAndPath() {
        EngineWindow s;
        const QString dbPath = createEmbeddedDatabase(s.path());
        {
            // The inner braces end the seeder's life before start() makes the engine open the same
            // database file.
            SqlSeeder seed(dbPath);
            seed.exec(
                "insert into filial (ID, FRANQUIA, RAZAO_SOCIAL, ENVIA, RECEBE, SINCRONIZADO_EM) "
                "values (7, 'FRQ01', 'Mercado Boa Vista', 1, 1, '2026-12-01')");
        }
        // An empty server with a full path makes the database a local file. Terminal "1" gives the
        // "Servidor" role checked below.
        writeSettings(s.path(), "", dbPath, "1");
        s.start();
        QVERIFY(s.dialogs.shown.empty());
        QWidget& w = *s.window;
        QCOMPARE(text(w, "Label10"), QStringLiteral("Servidor"));
        QCOMPARE(text(w, "Label11"), dbPath);
        // The branch fields are filled from the seeded filial row. The ID is polled for, and once
        // it is there the name and date are expected at the same moment. The date is stored as
        // 2026-12-01 and shown day first, as 01/12/2026.
        QTRY_COMPARE(child<QLineEdit>(w, "DBEdit1")->text(), QStringLiteral("7"));
        QCOMPARE(child<QLineEdit>(w, "DBEdit2")->text(), QStringLiteral("Mercado Boa Vista"));
        QCOMPARE(child<QLineEdit>(w, "DBEdit3")->text(), QStringLiteral("01/12/2026"));
        // The match is exact, so the poll has to land while the label reads 179. A looser wait
        // would not show where the countdown begins.
        QTRY_COMPARE(text(w, "lblSincronizando_em"), QStringLiteral("179 Segundos..."));
        s.onEngine([](AgentContext& ctx) { QVERIFY(ctx.station.database.isOpen()); });
    }

    void startStepFailuresStillArmTheCountdown_data() {
        QTest::addColumn<bool>("writeFile");
        QTest::addColumn<int>("boxes");
        QTest::newRow("no settings file") << false << 2;
        QTest::newRow("database unreachable") << true << 1;
    }
    void startStepFailuresStillArmTheCountdown() {
        QFETCH(bool, writeFile);
        QFETCH(int, boxes);
        EngineWindow s;
        if (writeFile)
            writeSettings(s.path(), "", QDir(s.path()).filePath("missing/pos.fdb"), "1");
        s.start(true);
        QWidget& w = *s.window;
        QTRY_COMPARE(int(s.dialogs.shown.size()), boxes);
        if (!writeFile) {
            // The file named with its folder, the old text after it.
            QCOMPARE(s.dialogs.shown.front().text,
                     QStringLiteral("Arquivo de configuração não encontrado ou ilegível: %1 — "
                                    "Arquivo não existe")
                         .arg(QDir::toNativeSeparators(QDir(s.path()).filePath("configPDV.txt"))));
            QCOMPARE(s.dialogs.shown.front().caption, QStringLiteral("Atenção"));
        }
        const auto& failure = s.dialogs.shown.back();
        QCOMPARE(failure.icon, UserDialogs::Icon::Warning);
        if (writeFile) {
            // What to fix in Portuguese, the client's own message after it.
            const QString expected =
                QStringLiteral("Arquivo do banco de dados não encontrado: %1 (linha 1 do "
                               "configPDV.txt vazia: arquivo local deste computador) — ")
                    .arg(QDir(s.path()).filePath("missing/pos.fdb"));
            QVERIFY2(failure.text.startsWith(expected) && failure.text.size() > expected.size(),
                     qPrintable(failure.text));
        }
        // One box, then the state on the window while it is tried again.
        QTRY_VERIFY2(text(w, "Label4").startsWith("Banco de dados desconectado: nova tentativa em"),
                     qPrintable(text(w, "Label4")));
        checkStatusShownWhole(w);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(text(w, "Label10"), QStringLiteral("-------"));
        QCOMPARE(text(w, "Label11"), QStringLiteral("-------"));
        s.onEngine([](AgentContext& ctx) {
            QVERIFY(ctx.station.database.lost());
            QVERIFY(ctx.scheduler.countdownTimerEnabled());
            QVERIFY(!ctx.station.database.isOpen());
        });
    }

    // A database path longer than line 2 holds: the window names the line
    // instead of blaming a file that was never asked for.
    void cutDatabasePathNamesTheLine() {
        EngineWindow s;
        const QString longPath = QDir(s.path()).filePath(QString(60, 'p') + ".fdb");
        writeSettings(s.path(), "", longPath, "1");
        s.start();
        QTRY_COMPARE(int(s.dialogs.shown.size()), 1);
        const QString shown = s.dialogs.shown.back().text;
        // Only the start is compared, since what follows the dash depends on the folder the test
        // runs in.
        QVERIFY2(shown.startsWith("Valor longo demais no configPDV.txt, o excesso foi ignorado: "
                                  "linha 2 (cabem 50 caracteres) — "),
                 qPrintable(shown));
    }

    // The network box tells this computer's line from the franchise's
    // service, in the room the layout gives it, with the reason on hover.
    void networkBoxTellsTheServiceFromTheLine() {
        EngineWindow s;
        s.start();
        QLabel* box = child<QLabel>(*s.window, "lbl_internet");
        ClosedPort closed;
        s.onEngine([&](AgentContext& ctx) {
            ctx.station.settings.vBASEUrl = closed.url();
            QCOMPARE(checkInternet(ctx.station, ctx.screen).kind, FailureKind::ServiceDown);
        });
        QTRY_COMPARE(box->text(), QStringLiteral("Sem Serviço"));
        QVERIFY(box->styleSheet().contains("red"));
        QVERIFY2(box->toolTip().startsWith("O serviço da franquia não responde em " + closed.url()),
                 qPrintable(box->toolTip()));
        // A long reason in the error field shows from its start.
        const QString reason = "Senha do banco de dados recusada: " + QString(300, 'x');
        s.onEngine([&](AgentContext& ctx) { ctx.screen.board.setError(reason); });
        QTRY_COMPARE(child<QLineEdit>(*s.window, "edtErro")->text(), reason);
        QCOMPARE(child<QLineEdit>(*s.window, "edtErro")->cursorPosition(), 0);
        for (Reach reach : {Reach::Ok, Reach::NoInternet, Reach::ServiceDown}) {
            s.onEngine([&](AgentContext& ctx) { ctx.screen.board.setInternet(reach); });
            QCoreApplication::processEvents();
            QVERIFY2(box->sizeHint().width() <= box->width(), qPrintable(box->text()));
        }
    }

    // The window opens in the middle of the primary screen's free area; on a
    // screen narrower or lower than the window (the offscreen screen is 800
    // wide) it starts at that side's edge.
    void opensCentredOnThePrimaryScreen() {
        EngineWindow e;
        e.make();
        e.window->show();
        const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect placed = e.window->geometry();
        const auto check = [](int freeStart, int freeEnd, int start, int end) {
            if (end - start <= freeEnd - freeStart)
                QVERIFY2(qAbs((start - freeStart) - (freeEnd - end)) <= 1,
                         qPrintable(QStringLiteral("%1..%2 in %3..%4")
                                        .arg(start)
                                        .arg(end)
                                        .arg(freeStart)
                                        .arg(freeEnd)));
            else
                QCOMPARE(start, freeStart);
        };
        check(free.left(), free.right(), placed.left(), placed.right());
        check(free.top(), free.bottom(), placed.top(), placed.bottom());
    }

    // The status line shows how long the engine has waited for the
    // database whole, at the default fonts, from the first seconds to the
    // widest count it may reach.
    void databaseWaitShownWhole() {
        EngineWindow s;
        writeSettings(s.path(), "", createEmbeddedDatabase(s.path()), "1");
        s.start();
        // A step of the engine that lasts until the test has looked.
        auto release = std::make_shared<std::atomic<bool>>(false);
        struct Release {
            std::shared_ptr<std::atomic<bool>> flag;
            ~Release() { *flag = true; }
        } released{release};
        s.engine->post([release](AgentContext& ctx) {
            const DatabaseStep step = ctx.station.database.step();
            while (!*release)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        QTRY_VERIFY_WITH_TIMEOUT(
            text(*s.window, "Label4").startsWith("Aguardando o banco de dados há "), 10000);
        checkStatusShownWhole(*s.window);
    }

    void roleLabelFollowsTheTerminalSetting_data() {
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<QString>("label");
        // Only "0" makes a client terminal. "1", "2" and an empty value all show the server role,
        // so an unset line counts as a server.
        QTest::newRow("client") << "0"
                                << "Cliente";
        QTest::newRow("server with download") << "1"
                                              << "Servidor";
        QTest::newRow("server") << "2"
                                << "Servidor";
        QTest::newRow("empty") << ""
                               << "Servidor";
    }
    void roleLabelFollowsTheTerminalSetting() {
        QFETCH(QString, terminal);
        QFETCH(QString, label);
        EngineWindow s;
        writeSettings(s.path(), "", createEmbeddedDatabase(s.path()), terminal);
        s.start();
        // The label is compared without waiting, so the role has to be on the window by the time
        // start() returns.
        QCOMPARE(text(*s.window, "Label10"), label);
    }

    void operatorListForADate() {
        EngineWindow s;
        const QString dbPath = createEmbeddedDatabase(s.path());
        {
            SqlSeeder seed(dbPath);
            seed.execAll({
                "insert into operador (ID, NOME, ATIVO) values (1, 'ANA', 1)",
                "insert into operador (ID, NOME, ATIVO) values (3, 'CARLOS', 1)",
                "insert into vendas (NUM_FAT, DATA, OPERADORID, SINCRONIZA) values (1, "
                "'2026-12-01', 1, 1)",
                "insert into vendas (NUM_FAT, DATA, OPERADORID, SINCRONIZA) values (2, "
                "'2026-12-01', 1, 0)",
                // operator 2 is not in operador: listed with an empty name
                "insert into vendas (NUM_FAT, DATA, OPERADORID, SINCRONIZA) values (3, "
                "'2026-12-01', 2, 0)",
                "insert into vendas (NUM_FAT, DATA, OPERADORID, SINCRONIZA) values (4, "
                "'2026-12-02', 3, 0)",
            });
        }
        writeSettings(s.path(), "", dbPath, "1");
        s.start();
        auto* date = child<DateEdit>(*s.window, "DateEdit1");
        auto* combo = child<QComboBox>(*s.window, "DBLookupComboBox1");

        date->setDate(QDate(2026, 12, 1));
        s.window->DateEdit1Exit();
        QTRY_COMPARE(combo->count(), 2);
        QMap<int, QString> listed;
        for (int i = 0; i < combo->count(); ++i)
            listed.insert(combo->itemData(i).toInt(), combo->itemText(i));
        QCOMPARE(listed.value(1, "?"), QStringLiteral("ANA"));
        QCOMPARE(listed.value(2, "?"), QString());
        // A new date lists anew with nobody chosen.
        QCOMPARE(combo->currentIndex(), -1);

        // Every exit reads the list again: CARLOS's first sale of the day,
        // recorded after the field was left, is listed at the next exit, and
        // ANA, chosen meanwhile, stays chosen.
        combo->setCurrentIndex(combo->findData(1));
        SqlSeeder(dbPath).exec("insert into vendas (NUM_FAT, DATA, OPERADORID, SINCRONIZA) "
                               "values (5, '2026-12-01', 3, 0)");
        s.window->DateEdit1Exit();
        QTRY_COMPARE(combo->count(), 3);
        QCOMPARE(combo->currentText(), QStringLiteral("ANA"));
        // Another date: nobody chosen.
        date->setDate(QDate(2026, 12, 2));
        s.window->DateEdit1Exit();
        QTRY_COMPARE(combo->count(), 1);
        QCOMPARE(combo->currentIndex(), -1);

        date->clear();
        QCOMPARE(date->text(), QStringLiteral("  /  /    "));
        s.window->DateEdit1Exit();
        QTest::qWait(200);
        QCOMPARE(combo->count(), 0);
    }

    // The operator a supervisor chose stays chosen however often the date
    // field gains and loses the focus: the re-send then deletes that
    // operator's sales, not the first one listed.
    void chosenOperatorSurvivesTheDateFieldsFocus() {
        EngineWindow s;
        FakeWebService web;
        // The service looks reachable, confirms the delete, and acknowledges no sale, so the
        // upload that may follow doesn't mark the seeded rows as sent.
        web.setAnswer("/", answer(200, {}));
        web.setAnswer("/delphi/deletevendashostname", answer(200, R"({"retorno":true})"));
        web.setAnswer("/delphi/vendaspdv/", answer(200, R"({"vendas_recebidas":[]})"));
        const QString dbPath = createEmbeddedDatabase(s.path());
        {
            SqlSeeder seed(dbPath);
            // Both sales share the date and the host name and differ only in the operator, so the
            // operator ID in the delete request is what shows whose sales were meant.
            seed.execAll({
                "insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (7, 'FRQ01', 1, 1)",
                "insert into operador (ID, NOME, PWS, SUPERVISOR, ATIVO) values (1, 'ANA', "
                "'1111', 'N', 1)",
                "insert into operador (ID, NOME, PWS, SUPERVISOR, ATIVO) values (3, 'CARLOS', "
                "'4321', 'S', 1)",
                "insert into vendas (NUM_FAT, DATA, OPERADORID, HOSTNAME, SINCRONIZA) values (1, "
                "'2026-12-01', 1, 'CAIXA-01', 1)",
                "insert into vendas (NUM_FAT, DATA, OPERADORID, HOSTNAME, SINCRONIZA) values (2, "
                "'2026-12-01', 3, 'CAIXA-01', 1)",
            });
        }
        writeSettings(s.path(), "", dbPath, "1", web.baseUrl(), "FRQ01");
        // Stands in for the supervisor's password question and says yes at once, so the click
        // further down runs through without a dialog.
        struct Approve : SupervisorPermission {
            void request(Answer answer) override { answer(true); }
        } approve;
        // make() comes before start() here so that the permission is already replaced when the
        // window begins to work.
        s.make();
        s.window->setSupervisorPermission(approve);
        s.start();
        auto* date = child<DateEdit>(*s.window, "DateEdit1");
        auto* combo = child<QComboBox>(*s.window, "DBLookupComboBox1");
        date->setDate(QDate(2026, 12, 1));
        s.window->DateEdit1Exit();
        QTRY_COMPARE(combo->count(), 2);
        // The choice is made by ID, not by position, since item data holds the operator's ID.
        // CARLOS is 3.
        combo->setCurrentIndex(combo->findData(3));
        QCOMPARE(combo->currentText(), QStringLiteral("CARLOS"));

        date->setFocus();
        s.window->DateEdit1Exit();
        // Nothing is supposed to change, so there is no condition to poll for. The fixed wait
        // gives an unwanted new listing time to arrive and reset the choice before the comparison.
        QTest::qWait(200);
        QCOMPARE(combo->currentText(), QStringLiteral("CARLOS"));
        QTest::mouseClick(child<QPushButton>(*s.window, "btnEnviarVendas"), Qt::LeftButton);
        // Waiting for exactly one delete request also makes the access to element 0 below valid.
        // The limit is 30 seconds because the default of five may be short for the whole command.
        QTRY_COMPARE_WITH_TIMEOUT(web.requestsTo("/delphi/deletevendashostname").size(), size_t(1),
                                  30000);
        QVERIFY2(
            web.requestsTo("/delphi/deletevendashostname")[0].body.contains(R"("operadorid":"3")"),
            web.requestsTo("/delphi/deletevendashostname")[0].body.constData());
    }

    void manutencaoOpensTheConsoleBehindThePassword() {
        EngineWindow s;
        writeSettings(s.path(), "", createEmbeddedDatabase(s.path()), "1");
        s.secrets.adminPasswordPlain = QStringLiteral("adm");
        s.start();
        s.onEngine([](AgentContext& ctx) {
            ctx.scheduler.enableUploadTimer();
            ctx.scheduler.setCountdownArmed(true);
        });

        // A wrong password opens nothing and says nothing.
        s.dialogs.typeNext(QStringLiteral("adx"));
        QTest::mouseClick(child<QPushButton>(*s.window, "Manutencao"), Qt::LeftButton);
        QVERIFY(s.dialogs.shown.empty());

        // The right one opens the console over the main window; its "Parar
        // Servidor" pauses the engine's timers.
        QVERIFY(stopUploadsInTheConsole(s, QStringLiteral("adm")));
        QTRY_COMPARE(text(*s.window, "lblSincronizando_em"), QStringLiteral("Pause"));
        s.onEngine([](AgentContext& ctx) {
            QVERIFY(!ctx.scheduler.uploadTimerEnabled());
            QVERIFY(!ctx.scheduler.countdownTimerEnabled());
        });
        QCOMPARE(s.dialogs.shown.back().text, QStringLiteral("Servidor Parado"));
        QCOMPARE(s.dialogs.asked.size(), size_t(2));
        QCOMPARE(s.dialogs.asked[1].caption,
                 QStringLiteral("ACESSO RESTRITO AO ADMINISTRADOR DO SISTEMA"));
        QVERIFY(s.dialogs.scriptUsedUp());
    }

    // "Parar Servidor" in the console stops the uploads, not the backlog: a
    // sale the POS records meanwhile shows on the line beside "Sair" and in
    // the metrics file within seconds, while nothing is sent.
    void backlogFollowsTheDatabaseWhileUploadsAreStopped() {
        FakeWebService web;
        web.setAnswer("/", answer(200, {}));
        EngineWindow s;
        const QString metrics = QDir(s.path()).filePath("metrics");
        QVERIFY(QDir().mkpath(metrics));
        qputenv("TARNVIK_METRICS_DIR", metrics.toUtf8());
        const QString dbPath = createEmbeddedDatabase(s.path());
        SqlSeeder seed(dbPath);
        seed.exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (7, 'FRQ01', 1, 0)");
        writeSettings(s.path(), "", dbPath, "2", web.baseUrl());
        s.secrets.adminPasswordPlain = QStringLiteral("adm");
        s.start(true); // the program's timers
        qunsetenv("TARNVIK_METRICS_DIR");
        auto* line = child<QLabel>(*s.window, "lblPendentes");
        QTRY_COMPARE_WITH_TIMEOUT(line->text(), QStringLiteral("Nada pendente de envio"), 10000);

        QVERIFY(stopUploadsInTheConsole(s, QStringLiteral("adm")));
        QTRY_COMPARE(text(*s.window, "lblSincronizando_em"), QStringLiteral("Pause"));

        seed.exec("insert into vendas (NUM_FAT, DATA, HORARIO, SINCRONIZA) "
                  "values (1, current_date, '00:00:00', 0)");
        QTRY_VERIFY_WITH_TIMEOUT(line->text().startsWith("Pendentes: 1 venda, 0 sangrias"), 5000);
        const auto prom = [&] {
            QFile file(QDir(metrics).filePath("tarnvik.prom"));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(prom().contains("\ntarnvik_pending_sales 1\n"), 5000);
        QVERIFY(web.requestsTo("/delphi/vendaspdv/").empty());
        QCOMPARE(seed.scalar("select SINCRONIZA from vendas where NUM_FAT = 1").toInt(), 0);
    }

    // After each upload pass the backlog sits beside "Sair", over no other
    // control, and stands out once a pending row is older than an hour.
    void backlogLineAfterEachPass() {
        EngineWindow s;
        const QString dbPath = createEmbeddedDatabase(s.path());
        {
            SqlSeeder seed(dbPath);
            // ENVIA 0: the pass sends nothing, the rows stay pending.
            seed.exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (7, 'FRQ01', 0, 0)");
            seed.exec("insert into vendas (NUM_FAT, DATA, HORARIO, SINCRONIZA) "
                      "values (1, '2026-12-15', '09:30:00', 0)");
        }
        writeSettings(s.path(), "", dbPath, "1");
        s.start();
        QWidget& w = *s.window;
        auto* line = child<QLabel>(w, "lblPendentes");
        // Only direct children of the same parent are compared, because geometry() is relative to
        // the parent and rectangles from different parents say nothing about each other.
        for (QWidget* sibling :
             line->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            QVERIFY2(sibling == line || !sibling->geometry().intersects(line->geometry()),
                     qPrintable(sibling->objectName()));

        // Sets the engine's clock to the given time on the day of the sale and fires the upload
        // tick by hand, so no real time has to pass. The time is captured by value, since the
        // clock function stays in the engine after this lambda has returned.
        auto pass = [&](QTime at) {
            s.onEngine([at](AgentContext& ctx) {
                ctx.clock.now = [at] { return QDateTime(QDate(2026, 12, 15), at); };
                emit ctx.scheduler.uploadTick();
            });
        };
        // The sale was recorded at 09:30, so at 10:00 it is 30 minutes old, still under the hour,
        // and the line stays in normal weight.
        pass(QTime(10, 0));
        QTRY_COMPARE(
            line->text(),
            QStringLiteral("Pendentes: 1 venda, 0 sangrias\nVenda mais antiga: há 30 min"));
        QVERIFY(!line->styleSheet().contains("bold"));

        // At 10:31 the same sale is 61 minutes old, shown as 1 h 01 min, and the line turns bold.
        pass(QTime(10, 31));
        QTRY_COMPARE(
            line->text(),
            QStringLiteral("Pendentes: 1 venda, 0 sangrias\nVenda mais antiga: há 1 h 01 min"));
        QVERIFY(line->styleSheet().contains("bold"));
    }

    // The progress strip is the re-sends' alone: an upload pass that sends
    // leaves it at rest ("----------", bar empty) and shows its last sale's
    // time with the backlog, on three lines that fit the label.
    void uploadPassesLeaveTheProgressStripAlone() {
        FakeWebService web;
        web.setAnswer("/", answer(200, {}));
        web.setAnswer("/delphi/vendaspdv/",
                      answer(200, R"({"vendas_recebidas":[{"num_fat":"1","num_fat_web":"91"}]})"));
        EngineWindow s;
        const QString dbPath = createEmbeddedDatabase(s.path());
        {
            SqlSeeder seed(dbPath);
            seed.exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (7, 'FRQ01', 1, 0)");
            seed.exec("insert into vendas (NUM_FAT, DATA, HORARIO, SINCRONIZA) "
                      "values (1, '2026-12-15', '09:30:00', 0)");
            seed.exec("insert into vendas (NUM_FAT, DATA, HORARIO, SINCRONIZA) "
                      "values (2, '2026-12-15', '09:40:00', 0)");
        }
        writeSettings(s.path(), "", dbPath, "1", web.baseUrl());
        QDir::setCurrent(s.path());
        s.start();
        s.onEngine([](AgentContext& ctx) {
            ctx.clock.now = [] { return QDateTime(QDate(2026, 12, 15), QTime(10, 0, 7)); };
            emit ctx.scheduler.uploadTick();
        });
        auto* line = child<QLabel>(*s.window, "lblPendentes");
        QTRY_COMPARE(line->text(), QStringLiteral("Pendentes: 1 venda, 0 sangrias\nVenda mais "
                                                  "antiga: há 20 min\nÚltima venda enviada às "
                                                  "10:00:07"));
        QVERIFY(line->heightForWidth(line->width()) <= line->height());
        QCOMPARE(text(*s.window, "lblStatusProgresso"), QStringLiteral("----------"));
        QCOMPARE(child<QProgressBar>(*s.window, "ProgressBar1")->value(), 0);
    }

    // While the engine waits for the service's answer to its reachability
    // probe, the window shows the hourglass and goes on answering; the
    // arrow comes back with the answer.
    void hourglassWhileTheEngineProbes() {
        FakeWebService web;
        ScriptedAnswer slow = answer(200, {});
        slow.delayMs = 1500;
        web.setAnswer("/", slow);
        EngineWindow s;
        const QString dbPath = createEmbeddedDatabase(s.path());
        SqlSeeder(dbPath).exec(
            "insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (7, 'FRQ01', 1, 0)");
        writeSettings(s.path(), "", dbPath, "1", web.baseUrl());
        s.start();
        QCOMPARE(s.window->cursor().shape(), Qt::ArrowCursor);
        s.engine->post([](AgentContext& ctx) {
            ctx.scheduler.setTotalTime(1);
            emit ctx.scheduler.countdownTick();
        });
        QTRY_COMPARE_WITH_TIMEOUT(s.window->cursor().shape(), Qt::WaitCursor, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(text(*s.window, "lbl_internet"), QStringLiteral("Internet OK"),
                                  10000);
        QTRY_COMPARE(s.window->cursor().shape(), Qt::ArrowCursor);
    }

    // Every sale is stamped with this PC's clock: once it is more than two
    // minutes off the franchise service's (the Date of its answers), the
    // window says so in the free room under the branch fields, and stops
    // saying it once the clocks agree again.
    void clockOffsetShowsOnTheWindow() {
        FakeWebService web;
        web.setAnswer("/", answer(200, {}));
        // Nothing acknowledged: the sale stays pending and goes at every pass.
        web.setAnswer("/delphi/vendaspdv/", answer(201, R"({"vendas_recebidas":[]})"));
        // The service's clock runs 330 seconds behind, so this computer is ahead by 5.5 minutes,
        // well over the limit. The window shows whole minutes, cut and not rounded: 5 min.
        web.setClockSkewSeconds(-330);
        EngineWindow s;
        const QString dbPath = createEmbeddedDatabase(s.path());
        {
            SqlSeeder seed(dbPath);
            seed.exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (7, 'FRQ01', 1, 0)");
            seed.exec("insert into vendas (NUM_FAT, DATA, HORARIO, SINCRONIZA) "
                      "values (1, '2026-12-15', '09:30:00', 0)");
        }
        writeSettings(s.path(), "", dbPath, "1", web.baseUrl());
        // The working directory belongs to the whole process. From here on relative paths resolve
        // in this test's folder.
        QDir::setCurrent(s.path());
        s.start();
        auto* clock = child<QLabel>(*s.window, "lblRelogio");
        QCOMPARE(clock->text(), QString());

        s.onEngine([](AgentContext& ctx) { emit ctx.scheduler.uploadTick(); });
        // Checked without waiting: onEngine() is relied on to return only after the tick has been
        // handled and the sale has been sent.
        QVERIFY(!web.requestsTo("/delphi/vendaspdv/").empty());
        QTRY_COMPARE(clock->text(), QStringLiteral("Relógio deste computador 5 min adiantado em "
                                                   "relação ao serviço da franquia"));
        QVERIFY(clock->isVisible());
        // The label wraps, so its text needs more height the narrower it is. At the width the
        // layout gives it, the whole message must fit.
        QVERIFY(clock->heightForWidth(clock->width()) <= clock->height());
        for (QWidget* sibling :
             clock->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            QVERIFY2(sibling == clock || !sibling->geometry().intersects(clock->geometry()),
                     qPrintable(sibling->objectName()));

        // The sale is still pending, so the next pass sends it again and gets an answer with a
        // correct Date, which is what clears the message.
        web.setClockSkewSeconds(0);
        s.onEngine([](AgentContext& ctx) { emit ctx.scheduler.uploadTick(); });
        QTRY_COMPARE(clock->text(), QString());
    }

    void sairClosesTheWindow() {
        EngineWindow s;
        writeSettings(s.path(), "", createEmbeddedDatabase(s.path()), "1");
        s.start();
        QTest::mouseClick(child<QPushButton>(*s.window, "BitBtn1"), Qt::LeftButton);
        QVERIFY(!s.window->isVisible());
    }

    void refusalsAreSilentOtherErrorsAreShown() {
        QStringList reported;
        // The reporter is installed for the whole application and writes into a list local to this
        // test, so the last line of the test replaces it with an empty one.
        TarnvikApplication::setErrorReporter([&](const QString& m) { reported << m; });

        EngineWindow s;
        const QString dbPath = createEmbeddedDatabase(s.path());
        // Terminal "0" makes this a client, which is what has "Receber Dados" refused.
        writeSettings(s.path(), "", dbPath, "0", "http://127.0.0.1:9/", "FRQ01");
        s.start();
        // A client terminal refuses "Receber Dados" with its box, then aborts silently.
        QTest::mouseClick(child<QPushButton>(*s.window, "btnSincronizar"), Qt::LeftButton);
        QTRY_COMPARE(int(s.dialogs.shown.size()), 1);
        QCOMPARE(s.dialogs.shown.back().caption, QStringLiteral("Atenção"));
        QVERIFY(reported.isEmpty());

        // A database error in a command is shown in an error box: nothing
        // leaves the engine for the application's last net, and the window
        // goes on.
        s.onEngine([&](AgentContext& ctx) {
            // Closing the connection alone might be mended by opening it again. With the file
            // removed as well, the next query has to fail.
            ctx.station.database.handle().close();
            QFile::remove(dbPath);
        });
        child<DateEdit>(*s.window, "DateEdit1")->setDate(QDate(2026, 12, 1));
        // Queued, so the handler runs from the event loop as it would for a real focus change, and
        // not inside the test's own call.
        QMetaObject::invokeMethod(s.window.get(), "DateEdit1Exit", Qt::QueuedConnection);
        // The count includes the refusal box from before, so the second box is the database error.
        QTRY_COMPARE(int(s.dialogs.shown.size()), 2);
        QCOMPARE(s.dialogs.shown.back().icon, UserDialogs::Icon::Error);
        QCOMPARE(s.dialogs.shown.back().caption, QStringLiteral("Tarnvik"));
        QVERIFY(!s.dialogs.shown.back().text.isEmpty());
        QVERIFY(reported.isEmpty());
        QVERIFY(s.window->isVisible());
        TarnvikApplication::setErrorReporter({});
    }

    // An exception that escapes an event of the engine's thread reaches the
    // application's last net there: it must come to the window as the
    // engine's box, never as a widget (or a modal loop) on the engine's thread.
    void anErrorEscapingAnEngineEventComesAsTheEnginesBox() {
        QStringList reported;
        TarnvikApplication::setErrorReporter([&](const QString& m) { reported << m; });
        EngineWindow s;
        writeSettings(s.path(), "", createEmbeddedDatabase(s.path()), "1");
        s.start();
        s.onEngine([](AgentContext& ctx) {
            QTimer::singleShot(0, &ctx.scheduler,
                               [] { throw std::runtime_error("falha fora de qualquer comando"); });
        });
        QTRY_VERIFY(!s.dialogs.shown.empty());
        QCOMPARE(s.dialogs.shown.back().icon, UserDialogs::Icon::Error);
        QCOMPARE(s.dialogs.shown.back().text, QStringLiteral("falha fora de qualquer comando"));
        QVERIFY2(reported.isEmpty(), qPrintable(reported.join('\n')));
        for (const QWidget* w : QApplication::allWidgets())
            QCOMPARE(w->thread(), qApp->thread());
        // The engine goes on with its commands.
        s.onEngine([](AgentContext&) {});
        TarnvikApplication::setErrorReporter({});
    }
};

// QTEST_MAIN would create a plain QApplication. These tests need a TarnvikApplication, whose error
// reporter they replace, and it has to exist before the first widget is made.
int main(int argc, char** argv) {
    TarnvikApplication app(argc, argv);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "main_window_test.moc"
