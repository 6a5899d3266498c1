// The console as the administrator meets it, offscreen: the password prompt,
// the layout, a query and a statement from the editor, the table browser,
// an export through the dialog, the import and branch dialogs it opens, and
// closing it while its database does not answer.
#include "data/closing.h"
#include "maintenance/gui/branch_dialog.h"
#include "maintenance/gui/console_form.h"
#include "maintenance/gui/console_opening.h"
#include "maintenance/gui/export_dialog.h"
#include "maintenance/gui/import_dialog.h"
#include "support/frozen_link.h"
#include "support/maintenance_fixture.h"
#include "support/when_shown.h"
#include "support/widget_child.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

using namespace tarnvik;
using namespace tarnvik::maintenance;
using namespace tarnvik::test;

namespace {

// Bundles what the modal console tests need, and outlives each console it opens. Answers must be
// queued on f.dialogs, and a whenShown callback set, before open(): the tests read their results
// right after open() returns, so everything done to the console happens inside that call. What the
// console writes into request can be read afterwards, as with vExportar.
struct Console {
    MaintenanceFixture f;
    ExportRequest request;
    Secrets secrets;
    // The one password that lets a console open here; "adm 124" in the test below differs by its
    // last digit and must be refused.
    Console() { secrets.adminPasswordPlain = QStringLiteral("adm 123"); }
    // The console opens a connection of its own to the fixture's database.
    void open() {
        openMaintenanceConsole(nullptr, {f.database.parameters(), f.scheduler, f.dialogs, request},
                               secrets);
    }
};

// The program's closing flag raised for as long as it lives.
struct ClosingRaised {
    // A failing QVERIFY returns from the test function at once, so the flag is lowered by a
    // destructor. Otherwise one failed row would leave the program "closing" for the tests that
    // follow.
    ClosingRaised() { beginClosing(); }
    ~ClosingRaised() { endClosing(); }
};

} // namespace

