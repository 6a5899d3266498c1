// The indexes the agent makes at start on the POS front end's sales tables:
// made once under Tarnvik's names, skipped when an equivalent index exists,
// and a failure reported and tried again at the next start.
#include "agent/history_indexes.h"
#include "agent/link_watchdog.h"
#include "support/frozen_link.h"
#include "support/test_context.h"
#include "support/test_database.h"
#include <QtTest>
#include <atomic>
#include <thread>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// Index name -> "TABLE.COLUMN" of its first segment, for every index on the
// sales tables.
QMap<QString, QString> salesIndexes(SqlSeeder& db) {
    QMap<QString, QString> found;
    for (const QVariantList& row :
         db.rows("select trim(i.rdb$index_name), trim(i.rdb$relation_name), "
                 "trim(s.rdb$field_name) from rdb$indices i join rdb$index_segments s "
                 "on s.rdb$index_name = i.rdb$index_name where s.rdb$field_position = 0 "
                 "and i.rdb$relation_name in ('VENDAS', 'VENDAPRODUTOS', 'VENDASCARTAO')"))
        found.insert(row[0].toString(), row[1].toString() + "." + row[2].toString());
    return found;
}

// Ours among them.
QStringList ourIndexesIn(SqlSeeder& db) {
    QStringList names;
    for (const QString& name : salesIndexes(db).keys())
        if (name.startsWith("TARNVIK_"))
            names << name;
    return names;
}

QStringList ourNames() {
    QStringList names;
    for (const HistoryIndex& index : historyIndexes())
        names << QString::fromLatin1(index.name);
    return names;
}

} // namespace

class HistoryIndexesTest : public QObject {
    Q_OBJECT
  private slots:
    // A fresh store database gets all four, once; the table definitions stay
    // as the front end made them.
    void madeOnceOnAFreshDatabase() {
        TestContext tc;
        const QVariant columnsBefore =
            tc.seeder().scalar("select count(*) from rdb$relation_fields");
        const IndexReport first = ensureHistoryIndexes(tc.ctx.station.database.handle());
        QCOMPARE(first.created, ourNames());
        QVERIFY(first.failed.isEmpty());
        const auto indexes = salesIndexes(tc.seeder());
        QCOMPARE(indexes.value("TARNVIK_VENDAS_SINCRONIZA"), QString("VENDAS.SINCRONIZA"));
        QCOMPARE(indexes.value("TARNVIK_VENDAS_NUM_FAT"), QString("VENDAS.NUM_FAT"));
        QCOMPARE(indexes.value("TARNVIK_VENDAPRODUTOS_NUM_FAT"), QString("VENDAPRODUTOS.NUM_FAT"));
        QCOMPARE(indexes.value("TARNVIK_VENDASCARTAO_NUM_FAT"), QString("VENDASCARTAO.NUM_FAT"));

        const IndexReport second = ensureHistoryIndexes(tc.ctx.station.database.handle());
        QVERIFY(second.created.isEmpty());
        QVERIFY(second.failed.isEmpty());
        QCOMPARE(tc.seeder().scalar("select count(*) from rdb$relation_fields"), columnsBefore);
    }

    // An index someone else made that leads with the column is enough; one
    // that only has the column second, or is switched off, is not.
    void anEquivalentIndexIsKept_data() {
        QTest::addColumn<QString>("ddl");
        QTest::addColumn<bool>("ourIsMade");
        QTest::newRow("leading") << "create index LOJA_NF on vendas (NUM_FAT, DATA)" << false;
        QTest::newRow("descending")
            << "create descending index LOJA_NF on vendas (NUM_FAT)" << false;
        QTest::newRow("second segment") << "create index LOJA_NF on vendas (DATA, NUM_FAT)" << true;
        QTest::newRow("inactive") << "create index LOJA_NF on vendas (NUM_FAT);"
                                     "alter index LOJA_NF inactive"
                                  << true;
    }
    void anEquivalentIndexIsKept() {
        QFETCH(QString, ddl);
        QFETCH(bool, ourIsMade);
        TestContext tc;
        tc.seeder().execAll(ddl.split(';'));
        const IndexReport report = ensureHistoryIndexes(tc.ctx.station.database.handle());
        QVERIFY(report.failed.isEmpty());
        QCOMPARE(report.created.contains("TARNVIK_VENDAS_NUM_FAT"), ourIsMade);
        QCOMPARE(salesIndexes(tc.seeder()).contains("TARNVIK_VENDAS_NUM_FAT"), ourIsMade);
        QCOMPARE(report.created.size(), ourIsMade ? 4 : 3);
    }

