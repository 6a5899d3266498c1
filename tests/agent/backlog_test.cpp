// The backlog line: counts and the oldest pending row read from the store
// database after each pass, and the text the window shows.
#include "agent/backlog.h"
#include "db/db_error.h"
#include "support/test_context.h"
#include "support/test_database.h"

#include <QTest>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// Checks the way from the store's tables to the board in three parts: describeBacklog turns given
// figures into a text and a stale flag, readBacklog gets the figures from the database, and
// refreshBacklog leaves the line on the board. Rows go in as plain SQL, with SINCRONIZA 0 for
// pending and 1 for sent. The tests that read a database build their own TestContext and count
// from no pending rows. Ages are measured from this fixed moment, not the PC's clock, so the
// expected texts don't change from day to day.
const QDateTime kNow(QDate(2026, 12, 15), QTime(14, 0, 0));

// An empty date or horario is written as SQL null, without quotes, which is how a sale without a
// time is made. The values go into the statement unescaped, so pass plain literals only.
void seedSale(SqlSeeder& seed, int numFat, const QString& date, const QString& horario,
              int sincroniza) {
    seed.exec(QStringLiteral("insert into vendas (NUM_FAT, DATA, HORARIO, SINCRONIZA) "
                             "values (%1, %2, %3, %4)")
                  .arg(numFat)
                  .arg(date.isEmpty() ? QStringLiteral("null") : "'" + date + "'")
                  .arg(horario.isEmpty() ? QStringLiteral("null") : "'" + horario + "'")
                  .arg(sincroniza));
}

// Unlike seedSale, this has no null case: an empty date or hora would reach the database as an
// empty quoted string.
void seedWithdrawal(SqlSeeder& seed, int id, const QString& date, const QString& hora,
                    int sincroniza) {
    seed.exec(QStringLiteral("insert into sangria (ID, DATA, HORA, VALOR, SINCRONIZA) "
                             "values (%1, '%2', '%3', 50, %4)")
                  .arg(id)
                  .arg(date, hora)
                  .arg(sincroniza));
}

} // namespace

class BacklogTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs describesTheBacklog once per row. Column names and types must match its QFETCH
    // lines.
    void describesTheBacklog_data() {
        QTest::addColumn<int>("sales");
        QTest::addColumn<int>("withdrawals");
        QTest::addColumn<QDateTime>("oldestSale");
        QTest::addColumn<QDateTime>("oldestWithdrawal");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stale");
        const QDateTime none;
        QTest::newRow("nothing pending")
            << 0 << 0 << none << none << "Nada pendente de envio" << false;
        QTest::newRow("one fresh sale")
            << 1 << 0 << kNow.addSecs(-20) << none
            << "Pendentes: 1 venda, 0 sangrias\nVenda mais antiga: há menos de 1 min" << false;
        // The bound is strict: 3600 seconds is still fresh. Minutes keep two digits, hence "1 h 00
        // min".
        QTest::newRow("exactly an hour is not yet old")
            << 2 << 1 << kNow.addSecs(-3600) << kNow.addSecs(-60)
            << "Pendentes: 2 vendas, 1 sangria\nVenda mais antiga: há 1 h 00 min" << false;
        // 2 * 3600 + 5 * 60 is 7500 seconds, shown as 2 h 05 min and past the hour, so stale. The
        // withdrawal is counted, but only the older sale's age is shown.
        QTest::newRow("a sale older than an hour")
            << 12 << 3 << kNow.addSecs(-(2 * 3600 + 5 * 60)) << kNow.addSecs(-60)
            << "Pendentes: 12 vendas, 3 sangrias\nVenda mais antiga: há 2 h 05 min" << true;
        // With no sale pending, the second line and the stale flag come from the withdrawal. Its
        // age is 76 hours, given as 3 d 4 h without minutes.
        QTest::newRow("only an old withdrawal")
            << 0 << 1 << none << kNow.addDays(-3).addSecs(-4 * 3600)
            << "Pendentes: 0 vendas, 1 sangria\nSangria mais antiga: há 3 d 4 h" << true;
        // The age here is -600 seconds. It must read as under a minute, neither as a negative age
        // nor as stale.
        QTest::newRow("a sale in the future (clock moved back)")
            << 1 << 0 << kNow.addSecs(600) << none
            << "Pendentes: 1 venda, 0 sangrias\nVenda mais antiga: há menos de 1 min" << false;
    }
    void describesTheBacklog() {
        QFETCH(int, sales);
        QFETCH(int, withdrawals);
        QFETCH(QDateTime, oldestSale);
        QFETCH(QDateTime, oldestWithdrawal);
        QFETCH(QString, text);
        QFETCH(bool, stale);
        const BacklogLine line =
            describeBacklog({sales, withdrawals, oldestSale, oldestWithdrawal}, kNow);
        QCOMPARE(line.text, text);
        QCOMPARE(line.stale, stale);
    }

    // Only pending rows count; the oldest is the earliest time of the
    // earliest day, a sale without a time counts from the start of its day.
    void readsThePendingRows() {
        TestContext t;
        SqlSeeder& seed = t.seeder();
        // Its day is before every pending sale's, so the oldest time below would be wrong if sent
        // rows were counted.
        seedSale(seed, 1, "2026-12-14", "23:59:00", 1); // sent long ago
        seedSale(seed, 2, "2026-12-15", "07:53:26", 0);
        seedSale(seed, 3, "2026-12-15", "09:10:00", 0);
        // The latest day has the earliest hour. Taking the minimum of DATA and of HORARIO
        // separately would give 01:00 on the 15th, a moment no sale has; the right answer is
        // 07:53:26 on the 15th.
        seedSale(seed, 4, "2026-12-16", "01:00:00", 0);
        seedWithdrawal(seed, 1, "2026-12-15", "08:00:00", 1);
        seedWithdrawal(seed, 2, "2026-12-15", "11:30:00", 0);
        Backlog b = readBacklog(t.ctx.station.database);
        QCOMPARE(b.sales, 3);
        QCOMPARE(b.withdrawals, 1);
        QCOMPARE(b.oldestSale, QDateTime(QDate(2026, 12, 15), QTime(7, 53, 26)));
        QCOMPARE(b.oldestWithdrawal, QDateTime(QDate(2026, 12, 15), QTime(11, 30)));

        // The null time must not drop the row or leave the moment invalid: it becomes 00:00 on the
        // 13th, and the count goes from 3 to 4.
        seedSale(seed, 5, "2026-12-13", QString(), 0);
        b = readBacklog(t.ctx.station.database);
        QCOMPARE(b.sales, 4);
        QCOMPARE(b.oldestSale, QDateTime(QDate(2026, 12, 13), QTime(0, 0)));
    }

    // The reads stay prepared for as long as the connection: each read sees
    // what was committed since the last, and a connection closed and opened
    // again (a reconnection, or someone closing the driver's handle behind
    // its back) gets its statements prepared afresh.
    void keepsItsStatementsForTheConnection() {
        TestContext t;
        Database& db = t.ctx.station.database;
        qint64 nowMs = 0;
        // The database's clock is driven by hand, so the retry delay below passes without waiting.
        db.nowMs = [&nowMs] { return nowMs; };
        seedSale(t.seeder(), 1, "2026-12-15", "10:00:00", 0);
        QCOMPARE(readBacklog(db).sales, 1);

        // Older than the first sale and added after the first read, so a result kept from that
        // read would fail on both the count and the moment.
        seedSale(t.seeder(), 2, "2026-12-14", "18:30:00", 0);
        Backlog b = readBacklog(db);
        QCOMPARE(b.sales, 2);
        QCOMPARE(b.oldestSale, QDateTime(QDate(2026, 12, 14), QTime(18, 30)));

        db.markLost({FailureKind::DatabaseLink, 0, "caiu"});
        // A lost connection must surface as DbError. Zero counts would look like an empty backlog.
        QVERIFY_THROWS_EXCEPTION(DbError, readBacklog(db));
        // Moving on by the longest retry delay makes the reopening due, whatever shorter delay is
        // in force.
        nowMs += Database::kMaxRetryDelayMs;
        QVERIFY(db.reopenIfDue());
        seedWithdrawal(t.seeder(), 1, "2026-12-13", "08:15:00", 0);
        b = readBacklog(db);
        QCOMPARE(b.sales, 2);
        QCOMPARE(b.withdrawals, 1);
        QCOMPARE(b.oldestWithdrawal, QDateTime(QDate(2026, 12, 13), QTime(8, 15)));

        // Closes the driver's handle directly, without markLost, so statements prepared on it
        // can't be carried over to the connection ensureOpen provides.
        db.handle().close();
        db.ensureOpen();
        // Marks the older of the two sales as sent, so the count and the oldest moment must both
        // change: one sale left, from 10:00 on the 15th.
        t.seeder().exec("update vendas set SINCRONIZA = 1 where NUM_FAT = 2");
        b = readBacklog(db);
        QCOMPARE(b.sales, 1);
        QCOMPARE(b.oldestSale, QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    }

    // After each pass the board shows the line; once everything went, it
    // says so; without a database it does not guess.
    void refreshesTheBoard() {
        TestContext t;
        // With the clock at 14:00, the 12:00 sale is exactly two hours old, which is past the
        // one-hour bound.
        t.ctx.clock.now = [] { return kNow; };
        seedSale(t.seeder(), 10, "2026-12-15", "12:00:00", 0);
        refreshBacklog(t.ctx);
        QCOMPARE(t.board.backlog(),
                 QString("Pendentes: 1 venda, 0 sangrias\nVenda mais antiga: há 2 h 00 min"));
        QVERIFY(t.board.backlogStale());

        t.seeder().exec("update vendas set SINCRONIZA = 1");
        refreshBacklog(t.ctx);
        QCOMPARE(t.board.backlog(), QString("Nada pendente de envio"));
        // The stale flag has to be cleared along with the text, or the board would go on warning
        // about an empty backlog.
        QVERIFY(!t.board.backlogStale());

        // A second context, with its own board, so the text checked can't be left over from the
        // refreshes above.
        TestContext closed(false);
        refreshBacklog(closed.ctx);
        QCOMPARE(closed.board.backlog(), QString("Pendentes: ?"));
    }
};

// Runs the tests without a GUI application. The moc include below is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_GUILESS_MAIN(BacklogTest)
#include "backlog_test.moc"
