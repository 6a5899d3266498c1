// requisicao.json on a small tmpfs of its own: filled up, the copy keeps the
// previous document whole; with room again, each new document replaces it
// whole, longer or shorter; a link planted where the spare goes is never
// written through.
#include "upload/request_copy.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace tarnvik;

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

QByteArray document(char c, int size) {
    return "[{\"num_fat\":\"" + QByteArray(size, c) + "\"}]";
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// A 64 KiB tmpfs mounted on a temporary folder, the working folder while it
// lives; unmounted and the folder back as it was however the test ends.
class SmallDisk {
  public:
    SmallDisk() : m_previous(QDir::currentPath()) {
        m_mounted = ::mount("tarnvik-test", QFile::encodeName(m_dir.path()).constData(), "tmpfs",
                            MS_NOSUID | MS_NODEV, "size=64k,mode=0700") == 0;
        if (m_mounted)
            QDir::setCurrent(m_dir.path());
    }
    ~SmallDisk() {
        QDir::setCurrent(m_previous);
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    // Writes a filler until the disk is full.
    void fill() {
        const int fd = ::open(QFile::encodeName(path("filler")).constData(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        QCOMPARE(errno, ENOSPC);
        ::close(fd);
    }
    void makeRoom() { QVERIFY(QFile::remove(path("filler"))); }

  private:
    QTemporaryDir m_dir;
    QString m_previous;
    bool m_mounted = false;
};

} // namespace

class RequestCopyTest : public QObject {
    Q_OBJECT
  private slots:
    void fullDiskKeepsThePreviousDocumentWhole() {
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP("mounting a tmpfs needs root");
        const QByteArray small = document('a', 1000);
        const QByteArray large = document('b', 20000);
        const QString copy = disk.path(kRequestCopyFileName);

        writeRequestCopy(small);
        QCOMPARE(readFile(copy), kBom + small);

        disk.fill();
        try {
            writeRequestCopy(large);
            QFAIL("a document that did not fit was reported written");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains("requisicao.json"), e.what());
        }
        QCOMPARE(readFile(copy), kBom + small);

        // With room again, longer and then shorter documents, each whole.
        disk.makeRoom();
        for (const QByteArray& next : {large, small, document('c', 9000), document('d', 10)}) {
            writeRequestCopy(next);
            QCOMPARE(readFile(copy), kBom + next);
            QCOMPARE(QFile(copy).permissions(),
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        }
    }

    void linkAtTheSpareIsNotFollowed() {
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        const QString victim = QDir(dir.path()).filePath("victim");
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep");
        }
        QVERIFY(QFile::link(victim, QDir(dir.path()).filePath(kRequestCopySpareName)));
        writeRequestCopy(document('a', 100));
        writeRequestCopy(document('b', 50));
        QCOMPARE(readFile(QDir(dir.path()).filePath(kRequestCopyFileName)),
                 kBom + document('b', 50));
        QCOMPARE(readFile(victim), QByteArray("keep"));
        QDir::setCurrent(previous);
    }
};

QTEST_GUILESS_MAIN(RequestCopyTest)
#include "request_copy_test.moc"