// Checks made inside a whenShown callback run within a modal loop, and a failing one leaves only
// the callback. The driven and again flags are therefore set on the callback's last line and
// checked after open(): a callback that never ran, or stopped halfway, can't pass for success.
class ConsoleWindowTest : public QObject {
    Q_OBJECT
  private slots:
    // The server PC hangs under an open console: a table's row count, its
    // columns and a statement wait on the frozen link while the console
    // goes on answering. The person's close is taken at once while only
    // reads wait, refused with a word while the statement runs; while the
    // program is closing it is taken at once, asking nothing. Nothing left
    // behind is waited for, and each ends by itself once the link is gone.
    void closingWhileTheDatabaseDoesNotAnswer_data() {
        // The flag picks the work left waiting and the boxes expected. With false only reads wait,
        // and the close shows none; with true one box comes from the refused first close, and the
        // count must stay at 1 from then on.
        QTest::addColumn<bool>("statement");
        QTest::newRow("row count, the person's close") << false;
        QTest::newRow("statement and row count, the program closing") << true;
    }
    void closingWhileTheDatabaseDoesNotAnswer() {
        QFETCH(bool, statement);
        QTemporaryDir dir;
        const QString path = createServerDatabase(dir.path());
        // Optional, so that the link can be destroyed in the middle of the test, while the dialogs
        // and the scheduler that the waiting jobs were started with still exist.
        std::optional<FrozenLink> link;
        link.emplace();
        RecordingDialogs dialogs;
        ProgressBoard board;
        Scheduler scheduler{board};
        ExportRequest request;
        // The server is the link's address, not the real one, so whatever the console connects to
        // passes through the link and stalls when it freezes.
        const ConsoleParts parts{
            {link->server(), path, serverPassword()}, scheduler, dialogs, request};
        // Held by pointer because the test destroys the console itself, inside the timed stretch
        // further down.
        auto console = std::make_unique<TFScripts>(parts);
        console->show();
        QTRY_COMPARE(child<QLineEdit>(console.get(), "DBEdit1")->text(),
                     QStringLiteral("BANDEIRACARTAO"));
        // Opening already starts reads of its own. They must be over before the freeze, or the
        // busy and counting checks below could be met by them and not by the work this test
        // starts.
        QTRY_VERIFY(!console->console().session().busy() && !console->console().counting());

        link->freeze();
        auto* execute = child<QPushButton>(console.get(), "btnExecute");
        // The statement goes first: once the table changes, the waiting reads disable the execute
        // button and a click on it would do nothing.
        if (statement) {
            child<QPlainTextEdit>(console.get(), "Memo1")
                ->setPlainText(QStringLiteral("update grupos set NOME = 'x'"));
            QTest::mouseClick(execute, Qt::LeftButton);
            QVERIFY(console->console().busy());
        }
        // Moving to another table starts the row count and the column read, both now stuck on the
        // frozen link. The statement, if there is one, is already waiting.
        auto* tables = child<QTableView>(console.get(), "DBGrid2");
        tables->setCurrentIndex(
            tables->model()
                ->match(tables->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("GRUPOS"))
                .first());
        QVERIFY(console->console().counting());
        QVERIFY(console->console().session().busy());
        // Waiting reads are enough to disable the button; the row without a statement shows this.
        QVERIFY(!execute->isEnabled());
        // With both kinds of work pending the label names the statement; the general waiting text
        // appears when reads alone are pending.
        QCOMPARE(child<QLabel>(console.get(), "lblAndamento")->text(),
                 statement ? QStringLiteral("Executando o script...")
                           : QStringLiteral("Aguardando o banco de dados..."));
        {
            // qWait keeps the event loop turning for 1.5 s. Had the window's thread itself waited
            // on the link, the ticks would have stopped and the longest gap would pass 200.
            TickGaps gaps;
            QTest::qWait(1500);
            QVERIFY2(gaps.longest < 200, qPrintable(QString::number(gaps.longest)));
        }
        // Still counting after the wait, so the gaps were measured while the database was truly
        // silent and not after a late reply.
        QVERIFY(console->console().counting());

        // Filled in the statement row only, after the first close was refused. It stays raised to
        // the end of the function, so the last checks also run with the program closing.
        std::optional<ClosingRaised> raised;
        if (statement) {
            // The flag is still down here: this is the person's own close, so the console stays
            // open and shows its one box.
            console->close();
            QVERIFY(console->isVisible());
            QCOMPARE(dialogs.shown.size(), size_t(1));
            raised.emplace();
        }
        // The time covers close() and the destructor together. A destructor that joined the
        // waiting jobs would hang here, since the link is still frozen.
        QElapsedTimer closing;
        closing.start();
        console->close();
        QVERIFY(!console->isVisible());
        console.reset();
        QVERIFY2(closing.elapsed() < 500, qPrintable(QString::number(closing.elapsed())));
        QCOMPARE(dialogs.shown.size(), size_t(statement ? 1 : 0));

        // Dropping the link ends the waits, and the job threads must then finish without their
        // console. The boxes are counted once more afterwards, because a job reporting its broken
        // connection late would add one.
        link.reset();
        QTRY_COMPARE_WITH_TIMEOUT(jobThreadsRunning(), 0, 30000);
        QCOMPARE(dialogs.shown.size(), size_t(statement ? 1 : 0));
    }

    void wrongOrCancelledPasswordOpensNothing() {
        Console c;
        bool opened = false;
        // A console that opened by mistake is closed again, so the test ends.
        QTimer probe;
        // The timer also fires inside the modal loop that open() would enter, the one place from
        // which a console opened by mistake can be closed.
        probe.setInterval(50);
        connect(&probe, &QTimer::timeout, [&] {
            if (auto* w = qobject_cast<TFScripts*>(QApplication::activeModalWidget())) {
                opened = true;
                w->close();
            }
        });
        probe.start();
        // Two attempts, each with its answer queued first: a cancelled prompt, then a wrong
        // password. Neither shows a box, so a wrong password is turned away without a message.
        c.f.dialogs.cancelNext();
        c.open();
        c.f.dialogs.typeNext(QStringLiteral("adm 124"));
        c.open();
        QVERIFY(!opened);
        QVERIFY(c.f.dialogs.shown.empty());
        QVERIFY(c.f.dialogs.asked.at(0).mask == QLatin1Char('*'));
    }

