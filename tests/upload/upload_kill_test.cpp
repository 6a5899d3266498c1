// Nothing is lost when the program dies in the middle of a pass: a real
// worker process runs upload passes against a database file and the fake web
// service, is killed with SIGKILL at a chosen point, and a fresh connection
// then finds marked exactly the rows the server had acknowledged and the
// worker had been told about.
#include "support/fake_web_service.h"
#include "support/test_database.h"
#include "support/upload_fixture.h"
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <condition_variable>
#include <mutex>

#ifndef TARNVIK_UPLOAD_WORKER
#error "TARNVIK_UPLOAD_WORKER must name the upload_worker executable"
#endif

using namespace tarnvik::test;

namespace {

const QString kSales = QStringLiteral("/delphi/vendaspdv/");
const QString kWithdrawals = QStringLiteral("/delphi/sangriaspdv/");

QString sentNumFat(const RecordedRequest& r) {
    const int at = r.body.indexOf("\"num_fat\":\"");
    if (at < 0)
        return {};
    const int from = at + 11;
    return QString::fromLatin1(r.body.mid(from, r.body.indexOf('"', from) - from));
}

// The web service side of the test: acknowledges every sale it receives,
// remembers which, and can hold the answer to the k-th request until told.
class Server {
  public:
    Server() {
        web.setAnswer("/", answer(200, {}));
        web.setHandler(kSales, [this](const RecordedRequest& r) { return onSale(r); });
    }
    ~Server() { release(); }

    void holdRequest(int k) { m_holdAt = k; }
    bool waitUntilHeld(int ms) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_held; });
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }
    // Sales whose acknowledgement left the server.
    QMap<int, int> acknowledged() {
        std::lock_guard lock(m_mutex);
        return m_acked;
    }
    int requestsSoFar() {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    int lastSent() {
        std::lock_guard lock(m_mutex);
        return m_last;
    }

    FakeWebService web;

  private:
    ScriptedAnswer onSale(const RecordedRequest& r) {
        const int n = sentNumFat(r).toInt();
        std::unique_lock lock(m_mutex);
        const int k = ++m_count;
        m_last = n;
        if (k == m_holdAt) {
            m_held = true;
            m_cv.notify_all();
            m_cv.wait_for(lock, std::chrono::seconds(60), [this] { return m_released; });
            return answer(503, {}); // the worker is gone by now
        }
        m_acked.insert(n, 9000 + n);
        return answer(200, QStringLiteral(R"({"vendas_recebidas":[{"num_fat":"%1",)"
                                          R"("num_fat_web":"%2"}]})")
                               .arg(n)
                               .arg(9000 + n)
                               .toUtf8());
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_holdAt = -1;
    bool m_held = false;
    bool m_released = false;
    int m_count = 0;
    int m_last = -1;
    QMap<int, int> m_acked;
};

class Worker {
  public:
    Worker(const QString& db, const QString& url, const QString& dir) {
        const QStringList args{db, url, dir};
        m_process.setProgram(QStringLiteral(TARNVIK_UPLOAD_WORKER));
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
    }
    ~Worker() { kill(); }

    bool started() { return m_process.waitForStarted(10000); }
    // The next line the worker writes, or an empty text when it wrote none
    // within `ms` or ended.
    QString nextLine(int ms = 30000) {
        while (!m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(ms))
                return {};
        }
        return QString::fromLatin1(m_process.readLine()).trimmed();
    }
    void kill() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill(); // SIGKILL: no destructor, no clean-up, no detach
            m_process.waitForFinished(10000);
        }
    }
    QString errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }
    bool killed() const { return m_process.exitStatus() == QProcess::CrashExit; }

  private:
    QProcess m_process;
};

void seedStore(const QString& dbPath, int sales, int withdrawals) {
    SqlSeeder db(dbPath); // closed again before the worker opens the file
    db.exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (7, 'FRQ01', 1, 0)");
    insertSimpleSales(db, 1, sales);
    for (int id = 1; id <= withdrawals; ++id)
        insertWithdrawal(db, id);
}

} // namespace

class UploadKillTest : public QObject {
    Q_OBJECT
  private slots:
    // Killed while the answer to the k-th sale is awaited: the k-1 sales
    // acknowledged before are marked with their numbers, the rest pending.
    void killedWhileASaleIsInFlight_data() {
        QTest::addColumn<int>("k");
        QTest::newRow("first request") << 1;
        QTest::newRow("fifth request") << 5;
        QTest::newRow("last request") << 12;
    }
    void killedWhileASaleIsInFlight() {
        QFETCH(int, k);
        QTemporaryDir dir;
        const QString dbPath = createEmbeddedDatabase(dir.path());
        seedStore(dbPath, 12, 0);
        Server server;
        server.holdRequest(k);
        {
            Worker worker(dbPath, server.web.baseUrl(), dir.path());
            QVERIFY(worker.started());
            QVERIFY2(server.waitUntilHeld(60000), qPrintable(worker.errors()));
            worker.kill();
            QVERIFY(worker.killed());
        }
        server.release();

        const QMap<int, int> acked = server.acknowledged();
        QCOMPARE(acked.size(), k - 1);
        SqlSeeder db(dbPath);
        const QMap<int, QVariant> marked = markedSales(db);
        QCOMPARE(marked.keys(), acked.keys());
        for (auto it = acked.begin(); it != acked.end(); ++it)
            QCOMPARE(marked.value(it.key()).toInt(), it.value());
        QCOMPARE(db.scalar("select count(*) from vendas where sincroniza = 0").toInt(),
                 12 - (k - 1));
    }