    // One index that cannot be made does not keep the others from being made;
    // the Progress log says which, and the next start makes it.
    void aFailureIsShownAndTriedAgainAtTheNextStart() {
        TestContext tc;
        tc.seeder().exec("drop table vendascartao");
        ensureHistoryIndexes(tc.ctx.station, tc.board);
        const QStringList failures = tc.board.lines().filter("TARNVIK_VENDASCARTAO_NUM_FAT");
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures[0].startsWith("Índice não criado"), qPrintable(failures[0]));
        QCOMPARE(tc.board.lines().size(), 1);
        QCOMPARE(salesIndexes(tc.seeder()).size(), 3);

        tc.seeder().exec("create table vendascartao (CONTROLE integer not null, "
                         "NUM_FAT integer not null)");
        tc.board.clearLog();
        ensureHistoryIndexes(tc.ctx.station, tc.board);
        QVERIFY(tc.board.lines().isEmpty());
        QVERIFY(salesIndexes(tc.seeder()).contains("TARNVIK_VENDASCARTAO_NUM_FAT"));
    }

    // The server PC hangs while the indexes are made on their side
    // attachment: the build's steps are on the connection's step clock and,
    // at the watchdog's limit (shortened here), abandoned; the start goes on
    // with the rest reported, and the next start makes them.
    void aBuildOnAFrozenLinkIsWatchedAndAbandoned() {
        TestContext tc(false);
        const QString path = createServerDatabase(tc.dir());
        SqlSeeder direct(serverHost() + QLatin1Char(':') + path);
        FrozenLink link;
        auto watch = std::make_shared<LinkWatch>();
        Database& db = tc.ctx.station.database;
        db.watchSteps(watch);
        db.attach(AttachmentParameters{link.server(), path, serverPassword()});
        const LinkWatchdog watchdog(watch, nullptr, 3000);

        // Items enough that their index takes a while to build; the link
        // freezes once the sales' two are there, so the build is stuck in
        // the middle of its steps.
        direct.exec("execute block as declare i integer = 0; begin while (i < 400000) do begin "
                    "insert into vendaprodutos (NUM_FAT, PRODID) values (:i, :i); i = i + 1; "
                    "end end");
        std::atomic<bool> done{false};
        struct Build {
            FrozenLink& link;
            std::thread thread;
            ~Build() {
                link.cut(); // a build still stuck gets its failure and ends
                thread.join();
            }
        } build{link, std::thread([&] {
                    ensureHistoryIndexes(tc.ctx.station, tc.board);
                    done = true;
                })};
        QElapsedTimer waitedForTwo;
        waitedForTwo.start();
        while (!done && ourIndexesIn(direct).size() < 2 && waitedForTwo.elapsed() < 10000)
            QThread::msleep(2);
        link.freeze();
        qint64 longestWait = 0;
        QElapsedTimer took;
        took.start();
        while (!done && took.elapsed() < 20000) {
            longestWait = qMax(longestWait, watch->waitingMs());
            QTest::qWait(20);
        }
        QVERIFY2(done, "the build did not end");
        const int made = ourIndexesIn(direct).size();
        QVERIFY2(made >= 1 && made < 4, qPrintable(QString::number(made)));
        QVERIFY2(longestWait >= 2000, qPrintable(QString::number(longestWait)));
        // An index whose commit reached the server but not its answer is
        // there and reported too.
        const qsizetype reported = tc.board.lines().filter("Índice não criado").size();
        QVERIFY2(reported >= 1 && reported >= 4 - made, qPrintable(tc.board.lines().join('\n')));

        link.thaw();
        tc.board.clearLog();
        ensureHistoryIndexes(tc.ctx.station, tc.board);
        QVERIFY2(tc.board.lines().isEmpty(), qPrintable(tc.board.lines().join('\n')));
        QCOMPARE(ourIndexesIn(direct).size(), 4);
    }
};

QTEST_GUILESS_MAIN(HistoryIndexesTest)
#include "history_indexes_test.moc"
