// The console's logic against a real embedded database: the first-word rule,
// statements in the console's own transaction, the catalogue, emptying one
// table or the eight store data tables, pausing and resuming, and the
// administrator's password.
#include "data/closing.h"
#include "maintenance/admin_access.h"
#include "maintenance/script_console.h"
#include "station/secrets.h"
#include "support/maintenance_fixture.h"
#include <QElapsedTimer>
#include <QTest>

using namespace tarnvik;
using namespace tarnvik::maintenance;
using namespace tarnvik::test;
using Answer = UserDialogs::Answer;

// Apart from the first-word and password tests, each test builds its own MaintenanceFixture and a
// ScriptConsole on that fixture's connection parameters, scheduler and recording dialogs. The
// console works asynchronously, so a test starts something, waits (waitForSession for queries and
// catalogue requests, waitForJob for statements and emptying), and only then compares rows, boxes
// and tables. Answers to questions are queued in the dialogs before the call that asks. The
// outcome is read back through the seeder's own connection, which sees only what the console has
// committed.
Q_DECLARE_METATYPE(tarnvik::maintenance::ScriptPath)

namespace {

// The name is pasted into the SQL as it stands, so the caller passes it in SQL form: produtos may
// stay unquoted, while a name with blanks or quotes must come already quoted and with its inner
// quotes doubled.
qint64 count(SqlSeeder& s, const QString& table) {
    return s.scalar(QStringLiteral("select count(*) from ") + table).toLongLong();
}

// One block inserts IDs 1 to n, all priced 1.5, so n = 3 gives 'Produto 1' to 'Produto 3' and a
// price sum of 4.5. Only %1 is filled in by Qt; the :i are the block's own variable. Calling it
// twice on one database would break the primary key, as the IDs start at 1 each time.
void seedProducts(SqlSeeder& s, int n) {
    s.exec(QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do "
                          "begin insert into produtos (ID, EAN, DESCRICAO, PVENDA) values (:i, "
                          "'789' || :i, 'Produto ' || :i, 1.5); i = i + 1; end end")
               .arg(n));
}

} // namespace

