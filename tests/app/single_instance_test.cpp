// One Tarnvik per machine: the guard is refused while another process holds
// it, and comes free as soon as that process dies, however it dies.
#include "app/single_instance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using tarnvik::SingleInstanceGuard;

namespace {

// Starts the helper process and waits until it holds the guard.
bool startHolder(QProcess& holder, const QString& dir) {
    holder.start(TARNVIK_GUARD_HOLDER, {dir});
    if (!holder.waitForStarted())
        return false;
    while (!holder.canReadLine())
        if (!holder.waitForReadyRead(30000))
            return false;
    return holder.readLine().trimmed() == "held";
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

  private slots:
    void lockFileName() {
        const SingleInstanceGuard guard("/some/dir");
        QCOMPARE(guard.lockFilePath(), QString("/some/dir/tarnvik-Global-MyAppMutex.lock"));
    }

    void lockDirFromEnvironment() {
        qputenv("TARNVIK_LOCK_DIR", "/env/dir");
        const SingleInstanceGuard fromEnv;
        QCOMPARE(fromEnv.lockFilePath(), QString("/env/dir/tarnvik-Global-MyAppMutex.lock"));
        qunsetenv("TARNVIK_LOCK_DIR");
        const SingleInstanceGuard machineWide;
        QVERIFY(machineWide.lockFilePath().startsWith("/run/tarnvik/") ||
                machineWide.lockFilePath().startsWith("/run/lock/") ||
                machineWide.lockFilePath().startsWith("/tmp/"));
    }

    void secondGuardInSameProcessIsRefused() {
        QTemporaryDir dir;
        SingleInstanceGuard first(dir.path());
        QVERIFY(!first.IsAnotherInstanceRunning());
        QVERIFY(!first.IsAnotherInstanceRunning()); // asking again keeps it
        SingleInstanceGuard second(dir.path());
        QVERIFY(second.IsAnotherInstanceRunning());
        QVERIFY(second.failure().isEmpty()); // held by another copy: no failure of its own
        first.release();
        QVERIFY(!second.IsAnotherInstanceRunning());
        // The file is left for everyone to open, whatever the umask.
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(second.lockFilePath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0666));
    }

    void guardHeldByAnotherProcess() {
        QTemporaryDir dir;
        QProcess holder;
        QVERIFY(startHolder(holder, dir.path()));

        SingleInstanceGuard guard(dir.path());
        QVERIFY(guard.IsAnotherInstanceRunning());

        // A copy that crashes or is killed frees the guard: the kernel drops
        // the lock with the process.
        holder.kill(); // SIGKILL
        QVERIFY(holder.waitForFinished(30000));
        QVERIFY(!guard.IsAnotherInstanceRunning());

        // And now a third process is the one refused.
        QProcess late;
        late.start(TARNVIK_GUARD_HOLDER, {dir.path()});
        QVERIFY(late.waitForFinished(30000));
        QCOMPARE(late.readAllStandardOutput().trimmed(), QByteArray("refused"));
        QCOMPARE(late.exitCode(), 1);
    }

    void existingFileOfAnotherRunIsReused() {
        QTemporaryDir dir;
        const QString path = SingleInstanceGuard(dir.path()).lockFilePath();
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        SingleInstanceGuard guard(dir.path());
        QVERIFY(!guard.IsAnotherInstanceRunning());
    }

    void unopenableLockFileCountsAsAnotherInstance() {
        QTemporaryDir dir;
        // A folder that does not exist cannot hold the lock file, for root too.
        SingleInstanceGuard missing(dir.filePath("no/such/folder"));
        QVERIFY(missing.IsAnotherInstanceRunning());

        // A symbolic link planted where the lock file goes is not followed.
        const QString target = dir.filePath("elsewhere");
        QVERIFY(QFile::link(target, SingleInstanceGuard(dir.path()).lockFilePath()));
        SingleInstanceGuard planted(dir.path());
        QVERIFY(planted.IsAnotherInstanceRunning());
        QVERIFY(!QFile::exists(target));

        QVERIFY2(planted.failure().contains("link"), qPrintable(planted.failure()));

        if (::geteuid() != 0) {
            QTemporaryDir locked;
            QCOMPARE(::chmod(QFile::encodeName(locked.path()).constData(), 0500), 0);
            SingleInstanceGuard readOnlyDir(locked.path());
            QVERIFY(readOnlyDir.IsAnotherInstanceRunning());
            ::chmod(QFile::encodeName(locked.path()).constData(), 0700);
        }
    }

    // Anything but a regular file at the lock's name is refused at once, with
    // the reason: a FIFO used to hold the start (and `--check`) for good.
    void whatIsNotARegularFileIsRefusedAtOnce_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("folder") << "folder";
    }
    void whatIsNotARegularFileIsRefusedAtOnce() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(SingleInstanceGuard(dir.path()).lockFilePath());
        if (kind == "fifo")
            QCOMPARE(::mkfifo(path.constData(), 0666), 0);
        else
            QCOMPARE(::mkdir(path.constData(), 0777), 0);
        SingleInstanceGuard guard(dir.path());
        QVERIFY(guard.IsAnotherInstanceRunning());
        QVERIFY2(guard.failure().contains("não é um arquivo comum"), qPrintable(guard.failure()));
        QVERIFY(guard.failure().contains(guard.lockFilePath()));
        QVERIFY(!guard.heldByRunningCopy());
    }

    // The package's lock file is made by root at boot: the agent never makes
    // it, and one another account made (and so could remove or chmod) is
    // refused and said, as is a missing one. A member who owned the file
    // used to remove it and start a second agent beside a running one, or
    // chmod it 0600 and shut every other account's agent out.
    void lockFileRootMustHaveMade_data() {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<QString>("said"); // empty: the guard is taken
        QTest::newRow("missing") << "none"
                                 << "o arquivo não existe";
        QTest::newRow("another account's") << "member"
                                           << "não do root";
        QTest::newRow("root's, writable by all") << "root 0666"
                                                 << "qualquer conta pode gravar";
        QTest::newRow("root's, the group's") << "root 0660"
                                             << "";
    }
    void lockFileRootMustHaveMade() {
        QFETCH(QString, plant);
        QFETCH(QString, said);
        const bool root = ::geteuid() == 0;
        if (plant.startsWith("root") && !root)
            QSKIP("only root can make a file of root's");
        QTemporaryDir dir;
        const auto made = SingleInstanceGuard::Provision::MadeByRoot;
        const QByteArray path = QFile::encodeName(SingleInstanceGuard(dir.path()).lockFilePath());
        if (plant != "none") {
            QFile file(QString::fromLocal8Bit(path));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            QCOMPARE(::chmod(path.constData(), plant.endsWith("0666") ? 0666 : 0660), 0);
            if (plant == "member" && root)
                QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
        }
        SingleInstanceGuard guard(dir.path(), made);
        if (said.isEmpty()) {
            QVERIFY2(!guard.IsAnotherInstanceRunning(), qPrintable(guard.failure()));
            struct stat st {};
            QCOMPARE(::stat(path.constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, mode_t(0660)); // left as root made it
            SingleInstanceGuard second(dir.path(), made);
            QVERIFY(second.IsAnotherInstanceRunning());
            QVERIFY(second.failure().isEmpty());
            return;
        }
        QVERIFY(guard.IsAnotherInstanceRunning());
        QVERIFY2(guard.failure().contains(said), qPrintable(guard.failure()));
        QVERIFY(guard.failure().contains(guard.lockFilePath()));
        if (plant == "none")
            QVERIFY(!QFile::exists(QString::fromLocal8Bit(path))); // never made by the agent
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
