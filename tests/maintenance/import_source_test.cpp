// The import preview's connection to a second database through the local
// Firebird server on port 3050, beside the store's own connection.
#include "db/database.h"
#include "db/db_error.h"
#include "maintenance/import_source.h"
#include "maintenance/sql_text.h"
#include "support/test_database.h"
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnvik;
using namespace tarnvik::maintenance;
using namespace tarnvik::test;

namespace {

// QSqlQueryModel loads a long result in batches, so rowCount() covers just the rows fetched so
// far; the loop pulls in the rest before the values are read. Trailing blanks are stripped because
// Firebird pads CHAR values, such as the names in its system tables, and a padded "ZETA" would not
// equal the plain one.
QStringList column(QSqlQueryModel& model, int index) {
    while (model.canFetchMore())
        model.fetchMore();
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values << withoutTrailingBlanks(model.data(model.index(row, index)).toString());
    return values;
}

// A source database on the server with tables of its own, and the store's
// database on its own connection.
struct Databases {
    Databases() {
        sourcePath = createServerDatabase(dir.path(), "source.fdb");
        // The host before the path sends this connection through the server too. The seeder stays
        // attached for the whole test, and the server lets the import connection use the same file
        // beside it.
        source = std::make_unique<SqlSeeder>(serverHost() + ":" + sourcePath);
        // Neither the columns (Z, A, M) nor the tables are created in alphabetical order, so a
        // sorted list in the preview cannot come from creation order by luck. The view is there to
        // be left out of the table list.
        source->execAll({
            "create table ZETA (ZCOL integer, ACOL varchar(10), MCOL date)",
            "create table \"Lista de Preços\" (CODIGO integer)",
            "create view VW_ZETA as select ZCOL from ZETA",
        });
        // Row 2 goes in before row 1, which lets the test tell rows shown as stored from rows
        // sorted by ZCOL.
        source->execAll({
            "insert into ZETA values (2, 'dois', '2026-12-02')",
            "insert into ZETA values (1, 'um', '2026-12-01')",
            "insert into \"Lista de Preços\" values (42)",
            "insert into produtos (ID, EAN, DESCRICAO) values (1, '789', 'Café')",
        });
        storePath = createEmbeddedDatabase(dir.path(), "pos.fdb");
        store.attach(AttachmentParameters{QString(), storePath, serverPassword()});
    }

    // Everything a preview could have changed, in both databases.
    QString fingerprint() {
        SqlSeeder storeSeeder(storePath);
        QStringList parts;
        // The RDB$RELATIONS counts catch a table or view created or dropped, the other queries a
        // change of data. For the store's produtos the number of rows is compared, not their
        // values. ZETA is read in a fixed order so that two calls give the same text.
        for (const auto& row : source->rows("select ZCOL, ACOL, MCOL from ZETA order by ZCOL") +
                                   source->rows("select CODIGO from \"Lista de Preços\"") +
                                   source->rows("select ID, EAN, DESCRICAO from produtos") +
                                   source->rows("select count(*) from RDB$RELATIONS") +
                                   storeSeeder.rows("select count(*) from produtos") +
                                   storeSeeder.rows("select count(*) from RDB$RELATIONS"))
            for (const QVariant& v : row)
                parts << v.toString();
        return parts.join('|');
    }

    // Declared first and so destroyed last: both connections close before the folder with their
    // database files is removed.
    QTemporaryDir dir;
    QString sourcePath, storePath;
    std::unique_ptr<SqlSeeder> source;
    Database store;
};

} // namespace

