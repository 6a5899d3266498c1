// The export script: each kind of value as the writer puts it, the file's
// bytes, a file export that fails, and the round trip of a script through
// isql-fb into an empty db_<table>.
#include "maintenance/script_console.h"
#include "maintenance/script_writer.h"
#include "support/maintenance_fixture.h"
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTest>

using namespace tarnvik;
using namespace tarnvik::maintenance;
using namespace tarnvik::test;

namespace {

// Every kind of column the writer tells apart.
const QString kTypesTable = QStringLiteral(
    "create table TIPOS (ID integer not null primary key, I integer, B bigint, F float, "
    "D double precision, N numeric(15,2), DT date, TM time, TS timestamp, C char(5), "
    "V varchar(40), BT blob sub_type text, BB blob sub_type 0)");

// Runs `select` on the fixture's program connection and returns the script the writer makes of it
// in memory. A failed query ends the run with qFatal, because QVERIFY returns without a value and
// cannot be used in a function that has to return one.
QByteArray exportOf(MaintenanceFixture& f, const QString& select, const QString& target) {
    QSqlQuery q(f.database.handle());
    // The writer needs a single pass from first row to last, so the query need not keep rows
    // already read.
    q.setForwardOnly(true);
    if (!q.exec(select))
        qFatal("%s", qPrintable(q.lastError().text()));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    exportaFirebird(q, out, target);
    return out.data();
}

// A file that cannot be opened gives a marker instead of an empty array, so a comparison with
// expected bytes fails visibly and is not mistaken for an empty file.
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// Runs `script` (the writer's file, byte-order mark first) with isql-fb on
// the fixture's database, which it closes meanwhile and opens again.
void runThroughIsql(MaintenanceFixture& f, const QString& script) {
    // A failed QVERIFY in this helper leaves the helper alone, not the test that called it. After
    // a failure the seeder may still be null, so callers check currentTestFailed() before they
    // touch it.
    QByteArray bytes = readAll(script);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    // isql-fb reads no byte-order mark: it is given the statements after it.
    const QString plain = script + QStringLiteral(".sem-bom");
    QFile p(plain);
    QVERIFY(p.open(QIODevice::WriteOnly));
    p.write(bytes.mid(3));
    p.close();

    const QString isql = QStandardPaths::findExecutable("isql-fb");
    QVERIFY2(!isql.isEmpty(), "isql-fb not found: install firebird3.0-utils");
    // An embedded database is attached by one process at a time.
    f.seeder.reset();
    // Both connections must be down before isql-fb starts. The seeder alone is made anew
    // afterwards; the program's connection stays closed, so later reads go through f.seeder.
    f.database.handle().close();
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    // With -b isql-fb stops at the first failing statement and returns an error code; otherwise it
    // would go on to the next one and the exit code could not be relied on. -ch UTF8 matches the
    // encoding of the script, so accented text arrives unchanged.
    run.start(isql, {"-b", "-q", "-ch", "UTF8", "-user", "SYSDBA", "-i", plain, f.dbPath});
    QVERIFY(run.waitForFinished(60000));
    QVERIFY2(run.exitCode() == 0, run.readAll().constData());
    f.seeder = std::make_unique<SqlSeeder>(f.dbPath);
}

} // namespace

