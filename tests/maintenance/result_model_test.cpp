// The result grid's model over a real database: rows fetched as they are
// scrolled to, NULL apart from an empty text, and edits, new rows and
// deletions of a single-table query written back to that table.
#include "maintenance/result_model.h"
#include "support/maintenance_fixture.h"
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace tarnvik;
using namespace tarnvik::maintenance;
using namespace tarnvik::test;

namespace {

// The grid reads and writes on a session of its own, as the console's does;
// each step here waits, serving events, for the database's answer.
struct Grid {
    MaintenanceFixture f;
    DatabaseSession session{f.database.parameters()};
    ResultModel model{session};
    QStringList failures;

    Grid() {
        QObject::connect(&model, &ResultModel::writeFailed,
                         [this](const QString& m) { failures << m; });
    }
    bool settle() {
        return QTest::qWaitFor([this] { return !model.waiting() && !session.busy(); }, 30000);
    }
    void open(const QString& text) {
        model.open(text);
        QVERIFY(settle());
    }
    QString cell(int row, int column) { return model.data(model.index(row, column)).toString(); }
    // True when the change was taken and written without a failure.
    bool written(bool taken) {
        const qsizetype before = failures.size();
        if (!taken)
            return false;
        return settle() && failures.size() == before;
    }
    bool edit(int row, int column, const QString& text) {
        return written(model.setData(model.index(row, column), text));
    }
};

} // namespace

class ResultModelTest : public QObject {
    Q_OBJECT
  private slots:
    void largeResultIsFetchedAsScrolled() {
        Grid g;
        g.f.seeder->exec("execute block as declare i integer = 1; begin while (i <= 5000) do "
                         "begin insert into produtos (ID) values (:i); i = i + 1; end end");
        g.open(QStringLiteral("select * from produtos"));
        QVERIFY(g.model.rowCount() > 0);
        QVERIFY(g.model.rowCount() < 1000);
        QVERIFY(g.model.canFetchMore());
        while (g.model.canFetchMore()) {
            g.model.fetchMore();
            QVERIFY(g.model.waiting());
            QVERIFY(!g.model.canFetchMore()); // one read at a time
            QVERIFY(g.settle());
        }
        QCOMPARE(g.model.rowCount(), 5000);
    }

    void nullIsShownApartFromEmptyText() {
        Grid g;
        g.f.seeder->execAll({"insert into produtos (ID, EAN, DESCRICAO, PVENDA, DT_CADASTRO) "
                             "values (1, '', NULL, 0.1, '2024-03-05')",
                             "insert into produtos (ID, EAN, DESCRICAO) values (2, NULL, 'x')"});
        g.open(QStringLiteral("select ID, EAN, DESCRICAO, PVENDA, DT_CADASTRO from produtos "
                              "order by ID"));
        // Asks for the model's own role, since the displayed text alone cannot prove that a value
        // is NULL.
        const auto isNull = [&](int r, int c) {
            return g.model.data(g.model.index(r, c), ResultModel::NullRole).toBool();
        };
        QCOMPARE(g.cell(0, 1), QString());
        QVERIFY(!isNull(0, 1));
        QCOMPARE(g.cell(0, 2), ResultModel::kNullText);
        QVERIFY(isNull(0, 2));
        // An editor starts from EditRole, so a NULL must arrive there as empty text; otherwise the
        // marker could be written back as data.
        QCOMPARE(g.model.data(g.model.index(0, 2), Qt::EditRole).toString(), QString());
        QCOMPARE(g.cell(1, 1), ResultModel::kNullText);
        // 0.1 is not exact in a FLOAT: widened to double it would read 0.10000000149011612.
        QCOMPARE(g.cell(0, 3), QStringLiteral("0.1")); // the FLOAT's own value
        QCOMPARE(g.cell(0, 4), QStringLiteral("2024-03-05"));
    }