    // A statement on a row the POS holds: the console says it is working,
    // refuses to close, keeps answering, and shows the database's lock
    // message within seconds; the row is as it was.
    void heldRowKeepsTheConsoleAnswering() {
        Console c;
        c.f.seeder->exec("insert into grupos (ID, NOME) values (1, 'Bebidas')");
        // The row must exist before it can be held. The hold lasts to the end of the function, so
        // the console's update can't slip through later, and the final read must find 'Bebidas',
        // neither 'x' nor 'Padaria'.
        HeldRow held(c.f.dbPath, QStringLiteral("update grupos set NOME = 'x' where ID = 1"));
        bool driven = false;
        whenShown<TFScripts>([&](TFScripts* console) {
            // While the opening reads run the execute button is disabled, and the click below
            // would be lost.
            QTRY_VERIFY(!console->console().session().busy());
            auto* execute = child<QPushButton>(console, "btnExecute");
            auto* andamento = child<QLabel>(console, "lblAndamento");
            child<QPlainTextEdit>(console, "Memo1")
                ->setPlainText(QStringLiteral("update grupos set NOME = 'Padaria' where ID = 1"));
            // Started before the click, so that time spent in the click handler itself counts as a
            // gap too.
            TickGaps gaps;
            QTest::mouseClick(execute, Qt::LeftButton);
            QVERIFY(!execute->isEnabled());
            for (const char* name : {"btnLimpar", "btnZerarTabelas", "btnExportarTabela"})
                QVERIFY(!child<QPushButton>(console, name)->isEnabled());
            QCOMPARE(andamento->text(), QStringLiteral("Executando o script..."));

            console->close();
            QVERIFY(console->isVisible());
            QCOMPARE(c.f.dialogs.shown.back().text,
                     QStringLiteral(
                         "Aguarde o término da operação em andamento antes de fechar o console."));

            // The refusal box is the last one shown at this point. Once the job ends its error box
            // comes after it, which is why back() is read again below.
            QTRY_VERIFY_WITH_TIMEOUT(!console->console().busy(), 10000);
            QVERIFY2(gaps.longest < 200, qPrintable(QString::number(gaps.longest)));
            const QString shown = c.f.dialogs.shown.back().text;
            QVERIFY2(shown.startsWith(QStringLiteral("Erro: ")) &&
                         shown.contains(QStringLiteral("update conflicts with concurrent update")),
                     qPrintable(shown));
            QVERIFY(execute->isEnabled());
            QVERIFY(andamento->text().isEmpty());
            driven = true;
        });
        c.f.dialogs.typeNext(QStringLiteral("adm 123"));
        c.open();
        QVERIFY(driven);
        QCOMPARE(c.f.seeder->scalar("select NOME from grupos where ID = 1").toString(),
                 QStringLiteral("Bebidas"));
    }

