// The journal's priorities: written only on the stream $JOURNAL_STREAM
// names, before every line of a text.
#include "data/journal_output.h"
#include <QTemporaryFile>
#include <QTest>
#include <sys/stat.h>

using namespace tarnvik;

namespace {
// $JOURNAL_STREAM as systemd would set it for `file`; with `inode` false,
// its device alone.
QByteArray streamName(const QTemporaryFile& file, bool inode = true) {
    struct stat st {};
    // A failed fstat gives an empty name, which holds no device or inode pair.
    if (::fstat(file.handle(), &st) != 0)
        return {};
    // Both numbers are written in decimal with a colon between them, so device 38 and inode 1201
    // give "38:1201", or "38:" when the inode is left out.
    const QByteArray device = QByteArray::number(quint64(st.st_dev)) + ':';
    return inode ? device + QByteArray::number(quint64(st.st_ino)) : device;
}
} // namespace

class JournalOutputTest : public QObject {
    Q_OBJECT
  private slots:
    void prefixesOnlyTheJournalsStream_data() {
        QTest::addColumn<QString>("named"); // $JOURNAL_STREAM; "file": the file's own
        QTest::addColumn<QByteArray>("written");
        const QByteArray text = "erro: Falha\n  segunda linha\n";
        // The text passed in has no final newline. Each of its two lines gets its own <3>, the
        // indent of the second stays after the prefix, and the last line is ended.
        QTest::newRow("the journal's")
            << "file" << QByteArray("<3>erro: Falha\n<3>  segunda linha\n");
        QTest::newRow("not set") << "" << text;
        QTest::newRow("another stream") << "1:1" << text;
        QTest::newRow("not a pair of numbers") << "journal" << text;
        // The right device is not enough: without the inode the text comes back with no prefix.
        QTest::newRow("device only") << "file-device:" << text;
    }
    void prefixesOnlyTheJournalsStream() {
        QFETCH(QString, named);
        QFETCH(QByteArray, written);
        QTemporaryFile file;
        QVERIFY(file.open());
        // The rows are built before the temporary file exists, so its real numbers are filled in
        // here. Other rows pass through unchanged.
        if (named == "file")
            named = streamName(file);
        else if (named == "file-device:")
            named = streamName(file, false);
        qputenv("JOURNAL_STREAM", named.toLocal8Bit());
        QCOMPARE(journalLines(file.handle(), Priority::Error, "erro: Falha\n  segunda linha"),
                 written);
        // The environment belongs to the whole process, so the name is removed before another row
        // or test runs.
        qunsetenv("JOURNAL_STREAM");
    }

    void eachPriorityItsNumber() {
        QTemporaryFile file;
        QVERIFY(file.open());
        qputenv("JOURNAL_STREAM", streamName(file));
        QCOMPARE(journalLines(file.handle(), Priority::Warning, "a"), QByteArray("<4>a\n"));
        QCOMPARE(journalLines(file.handle(), Priority::Info, "b"), QByteArray("<6>b\n"));
        qunsetenv("JOURNAL_STREAM");
    }
};

QTEST_GUILESS_MAIN(JournalOutputTest)
#include "journal_output_test.moc"