class ScriptWriterTest : public QObject {
    Q_OBJECT
  private slots:
    void valueTable_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("stored"); // SQL that stores the value
        QTest::addColumn<QString>("written");
        QTest::newRow("null integer") << "I"
                                      << "NULL"
                                      << "NULL";
        QTest::newRow("null text") << "V"
                                   << "NULL"
                                   << "NULL";
        QTest::newRow("integer") << "I"
                                 << "-42"
                                 << "-42";
        // Above 2^53, about 9.007e15, a double cannot hold each integer: passing through one would
        // turn this value into 9000000000000000000.
        QTest::newRow("bigint") << "B"
                                << "9000000000000000001"
                                << "9000000000000000001";
        QTest::newRow("float fraction") << "F"
                                        << "1.5"
                                        << "1.5";
        // A FLOAT holds 0.1 as roughly 0.100000001. The script gets the short form that reads back
        // as the same FLOAT, not the digits of the widened double.
        QTest::newRow("float tenth") << "F"
                                     << "0.1"
                                     << "0.1";
        QTest::newRow("double") << "D"
                                << "1234.5678"
                                << "1234.5678";
        // Large doubles are written with an exponent, which Firebird reads as a double precision
        // literal.
        QTest::newRow("double large") << "D"
                                      << "1e20"
                                      << "1e+20";
        // The trailing zero stays: a numeric(15,2) is written with both of its decimals.
        QTest::newRow("numeric") << "N"
                                 << "-12.30"
                                 << "-12.30";
        QTest::newRow("date") << "DT"
                              << "'2024-03-05'"
                              << "'2024-03-05'";
        QTest::newRow("time") << "TM"
                              << "'14:30:00'"
                              << "'14:30:00'";
        // Milliseconds appear when there are some; the plain time above is written without a
        // fraction.
        QTest::newRow("time with ms") << "TM"
                                      << "'14:30:00.250'"
                                      << "'14:30:00.250'";
        QTest::newRow("timestamp") << "TS"
                                   << "'2026-12-15 09:11:18'"
                                   << "'2026-12-15 09:11:18'";
        // A timestamp at midnight keeps its time part and is not shortened to a date.
        QTest::newRow("timestamp midnight") << "TS"
                                            << "'2026-12-15 00:00:00'"
                                            << "'2026-12-15 00:00:00'";
        // The database returns a char(5) holding 'ab' padded to five characters. The padding is
        // left out of the script, as Firebird adds it again when the value is stored.
        QTest::newRow("char padded") << "C"
                                     << "'ab'"
                                     << "'ab'";
        QTest::newRow("apostrophe") << "V"
                                    << "'Caixa d''Água'"
                                    << "'Caixa d''Água'";
        QTest::newRow("empty text") << "V"
                                    << "''"
                                    << "''";
        // A line break leaves the literal and becomes a call to ascii_char, so each INSERT stays
        // on one line of the file.
        QTest::newRow("line break") << "V"
                                    << "'a' || ascii_char(10) || 'b'"
                                    << "'a' || ascii_char(10) || 'b'";
        // The text is cut at each break and the pieces joined with ||. For CR LF alone the pieces
        // before, between and after are all empty, which gives three empty literals around two
        // calls.
        QTest::newRow("line end") << "V"
                                  << "ascii_char(13) || ascii_char(10)"
                                  << "'' || ascii_char(13) || '' || ascii_char(10) || ''";
        // A tab is no line break and stays inside the literal as it is.
        QTest::newRow("tab") << "V"
                             << "'a' || ascii_char(9)"
                             << "'a\t'";
        QTest::newRow("text blob") << "BT"
                                   << "'texto çé ''x'''"
                                   << "'texto çé ''x'''";
        QTest::newRow("raw bytes") << "BB"
                                   << "x'00FF10'"
                                   << "x'00FF10'";
        // An empty blob is an empty hex literal, not NULL, just as an empty text is '' and not
        // NULL.
        QTest::newRow("empty bytes") << "BB"
                                     << "x''"
                                     << "x''";
    }
    // Each data row gets a fresh database, stores one value beside ID 7 and compares the entire
    // script. Byte-order mark, column list and CR LF are therefore checked along with the value.
    void valueTable() {
        QFETCH(QString, column);
        QFETCH(QString, stored);
        QFETCH(QString, written);
        MaintenanceFixture f;
        f.seeder->exec(kTypesTable);
        f.seeder->exec(
            QStringLiteral("insert into TIPOS (ID, %1) values (7, %2)").arg(column, stored));
        const QByteArray script = exportOf(
            f, QStringLiteral("select ID, %1 from TIPOS").arg(column), QStringLiteral("db_TIPOS"));
        QCOMPARE(script, "\xEF\xBB\xBF" +
                             QStringLiteral("INSERT INTO db_TIPOS (ID, %1) VALUES (7, %2);\r\n")
                                 .arg(column, written)
                                 .toUtf8());
    }

    void scriptBytes() {
        MaintenanceFixture f;
        // An empty table: the byte-order mark alone.
        QCOMPARE(exportOf(f, "select * from clientes", "db_CLIENTES"), QByteArray("\xEF\xBB\xBF"));

        f.seeder->execAll({"insert into clientes (ID, NOME) values (7, 'Caixa d''Água')",
                           "insert into clientes (ID, NOME) values (8, NULL)"});
        // The expected text is given as bytes to pin down the encoding: C3 81 is the UTF-8 form of
        // Á. The apostrophe is doubled and the missing name is a bare NULL.
        QCOMPARE(
            exportOf(f, "select ID, NOME from clientes order by ID", "db_CLIENTES"),
            QByteArray("\xEF\xBB\xBF"
                       "INSERT INTO db_CLIENTES (ID, NOME) VALUES (7, 'Caixa d''\xC3\x81gua');\r\n"
                       "INSERT INTO db_CLIENTES (ID, NOME) VALUES (8, NULL);\r\n"));
    }

    void consoleExportWritesTheFileAndBothMessages() {
        MaintenanceFixture f;
        f.seeder->exec("insert into grupos (ID, NOME) values (1, 'Bebidas')");
        ScriptConsole console(f.database.parameters(), f.scheduler, f.dialogs);
        const QString path = QDir(f.dir.path()).filePath("grupos.sql");
        console.exportTable(QStringLiteral("GRUPOS"), path);
        // exportTable leaves the writing to a job, so file, messages and grid are looked at after
        // the job has ended.
        QVERIFY(waitForJob(console));
        QCOMPARE(readAll(path), QByteArray("\xEF\xBB\xBFINSERT INTO db_GRUPOS (ID, NOME) VALUES "
                                           "(1, 'Bebidas');\r\n"));
        QCOMPARE(f.dialogs.shown.size(), size_t(2));
        QCOMPARE(f.dialogs.shown[0].text,
                 QStringLiteral("Exportação SQL concluída com sucesso em: ") + path);
        QVERIFY(f.dialogs.shown[0].icon == UserDialogs::Icon::None);
        QCOMPARE(f.dialogs.shown[1].text, QStringLiteral("Dados exportados com sucesso!"));
        QCOMPARE(f.dialogs.shown[1].caption, QStringLiteral("Atenção"));
        // The grid now shows the exported table.
        QCOMPARE(console.results().rowCount(), 1);
    }

    // A large table is written by the job while the window's thread goes on
    // answering, with the rows written reported as it goes, into the same
    // script the writer makes in place.
    void exportRunsAwayFromTheWindow() {
        MaintenanceFixture f;
        f.seeder->exec("execute block as declare i integer = 1; begin while (i <= 30000) do "
                       "begin insert into produtos (ID, EAN, DESCRICAO, PVENDA) values (:i, "
                       "'789' || :i, 'Produto d''Água ' || :i, 1.25); i = i + 1; end end");
        ScriptConsole console(f.database.parameters(), f.scheduler, f.dialogs);
        const QString path = QDir(f.dir.path()).filePath("produtos.sql");
        QList<qint64> reported;
        // The test object is the context of the connection, so a report sent from another thread
        // is queued and handled in this one. The list therefore needs no lock.
        connect(&console.jobs(), &BackgroundJob::progressed, this,
                [&](qint64 rows) { reported << rows; });

        // Started before the export, so that a pause while the export is being set up counts too.
        TickGaps gaps;
        console.exportTable(QStringLiteral("PRODUTOS"), path);
        QVERIFY(waitForSession(console));
        // The session has answered but the export is still going. The 30000 rows make it long
        // enough for the test to find it at work.
        QVERIFY(console.busy());
        QVERIFY(waitForJob(console));
        QVERIFY2(gaps.longest < 200, qPrintable(QString::number(gaps.longest)));
        QVERIFY(!reported.isEmpty());
        QCOMPARE(reported.last(), 30000);
        QCOMPARE(f.dialogs.shown.back().text, QStringLiteral("Dados exportados com sucesso!"));

        // The statement has no ORDER BY, so both scripts list the rows as the table is read.
        // Nothing changes the table between the two runs, and they can be compared byte for byte.
        const QByteArray inPlace =
            exportOf(f, QStringLiteral("SELECT * FROM \"PRODUTOS\""), "db_PRODUTOS");
        // Line breaks inside values are written as ascii_char calls, so each CR LF ends one
        // statement and their number is the number of rows.
        QCOMPARE(inPlace.count("\r\n"), 30000);
        QVERIFY(readAll(path) == inPlace);
    }

    void failedExportKeepsTheOlderFile() {
        MaintenanceFixture f;
        f.seeder->exec("execute block as declare i integer = 1; begin while (i <= 3000) do "
                       "begin insert into grupos (ID, NOME) values (:i, 'g'); i = i + 1; end end");
        ScriptConsole console(f.database.parameters(), f.scheduler, f.dialogs);
        const QString path = QDir(f.dir.path()).filePath("grupos.sql");
        QFile older(path);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older script\r\n");
        older.close();

        // Rows are written, then reading fails at row 2500 (a division by zero).
        QSqlQuery q(f.database.handle());
        q.setForwardOnly(true);
        // exec() succeeds: the division fails while rows are being fetched. With rows 1 to 3000,
        // the writer has already put out part of the script when ID 2500 makes the divisor zero.
        QVERIFY(q.exec("select ID, 1 / (ID - 2500) as X from grupos order by ID"));
        QVERIFY_THROWS_EXCEPTION(std::exception, exportaFirebird(q, path, "db_GRUPOS"));
        // The older file is intact although writing had begun, so the new script must not take its
        // place before it is complete.
        QCOMPARE(readAll(path), QByteArray("older script\r\n"));

        // A table that is not there fails before any job, a folder that is
        // not there and an empty destination fail in the job, all into the
        // error box: no message of success, no file.
        console.exportTable(QStringLiteral("NAO_EXISTE"), path);
        QVERIFY(waitForJob(console));
        QCOMPARE(readAll(path), QByteArray("older script\r\n"));
        const QString nowhere = QDir(f.dir.path()).filePath("sem/pasta.sql");
        console.exportTable(QStringLiteral("GRUPOS"), nowhere);
        QVERIFY(waitForJob(console));
        QVERIFY(!QFile::exists(nowhere));
        console.exportTable(QStringLiteral("GRUPOS"), QString());
        QVERIFY(waitForJob(console));
        // One box for each of the three console exports. The direct call to the writer above
        // reports by its exception and shows none.
        QCOMPARE(f.dialogs.shown.size(), size_t(3));
        for (const auto& box : f.dialogs.shown)
            QVERIFY2(box.icon == UserDialogs::Icon::Error, qPrintable(box.text));
        // The pattern also matches names that begin with grupos.sql and go on, so a partial file
        // left beside the old one would be found.
        QCOMPARE(QDir(f.dir.path()).entryList({"grupos.sql*"}, QDir::Files),
                 QStringList{"grupos.sql"});
    }

    // The script runs in isql-fb into an empty db_TIPOS of the same columns,
    // and every row comes back as it was.
    void roundTripThroughIsql() {
        MaintenanceFixture f;
        // This reference is good until runThroughIsql, which destroys the seeder and makes
        // another. After that call the rows must be read through f.seeder.
        SqlSeeder& s = *f.seeder;
        s.exec(kTypesTable);
        // replace() changes the string it is called on, hence the copy of the constant.
        s.exec(QString(kTypesTable).replace("create table TIPOS", "create table db_TIPOS"));
        // Row 1 has ordinary values, row 2 NULL in all columns but the key, row 3 zeros, small
        // fractions and empty texts and bytes. In row 4 the text after the line break holds ; and
        // --, which isql-fb would take for the end of the statement and a comment if they fell
        // outside a literal.
        s.execAll({
            "insert into TIPOS values (1, -7, 9000000000000000001, 1.5, 0.1, 12.34, '2024-03-05', "
            "'14:30:00', '2026-12-15 09:11:18', 'ab', 'Caixa d''Água', 'texto çé ''x''', "
            "x'00FF10')",
            "insert into TIPOS (ID) values (2)",
            "insert into TIPOS values (3, 0, 0, -0.25, 1e-5, -0.01, '1999-12-31', '23:59:59.125', "
            "'2000-01-01 00:00:00.5', '', '', '', x'')",
            "insert into TIPOS (ID, V, BT) values (4, 'linha' || ascii_char(13) || ascii_char(10) "
            "|| 'nova; -- não é comentário', 'São Paulo ''SP''')",
        });
        const QString script = QDir(f.dir.path()).filePath("tipos.sql");
        {
            // The query lives in a block of its own so that it is finished before runThroughIsql
            // closes its connection.
            QSqlQuery q(f.database.handle());
            q.setForwardOnly(true);
            QVERIFY(q.exec("select * from TIPOS order by ID"));
            QCOMPARE(exportaFirebird(q, script, exportTarget("TIPOS")), 4);
        }
        runThroughIsql(f, script);
        if (QTest::currentTestFailed())
            return;

        const auto source = f.seeder->rows("select * from TIPOS order by ID");
        const auto copy = f.seeder->rows("select * from db_TIPOS order by ID");
        QCOMPARE(copy.size(), source.size());
        for (int r = 0; r < source.size(); ++r)
            for (int c = 0; c < source[r].size(); ++c) {
                const QVariant& a = source[r][c];
                const QVariant& b = copy[r][c];
                // Equality alone is not enough: a NULL text and an empty one can compare equal as
                // QVariants, so whether each is NULL is compared as well.
                QVERIFY2(a.isNull() == b.isNull() && a == b,
                         qPrintable(QStringLiteral("row %1 column %2: %3 / %4")
                                        .arg(r)
                                        .arg(c)
                                        .arg(a.toString(), b.toString())));
            }
    }

    // A name is bare where Firebird reads the bare word as that name, quoted
    // where it must be: isql-fb fills every column from the script.
    void namesAreBareWhereTheyCanStandBare() {
        MaintenanceFixture f;
        SqlSeeder& s = *f.seeder;
        // ID, COD$X_1 and ESTOQUE can stand bare. Bare nome and Misto would be read in capitals,
        // DATE and VALUE are reserved words, 1A and _X do not begin with a letter, and A B holds a
        // blank.
        const QString columns = QStringLiteral(
            "(ID integer, COD$X_1 varchar(5), \"nome\" varchar(5), \"DATE\" varchar(5), "
            "\"VALUE\" varchar(5), \"1A\" varchar(5), \"A B\" varchar(5), \"_X\" varchar(5), "
            "\"Misto\" varchar(5), ESTOQUE varchar(5))");
        // Each text column has a letter of its own, so a value that landed in the wrong column
        // would show in the comparison.
        s.execAll({"create table NOMES " + columns, "create table db_NOMES " + columns,
                   "insert into NOMES values (1, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i')"});
        const QString script = QDir(f.dir.path()).filePath("nomes.sql");
        {
            QSqlQuery q(f.database.handle());
            q.setForwardOnly(true);
            QVERIFY(q.exec("select * from NOMES"));
            QCOMPARE(exportaFirebird(q, script, exportTarget("NOMES")), 1);
        }
        QCOMPARE(readAll(script),
                 QByteArray("\xEF\xBB\xBFINSERT INTO db_NOMES (ID, COD$X_1, \"nome\", \"DATE\", "
                            "\"VALUE\", \"1A\", \"A B\", \"_X\", \"Misto\", ESTOQUE) "
                            "VALUES (1, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i');\r\n"));
        runThroughIsql(f, script);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(f.seeder->rows("select * from db_NOMES"), f.seeder->rows("select * from NOMES"));
    }

    // Names holding quotes, ")" and ";" stay names: isql-fb runs the script as
    // the one INSERT per row it stands for, and nothing else happens.
    void namesThatLookLikeSqlStayNames() {
        MaintenanceFixture f;
        SqlSeeder& s = *f.seeder;
        // The names must stay within Firebird 3's limit of 31 bytes, counted with the db_ prefix:
        // this one has 26 characters and 29 with it.
        const QString table = QStringLiteral("T); delete from grupos; --");
        // This name holds a double quote, which has to be doubled within a quoted identifier; left
        // single, it would end the name and the rest would be read as SQL.
        const QString column = QStringLiteral("C\"); delete from grupos; --");
        const QString columnDdl = quotedIdentifier(column) + QStringLiteral(" varchar(20)");
        // The row in grupos is the witness: if the words inside the names ran as a statement, it
        // would be deleted and the count at the end would be 0.
        s.execAll({
            "create table " + quotedIdentifier(table) + " (ID integer, " + columnDdl + ")",
            "create table " + quotedIdentifier(exportTarget(table)) + " (ID integer, " + columnDdl +
                ")",
            "insert into " + quotedIdentifier(table) + " values (1, 'um')",
            "insert into grupos (ID, NOME) values (1, 'Bebidas')",
        });
        const QString script = QDir(f.dir.path()).filePath("nomes.sql");
        {
            QSqlQuery q(f.database.handle());
            q.setForwardOnly(true);
            QVERIFY(q.exec("select * from " + quotedIdentifier(table)));
            QCOMPARE(exportaFirebird(q, script, exportTarget(table)), 1);
        }
        // The prefix goes inside the quotes, making one name of db_ and the table's own. ID stays
        // bare beside the quoted column.
        QCOMPARE(readAll(script),
                 QByteArray("\xEF\xBB\xBFINSERT INTO \"db_T); delete from grupos; --\" (ID, "
                            "\"C\"\"); delete from grupos; --\") VALUES (1, 'um');\r\n"));
        runThroughIsql(f, script);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(f.seeder->rows("select * from " + quotedIdentifier(exportTarget(table))),
                 (QList<QVariantList>{{1, "um"}}));
        QCOMPARE(f.seeder->scalar("select count(*) from grupos").toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(ScriptWriterTest)
#include "script_writer_test.moc"