class ConsoleTest : public QObject {
    Q_OBJECT
  private slots:
    // The rows pin down a narrow rule: the text is a query only when what stands before its first
    // space is exactly "select" in lower case. In "select\n* from produtos" the first space comes
    // after the asterisk, so the first word is "select\n*" and the text goes down the statement
    // path. A text with no space at all is a statement too, even "select" alone.
    void firstWordRule_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ScriptPath>("path");
        QTest::newRow("lower-case select") << "select * from produtos" << ScriptPath::Query;
        QTest::newRow("two spaces after it") << "select  id from produtos" << ScriptPath::Query;
        QTest::newRow("capitals") << "SELECT * FROM produtos" << ScriptPath::Statement;
        QTest::newRow("mixed case") << "Select * from produtos" << ScriptPath::Statement;
        QTest::newRow("blank in front") << " select * from produtos" << ScriptPath::Statement;
        QTest::newRow("line break in front") << "\nselect * from produtos" << ScriptPath::Statement;
        QTest::newRow("line break after it") << "select\n* from produtos" << ScriptPath::Statement;
        QTest::newRow("tab after it") << "select\tid from produtos" << ScriptPath::Statement;
        QTest::newRow("one word, no space") << "commit" << ScriptPath::Statement;
        QTest::newRow("select alone") << "select" << ScriptPath::Statement;
        QTest::newRow("longer word") << "selected x" << ScriptPath::Statement;
        QTest::newRow("update") << "update produtos set pvenda = 2" << ScriptPath::Statement;
    }
    void firstWordRule() {
        QFETCH(QString, text);
        QFETCH(ScriptPath, path);
        QCOMPARE(scriptPath(text), path);
    }

    void queryShowsRowsAndStatementPathShowsNone() {
        MaintenanceFixture f;
        seedProducts(*f.seeder, 3);
        ScriptConsole console(f.database.parameters(), f.scheduler, f.dialogs);

        // The order by is needed for the cell check below, since without it the database may
        // return the rows in any order.
        console.runScript(QStringLiteral("select * from produtos order by ID"));
        QVERIFY(waitForSession(console));
        QCOMPARE(console.results().rowCount(), 3);
        // Rows and columns count from zero: row 2 is the product with ID 3, and column 2 holds its
        // description.
        QCOMPARE(console.results().data(console.results().index(2, 2)).toString(),
                 QStringLiteral("Produto 3"));
        QVERIFY(f.dialogs.shown.empty());

        // Same text in capitals: the statement path, so a success box and no rows.
        console.runScript(QStringLiteral("SELECT * FROM produtos"));
        QVERIFY(waitForJob(console));
        // The three rows of the query before must be gone, or they would pass for the result of
        // this statement.
        QCOMPARE(console.results().rowCount(), 0);
        QCOMPARE(f.dialogs.shown.size(), size_t(1));
        QCOMPARE(f.dialogs.shown.back().text, QStringLiteral("Script Executado com Sucesso!"));
        QCOMPARE(f.dialogs.shown.back().caption, QStringLiteral("Atenção"));
        QVERIFY(f.dialogs.shown.back().icon == UserDialogs::Icon::Information);

        // An empty editor runs nothing.
        console.runScript(QString());
        // Still the single box of the statement before.
        QCOMPARE(f.dialogs.shown.size(), size_t(1));

        // A query error is shown in the error box with the database's text.
        console.runScript(QStringLiteral("select * from nao_existe"));
        QVERIFY(waitForSession(console));
        QCOMPARE(console.results().rowCount(), 0);
        QCOMPARE(f.dialogs.shown.size(), size_t(2));
        QVERIFY(f.dialogs.shown.back().icon == UserDialogs::Icon::Error);
        // The database folds unquoted names to upper case, so its message names NAO_EXISTE
        // although the text was typed in lower case.
        QVERIFY2(f.dialogs.shown.back().text.contains(QStringLiteral("NAO_EXISTE")),
                 qPrintable(f.dialogs.shown.back().text));
    }

    // Product 1 is changed once with success and must then keep 9.25 through every failure;
    // product 2 is never changed with success and must keep its seeded 1.5. Checking both shows a
    // failed text that touched either row.
    void statementsCommitOrLeaveNothing() {
        MaintenanceFixture f;
        seedProducts(*f.seeder, 2);
        ScriptConsole console(f.database.parameters(), f.scheduler, f.dialogs);

        // 9.25, like the seeded 1.5, has an exact binary form, so floating-point rounding cannot
        // disturb the comparisons.
        console.runScript(QStringLiteral("update produtos set PVENDA = 9.25 where ID = 1"));
        QVERIFY(waitForJob(console));
        QCOMPARE(f.dialogs.shown.back().text, QStringLiteral("Script Executado com Sucesso!"));
        // Committed: another connection sees it.
        QCOMPARE(f.seeder->scalar("select PVENDA from produtos where ID = 1").toDouble(), 9.25);

        // The expected part is looked for inside the message, because the console puts "Erro: " in
        // front and the database may add more text around it.
        struct Failing {
            QString text;
            QString expectedPart;
        };
        // The first two texts fail while being parsed, before any row is touched. The third fails
        // while running: its update has already set 77 on both products when the insert collides
        // with the seeded ID 1, so only a rollback brings back 9.25 and 1.5.
        const Failing failing[] = {
            {QStringLiteral("updat produtos set PVENDA = 1"), QStringLiteral("Token unknown")},
            // Not split: the second statement makes the whole text fail.
            {QStringLiteral("update produtos set PVENDA = 1; update produtos set PVENDA = 2"),
             QStringLiteral("Token unknown")},
            // The update runs, then the insert breaks the key: nothing stays.
            {QStringLiteral("execute block as begin update produtos set PVENDA = 77; "
                            "insert into produtos (ID) values (1); end"),
             QStringLiteral("PK_PRODUTOS")},
        };
        for (const Failing& bad : failing) {
            console.runScript(bad.text);
            QVERIFY(waitForJob(console));
            const auto& box = f.dialogs.shown.back();
            QVERIFY2(box.text.startsWith(QStringLiteral("Erro: ")), qPrintable(box.text));
            QVERIFY2(box.text.contains(bad.expectedPart), qPrintable(box.text));
            // A failed statement is marked by its "Erro: " prefix and carries no icon, whereas a
            // failed query gets the error icon.
            QVERIFY(box.icon == UserDialogs::Icon::None);
            QCOMPARE(f.seeder->scalar("select PVENDA from produtos where ID = 1").toDouble(), 9.25);
            QCOMPARE(f.seeder->scalar("select PVENDA from produtos where ID = 2").toDouble(), 1.5);
        }
        // The failed statements left no transaction behind.
        QVERIFY(!f.database.handle().rollback());
        // A valid statement straight after the failures shows that the same console can still run
        // and commit.
        console.runScript(QStringLiteral("delete from produtos where ID = 2"));
        QVERIFY(waitForJob(console));
        QCOMPARE(f.dialogs.shown.back().text, QStringLiteral("Script Executado com Sucesso!"));
        QCOMPARE(count(*f.seeder, "produtos"), 1);
    }

    // The catalogue requests are made on one console and answered through callbacks that write
    // into locals of this test. Each wait therefore has to come before those locals are read or go
    // out of scope.
    void catalogueListsTablesColumnsAndCount() {
        MaintenanceFixture f;
        seedProducts(*f.seeder, 4);
        // A name that is only valid quoted, with a double quote in it.
        f.seeder->exec(QStringLiteral("create table \"Aux \"\"x\"\" tab\" (A integer)"));
        // The view is there to be left out: V_PRODUTOS must not appear in the list of tables
        // below.
        f.seeder->exec(QStringLiteral("create view V_PRODUTOS as select ID from produtos"));
        f.seeder->exec(QStringLiteral("insert into \"Aux \"\"x\"\" tab\" values (1)"));
        ScriptConsole console(f.database.parameters(), f.scheduler, f.dialogs);

        QStringList tables;
        // Three requests are made one after the other without waiting; the single waitForSession
        // further down covers them all.
        console.tables([&](const QStringList& listed) { tables = listed; });
        QList<ColumnInfo> columns;
        console.columns(QStringLiteral("SANGRIA"),
                        [&](const QList<ColumnInfo>& listed) { columns = listed; });
        // Starting without a value tells "answered with no columns" from "never answered": the
        // check below wants a value that is present and equal to 0.
        std::optional<qsizetype> none;
        console.columns(QStringLiteral("NAO_EXISTE"),
                        [&](const QList<ColumnInfo>& listed) { none = listed.size(); });
        QVERIFY(waitForSession(console));
        // Names come back bare, as the catalogue stores them: the table created as "Aux ""x"" tab"
        // is listed without the outer quotes and with the inner ones single again.
        QCOMPARE(tables, QStringList({"Aux \"x\" tab", "BANDEIRACARTAO", "CLIENTES", "FILIAL",
                                      "GRUPOS", "OPERADOR", "PRODUTOS", "SANGRIA", "VENDAPRODUTOS",
                                      "VENDAS", "VENDASCARTAO"}));

        // Name, type and size are joined into one string for each column, so one comparison covers
        // all three as well as the order of the columns.
        QStringList described;
        for (const ColumnInfo& c : columns)
            described << c.nome + QLatin1Char(' ') + c.tipo + QLatin1Char(' ') +
                             c.tamanho.toString();
        QCOMPARE(described,
                 QStringList({"ID LONG 4", "DATA DATE 4", "HORA TIME 4", "VALOR FLOAT 4",
                              "OPERADORID LONG 4", "SUPERVISORID LONG 4", "HOSTNAME VARYING 30",
                              "SINCRONIZA LONG 4", "SITUACAO LONG 4"}));
        QCOMPARE(none, std::optional<qsizetype>(0));

        // Row counts come back later, away from the caller; of several asked
        // one after the other, only the last is shown.
        QStringList counted;
        // From here on this lambda hides the file's count function. The callback runs after the
        // lambda has returned, so it captures the table name by value; a captured reference to the
        // parameter could dangle by then. The list is captured by reference and outlives the
        // waits.
        const auto count = [&](const QString& table) {
            console.countRows(table, [&counted, table](qint64 rows) {
                counted << table + QLatin1Char('=') + QString::number(rows);
            });
        };
        count(QStringLiteral("PRODUTOS"));
        // QTRY_VERIFY keeps the event loop running while it polls, which lets the answer reach
        // this thread.
        QTRY_VERIFY(!console.counting());
        QCOMPARE(counted, QStringList{"PRODUTOS=4"});
        count(QStringLiteral("PRODUTOS"));
        count(QStringLiteral("Aux \"x\" tab"));
        QTRY_VERIFY(!console.counting());
        // The one "PRODUTOS=4" comes from the first count. Had the overtaken request been reported
        // too, the entry would stand here twice.
        QCOMPARE(counted, (QStringList{"PRODUTOS=4", "Aux \"x\" tab=1"}));
        QVERIFY(f.dialogs.shown.empty());
        // A name that is no table fails in the error box, counting nothing.
        count(QStringLiteral("PRODUTOS; drop table x"));
        QTRY_VERIFY(!console.counting());
        // On failure the callback is not called, so the list keeps its two entries and the error
        // box is the only sign.
        QCOMPARE(counted.size(), 2);
        QCOMPARE(f.dialogs.shown.size(), size_t(1));
        QVERIFY(f.dialogs.shown.back().icon == UserDialogs::Icon::Error);
    }

    // The return value of emptyTable tells whether the work was started, not whether it succeeded:
    // false after No, and true after Yes while the deletion still has to run as a job. After No
    // there is thus no job to wait for.
    void limparAsksAndEmptiesOnlyOnYes() {
        MaintenanceFixture f;
        seedProducts(*f.seeder, 5);
        f.seeder->exec(QStringLiteral("create table \"Aux \"\"x\"\" tab\" (A integer)"));
        f.seeder->exec(QStringLiteral("insert into \"Aux \"\"x\"\" tab\" values (1)"));
        ScriptConsole console(f.database.parameters(), f.scheduler, f.dialogs);

        // The question is asked inside emptyTable, so its answer has to be queued first.
        f.dialogs.answerNext(Answer::No);
        QVERIFY(!console.emptyTable(QStringLiteral("PRODUTOS")));
        QCOMPARE(count(*f.seeder, "produtos"), 5);
        const auto& asked = f.dialogs.asked.back();
        QCOMPARE(asked.text, QStringLiteral("Deseja Apagar todos os Registros?"));
        QCOMPARE(asked.caption,
                 QStringLiteral("Esta ação apagará todos os registros da tabela, os efeitos são "
                                "irreversível!"));
        // With No as the default, merely confirming the box deletes nothing.
        QVERIFY(asked.defaultAnswer == Answer::No);

        f.dialogs.answerNext(Answer::Yes);
        bool emptied = false;
        // The callback reports the end of the job. It writes to a local, which is why the test
        // waits before looking at the flag.
        QVERIFY(console.emptyTable(QStringLiteral("PRODUTOS"), [&] { emptied = true; }));
        QVERIFY(waitForJob(console));
        QVERIFY(emptied);
        QCOMPARE(count(*f.seeder, "produtos"), 0);
        f.dialogs.answerNext(Answer::Yes);
        // The console takes the bare name and has to quote it itself, while the count below needs
        // the same name in its quoted SQL form.
        QVERIFY(console.emptyTable(QStringLiteral("Aux \"x\" tab")));
        QVERIFY(waitForJob(console));
        QCOMPARE(count(*f.seeder, "\"Aux \"\"x\"\" tab\""), 0);
        // Emptying one table successfully shows no box, unlike a typed statement, which announces
        // its success.
        QVERIFY(f.dialogs.shown.empty());
    }

    // The same filled database goes through three rounds: refused, accepted but failing in the
    // last table, and accepted with success. The first two must leave all counts as they were, so
    // the third still finds everything to delete.
    void zerarTabelasAsksAndEmptiesAllOrNothing() {
        MaintenanceFixture f;
        SqlSeeder& s = *f.seeder;
        // Every table gets at least one row, so that an emptied table can be told from an
        // untouched one. Of the three sales two have SINCRONIZA 0 and one has 1, which gives the
        // "2 vendas" expected in the question.
        const QStringList seeds{"insert into bandeiracartao (ID) values (1)",
                                "insert into clientes (ID) values (1)",
                                "insert into filial (ID) values (1)",
                                "insert into grupos (ID) values (1)",
                                "insert into operador (ID, ATIVO) values (1, 1)",
                                "insert into produtos (ID) values (1)",
                                "insert into vendaprodutos (NUM_FAT) values (1)",
                                "insert into vendas (NUM_FAT, SINCRONIZA) values (1, 0)",
                                "insert into vendas (NUM_FAT, SINCRONIZA) values (2, 0)",
                                "insert into vendas (NUM_FAT, SINCRONIZA) values (3, 1)",
                                "insert into vendascartao (CONTROLE, NUM_FAT) values (1, 1)",
                                "insert into sangria (ID) values (1)"};
        s.execAll(seeds);
        // The two tables added at the end are not store data and must survive. Their place after
        // the eight fixes how the list of counts is read at the end of the test.
        const QStringList all = kStoreDataTables + QStringList{"vendascartao", "sangria"};
        auto counts = [&] {
            QList<qint64> c;
            for (const QString& t : all)
                c << count(s, t);
            return c;
        };
        const QList<qint64> before = counts();
        ScriptConsole console(f.database.parameters(), f.scheduler, f.dialogs);

        // No (the default) empties nothing.
        f.dialogs.answerNext(Answer::No);
        QVERIFY(!emptyStoreDataAsked(console));
        QCOMPARE(counts(), before);
        QVERIFY(f.dialogs.asked.back().defaultAnswer == Answer::No);
        QVERIFY2(f.dialogs.asked.back().text.contains(
                     QStringLiteral("2 vendas ainda não foram enviadas")),
                 qPrintable(f.dialogs.asked.back().text));

        // A delete that fails at the end (the last table of the list) leaves
        // the seven emptied before it as they were.
        s.exec("create exception NAO_APAGA 'vendas protegidas'");
        // The trigger fires for each row about to be deleted, so it needs rows in vendas to do its
        // work. The exception it names has to be created before it.
        s.exec("create trigger VENDAS_BD for vendas before delete as begin exception NAO_APAGA; "
               "end");
        // The failure comes back from the job to the error box.
        f.dialogs.answerNext(Answer::Yes);
        // True although the deletion will fail: it only says that Yes was answered and the job was
        // started.
        QVERIFY(emptyStoreDataAsked(console));
        QVERIFY(waitForJob(console));
        QCOMPARE(counts(), before);
        QCOMPARE(f.dialogs.shown.size(), size_t(1));
        QVERIFY(f.dialogs.shown.back().icon == UserDialogs::Icon::Error);
        QVERIFY2(f.dialogs.shown.back().text.contains(QStringLiteral("vendas protegidas")),
                 qPrintable(f.dialogs.shown.back().text));
        // The trigger has to go, or the next round would fail in the same way.
        s.exec("drop trigger VENDAS_BD");

        f.dialogs.answerNext(Answer::Yes);
        QVERIFY(emptyStoreDataAsked(console));
        QVERIFY(waitForJob(console));
        // Eight zeros for the store data tables, then the one row each of vendascartao and
        // sangria, untouched.
        QCOMPARE(counts(), (QList<qint64>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
        QCOMPARE(f.dialogs.shown.back().text,
                 QStringLiteral("Sistema zerado, agora você deve sincronizar tabelas"));
        QVERIFY(f.dialogs.scriptUsedUp());
    }

    // A row the POS keeps locked: every write of the console gives up within
    // seconds with the database's lock message and changes nothing, while
    // the window's thread goes on answering.
    void heldRowFailsWritesWithinSecondsWindowAnswering_data() {
        // The number selects the branch taken in the test below; the row names say which action it
        // stands for.
        QTest::addColumn<int>("write");
        QTest::newRow("typed statement") << 0;
        QTest::newRow("Limpar") << 1;
        QTest::newRow("Zerar Tabelas") << 2;
    }
    // All three ways of writing meet the same held row and must share one outcome: return at once,
    // wait in the background, give up with the lock message and roll back. They differ in who asks
    // first and in how the failure box looks.
    void heldRowFailsWritesWithinSecondsWindowAnswering() {
        QFETCH(int, write);
        MaintenanceFixture f;
        seedProducts(*f.seeder, 3);
        // This row matters for "Zerar Tabelas", which empties grupos before it gets stuck at
        // produtos; the deletion must be undone.
        f.seeder->exec("insert into grupos (ID) values (1)");
        // One locked row out of three is enough to block a write to the whole table. The object
        // stays in scope to the end of the test, so the price is never committed as 5.
        HeldRow held(f.dbPath, QStringLiteral("update produtos set PVENDA = 5 where ID = 2"));
        ScriptConsole console(f.database.parameters(), f.scheduler, f.dialogs);

        // Created before the write is started, so that time spent inside the call itself counts as
        // a gap too.
        TickGaps gaps;
        QElapsedTimer took;
        took.start();
        if (write == 0) {
            console.runScript(QStringLiteral("update produtos set PVENDA = 7"));
        } else if (write == 1) {
            f.dialogs.answerNext(Answer::Yes);
            QVERIFY(console.emptyTable(QStringLiteral("PRODUTOS")));
        } else {
            f.dialogs.answerNext(Answer::Yes);
            QVERIFY(emptyStoreDataAsked(console));
        }
        // The call has returned while the work is still running, which shows that the wait for the
        // lock takes place elsewhere.
        QVERIFY(console.busy());
        QVERIFY(waitForJob(console));
        // It waited for the POS a while (a commit there would have let it
        // through), but no longer than the lock time-out (the server counts
        // it in whole seconds, so it may give up somewhat early).
        QVERIFY2(took.elapsed() >= 1500 && took.elapsed() < 6000,
                 qPrintable(QString::number(took.elapsed())));
        // The two checks belong together: the longest gap shows that this thread was never blocked
        // for 200 ms, and the number of ticks shows that there were enough gaps to measure at all.
        QVERIFY2(gaps.longest < 200, qPrintable(QString::number(gaps.longest)));
        QVERIFY(gaps.ticks > 50);

        QCOMPARE(f.dialogs.shown.size(), size_t(1));
        const QString shown = f.dialogs.shown.back().text;
        QVERIFY2(shown.contains(QStringLiteral("update conflicts with concurrent update")),
                 qPrintable(shown));
        if (write == 0)
            QVERIFY(shown.startsWith(QStringLiteral("Erro: ")));
        else
            QVERIFY(f.dialogs.shown.back().icon == UserDialogs::Icon::Error);
        // Nothing changed, in produtos nor in a table emptied before it.
        QCOMPARE(count(*f.seeder, "produtos"), 3);
        QCOMPARE(count(*f.seeder, "grupos"), 1);
        // Three times 1.5. Readers are not blocked by the held row and see its last committed
        // version: the held price would have given 8, and the typed update 21.
        QCOMPARE(f.seeder->scalar("select sum(PVENDA) from produtos").toDouble(), 4.5);
    }

    // A statement that fails while the program is closing shows no box:
    // nobody would click it, and the program would not end until someone
    // did.
    void closingShowsNoOutcome() {
        MaintenanceFixture f;
        seedProducts(*f.seeder, 1);
        // The held row keeps the statement waiting, so that closing begins while it is still
        // running, and then makes it fail.
        HeldRow held(f.dbPath, QStringLiteral("update produtos set PVENDA = 5 where ID = 1"));
        ScriptConsole console(f.database.parameters(), f.scheduler, f.dialogs);
        console.runScript(QStringLiteral("update produtos set PVENDA = 7"));
        beginClosing();
        const bool ended = waitForJob(console);
        // Closing is state shared by the whole program, and a failed QVERIFY returns from the test
        // at once. The result is therefore kept in a variable and the state is reset first, or a
        // failure here would carry over into the tests that follow.
        endClosing();
        QVERIFY(ended);
        QVERIFY(f.dialogs.shown.empty());
        // The seeded price: neither the held 5 nor the typed 7 was committed.
        QCOMPARE(f.seeder->scalar("select PVENDA from produtos where ID = 1").toDouble(), 1.5);
    }

    void pararAndIniciarServidorActOnTheTimers() {
        MaintenanceFixture f;
        ScriptConsole console(f.database.parameters(), f.scheduler, f.dialogs);
        QString countdown;
        connect(&f.board, &ProgressBoard::countdownChanged, this,
                [&](const QString& text) { countdown = text; });
        f.scheduler.setCountdownArmed(true);
        // Any value other than the full count will do; it makes visible that resuming starts the
        // countdown afresh instead of going on from 42.
        f.scheduler.setTotalTime(42);

        console.pauseSynchronisation();
        QVERIFY(!f.scheduler.uploadTimerEnabled());
        QVERIFY(!f.scheduler.countdownTimerEnabled());
        QCOMPARE(countdown, QStringLiteral("Pause"));
        QCOMPARE(f.dialogs.shown.back().text, QStringLiteral("Servidor Parado"));

        console.resumeSynchronisation();
        QVERIFY(f.scheduler.uploadTimerEnabled());
        QVERIFY(f.scheduler.countdownTimerEnabled());
        QCOMPARE(f.scheduler.totalTime(), Scheduler::kCountdownTicks);
        QCOMPARE(countdown, QStringLiteral("179 Segundos..."));
        QCOMPARE(f.dialogs.shown.size(), size_t(2));
    }

    void administratorPassword() {
        Secrets plain;
        plain.adminPasswordPlain = QStringLiteral("s3nha forte");
        Secrets hashed;
        // The hash is made with the program's own function, so the test depends on no fixed hash
        // text.
        hashed.adminPasswordHash = hashAdminPassword(QStringLiteral("outra"));

        // The cases point at the Secrets above, which must outlive the table. The unconfigured one
        // is left out because there no password is asked for, so the common checks in the loop
        // would not hold.
        struct Case {
            const char* name;
            const Secrets* secrets;
            std::optional<QString> typed; // nothing: cancelled
            AdminAccess expected;
        };
        const Secrets none;
        // Typed text has to match exactly, including case. Typing the stored hash must be refused,
        // which comparing the text with the stored field directly would let through.
        const Case cases[] = {
            {"right plain", &plain, QStringLiteral("s3nha forte"), AdminAccess::Granted},
            {"wrong case", &plain, QStringLiteral("S3nha forte"), AdminAccess::Refused},
            {"empty", &plain, QString(), AdminAccess::Refused},
            {"cancelled", &plain, std::nullopt, AdminAccess::Refused},
            {"right hashed", &hashed, QStringLiteral("outra"), AdminAccess::Granted},
            {"the hash itself", &hashed, hashed.adminPasswordHash, AdminAccess::Refused},
        };
        for (const Case& c : cases) {
            // Fresh dialogs for each case, so the counts of boxes and questions start from zero.
            RecordingDialogs dialogs;
            if (c.typed)
                dialogs.typeNext(*c.typed);
            else
                dialogs.cancelNext();
            // A failure inside a loop does not tell which round it was, so the case's name is
            // given as the message.
            QVERIFY2(askAdministratorPassword(dialogs, *c.secrets) == c.expected, c.name);
            QVERIFY2(dialogs.shown.empty(), c.name); // a refusal says nothing
            QCOMPARE(dialogs.asked.size(), size_t(1));
            QCOMPARE(dialogs.asked[0].caption,
                     QStringLiteral("ACESSO RESTRITO AO ADMINISTRADOR DO SISTEMA"));
            QCOMPARE(dialogs.asked[0].text, QStringLiteral("DIGITE SUA SENHA:"));
            QCOMPARE(dialogs.asked[0].mask, QLatin1Char('*'));
        }

        // With no password set up, nothing is asked and a box explains why, in contrast to a
        // refusal, which stays silent.
        RecordingDialogs dialogs;
        QVERIFY(askAdministratorPassword(dialogs, none) == AdminAccess::NotConfigured);
        QVERIFY(dialogs.asked.empty());
        QCOMPARE(dialogs.shown.size(), size_t(1));
        QVERIFY(dialogs.shown[0].text.contains(QStringLiteral("senha de administrador")));
    }
};

// The guiless main creates a QCoreApplication: there is an event loop for the waits, but no
// display is needed.
QTEST_GUILESS_MAIN(ConsoleTest)
#include "console_test.moc"
