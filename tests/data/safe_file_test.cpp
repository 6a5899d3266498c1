// The agent's files live in folders other accounts may write: whatever they
// put at a file's name (a link to someone's file, a FIFO, a folder) is
// refused, and what it points at is never touched.
#include "data/safe_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnvik;

namespace {

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Plants `kind` at dir/name; a link points at dir/victim.
void plant(const QDir& dir, const QString& name, const QString& kind) {
    const QByteArray at = QFile::encodeName(dir.filePath(name));
    if (kind == "link")
        QVERIFY(QFile::link(dir.filePath("victim"), dir.filePath(name)));
    else if (kind == "dangling link")
        QVERIFY(QFile::link(dir.filePath("nothing-yet"), dir.filePath(name)));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(at.constData(), 0666), 0);
    else if (kind == "folder")
        QVERIFY(dir.mkdir(name));
}

} // namespace

class SafeFileTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { ::umask(022); }

    void whateverIsPlantedAtTheNameIsRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("append");
        for (const char* kind : {"link", "dangling link", "fifo", "folder"}) {
            QTest::addRow("replace over %s", kind) << QString(kind) << false;
            QTest::addRow("append to %s", kind) << QString(kind) << true;
        }
    }
    void whateverIsPlantedAtTheNameIsRefused() {
        QFETCH(QString, kind);
        QFETCH(bool, append);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        {
            QFile victim(dir.filePath("victim"));
            QVERIFY(victim.open(QIODevice::WriteOnly));
            victim.write("someone's own file\n");
        }
        plant(dir, "listagemCSV.txt", kind);
        const QString path = dir.filePath("listagemCSV.txt");
        try {
            if (append)
                AppendFile(path).append("line\r\n");
            else
                replaceFile(path, "new list\r\n");
            QFAIL("the write went through");
        } catch (const FileWriteError& e) {
            QCOMPARE(e.path(), path);
            QVERIFY2(QString(e.what()).startsWith("Não foi possível gravar " + path + ": "),
                     e.what());
            if (kind.contains("link"))
                QVERIFY2(e.reason().contains("link"), qPrintable(e.reason()));
        }
        QCOMPARE(contentOf(dir.filePath("victim")), QByteArray("someone's own file\n"));
        QVERIFY(!QFile::exists(dir.filePath("nothing-yet")));
        // Nothing of the attempt is left behind: the victim, the plant and nothing else.
        QCOMPARE(
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System)
                .size(),
            2);
    }

    // A replacement is a new file renamed over the name: it belongs to the
    // writer, a reader never sees half of it, and the mode is the old file's
    // (or private, when asked).
    void replacementKeepsOrSetsTheMode() {
        QTemporaryDir tmp;
        const QString path = QDir(tmp.path()).filePath("f.txt");
        replaceFile(path, "one");
        QCOMPARE(contentOf(path), QByteArray("one"));
        QCOMPARE(modeOf(path), mode_t(0644)); // the umask applies to a new file

        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        replaceFile(path, "two, longer");
        QCOMPARE(contentOf(path), QByteArray("two, longer"));
        QCOMPARE(modeOf(path), mode_t(0640));

        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        replaceFile(path, "3", {0600, false, true});
        QCOMPARE(contentOf(path), QByteArray("3"));
        QCOMPARE(modeOf(path), mode_t(0600));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // Over anything but a folder when asked: the name is replaced, a link's
    // target is not touched, and the mode is exactly the one asked for.
    void replacementOverAnyFile_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"link", "dangling link", "fifo"})
            QTest::newRow(kind) << QString(kind);
    }
    void replacementOverAnyFile() {
        QFETCH(QString, kind);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        {
            QFile victim(dir.filePath("victim"));
            QVERIFY(victim.open(QIODevice::WriteOnly));
            victim.write("someone's own file\n");
        }
        plant(dir, "listagemCSV.txt", kind);
        const QString path = dir.filePath("listagemCSV.txt");
        const mode_t before = ::umask(077);
        replaceFile(path, "new list\r\n",
                    {.mode = 0644, .keepMode = false, .exactMode = true, .overAnyFile = true});
        ::umask(before);
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(contentOf(path), QByteArray("new list\r\n"));
        QCOMPARE(modeOf(path), mode_t(0644));
        QCOMPARE(contentOf(dir.filePath("victim")), QByteArray("someone's own file\n"));
        QVERIFY(!QFile::exists(dir.filePath("nothing-yet")));
    }

    void appendCreatesThenAppends() {
        QTemporaryDir tmp;
        const QString path = QDir(tmp.path()).filePath("log.txt");
        {
            AppendFile log(path, 0664);
            QVERIFY(log.created());
            QCOMPARE(modeOf(path), mode_t(0664)); // the group appends too, whatever the umask
            QCOMPARE(log.size(), qint64(0));
            QCOMPARE(log.lastByte(), '\n');
            log.append("a\r\nb");
        }
        AppendFile again(path);
        QVERIFY(!again.created());
        QCOMPARE(again.size(), qint64(4));
        QCOMPARE(again.lastByte(), 'b');
        again.append("\r\n");
        QCOMPARE(contentOf(path), QByteArray("a\r\nb\r\n"));
    }
};

QTEST_GUILESS_MAIN(SafeFileTest)
#include "safe_file_test.moc"
