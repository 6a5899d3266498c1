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
};

QTEST_GUILESS_MAIN(HungLinkTest)
#include "hung_link_test.moc"
