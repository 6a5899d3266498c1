// Quitting while something waits on a database link that hangs (a server PC
// that neither answers nor closes): SIGTERM still ends the process within
// 5 s, says what was abandoned in the persistent log and leaves the
// single-instance lock free. Run as a child process of this test (the end is
// a real process's end): the main thread stuck in a read of its own, or a
// console job's read while the main loop runs; and an end that was clean
// but whose exit handlers outlast the budget.
#include "app/persistent_log.h"
#include "app/process_end.h"
#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "db/database.h"
#include "maintenance/background_job.h"
#include "support/forced_end_check.h"
#include "support/frozen_link.h"
#include "support/test_database.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// Child: attaches through the relay, says "attached", waits for "go" on stdin
// (the parent froze the link meanwhile) and then reads, which hangs.
void attachWaitAndRead(const AttachmentParameters& where) {
    Database db;
    db.attach(where);
    QSqlQuery warm(db.handle());
    warm.exec(QStringLiteral("select count(*) from rdb$relations"));
    std::puts("attached");
    std::fflush(stdout);
    char line[16] = {};
    if (!std::fgets(line, sizeof line, stdin))
        return;
    QSqlQuery q(db.handle());
    q.exec(QStringLiteral("select count(*) from vendas"));
}

// argv: --child MODE LOG_DIR LOCK_DIR SERVER PATH
int runChild(int argc, char** argv) {
    blockTerminationSignals();
    QCoreApplication app(argc, argv);
    const QString mode = QString::fromLocal8Bit(argv[2]);
    PersistentLog log(QString::fromLocal8Bit(argv[3]));
    SingleInstanceGuard guard(QString::fromLocal8Bit(argv[4]));
    if (guard.IsAnotherInstanceRunning())
        return 1;
    const ProcessEndScope forcedEnd(&log);
    const AttachmentParameters where{QString::fromLocal8Bit(argv[5]),
                                     QString::fromLocal8Bit(argv[6]), serverPassword()};
    onTerminationSignals(&app, [] { QCoreApplication::quit(); });
    if (mode == QLatin1String("slow-exit")) {
        // Everything ends in time, but the exit handlers (the database
        // client's, say) outlast the budget: the process ends all the same,
        // with the program's own status and no word of a forced end.
        std::atexit([] { ::sleep(30); });
        QCoreApplication::exec();
        log.note(QStringLiteral("Tarnvik encerrado"));
        endedCleanly(0);
        return 0;
    }
    if (mode == QLatin1String("main-thread")) {
        // The window's thread waiting for the database: the request must
        // not need it.
        attachWaitAndRead(where);
        return 0;
    }
    {
        maintenance::BackgroundJob job;
        job.start(
            QStringLiteral("Executando"), [where](const auto&) { attachWaitAndRead(where); },
            [](std::exception_ptr) {});
        QCoreApplication::exec();
    } // the job is asked to stop here, as when the console goes with the window
    maintenance::awaitJobThreadsOrEndProcess();
    log.note(QStringLiteral("Tarnvik encerrado"));
    return 0;
}

bool lockIsFree(const QString& lockDir) {
    SingleInstanceGuard probe(lockDir);
    return !probe.heldByRunningCopy();
}

} // namespace

class ForcedEndTest : public QObject {
    Q_OBJECT
  private slots:
    void sigtermWhileAReadHangs_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("said");
        QTest::newRow("the main thread reads")
            << "main-thread" << 1 << "O encerramento não terminou a tempo";
        QTest::newRow("a console job reads")
            << "job" << 1 << "A operação do console não terminou a tempo";
        // Whoever asks twice (Ctrl-C twice) does not wait for the deadline.
        QTest::newRow("asked twice") << "main-thread" << 2 << "Segundo pedido de encerramento";
    }
    void sigtermWhileAReadHangs() {
        QFETCH(QString, mode);
        QFETCH(int, requests);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString path = createServerDatabase(dir.path());
        FrozenLink link;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--child", mode, dir.filePath("log"), dir.path(), link.server(), path});
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() != QProcess::Running, 30000);
        QCOMPARE(child.readLine(), QByteArray("attached\n"));
        QVERIFY(!lockIsFree(dir.path()));
        link.freeze();
        child.write("go\n");
        QTest::qWait(1000); // the read now waits on the link

        QElapsedTimer t;
        t.start();
        ::kill(pid_t(child.processId()), SIGTERM);
        if (requests == 2) {
            QTest::qWait(300);
            ::kill(pid_t(child.processId()), SIGINT);
        }
        const QString fault =
            forcedEndFault(child, t, dir.path(), dir.filePath("log/tarnvik.log"), said);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void aSlowExitAfterACleanEndKeepsItsStatus() {
        QTemporaryDir dir;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--child", "slow-exit", dir.filePath("log"), dir.path(), "-", "-"});
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!lockIsFree(dir.path()), 10000);
        QElapsedTimer t;
        t.start();
        ::kill(pid_t(child.processId()), SIGTERM);
        QVERIFY(child.waitForFinished(15000));
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(!child.readAllStandardError().contains("à força"));
        QFile f(dir.filePath("log/tarnvik.log"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY2(text.endsWith("---- Tarnvik encerrado\n"), qPrintable(text));
    }
};

int main(int argc, char** argv) {
    if (argc == 7 && !std::strcmp(argv[1], "--child"))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    ForcedEndTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "forced_end_test.moc"
