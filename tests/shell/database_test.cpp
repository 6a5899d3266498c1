// The connection to the store's database: how the client is addressed, local
// and TCP attachments, the client's own messages on failure, reopening, and
// the auto-commit that makes an acknowledged sale stay marked.
#include "shell/database.h"
#include "data/db_error.h"
#include "data/schema.h"
#include "support/test_database.h"
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

TerminalSettings settingsFor(const QString& server, const QString& path) {
    TerminalSettings s;
    s.vCONFIG_SERVIDOR = server;
    s.vCONFIG_BASE = path;
    return s;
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
        db.ConexaoDB(settingsFor("", path), serverPassword());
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
        first.ConexaoDB(settingsFor("", a), QString());
        {
            Database second;
            second.ConexaoDB(settingsFor("", b), QString());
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
        db.ConexaoDB(settingsFor(serverHost(), path), serverPassword());
        QVERIFY(db.isOpen());
        QCOMPARE(db.handle().databaseName(), serverHost() + ":" + path);
        QCOMPARE(countFilial(db.handle()), 0);
    }

    void tcpWrongPasswordIsTheClientsMessage() {
        QTemporaryDir dir;
        const QString path = createServerDatabase(dir.path());
        Database db;
        try {
            db.ConexaoDB(settingsFor(serverHost(), path), serverPassword() + "-wrong");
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
            db.ConexaoDB(settingsFor(tcp ? serverHost() : QString(), missing), serverPassword());
            QFAIL("a missing database must not attach");
        } catch (const DbError& e) {
            const QString msg = QString::fromStdString(e.what());
            // Firebird names the file it could not open.
            QVERIFY2(msg.contains("nao-existe/PDV.FDB"), qPrintable(msg));
        }
        QVERIFY(!db.isOpen());
        // Still usable: the same object attaches once pointed at a real file.
        const QString good = createEmbeddedDatabase(dir.path());
        db.ConexaoDB(settingsFor("", good), serverPassword());
        QVERIFY(db.isOpen());
    }

    void emptySettingsFail() {
        Database db;
        QVERIFY_THROWS_EXCEPTION(DbError, db.ConexaoDB(TerminalSettings{}, QString()));
        QVERIFY(!db.isOpen());
    }

    void ensureOpenReopensWithTheLastParameters() {
        QTemporaryDir dir;
        const QString path = dir.filePath("pos.fdb");
        Database db;
        // The database is not there yet: the start step fails...
        QVERIFY_THROWS_EXCEPTION(DbError, db.ConexaoDB(settingsFor("", path), QString()));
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
        db.ConexaoDB(settingsFor(tcp ? serverHost() : QString(), path), serverPassword());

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