    // Killed while the withdrawal upload waits for its answer: nothing is
    // marked; the next worker sends them again and marks what the service
    // acknowledges.
    void killedWhileWithdrawalsAreInFlight() {
        QTemporaryDir dir;
        const QString dbPath = createEmbeddedDatabase(dir.path());
        seedStore(dbPath, 0, 6);
        Server server;
        ScriptedAnswer slow = answer(200, R"({"sangrias_recebidas":[{"id":6},{"id":5}]})");
        slow.delayMs = 8000;
        server.web.setAnswer(kWithdrawals, slow);
        {
            Worker worker(dbPath, server.web.baseUrl(), dir.path());
            QVERIFY(worker.started());
            QTRY_VERIFY_WITH_TIMEOUT(server.web.requestsTo(kWithdrawals).size() == 1, 60000);
            worker.kill();
            QVERIFY(worker.killed());
        }
        {
            SqlSeeder db(dbPath);
            QVERIFY(markedWithdrawals(db).isEmpty());
        }
        server.web.setAnswer(kWithdrawals,
                             answer(200, R"({"sangrias_recebidas":[{"id":6},{"id":5}]})"));
        {
            Worker worker(dbPath, server.web.baseUrl(), dir.path());
            QVERIFY(worker.started());
            QTRY_VERIFY_WITH_TIMEOUT(server.web.requestsTo(kWithdrawals).size() >= 2, 60000);
            QVERIFY(worker.nextLine().startsWith("pass"));
        }
        SqlSeeder db(dbPath);
        QCOMPARE(markedWithdrawals(db), (QSet<int>{6, 5}));
        QCOMPARE(db.scalar("select count(*) from sangria where sincroniza = 0").toInt(), 4);
    }

    // Killed at random moments while a backlog drains: every marked sale was
    // acknowledged, with its number, and a sale acknowledged but not marked
    // is one whose answer was in flight at a kill. The next worker finishes
    // the job.
    void killedAtRandomMomentsThenResumed() {
        constexpr int kSales = 300;
        QTemporaryDir dir;
        const QString dbPath = createEmbeddedDatabase(dir.path());
        seedStore(dbPath, kSales, 0);
        Server server;
        QSet<int> inFlightAtKill;
        for (int round = 0; round < 3; ++round) {
            {
                SqlSeeder db(dbPath);
                if (db.scalar("select count(*) from vendas where sincroniza = 0").toInt() == 0)
                    break; // drained already: nothing left to interrupt
            }
            {
                Worker worker(dbPath, server.web.baseUrl(), dir.path());
                QVERIFY(worker.started());
                const int before = server.requestsSoFar();
                QElapsedTimer waited;
                waited.start();
                while (server.requestsSoFar() == before && waited.elapsed() < 30000)
                    QTest::qWait(2);
                QVERIFY2(server.requestsSoFar() > before, qPrintable(worker.errors()));
                QTest::qWait(QRandomGenerator::global()->bounded(5, 60));
                worker.kill();
                QVERIFY(worker.killed());
            }
            inFlightAtKill.insert(server.lastSent());
            const QMap<int, int> acked = server.acknowledged();
            SqlSeeder db(dbPath);
            const QMap<int, QVariant> marked = markedSales(db);
            for (auto it = acked.begin(); it != acked.end(); ++it) {
                if (!marked.contains(it.key()))
                    QVERIFY2(inFlightAtKill.contains(it.key()),
                             qPrintable(QString::number(it.key())));
            }
            for (auto it = marked.begin(); it != marked.end(); ++it) {
                QVERIFY(acked.contains(it.key()));
                QCOMPARE(it.value().toInt(), acked.value(it.key()));
            }
        }
        {
            Worker worker(dbPath, server.web.baseUrl(), dir.path());
            QVERIFY(worker.started());
            QCOMPARE(worker.nextLine(), QString("pass 1"));
        }
        SqlSeeder db(dbPath);
        QCOMPARE(markedSales(db).size(), kSales);
    }
};

QTEST_GUILESS_MAIN(UploadKillTest)
#include "upload_kill_test.moc"
