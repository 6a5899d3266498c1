// The relay that stands for a hung server PC: attachments pass through it,
// and once frozen a statement neither answers nor fails until it thaws.
#include "db/database.h"
#include "support/frozen_link.h"
#include "support/test_database.h"
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace tarnvik;
using namespace tarnvik::test;

class FrozenLinkTest : public QObject {
    Q_OBJECT

  private slots:
    void holdsAStatementWhileFrozenAndPassesItOnThaw() {
        QTemporaryDir dir;
        const QString path = createServerDatabase(dir.path());
        FrozenLink link;
        std::atomic<int> counted{-1};
        std::atomic<bool> done{false};
        std::thread worker([&] {
            Database db;
            db.attach(AttachmentParameters{link.server(), path, serverPassword()});
            QSqlQuery warm(db.handle());
            if (!warm.exec(QStringLiteral("select count(*) from rdb$relations"))) {
                link.freeze();
                done = true; // counted stays -1: the check below fails
                return;
            }
            link.freeze();
            QSqlQuery q(db.handle());
            if (q.exec(QStringLiteral("select count(*) from filial")) && q.next())
                counted = q.value(0).toInt();
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(link.frozen(), 10000);
        QTest::qWait(1500);
        QVERIFY(!done.load()); // neither an answer nor a failure
        link.thaw();
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
        worker.join();
        QCOMPARE(counted.load(), 0);
        // One connection for the attach's check that the server answers
        // within the connect time-out, one for the attachment itself.
        QCOMPARE(link.accepted(), 2);
    }
};

QTEST_GUILESS_MAIN(FrozenLinkTest)
#include "frozen_link_test.moc"