    void editsOfOneTableAreWrittenBack() {
        Grid g;
        g.f.seeder->execAll({"insert into produtos (ID, DESCRICAO, PVENDA) values (1, 'um', 1)",
                             "insert into produtos (ID, DESCRICAO, PVENDA) values (2, 'dois', 2)"});
        g.open(QStringLiteral("select ID, DESCRICAO, PVENDA from produtos order by ID"));
        QCOMPARE(g.model.editableTable(), QStringLiteral("PRODUTOS"));
        QVERIFY(g.model.flags(g.model.index(0, 1)) & Qt::ItemIsEditable);
        SqlSeeder& s = *g.f.seeder;

        QVERIFY(g.edit(1, 1, QStringLiteral("d'Água")));
        QVERIFY(g.edit(1, 2, QStringLiteral("2.75")));
        QCOMPARE(s.scalar("select DESCRICAO from produtos where ID = 2").toString(),
                 QStringLiteral("d'Água"));
        QCOMPARE(s.scalar("select PVENDA from produtos where ID = 2").toDouble(), 2.75);
        QCOMPARE(g.cell(1, 1), QStringLiteral("d'Água"));
        // An empty number is NULL.
        QVERIFY(g.edit(0, 2, QString()));
        QVERIFY(s.scalar("select PVENDA from produtos where ID = 1").isNull());
        QVERIFY(g.model.data(g.model.index(0, 2), ResultModel::NullRole).toBool());

        // A value that is not a number: refused, nothing written.
        QVERIFY(!g.edit(1, 2, QStringLiteral("2,5")));
        QCOMPARE(g.failures.size(), 1);
        QCOMPARE(s.scalar("select PVENDA from produtos where ID = 2").toDouble(), 2.75);
        // A duplicate key: the database refuses, the row keeps its value.
        QVERIFY(!g.edit(1, 0, QStringLiteral("1")));
        QVERIFY(g.failures.last().contains(QStringLiteral("PK_PRODUTOS")));
        QCOMPARE(g.cell(1, 0), QStringLiteral("2"));

        // A new row is written when submitted.
        QVERIFY(g.model.insertRow(g.model.rowCount()));
        QVERIFY(!g.model.canFetchMore());
        QVERIFY(g.edit(2, 0, QStringLiteral("3")));
        QVERIFY(g.edit(2, 1, QStringLiteral("três")));
        QCOMPARE(s.scalar("select count(*) from produtos").toInt(), 2);
        QVERIFY(g.written(g.model.submit()));
        QCOMPARE(s.scalar("select DESCRICAO from produtos where ID = 3").toString(),
                 QStringLiteral("três"));
        QCOMPARE(g.model.rowCount(), 3);
        QVERIFY(!g.model.hasNewRow());

        // A new row the database refuses stays to be corrected.
        QVERIFY(g.model.insertRow(g.model.rowCount()));
        QVERIFY(g.edit(3, 1, QStringLiteral("sem id")));
        QVERIFY(!g.written(g.model.submit()));
        QVERIFY(g.model.hasNewRow());
        g.model.revert();
        QCOMPARE(g.model.rowCount(), 3);

        QVERIFY(g.written(g.model.removeRow(0)));
        QCOMPARE(s.scalar("select count(*) from produtos where ID = 1").toInt(), 0);
        QCOMPARE(g.model.rowCount(), 2);
        QCOMPARE(g.failures.size(), 3);
    }

