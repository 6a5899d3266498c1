// The embedded engine's lock folder: each account's own, on a path no other
// account can change. A folder another account can write let that account
// plant links at the lock files' names (the engine chmods and sizes them by
// name: another member's secrets file became 0660 and 1 MiB of lock table),
// or make fb_init first and shut every other account out; as root it let
// the engine chown any file to firebird.
#include "db/engine_lock_folder.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnvik;

namespace {

constexpr uid_t kNobody = 65534;

bool makeFolder(const QString& path, mode_t mode) {
    const QByteArray name = QFile::encodeName(path);
    return ::mkdir(name.constData(), 0700) == 0 && ::chmod(name.constData(), mode) == 0;
}

} // namespace

class EngineLockFolderTest : public QObject {
    Q_OBJECT
  private slots:
    void whoMayWriteOnThePath_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("fault"); // empty: usable
        QTest::newRow("own folder, 0700") << "own 0700"
                                          << "";
        QTest::newRow("own folder, read by all") << "own 0755"
                                                 << "";
        QTest::newRow("the group's, setgid (the package's old folder)")
            << "own 2770"
            << "outras contas podem gravar";
        QTest::newRow("written by all, sticky") << "own 1777"
                                                << "outras contas podem gravar";
        QTest::newRow("in a folder all may write, not sticky") << "parent 0777"
                                                               << "outras contas podem gravar";
        QTest::newRow("another account's") << "other's"
                                           << "é da conta 65534";
        QTest::newRow("below another account's folder") << "parent other's"
                                                        << "é da conta 65534";
        QTest::newRow("a file") << "file"
                                << "não é uma pasta";
        QTest::newRow("missing") << "missing"
                                 << "No such file";
        QTest::newRow("relative") << "relative"
                                  << "não é um caminho absoluto";
    }
    void whoMayWriteOnThePath() {
        QFETCH(QString, layout);
        QFETCH(QString, fault);
        if (layout.contains("other's") && ::geteuid() != 0)
            QSKIP("only root can make another account's folder");
        QTemporaryDir dir; // in /tmp: root's and sticky, which is no fault
        const QString parent = dir.filePath("parent");
        const QString folder = parent + "/locks";
        QVERIFY(makeFolder(parent, layout == "parent 0777" ? 0777 : 0755));
        if (layout == "file") {
            QFile f(folder);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (layout.startsWith("own ")) {
            QVERIFY(makeFolder(folder, mode_t(layout.mid(4).toUInt(nullptr, 8))));
        } else if (layout != "missing" && layout != "relative") {
            QVERIFY(makeFolder(folder, 0700));
        }
        if (layout == "other's")
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), kNobody, kNobody), 0);
        if (layout == "parent other's")
            QCOMPARE(::chown(QFile::encodeName(parent).constData(), kNobody, kNobody), 0);
        const QString why =
            lockFolderFault(layout == "relative" ? QStringLiteral("locks") : folder, ::geteuid());
        if (fault.isEmpty())
            QVERIFY2(why.isEmpty(), qPrintable(why));
        else
            QVERIFY2(why.contains(fault), qPrintable(why));
    }

    // A link on the path is judged by where it leads.
    void linkIsJudgedByItsTarget() {
        QTemporaryDir dir;
        const QString shared = dir.filePath("shared");
        QVERIFY(makeFolder(shared, 0777));
        QVERIFY(QFile::link(shared, dir.filePath("link")));
        QVERIFY(lockFolderFault(dir.filePath("link"), ::geteuid()).contains("outras contas"));
    }

    // Chosen once at start: the account's own folder, made 0700; one that
    // cannot be used is said, and an embedded attachment refused with it.
    void choice() {
        QTemporaryDir dir;
        qunsetenv("FIREBIRD_LOCK");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath("state")));
        const QString folder = chooseEmbeddedLockFolder();
        QCOMPARE(folder, dir.filePath("state/tarnvik/firebird"));
        QCOMPARE(qEnvironmentVariable("FIREBIRD_LOCK"), folder);
        QCOMPARE(embeddedLockFolderFailure(), QString());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));

        QVERIFY(makeFolder(dir.filePath("shared"), 0777));
        qputenv("FIREBIRD_LOCK", QFile::encodeName(dir.filePath("shared")));
        QCOMPARE(chooseEmbeddedLockFolder(), dir.filePath("shared"));
        QVERIFY2(embeddedLockFolderFailure().startsWith(
                     "A pasta de travas do Firebird " + dir.filePath("shared") +
                     " não pode ser usada: outras contas podem gravar"),
                 qPrintable(embeddedLockFolderFailure()));

        // Never made below a folder that is not the account's alone.
        qunsetenv("FIREBIRD_LOCK");
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath("shared/state")));
        chooseEmbeddedLockFolder();
        QVERIFY(!QFileInfo::exists(dir.filePath("shared/state")));
        QVERIFY(embeddedLockFolderFailure().contains("não pode ser usada"));
        qunsetenv("XDG_STATE_HOME");
    }
};

QTEST_GUILESS_MAIN(EngineLockFolderTest)
#include "engine_lock_folder_test.moc"