class ImportSourceTest : public QObject {
    Q_OBJECT
  private slots:
    void databaseStringByVersion_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("expected"); // empty: no server for it
        QTest::newRow("1.0") << "1.0"
                             << "";
        QTest::newRow("2.0") << "2.0"
                             << "";
        // The version picks the port: 2.5 goes to 3050, while 3.0 and 4.0 share 3051. The result
        // has Firebird's host/port:path form.
        QTest::newRow("2.5") << "2.5"
                             << "localhost/3050:/dados/loja.fdb";
        QTest::newRow("3.0") << "3.0"
                             << "localhost/3051:/dados/loja.fdb";
        QTest::newRow("4.0") << "4.0"
                             << "localhost/3051:/dados/loja.fdb";
        QTest::newRow("none") << ""
                              << "";
        QTest::newRow("placeholder") << "ComboBox1"
                                     << "";
        // The version is matched exactly, without trimming: "2.5" with a blank after it has no
        // server.
        QTest::newRow("typed with blank") << "2.5 "
                                          << "";
    }
    void databaseStringByVersion() {
        QFETCH(QString, version);
        QFETCH(QString, expected);
        QCOMPARE(ImportSource::databaseString(version, "/dados/loja.fdb").value_or(QString()),
                 expected);
    }

    void previewFollowsTheChosenTable() {
        Databases d;
        const QString before = d.fingerprint();
        QString name;
        {
            ImportSource source;
            // Kept outside the block, because the check that the connection is gone comes after
            // the source has been destroyed.
            name = source.connectionName();
            QVERIFY(name != d.store.handle().connectionName());
            source.open(d.sourcePath, "SYSDBA", serverPassword(), "2.5");
            QVERIFY(source.isOpen());
            QCOMPARE(source.handle().databaseName(), "localhost/3050:" + d.sourcePath);
            QVERIFY2(source.handle().password().isEmpty(), "the password must not be kept");

            const QStringList tables = column(source.tables(), 0);
            QCOMPARE(source.tables().record().fieldName(0).toUpper(), QStringLiteral("TABELAS"));
            QStringList sorted = tables;
            std::sort(sorted.begin(), sorted.end());
            QCOMPARE(tables, sorted);
            for (const char* t : {"ZETA", "Lista de Preços", "PRODUTOS", "FILIAL"})
                QVERIFY2(tables.contains(t), t);
            QVERIFY(!tables.contains("VW_ZETA"));
            for (const QString& t : tables)
                QVERIFY2(!t.startsWith("RDB$") && !t.startsWith("MON$"), qPrintable(t));
            QCOMPARE(source.tableAt(int(tables.indexOf("ZETA"))), QStringLiteral("ZETA"));

            source.follow("ZETA");
            // The column list is sorted by name, unlike the table's own order. The types carry
            // Firebird's internal names: VARYING for varchar, LONG for integer.
            QCOMPARE(column(source.columns(), 0), (QStringList{"ACOL", "MCOL", "ZCOL"}));
            QCOMPARE(column(source.columns(), 1), (QStringList{"VARYING", "DATE", "LONG"}));
            QCOMPARE(source.rows().columnCount(), 3);
            // The row grid keeps the table's order, so index 1 is ACOL here although ACOL is at 0
            // in the column list. The values come as inserted, 'dois' before 'um'.
            QCOMPARE(column(source.rows(), 1), (QStringList{"dois", "um"}));

            // A name that needs quoting still names exactly that table.
            source.follow("Lista de Preços");
            QCOMPARE(column(source.columns(), 0), QStringList{"CODIGO"});
            QCOMPARE(column(source.rows(), 0), QStringList{"42"});

            // Every grid model only reads.
            source.follow("PRODUTOS");
            for (QSqlQueryModel* model : {&source.tables(), &source.columns(), &source.rows()}) {
                const QModelIndex first = model->index(0, 0);
                // Without a real cell the next two checks would pass for nothing, since an invalid
                // index is neither editable nor writable. PRODUTOS has one seeded row, which gives
                // the row grid its cell.
                QVERIFY(first.isValid());
                QVERIFY(!(model->flags(first) & Qt::ItemIsEditable));
                QVERIFY(!model->setData(first, "x"));
            }

            // The store's connection is untouched beside it.
            QVERIFY(d.store.isOpen());
        }
        QVERIFY2(!QSqlDatabase::contains(name), "the connection must be removed with the source");
        QCOMPARE(d.fingerprint(), before);
    }

    void failuresSayWhyAndLeaveNothingOpen() {
        Databases d;
        ImportSource source;
        try {
            // The wrong password is the right one with a suffix, so a message quoting it would
            // contain the right one as well, and the single check below covers both.
            source.open(d.sourcePath, "SYSDBA", serverPassword() + "-errada", "2.5");
            QFAIL("a wrong password must not attach");
        } catch (const DbError& e) {
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(message.contains("password", Qt::CaseInsensitive), qPrintable(message));
            QVERIFY2(!message.contains(serverPassword()), "the password must not be shown");
        }
        QVERIFY(!source.isOpen());
        QVERIFY(source.handle().password().isEmpty());

        // 3.0 and 4.0 go to port 3051, where no server listens here.
        for (const char* version : {"3.0", "4.0"}) {
            QVERIFY_THROWS_EXCEPTION(
                DbError, source.open(d.sourcePath, "SYSDBA", serverPassword(), version));
            // The database name of the failed attempt stays readable on the handle and shows which
            // port was tried.
            QCOMPARE(source.handle().databaseName(), "localhost/3051:" + d.sourcePath);
            QVERIFY(!source.isOpen());
        }
        // These are refused with ImportSourceError, not DbError, and the message lists the
        // versions that can be chosen. A DbError here would escape the catch and fail the test.
        for (const char* version : {"1.0", "2.0", "", "ComboBox1"}) {
            try {
                source.open(d.sourcePath, "SYSDBA", serverPassword(), version);
                QFAIL("a version without a server must not attach");
            } catch (const ImportSourceError& e) {
                QVERIFY(QString::fromUtf8(e.what()).contains("2.5, 3.0 ou 4.0"));
            }
        }
        // A good attempt after failed ones works, and a new one drops it.
        source.open(d.sourcePath, "SYSDBA", serverPassword(), "2.5");
        QVERIFY(source.tables().rowCount() > 0);
        // The earlier attachment does not survive a refused version: the source ends closed and
        // its table list empty, so no tables of the former database stay on show.
        QVERIFY_THROWS_EXCEPTION(ImportSourceError,
                                 source.open(d.sourcePath, "SYSDBA", serverPassword(), "1.0"));
        QVERIFY(!source.isOpen());
        QCOMPARE(source.tables().rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(ImportSourceTest)
#include "import_source_test.moc"