    // An edit and a deletion of a row the POS holds give up within the lock
    // time-out with the database's message, the caller's thread answering
    // meanwhile; the row stays as it was.
    void editOfAHeldRowFailsWithinSeconds() {
        Grid g;
        g.f.seeder->exec("insert into produtos (ID, DESCRICAO) values (1, 'um')");
        HeldRow held(g.f.dbPath, QStringLiteral("update produtos set PVENDA = 5 where ID = 1"));
        g.open(QStringLiteral("select ID, DESCRICAO from produtos"));
        QElapsedTimer took;
        took.start();
        TickGaps gaps;
        QVERIFY(!g.edit(0, 1, QStringLiteral("outro")));
        QVERIFY(!g.written(g.model.removeRow(0)));
        QVERIFY2(took.elapsed() < 2 * 5000, qPrintable(QString::number(took.elapsed())));
        QVERIFY2(gaps.longest < 200, qPrintable(QString::number(gaps.longest)));
        QCOMPARE(g.failures.size(), 2);
        for (const QString& failure : g.failures)
            QVERIFY2(failure.contains(QStringLiteral("update conflicts with concurrent update")),
                     qPrintable(failure));
        QCOMPARE(g.cell(0, 1), QStringLiteral("um"));
        QCOMPARE(g.f.seeder->scalar("select DESCRICAO from produtos where ID = 1").toString(),
                 QStringLiteral("um"));
    }

    void rowsWithoutKeyAreFoundByTheirValuesAndNeverTwice() {
        // GRUPOS has no key, so a row is looked up by all its old values. The write goes through
        // only when exactly one row matches.
        Grid g;
        g.f.seeder->execAll({"insert into grupos (ID, NOME) values (1, 'a')",
                             "insert into grupos (ID, NOME) values (1, 'a')",
                             "insert into grupos (ID, NOME) values (2, NULL)"});
        g.open(QStringLiteral("select ID, NOME from grupos order by ID"));
        QVERIFY(!g.edit(0, 1, QStringLiteral("b"))); // two rows alike: refused
        QCOMPARE(g.f.seeder->scalar("select count(*) from grupos where NOME = 'a'").toInt(), 2);
        // A condition NOME = NULL is never true in SQL, so a lookup that compared every column
        // with "=" would not find this row.
        QVERIFY(g.edit(2, 1, QStringLiteral("c"))); // found by ID = 2 and NOME IS NULL
        QCOMPARE(g.f.seeder->scalar("select NOME from grupos where ID = 2").toString(),
                 QStringLiteral("c"));
    }

    void otherResultsAreReadOnly_data() {
        QTest::addColumn<QString>("text");
        // Each query lacks a plain one-to-one link between its columns and those of a single
        // table: two tables, a count over rows, a name that is not the column's own, a computed
        // value, or one column shown in two cells.
        QTest::newRow("join") << "select p.ID, g.NOME from produtos p join grupos g on g.ID = "
                                 "p.GRUPO";
        QTest::newRow("aggregate") << "select count(*) from produtos";
        QTest::newRow("alias") << "select DESCRICAO as NOME from produtos";
        QTest::newRow("expression") << "select ID, PVENDA * 2 from produtos";
        QTest::newRow("same column twice") << "select ID, ID from produtos";
    }
    void otherResultsAreReadOnly() {
        QFETCH(QString, text);
        Grid g;
        g.f.seeder->execAll({"insert into grupos (ID, NOME) values (1, 'g')",
                             "insert into produtos (ID, GRUPO, PVENDA) values (1, 1, 2)"});
        g.open(text);
        // The seeded rows make every query give exactly one row, so the refusals below concern a
        // real row and not an empty result.
        QCOMPARE(g.model.rowCount(), 1);
        QCOMPARE(g.model.editableTable(), QString());
        // The whole result is read-only, not just the odd column: in the "expression" row, cell 0
        // is the plain ID and is refused too.
        QVERIFY(!(g.model.flags(g.model.index(0, 0)) & Qt::ItemIsEditable));
        QVERIFY(!g.edit(0, 0, QStringLiteral("5")));
        // Position 1 is the end of a one-row result, where a new row would normally go, so the
        // refusal is not due to a bad position.
        QVERIFY(!g.model.insertRow(1));
        QVERIFY(!g.model.removeRow(0));
    }
};

QTEST_GUILESS_MAIN(ResultModelTest)
#include "result_model_test.moc"
