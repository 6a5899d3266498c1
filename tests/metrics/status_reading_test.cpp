// `tarnvik --status` is run by root on a folder every member of the group
// writes: what sits at tarnvik.prom may be a member's plant. A FIFO must not
// hang it, a link must not be followed (its target's lines were printed as
// labels), a file or a folder of an account outside the agents' must not be
// taken for their state, and a stamp ahead of the clock is stale, not fresh
// for ever.
#include "metrics/atomic_file.h"
#include "metrics/metrics_text.h"
#include "metrics/status_report.h"
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnvik;

namespace {

const QDateTime kNow(QDate(2026, 12, 15), QTime(10, 0), Qt::UTC);
constexpr uid_t kNobody = 65534; // an account in no group of the test's

QByteArray path(const QTemporaryDir& dir, const char* name = "tarnvik.prom") {
    return QFile::encodeName(dir.filePath(QString::fromLatin1(name)));
}

bool writeState(const QString& folder, const SyncStats& s, const QDateTime& at) {
    return replaceFileAtomically(folder, kMetricsFileName, renderMetrics(s, at)).isEmpty();
}

} // namespace

class StatusReadingTest : public QObject {
    Q_OBJECT
  private slots:
    void plantedFilesAreRefused_data() {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<QString>("said");
        QTest::newRow("fifo") << "fifo"
                              << "não é um arquivo comum";
        QTest::newRow("link to a root-only file") << "link"
                                                  << "é um link simbólico";
        QTest::newRow("folder") << "folder"
                                << "não é um arquivo comum";
        QTest::newRow("file of an account outside the group") << "outsider's file"
                                                              << "que não é do grupo";
        QTest::newRow("folder put in the package's place") << "outsider's folder"
                                                           << "não do root";
    }
    void plantedFilesAreRefused() {
        QFETCH(QString, plant);
        QFETCH(QString, said);
        if (plant.startsWith("outsider") && ::geteuid() != 0)
            QSKIP("only root can make another account's file");
        QTemporaryDir dir;
        QTemporaryDir secretDir;
        QFile secret(secretDir.filePath("shadow"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("tarnvik_info{version=\"ROOT-ONLY-CONTENT\"} 1\n"
                     "tarnvik_metrics_updated_timestamp_seconds 1797328800\n");
        secret.close();
        QVERIFY(secret.setPermissions(QFileDevice::ReadOwner));
        const QByteArray prom = path(dir);
        if (plant == "fifo") {
            QCOMPARE(::mkfifo(prom.constData(), 0666), 0);
        } else if (plant == "link") {
            QCOMPARE(::symlink(QFile::encodeName(secret.fileName()).constData(), prom.constData()),
                     0);
        } else if (plant == "folder") {
            QCOMPARE(::mkdir(prom.constData(), 0777), 0);
        } else {
            QVERIFY(writeState(dir.path(), SyncStats{}, kNow));
            QCOMPARE(::chown(plant.endsWith("file") ? prom.constData()
                                                    : QFile::encodeName(dir.path()).constData(),
                             kNobody, kNobody),
                     0);
        }
        const StatusReport report = readStatus(dir.path(), kNow);
        QVERIFY2(report.error.contains(said), qPrintable(report.error));
        QVERIFY(report.stale);
        const QString lines = statusLines(report).join('\n');
        QVERIFY2(lines.startsWith("Estado do Tarnvik não disponível"), qPrintable(lines));
        QVERIFY(!lines.contains("ROOT-ONLY-CONTENT"));
        QCOMPARE(QJsonDocument::fromJson(statusJson(report)).object().value("available").toBool(),
                 false);
    }

    // The stamp is this PC's clock when the agent wrote it: the offset the
    // agent measured with the service cancels out, so a PC minutes fast or
    // slow is judged on its own clock. A stamp ahead of it is stale.
    void staleOnThisClock_data() {
        QTest::addColumn<qint64>("offset"); // this PC minus the service
        QTest::addColumn<qint64>("readAfter");
        QTest::addColumn<bool>("stale");
        QTest::addColumn<QString>("said");
        QTest::newRow("10 min fast, writing") << 600LL << 1LL << false << "há 1 s";
        QTest::newRow("10 min fast, stopped 7 min ago") << 600LL << 420LL << true << "há 7 min";
        QTest::newRow("6 min slow, writing") << -360LL << 1LL << false << "há 1 s";
        QTest::newRow("6 min slow, stopped 6 min ago") << -360LL << 360LL << true << "há 6 min";
        QTest::newRow("a second ahead (the clock corrected)") << 0LL << -1LL << false << "há 0 s";
        QTest::newRow("minutes ahead") << 0LL << -600LL << true << "data no futuro";
        QTest::newRow("in the year 2100") << 0LL << -2311545600LL << true << "data no futuro";
    }
    void staleOnThisClock() {
        QFETCH(qint64, offset);
        QFETCH(qint64, readAfter);
        QFETCH(bool, stale);
        QFETCH(QString, said);
        QTemporaryDir dir;
        SyncStats s;
        s.clockOffsetSeconds = offset;
        const QDateTime written = kNow.addSecs(-readAfter);
        QVERIFY(writeState(dir.path(), s, written));
        const StatusReport report = readStatus(dir.path(), kNow);
        QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
        QCOMPARE(report.stale, stale);
        const QString lines = statusLines(report).join('\n');
        QVERIFY2(lines.section('\n', 0, 0).contains(said), qPrintable(lines));
        QCOMPARE(lines.contains("ATENÇÃO"), stale);
        QCOMPARE(QJsonDocument::fromJson(statusJson(report)).object().value("stale").toBool(),
                 stale);
    }
};

QTEST_GUILESS_MAIN(StatusReadingTest)
#include "status_reading_test.moc"