    void queryStatementBrowserAndExport() {
        Console c;
        c.f.seeder->execAll({"insert into grupos (ID, NOME) values (1, 'Bebidas')",
                             "insert into grupos (ID, NOME) values (2, 'Padaria')"});
        // Picked without an extension on purpose: the export dialog is expected to add ".sql".
        const QString picked = QDir(c.f.dir.path()).filePath("grupos");
        bool driven = false;

        whenShown<TFScripts>([&](TFScripts* console) {
            QCOMPARE(console->size(), QSize(1287, 574));
            QTRY_COMPARE(child<QLineEdit>(console, "DBEdit1")->text(),
                         QStringLiteral("BANDEIRACARTAO"));
            // The field is hidden but still carries the current table's name, which is what these
            // tests read to learn where the browser stands.
            QVERIFY(!child<QLineEdit>(console, "DBEdit1")->isVisible());
            QCOMPARE(child<QLabel>(console, "qtdeRegistros")->text(), QStringLiteral("0"));
            for (const char* idle :
                 {"btnZerarVendasWeb", "btnRecriar", "btnEnviar", "btnReceber"}) {
                QVERIFY(!child<QPushButton>(console, idle)->isEnabled());
                // For btnZerarVendasWeb the second half is true, so it may lack a tooltip; the
                // other three must explain why they are disabled.
                QVERIFY(!child<QPushButton>(console, idle)->toolTip().isEmpty() ||
                        QByteArray(idle) == "btnZerarVendasWeb");
            }
            QCOMPARE(child<QPushButton>(console, "btnExecute")->text(),
                     QStringLiteral("Execute [ F9 ]"));

            // The table list moves the browser.
            auto* tables = child<QTableView>(console, "DBGrid2");
            // By default match() stops at one hit and accepts any text starting with the one
            // given, so a size of 1 means found and 0 means the table is missing.
            const auto found = tables->model()->match(tables->model()->index(0, 0), Qt::DisplayRole,
                                                      QStringLiteral("GRUPOS"));
            QCOMPARE(found.size(), 1);
            tables->setCurrentIndex(found.first());
            // The name follows the selection at once, while the count and the columns are read in
            // the background; hence QCOMPARE here and QTRY_COMPARE for the next two.
            QCOMPARE(child<QLineEdit>(console, "DBEdit1")->text(), QStringLiteral("GRUPOS"));
            QTRY_COMPARE(child<QLabel>(console, "qtdeRegistros")->text(), QStringLiteral("2"));
            QTRY_COMPARE(child<QTableView>(console, "DBGrid3")->model()->rowCount(), 2);

            // A query with F9, then a statement with the button.
            auto* memo = child<QPlainTextEdit>(console, "Memo1");
            QVERIFY(memo->toPlainText().isEmpty());
            memo->setPlainText(QStringLiteral("select * from grupos order by ID"));
            // A key press reaches a shortcut only in the active window, so the window is activated
            // and waited for before F9 is sent.
            console->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(console));
            memo->setFocus();
            QTest::keyClick(memo, Qt::Key_F9);
            auto* grid = child<QTableView>(console, "DBGrid1");
            QTRY_COMPARE(grid->model()->rowCount(), 2);
            QCOMPARE(grid->model()->index(1, 1).data().toString(), QStringLiteral("Padaria"));
            // The cedilha is there for the exported file, where it must come out as the two UTF-8
            // bytes C3 A7.
            memo->setPlainText(QStringLiteral("update grupos set NOME = 'Açougue' where ID = 2"));
            QTest::mouseClick(child<QPushButton>(console, "btnExecute"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!console->console().busy(), 30000);
            QCOMPARE(c.f.dialogs.shown.back().text,
                     QStringLiteral("Script Executado com Sucesso!"));
            // A statement has no rows to show, so the two rows of the earlier query are cleared.
            QCOMPARE(grid->model()->rowCount(), 0);

            // Export through the dialog: Firebird picture, "...", "Exportar".
            c.f.dialogs.choosePathNext(picked);
            // Set before the click on "Exportar", as the click doesn't return until the dialog is
            // closed. The same order holds for the import and branch dialogs below.
            whenShown<TFExportarTabela>([&](TFExportarTabela* dialog) {
                QCOMPARE(dialog->size(), QSize(624, 441));
                for (const char* format : {"Image2", "Image3", "Image4", "Image5", "imgEXCEL"})
                    QVERIFY(!child<QLabel>(dialog, format)->pixmap().isNull());
                auto* destino = child<QLineEdit>(dialog, "edtDestino");
                QVERIFY(destino->text().isEmpty());
                QTest::mouseClick(child<QLabel>(dialog, "Image5"), Qt::LeftButton);
                QTest::mouseClick(child<QPushButton>(dialog, "btnDestino"), Qt::LeftButton);
                QCOMPARE(destino->text(), picked + QStringLiteral(".sql"));
                QTest::mouseClick(child<QPushButton>(dialog, "btnExportar"), Qt::LeftButton);
            });
            QTest::mouseClick(child<QPushButton>(console, "btnExportarTabela"), Qt::LeftButton);
            // The grid shows the table first, then the job writes the script.
            QTRY_VERIFY_WITH_TIMEOUT(!c.f.dialogs.shown.empty() &&
                                         c.f.dialogs.shown.back().text ==
                                             QStringLiteral("Dados exportados com sucesso!"),
                                     30000);
            QCOMPARE(c.request.vExportar, QStringLiteral("firebird"));
            QCOMPARE(grid->model()->rowCount(), 2); // the grid shows the exported table

            // A dialog closed with its close box exports nothing.
            const size_t boxes = c.f.dialogs.shown.size();
            whenShown<TFExportarTabela>([](TFExportarTabela*) {});
            QTest::mouseClick(child<QPushButton>(console, "btnExportarTabela"), Qt::LeftButton);
            QCOMPARE(c.f.dialogs.shown.size(), boxes);

            // "Importar" opens the preview for the current table, a fresh
            // dialog each time, gone once closed.
            QPointer<TFImportarDados> importDialog;
            whenShown<TFImportarDados>([&](TFImportarDados* dialog) {
                importDialog = dialog;
                QCOMPARE(child<QLabel>(dialog, "lblTitulo")->text(),
                         QStringLiteral("Importar dados para Tabela GRUPOS"));
            });
            QTest::mouseClick(child<QPushButton>(console, "btnImportar"), Qt::LeftButton);
            QVERIFY(importDialog.isNull());

            // "Adicionar Filial" opens the branch registration.
            QPointer<TFFilial> branchDialog;
            whenShown<TFFilial>([&](TFFilial* dialog) {
                branchDialog = dialog;
                QCOMPARE(child<QLineEdit>(dialog, "EditCNPJ")->text(), QStringLiteral("EditCNPJ"));
                QTRY_VERIFY(!dialog->waiting()); // the branch row is read
                // The field still holds its initial text "EditCNPJ", 8 characters and no digit, so
                // it is refused and no row reaches filial.
                QTest::mouseClick(child<QPushButton>(dialog, "Button1"), Qt::LeftButton);
                QCOMPARE(c.f.dialogs.shown.back().text,
                         QStringLiteral("CNPJ deve ter 14 dígitos. (Apenas números)"));
            });
            QTest::mouseClick(child<QPushButton>(console, "btnAdicionarFilial"), Qt::LeftButton);
            QVERIFY(branchDialog.isNull());
            QCOMPARE(c.f.dialogs.shown.size(), boxes + 1);
            QCOMPARE(c.f.seeder->scalar("select count(*) from filial").toInt(), 0);
            driven = true;
        });
        c.f.dialogs.typeNext(QStringLiteral("adm 123"));
        c.open();
        QVERIFY(driven);

        QFile script(picked + QStringLiteral(".sql"));
        QVERIFY(script.open(QIODevice::ReadOnly));
        // Compared byte by byte: a UTF-8 byte order mark, CRLF line ends and a db_ prefix on the
        // table name. Row 2 carries the name set by the statement, so the export read the table
        // after that update.
        QCOMPARE(script.readAll(),
                 QByteArray("\xEF\xBB\xBF"
                            "INSERT INTO db_GRUPOS (ID, NOME) VALUES (1, 'Bebidas');\r\n"
                            "INSERT INTO db_GRUPOS (ID, NOME) VALUES (2, 'A\xC3\xA7ougue');\r\n"));
        const auto& shown = c.f.dialogs.shown;
        const auto success = std::find_if(shown.begin(), shown.end(), [](const auto& box) {
            return box.text == QStringLiteral("Dados exportados com sucesso!");
        });
        QVERIFY(success != shown.end());
        // Two boxes in a fixed order: the one naming the file comes directly before the general
        // success.
        QCOMPARE((success - 1)->text, QStringLiteral("Exportação SQL concluída com sucesso em: ") +
                                          picked + QStringLiteral(".sql"));

        // Opened again: a fresh console, empty editor, first table current.
        bool again = false;
        // The fixture and the request are those of the first opening. The empty editor and grid
        // show that nothing of the old window is carried over.
        whenShown<TFScripts>([&](TFScripts* console) {
            QVERIFY(child<QPlainTextEdit>(console, "Memo1")->toPlainText().isEmpty());
            QTRY_COMPARE(child<QLineEdit>(console, "DBEdit1")->text(),
                         QStringLiteral("BANDEIRACARTAO"));
            QCOMPARE(child<QTableView>(console, "DBGrid1")->model()->rowCount(), 0);
            again = true;
        });
        c.f.dialogs.typeNext(QStringLiteral("adm 123"));
        c.open();
        QVERIFY(again);
        QVERIFY(c.f.dialogs.scriptUsedUp());
    }
};

QTEST_MAIN(ConsoleWindowTest)
#include "console_window_test.moc"
