// The connection facing a server PC that hangs, through the freezing relay:
// an attach that gets no answer fails within the connect time-out, and a
// step stuck on a frozen link is seen on the step clock and, once closed
// under it, fails as a lost connection that opens again when the link
// thaws.
#include "db/database.h"
#include "db/db_error.h"
#include "support/frozen_link.h"
#include "support/test_database.h"
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

using namespace tarnvik;
using namespace tarnvik::test;

class HungLinkTest : public QObject {
    Q_OBJECT

  private slots:
    void anAttachThatGetsNoAnswerFailsWithinTheConnectTimeout() {
        QTemporaryDir dir;
        const QString path = createServerDatabase(dir.path());
        FrozenLink link;
        link.freeze();
        Database db;
        QElapsedTimer took;
        took.start();
        bool failed = false;
        try {
            db.attach(AttachmentParameters{link.server(), path, serverPassword()});
        } catch (const DbError& e) {
            failed = true;
            QVERIFY2(e.connectionLost(), e.what());
        }
        QVERIFY(failed);
        QVERIFY(!db.isOpen());
        qInfo("the attach gave up after %lld ms", took.elapsed());
        const qint64 bound = Database::kConnectTimeoutSeconds * 1000;
        QVERIFY2(took.elapsed() >= bound - 1000 && took.elapsed() < bound + 5000,
                 qPrintable(QString::number(took.elapsed())));
        // Thawed, the same connection attaches.
        link.thaw();
        db.attach(AttachmentParameters{link.server(), path, serverPassword()});
        QVERIFY(db.isOpen());
        QCOMPARE(db.readIntegers("select count(*) from filial"), QList<int>{0});
    }

    void aStepStuckOnAFrozenLinkIsSeenAndCanBeClosedUnderIt() {
        QTemporaryDir dir;
        const QString path = createServerDatabase(dir.path());
        FrozenLink link;
        auto watch = std::make_shared<LinkWatch>();
        std::atomic<bool> ready{false}, done{false}, lost{false};
        std::atomic<bool> reopened{false};
        std::thread engine([&] {
            Database db;
            db.watchSteps(watch);
            db.attach(AttachmentParameters{link.server(), path, serverPassword()});
            db.readIntegers("select count(*) from filial");
            link.freeze();
            ready = true;
            try {
                db.readIntegers("select count(*) from vendas");
            } catch (const DbError& e) {
                lost = e.connectionLost();
                db.markLost(e.failure());
            }
            done = true;
            while (link.frozen())
                QThread::msleep(20);
            // The keeper's way back once the link answers again.
            db.nowMs = [] { return qint64(1) << 40; };
            for (int i = 0; i < 200 && !reopened; ++i) {
                reopened = db.reopenIfDue();
                QThread::msleep(50);
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(ready.load(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(watch->waitingMs() >= 1500, 10000);
        QVERIFY(!done.load());
        // Not yet due: nothing is closed.
        QVERIFY(!watch->abortStepLongerThan(60000));
        QElapsedTimer took;
        took.start();
        QVERIFY(watch->abortStepLongerThan(1000));
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
        qInfo("the stuck call failed %lld ms after the abort", took.elapsed());
        QVERIFY2(took.elapsed() < 3000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(lost.load());
        QCOMPARE(watch->stepStartedMs(), 0);
        QCOMPARE(watch->aborted(), 1);
        link.thaw();
        engine.join();
        QVERIFY(reopened.load());
    }

    // The link freezes right after the connect check answered, as the
    // driver's own attach (which has no connect time-out) begins: the
    // attach is a step on the clock, given up at the watch's limit as a
    // lost connection; once the link thaws the attach left behind ends by
    // itself and the same connection attaches.
    void anAttachFrozenAfterTheConnectCheckIsGivenUpAtTheLimit() {
        QTemporaryDir dir;
        const QString path = createServerDatabase(dir.path());
        FrozenLink link;
        auto watch = std::make_shared<LinkWatch>();
        watch->setAbortAfterMs(3000);
        std::atomic<bool> stopFreezer{false};
        std::thread freezer([&] {
            while (!stopFreezer && link.accepted() < 2)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            link.freeze();
        });
        const AttachmentParameters where{link.server(), path, serverPassword()};
        std::atomic<qint64> tookMs{-1};
        std::atomic<bool> lost{false}, closedAfter{false}, thawed{false}, reopened{false};
        std::thread engine([&] {
            Database db;
            db.watchSteps(watch);
            QElapsedTimer took;
            took.start();
            try {
                db.attach(where);
            } catch (const DbError& e) {
                lost = e.connectionLost();
            }
            closedAfter = !db.isOpen();
            tookMs = took.elapsed();
            while (!thawed)
                QThread::msleep(20);
            try {
                db.attach(where);
                reopened = db.readIntegers("select count(*) from filial") == QList<int>{0};
            } catch (const DbError&) {
            }
        });
        QElapsedTimer seen;
        seen.start();
        qint64 longestWait = 0;
        while (tookMs < 0 && seen.elapsed() < 20000) {
            longestWait = qMax(longestWait, watch->waitingMs());
            QThread::msleep(20);
        }
        stopFreezer = true;
        freezer.join();
        const int leftBehind = attachesRunning();
        link.thaw();
        const bool attachesEnded = waitForAttaches(15000);
        thawed = true;
        engine.join();
        qInfo("the attach was given up after %lld ms", tookMs.load());
        QVERIFY2(longestWait >= 2000, qPrintable(QString::number(longestWait)));
        QVERIFY(lost.load());
        QVERIFY(closedAfter.load());
        QVERIFY2(tookMs >= 2500 && tookMs < 8000, qPrintable(QString::number(tookMs)));
        QCOMPARE(leftBehind, 1);
        QVERIFY(attachesEnded);
        QVERIFY(reopened.load());
        QCOMPARE(watch->stepStartedMs(), 0);
    }

    // Steps of two threads on one watch: it tells the older, and closes
    // each stuck one once.
    void stepsOfTwoThreadsAreWatchedTogether() {
        QTemporaryDir dir;
        const QString path = createServerDatabase(dir.path());
        FrozenLink link;
        auto watch = std::make_shared<LinkWatch>();
        std::atomic<int> attached{0}, lost{0}, ended{0};
        std::atomic<bool> go{false};
        const auto worker = [&] {
            Database db;
            db.watchSteps(watch);
            db.attach(AttachmentParameters{link.server(), path, serverPassword()});
            ++attached;
            while (!go)
                QThread::msleep(5);
            try {
                db.readIntegers("select count(*) from vendas");
            } catch (const DbError& e) {
                if (e.connectionLost())
                    ++lost;
            }
            ++ended;
        };
        std::thread first(worker);
        std::thread second(worker);
        QTRY_COMPARE_WITH_TIMEOUT(attached.load(), 2, 15000);
        link.freeze();
        go = true;
        QTRY_VERIFY_WITH_TIMEOUT(watch->waitingMs() >= 1000, 10000);
        QCOMPARE(ended.load(), 0);
        const qint64 oldest = watch->stepStartedMs();
        QTest::qWait(300);
        QCOMPARE(watch->stepStartedMs(), oldest); // the older one stays told
        QVERIFY(watch->abortStepLongerThan(500));
        QTRY_COMPARE_WITH_TIMEOUT(ended.load(), 2, 10000);
        QCOMPARE(lost.load(), 2);
        QCOMPARE(watch->aborted(), 2);
        QCOMPARE(watch->stepStartedMs(), 0);
        link.thaw();
        first.join();
        second.join();
    }
};

QTEST_GUILESS_MAIN(HungLinkTest)
#include "hung_link_test.moc"
