// The Branch record read from "select * from filial": one row, several rows,
// none, NULL switches, and a failed refresh that keeps what was read before.
#include "db/branch_record.h"
#include "db/db_error.h"
#include "support/test_context.h"
#include "support/test_database.h"
#include <QtTest>

using namespace tarnvik;
using namespace tarnvik::test;

class BranchRecordTest : public QObject {
    Q_OBJECT

  private slots:
    void oneRow() {
        TestContext t;
        // Columns left out of the insert, such as CNPJ, stay NULL, which the checks below depend
        // on.
        t.seeder().exec(QString::fromUtf8(
            "insert into filial (ID, FRANQUIA, ENVIA, RECEBE, RAZAO_SOCIAL, SINCRONIZADO_EM, "
            "USA_PROD_DIVERSOS, PDESCONTO) values (12, 'FRQ77', 1, 0, 'Mercearia São João', "
            "'2024-03-05', 'S', 2.5)"));
        // A reference, so the checks read the station's own record and not a copy.
        BranchRecord& b = t.ctx.station.branch;
        b.refresh(t.ctx.station.database.handle());
        QVERIFY(b.isLoaded());
        QVERIFY(b.hasRow());
        QCOMPARE(b.id(), 12);
        QCOMPARE(b.franquia(), QString("FRQ77"));
        QCOMPARE(b.envia(), 1);
        QCOMPARE(b.recebe(), 0);
        QCOMPARE(b.razaoSocial(), QString::fromUtf8("Mercearia São João"));
        QCOMPARE(b.sincronizadoEm(), QDate(2024, 3, 5));
        // Every column of the row is there, under any spelling.
        QCOMPARE(b.text("usa_prod_diversos"), QString("S"));
        QCOMPARE(b.value("Pdesconto").toDouble(), 2.5);
        QCOMPARE(b.integer("envia"), 1);
        QCOMPARE(b.text("CNPJ"), QString()); // NULL text
        // A column the table lacks reads as 0, without an exception, so a misspelt name looks the
        // same as a zero value.
        QCOMPARE(b.integer("NO_SUCH_COLUMN"), 0);
    }

    void severalRowsGiveTheFirstReturned() {
        TestContext t;
        t.seeder().execAll({
            "insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (3, 'PRIMEIRA', 1, 1)",
            "insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (4, 'SEGUNDA', 0, 0)",
        });
        // The select has no "order by", so the database is asked which row it returns first. The
        // record must agree with that answer, and the check against 3 then pins it to the row
        // inserted first.
        const int first = t.seeder().rows("select ID from filial").first().first().toInt();
        t.ctx.station.branch.refresh(t.ctx.station.database.handle());
        QCOMPARE(t.ctx.station.branch.id(), first);
        QCOMPARE(t.ctx.station.branch.id(), 3);
        QCOMPARE(t.ctx.station.branch.franquia(), QString("PRIMEIRA"));
    }

    void noRowReadsZeroAndEmpty() {
        TestContext t;
        t.ctx.station.branch.refresh(t.ctx.station.database.handle());
        const BranchRecord& b = t.ctx.station.branch;
        // An empty table still counts as a successful read: isLoaded() is true while hasRow() is
        // false. Code that needs a real branch has to ask hasRow(), since an id of 0 is what the
        // record gives without one.
        QVERIFY(b.isLoaded());
        QVERIFY(!b.hasRow());
        QCOMPARE(b.id(), 0);
        QCOMPARE(b.envia(), 0);
        QCOMPARE(b.recebe(), 0);
        QCOMPARE(b.franquia(), QString());
        QCOMPARE(b.razaoSocial(), QString());
        QVERIFY(!b.sincronizadoEm().isValid());
    }

    void nullSwitchesReadZero_data() {
        QTest::addColumn<QString>("insert");
        QTest::addColumn<int>("envia");
        QTest::addColumn<int>("recebe");
        QTest::newRow("both null") << "insert into filial (ID) values (5)" << 0 << 0;
        QTest::newRow("envia null") << "insert into filial (ID, RECEBE) values (5, 1)" << 0 << 1;
        QTest::newRow("recebe null") << "insert into filial (ID, ENVIA) values (5, 1)" << 1 << 0;
        // Only NULL turns into 0. Other integers are not reduced to 0 or 1, so 2 and -1 come back
        // as stored.
        QTest::newRow("other values kept")
            << "insert into filial (ID, ENVIA, RECEBE) values (5, 2, -1)" << 2 << -1;
    }
    void nullSwitchesReadZero() {
        QFETCH(QString, insert);
        QFETCH(int, envia);
        QFETCH(int, recebe);
        TestContext t;
        t.seeder().exec(insert);
        t.ctx.station.branch.refresh(t.ctx.station.database.handle());
        QCOMPARE(t.ctx.station.branch.envia(), envia);
        QCOMPARE(t.ctx.station.branch.recebe(), recebe);
        // The id proves that the row was read, so a zero switch above comes from its NULL and not
        // from a missing row.
        QCOMPARE(t.ctx.station.branch.id(), 5);
    }

    void refreshSeesNewRows() {
        TestContext t;
        QVERIFY(!t.ctx.station.branch.hasRow());
        // No refresh is called here, so the checks below hold only because seedBranch leaves the
        // record up to date as well as the table.
        t.seedBranch(9, "FRQ09", 1, 0);
        QCOMPARE(t.ctx.station.branch.id(), 9);
        QCOMPARE(t.ctx.station.branch.franquia(), QString("FRQ09"));
        QCOMPARE(t.ctx.station.branch.recebe(), 0);
    }

    void failedRefreshKeepsPreviousValues() {
        TestContext t;
        t.seedBranch(7, "FRQ01", 1, 1);
        // Closing the connection under the record makes the next refresh fail after a good read
        // has already filled it.
        t.ctx.station.database.handle().close();
        try {
            t.ctx.station.branch.refresh(t.ctx.station.database.handle());
            // Reached only if refresh returns normally. QFAIL records the failure and returns from
            // the test, so it does not land in the catch below.
            QFAIL("a closed connection cannot be read");
        } catch (const DbError& e) {
            QVERIFY(!QString::fromStdString(e.what()).isEmpty());
        }
        // The seeded 7, 1 and FRQ01 must survive the exception. A refresh that emptied the record
        // before its query succeeded would give 0 and an empty text here.
        QCOMPARE(t.ctx.station.branch.id(), 7);
        QCOMPARE(t.ctx.station.branch.envia(), 1);
        QCOMPARE(t.ctx.station.branch.franquia(), QString("FRQ01"));
    }

    void clearForgetsTheRow() {
        TestContext t;
        t.seedBranch();
        t.ctx.station.branch.clear();
        // Unlike a refresh that finds no row, clear() also takes back the loaded state, and the
        // switches read 0 again.
        QVERIFY(!t.ctx.station.branch.isLoaded());
        QCOMPARE(t.ctx.station.branch.envia(), 0);
    }
};

QTEST_GUILESS_MAIN(BranchRecordTest)
#include "branch_record_test.moc"
