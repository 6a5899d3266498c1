// The connection to the store's database: how the client is addressed, local
// and TCP attachments, the client's own messages on failure, reopening, and
// the auto-commit that makes an acknowledged sale stay marked.
#include "db/database.h"
#include "db/db_error.h"
#include "db/schema.h"
#include "support/test_database.h"
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

AttachmentParameters attachmentFor(const QString& server, const QString& path,
                                   const QString& password) {
    return AttachmentParameters{server, path, password};
}

int countFilial(QSqlDatabase db) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select count(*) from filial")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

} // namespace

class DatabaseTest : public QObject {
    Q_OBJECT

  private slots:
    void connectionString_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("host and path, no port") << "servidor"
                                                << "/dados/PDV.FDB"
                                                << "servidor:/dados/PDV.FDB";
        QTest::newRow("address and windows path") << "192.168.0.10"
                                                  << "C:\\PDV\\DADOS.FDB"
                                                  << "192.168.0.10:C:\\PDV\\DADOS.FDB";
        QTest::newRow("host and alias") << "caixa01"
                                        << "pdv"
                                        << "caixa01:pdv";
        QTest::newRow("empty server: local path") << ""
                                                  << "/dados/PDV.FDB"
                                                  << "/dados/PDV.FDB";
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "";
    }
    void connectionString() {
        QFETCH(QString, server);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(Database::connectionString(server, path), expected);
    }

    void embeddedOpenUsesFDConnAndTransliterates() {
        QTemporaryDir dir;
        const QString path = createEmbeddedDatabase(dir.path());
        Database db;
        QVERIFY(!db.isOpen());
        db.attach(attachmentFor("", path, serverPassword()));
        QVERIFY(db.isOpen());
        QCOMPARE(db.handle().connectionName(), QString("FDConn"));
        QCOMPARE(db.handle().databaseName(), path);
        QCOMPARE(countFilial(db.handle()), 0);

        // Unicode in, Windows-1252 on disk (one byte per accented letter),
        // the same Unicode out.
        const QString name = QString::fromUtf8("Padaria São João Ltda");
        QSqlQuery ins(db.handle());
        QVERIFY(ins.prepare("insert into filial (ID, RAZAO_SOCIAL) values (1, :r)"));
        ins.bindValue(":r", name);
        QVERIFY2(ins.exec(), qPrintable(ins.lastError().text()));
        QSqlQuery sel(db.handle());
        QVERIFY(sel.exec("select RAZAO_SOCIAL, octet_length(RAZAO_SOCIAL) from filial"));
        QVERIFY(sel.next());
        QCOMPARE(sel.value(0).toString(), name);
        QCOMPARE(sel.value(1).toInt(), int(name.size()));
    }

    void secondDatabaseDoesNotStealTheConnection() {
        QTemporaryDir dir;
        const QString a = createEmbeddedDatabase(dir.path(), "a.fdb");
        const QString b = createEmbeddedDatabase(dir.path(), "b.fdb");
        Database first;
        first.attach(attachmentFor("", a, QString()));
        {
            Database second;
            second.attach(attachmentFor("", b, QString()));
            QVERIFY(second.handle().connectionName() != first.handle().connectionName());
            QVERIFY(first.isOpen());
            QCOMPARE(first.handle().databaseName(), a);
        }
        QVERIFY(first.isOpen());
        QCOMPARE(countFilial(first.handle()), 0);
    }

    void tcpOpenWithServerPassword() {
        QTemporaryDir dir;
        const QString path = createServerDatabase(dir.path());
        Database db;
        db.attach(attachmentFor(serverHost(), path, serverPassword()));
        QVERIFY(db.isOpen());
        QCOMPARE(db.handle().databaseName(), serverHost() + ":" + path);
        QCOMPARE(countFilial(db.handle()), 0);
    }

    void tcpWrongPasswordIsTheClientsMessage() {
        QTemporaryDir dir;
        const QString path = createServerDatabase(dir.path());
        Database db;
        try {
            db.attach(attachmentFor(serverHost(), path, serverPassword() + "-wrong"));
            QFAIL("a wrong password must not attach");
        } catch (const DbError& e) {
            const QString msg = QString::fromStdString(e.what());
            QVERIFY2(msg.contains("password", Qt::CaseInsensitive), qPrintable(msg));
            QVERIFY2(!msg.contains(serverPassword()), "the password must not be echoed");
        }
        QVERIFY(!db.isOpen());
    }

    void openFailureCarriesTheClientsMessage_data() {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("local attachment") << false;
        QTest::newRow("TCP attachment") << true;
    }
    void openFailureCarriesTheClientsMessage() {
        QFETCH(bool, tcp);
        QTemporaryDir dir;
        const QString missing = dir.filePath("nao-existe/PDV.FDB");
        Database db;
        try {
            db.attach(attachmentFor(tcp ? serverHost() : QString(), missing, serverPassword()));
            QFAIL("a missing database must not attach");
        } catch (const DbError& e) {
            const QString msg = QString::fromStdString(e.what());
            // Firebird names the file it could not open.
            QVERIFY2(msg.contains("nao-existe/PDV.FDB"), qPrintable(msg));
        }
        QVERIFY(!db.isOpen());
        // Still usable: the same object attaches once pointed at a real file.
        const QString good = createEmbeddedDatabase(dir.path());
        db.attach(attachmentFor("", good, serverPassword()));
        QVERIFY(db.isOpen());
    }

    void emptySettingsFail() {
        Database db;
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 db.attach(AttachmentParameters{QString(), QString(), QString()}));
        QVERIFY(!db.isOpen());
    }

    void ensureOpenReopensWithTheLastParameters() {
        QTemporaryDir dir;
        const QString path = dir.filePath("pos.fdb");
        Database db;
        // The database is not there yet: the start step fails...
        QVERIFY_THROWS_EXCEPTION(DbError, db.attach(attachmentFor("", path, QString())));
        QVERIFY_THROWS_EXCEPTION(DbError, db.ensureOpen());
        // ...and the first use after it appears connects by itself.
        QCOMPARE(createEmbeddedDatabase(dir.path()), path);
        db.ensureOpen();
        QVERIFY(db.isOpen());

        db.handle().close();
        QVERIFY(!db.isOpen());
        db.ensureOpen();
        QVERIFY(db.isOpen());
        QCOMPARE(countFilial(db.handle()), 0);
    }

    // A database missing at start is tried again at growing intervals, 1 s
    // doubling up to 30 s, never before its time, and opens by itself once
    // the file is there; the wait starts again from 1 s next time.
    void lostConnectionBacksOffAndReopens() {
        QTemporaryDir dir;
        const QString path = dir.filePath("pos.fdb");
        Database db;
        qint64 now = 0;
        db.nowMs = [&] { return now; };
        try {
            db.attach(attachmentFor("", path, QString()));
            QFAIL("a missing database must not attach");
        } catch (const DbError& e) {
            QVERIFY(e.connectionLost()); // a failed attachment is of the same class
            db.markLost(e.failure());
        }
        QList<int> waits;
        for (int attempt = 0; attempt < 7; ++attempt) {
            const qint64 wait = db.msUntilRetry();
            waits << int(wait);
            now += wait - 1;
            QVERIFY(!db.reopenIfDue()); // one millisecond early: not tried
            QCOMPARE(db.msUntilRetry(), qint64(1));
            now += 1;
            QVERIFY(!db.reopenIfDue()); // tried, and failed
            QVERIFY(db.lostReason().contains("pos.fdb"));
        }
        QCOMPARE(waits, (QList<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));

        QCOMPARE(createEmbeddedDatabase(dir.path()), path);
        now += db.msUntilRetry();
        QVERIFY(db.reopenIfDue());
        QVERIFY(db.isOpen() && !db.lost());
        QCOMPARE(countFilial(db.handle()), 0);
        db.markLost({FailureKind::DatabaseLink, 0, "again"});
        QCOMPARE(db.msUntilRetry(), qint64(1000));
    }

    // The short transactions: the keys of a one-column SELECT, and a write
    // that gives up after a few seconds on a row another connection holds.
    void shortTransactions() {
        QTemporaryDir dir;
        const QString path = createEmbeddedDatabase(dir.path());
        Database db;
        db.attach(attachmentFor("", path, serverPassword()));
        SqlSeeder other(path);
        other.exec("insert into sangria (ID, SINCRONIZA) values (1, 0)");
        other.exec("insert into sangria (ID, SINCRONIZA) values (2, 0)");
        other.exec("insert into sangria (ID, SINCRONIZA) values (3, 1)");
        QList<int> keys = db.readIntegers(sql::kPendingWithdrawalKeys);
        std::sort(keys.begin(), keys.end());
        QCOMPARE(keys, (QList<int>{1, 2}));

        db.execShortWrite(sql::kAcknowledgeWithdrawal, {1});
        QCOMPARE(other.scalar("select sincroniza from sangria where id = 1").toInt(), 1);

        QVERIFY(other.db().transaction());
        QSqlQuery hold(other.db());
        QVERIFY(hold.exec("update sangria set VALOR = 1 where id = 2"));
        QElapsedTimer t;
        t.start();
        QVERIFY_THROWS_EXCEPTION(DbError, db.execShortWrite(sql::kAcknowledgeWithdrawal, {2}));
        QVERIFY2(t.elapsed() >= 1000 && t.elapsed() < 15000,
                 qPrintable(QString::number(t.elapsed())));
        hold.finish();
        QVERIFY(other.db().rollback());
        db.execShortWrite(sql::kAcknowledgeWithdrawal, {2});
        QCOMPARE(other.scalar("select sincroniza from sangria where id = 2").toInt(), 1);
    }

    // Rows read through the prepared statements are the driver's rows: the
    // same names, value types and values, NULLs typed as the driver types
    // them, for every kind of column a store's tables may hold. A statement
    // run again sees what was committed since (it is not held in one
    // snapshot), and a prepared write keeps the lock time-out.
    void preparedStatementsReadLikeTheDriverAndSeeNewCommits() {
        QTemporaryDir dir;
        const QString path = createEmbeddedDatabase(dir.path());
        Database db;
        db.attach(attachmentFor("", path, serverPassword()));
        SqlSeeder other(path);
        other.execAll({
            "create table kinds (ID integer not null, S smallint, I integer, B bigint, "
            "N numeric(15,2), N4 numeric(4,1), F float, D double precision, DT date, TM time, "
            "TS timestamp, C char(5), V varchar(40), L boolean, X blob sub_type text)",
            "insert into kinds values (1, -7, 2147483647, 9007199254740993, 1234.56, -12.5, "
            "0.1, 2.5e-3, '2024-02-29', '23:59:58.1234', '1899-12-30 00:00:00', 'ab', "
            "'Açúcar ''ç''', true, 'texto longo')",
            "insert into kinds (ID) values (2)",
            "insert into kinds (ID, C, V) values (3, '', '')",
        });
        const QString select = "select * from kinds where ID = :id";

        PreparedReads reads(db, {select});
        for (int id : {1, 2, 3}) {
            QSqlQuery driver(db.handle());
            QVERIFY(driver.prepare(select));
            driver.bindValue(0, id);
            QVERIFY(driver.exec() && driver.next());
            const QSqlRecord expected = driver.record();
            driver.finish();

            reads.begin();
            const QList<QSqlRecord> rows = reads.rows(0, {id});
            reads.commit();
            QCOMPARE(rows.size(), 1);
            const QSqlRecord& got = rows[0];
            QCOMPARE(got.count(), expected.count());
            for (int c = 0; c < expected.count(); ++c) {
                const QString where =
                    QStringLiteral("row %1, %2").arg(id).arg(expected.fieldName(c));
                QVERIFY2(got.fieldName(c) == expected.fieldName(c), qPrintable(where));
                const QVariant a = got.value(c), b = expected.value(c);
                QVERIFY2(
                    a.metaType() == b.metaType(),
                    qPrintable(where + ": " + a.metaType().name() + " / " + b.metaType().name()));
                QVERIFY2(a.isNull() == b.isNull(), qPrintable(where));
                QVERIFY2(a == b, qPrintable(where + ": " + a.toString() + " / " + b.toString()));
            }
        }

        // Run again in a later group: a row committed meanwhile is there.
        other.exec("update kinds set V = 'novo' where ID = 2");
        reads.begin();
        QCOMPARE(reads.rows(0, {2}).value(0).value("V").toString(), QString("novo"));
        QVERIFY(reads.rows(0, {99}).isEmpty());
        reads.commit();

        other.exec("insert into sangria (ID, SINCRONIZA) values (5, 0)");
        PreparedWrite ack(db, sql::kAcknowledgeWithdrawal);
        QVERIFY(other.db().transaction());
        QSqlQuery hold(other.db());
        QVERIFY(hold.exec("update sangria set VALOR = 1 where id = 5"));
        QVERIFY_THROWS_EXCEPTION(DbError, ack.run({5}));
        hold.finish();
        QVERIFY(other.db().rollback());
        ack.run({5});
        QCOMPARE(other.scalar("select sincroniza from sangria where id = 5").toInt(), 1);
    }

    // An acknowledgement written through the connection is committed when the
    // statement completes: another connection sees it at once, with no commit
    // call, while a pending-sales SELECT of the same connection is still open.
    // This is what keeps an acknowledged sale marked if the program is killed
    // right after the UPDATE.
    void updateIsCommittedWhenItCompletes_data() {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("local attachment") << false;
        QTest::newRow("TCP attachment") << true;
    }
    void updateIsCommittedWhenItCompletes() {
        QFETCH(bool, tcp);
        QTemporaryDir dir;
        const QString path =
            tcp ? createServerDatabase(dir.path()) : createEmbeddedDatabase(dir.path());
        // A file the server has open can only be reached through the server.
        SqlSeeder other(tcp ? serverHost() + ":" + path : path);
        other.execAll({
            "insert into vendas (NUM_FAT, SINCRONIZA) values (1, 0)",
            "insert into vendas (NUM_FAT, SINCRONIZA) values (2, 0)",
            "insert into vendas (NUM_FAT, SINCRONIZA) values (3, 0)",
        });

        Database db;
        db.attach(attachmentFor(tcp ? serverHost() : QString(), path, serverPassword()));

        QSqlQuery pending(db.handle());
        QVERIFY(pending.exec(sql::kPendingSales));
        QVERIFY(pending.next()); // cursor left open on the first row

        QSqlQuery ack(db.handle());
        QVERIFY(ack.prepare(sql::kAcknowledgeSale));
        for (int numFat : {1, 2}) {
            ack.bindValue(":NUM_FAT_WEB", 9000 + numFat);
            ack.bindValue(":num_fat", numFat);
            QVERIFY2(ack.exec(), qPrintable(ack.lastError().text()));
            QCOMPARE(ack.numRowsAffected(), 1);
            // Visible to the other connection before the next statement runs.
            QCOMPARE(
                other
                    .scalar(QString("select SINCRONIZA from vendas where NUM_FAT = %1").arg(numFat))
                    .toInt(),
                1);
        }
        QCOMPARE(other.scalar("select NUM_FAT_WEB from vendas where NUM_FAT = 2").toInt(), 9002);

        // The open SELECT neither blocked the updates nor broke: it reads on.
        QVERIFY(pending.next());
        pending.finish();

        // The other connection can change the acknowledged rows too: nothing
        // of ours holds them.
        other.exec("update vendas set SINCRONIZA = 0 where NUM_FAT = 1");
        QSqlQuery check(db.handle());
        QVERIFY(check.exec("select SINCRONIZA from vendas where NUM_FAT = 1"));
        QVERIFY(check.next());
        QCOMPARE(check.value(0).toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(DatabaseTest)
#include "database_test.moc"
