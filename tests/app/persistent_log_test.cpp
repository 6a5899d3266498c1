// The log file that keeps what the Progress log and the error field showed:
// time-stamped lines, rotation by size, repeats counted, secrets masked, and
// a folder that cannot be written costing nothing but the lines.
#include "app/persistent_log.h"
#include "ports/progress_board.h"
#include "support/small_tmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnvik;

namespace {

// A clock the test moves by hand.
struct TestClock {
    QDateTime at = QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0));
    std::function<QDateTime()> fn() {
        return [this] { return at; };
    }
};

QStringList linesOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class PersistentLogTest : public QObject {
    Q_OBJECT
  private slots:
    // What the board shows arrives in the file, stamped and tagged; the
    // error field only when its text changes to a new message.
    void keepsWhatTheBoardShows() {
        QTemporaryDir dir;
        TestClock clock;
        ProgressBoard board;
        {
            PersistentLog log(dir.filePath("state/tarnvik"), {}, {}, clock.fn());
            log.follow(board);
            log.note("Tarnvik iniciado");
            board.append("Montando JSON das Vendas...");
            clock.at = clock.at.addMSecs(1500);
            board.setError("Falha ao conectar");
            board.setError("Falha ao conectar"); // the next failing pass
            board.setError(QString());           // a good pass
            board.setError("Falha ao conectar"); // failing again: a new line
            board.clearLog();                    // nothing to keep
            board.replaceLog("Sangrias Sincronizadas em: 15/12/2026");
            board.append("Erro: linha um\r\nlinha dois");
            board.append(QString());
        }
        const QString path = dir.filePath("state/tarnvik/tarnvik.log");
        QCOMPARE(linesOf(path), (QStringList{
                                    "2026-12-15 10:00:00.000 ---- Tarnvik iniciado",
                                    "2026-12-15 10:00:00.000 log  Montando JSON das Vendas...",
                                    "2026-12-15 10:00:01.500 erro Falha ao conectar",
                                    "2026-12-15 10:00:01.500 erro Falha ao conectar",
                                    "2026-12-15 10:00:01.500 log  Sangrias Sincronizadas em: "
                                    "15/12/2026",
                                    "2026-12-15 10:00:01.500 log  Erro: linha um",
                                    "2026-12-15 10:00:01.500 log  linha dois",
                                    "2026-12-15 10:00:01.500 log",
                                }));
        // Only this user may read what the store sold.
        QCOMPARE(QFileInfo(path).permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(dir.filePath("state/tarnvik")).permissions() & 0x0077,
                 QFileDevice::Permissions());
    }

    // The file never passes its size: it moves to .1, .1 to .2, and the
    // oldest goes; what is kept is the newest lines, in order, with none
    // missing between them. A log opened again counts the file it finds.
    void rotatesBySize_data() {
        QTest::addColumn<int>("oldFiles");
        QTest::newRow("three old files") << 3;
        QTest::newRow("one old file") << 1;
        QTest::newRow("no old file") << 0;
    }
    void rotatesBySize() {
        QFETCH(int, oldFiles);
        QTemporaryDir dir;
        TestClock clock;
        const PersistentLog::Limits limits{400, oldFiles};
        const int total = 120;
        for (int run = 0; run < 2; ++run) { // the program started twice
            PersistentLog log(dir.path(), {}, limits, clock.fn());
            for (int i = run * total / 2; i < (run + 1) * total / 2; ++i)
                log.logLine(QStringLiteral("linha %1").arg(i, 4, 10, QLatin1Char('0')));
        }
        QStringList kept;
        for (int n = oldFiles; n >= 0; --n) {
            const QString path =
                dir.filePath("tarnvik.log") + (n ? QStringLiteral(".%1").arg(n) : QString());
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
            QVERIFY(QFileInfo(path).size() <= 400);
            kept += linesOf(path);
        }
        QVERIFY(!QFileInfo::exists(dir.filePath("tarnvik.log.%1").arg(oldFiles + 1)));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), oldFiles + 1);
        // A full file holds 400 / 40 = 10 lines; the kept ones are the last.
        QVERIFY(kept.size() >= 10 * oldFiles + 1);
        for (int k = 0; k < kept.size(); ++k)
            QVERIFY2(kept[k].endsWith(QStringLiteral("linha %1")
                                          .arg(total - kept.size() + k, 4, 10, QLatin1Char('0'))),
                     qPrintable(kept[k]));
    }

    // A failure that repeats every pass is one line and a count: written
    // when another line comes, every ten minutes while it lasts, and when
    // the program ends.
    void countsRepeatsInsteadOfWritingThem() {
        QTemporaryDir dir;
        TestClock clock;
        {
            PersistentLog log(dir.path(), {}, {}, clock.fn());
            const QString failure = "Erro inesperado no processo: Parâmetros obrigatórios não "
                                    "informados: BASEUrl ou Franquia";
            for (int pass = 0; pass < 1000; ++pass) { // a pass a second
                log.logLine(failure);
                clock.at = clock.at.addSecs(1);
            }
            log.logLine("Sincronização finalizada com sucesso.");
            log.logLine("Sincronização finalizada com sucesso.");
        }
        const QStringList lines = linesOf(dir.filePath("tarnvik.log"));
        QCOMPARE(lines, (QStringList{
                            "2026-12-15 10:00:00.000 log  Erro inesperado no processo: Parâmetros "
                            "obrigatórios não informados: BASEUrl ou Franquia",
                            "2026-12-15 10:10:01.000 log  (a mesma linha mais 601 vezes)",
                            "2026-12-15 10:16:39.000 log  (a mesma linha mais 398 vezes)",
                            "2026-12-15 10:16:40.000 log  Sincronização finalizada com sucesso.",
                            "2026-12-15 10:16:40.000 log  (a mesma linha mais 1 vez)",
                        }));
    }

    // Whatever a message carries, the passwords never reach the file.
    void masksSecrets() {
        QTemporaryDir dir;
        const QString db = "s3nha-do-banco";
        const QString admin = "admin-Ç-4321";
        {
            ProgressBoard board;
            PersistentLog log(dir.path(), {db, QString(), admin});
            log.follow(board);
            board.append("conectando com " + db + " e " + admin);
            board.setError("usuário SYSDBA senha " + db + "\n" + admin);
            board.replaceLog(db);
        }
        QFile f(dir.filePath("tarnvik.log"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(!bytes.contains(db.toUtf8()));
        QVERIFY(!bytes.contains(admin.toUtf8()));
        QCOMPARE(bytes.count("********"), 5);
    }

    // A folder that cannot be made loses the lines, with one warning and no
    // error; once it can, the log goes on.
    void unwritableFolderCostsOnlyTheLines() {
        QTemporaryDir dir;
        const QString folder = dir.filePath("state");
        {
            QFile blocker(folder); // a file where the folder should be
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        ProgressBoard board;
        PersistentLog log(folder + "/tarnvik");
        log.follow(board);
        board.append("perdida");
        board.setError("também perdida");
        QVERIFY(QFile::remove(folder));
        board.append("guardada");
        const QStringList lines = linesOf(folder + "/tarnvik/tarnvik.log");
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].endsWith("log  guardada"));
    }

    // A disk that fills in the middle of a record loses that record whole;
    // every line in the file stays a whole, stamped one.
    void aFullDiskLosesWholeRecordsOnly() {
        test::SmallTmpfs disk(16);
        if (!disk.mounted())
            QSKIP("mounting a small tmpfs needs root");
        TestClock clock;
        const QString folder = disk.filePath("tarnvik");
        PersistentLog log(folder, {}, {}, clock.fn());
        log.note("Tarnvik iniciado");
        const QString path = log.filePath();
        // Records up to 40 bytes short of a full block.
        while (QFileInfo(path).size() < 4096 - 40 - 200)
            log.logLine(QString("registro %1").arg(QFileInfo(path).size()));
        log.logLine(QString(4096 - 40 - QFileInfo(path).size() - 30, QLatin1Char('y')));
        QCOMPARE(QFileInfo(path).size(), 4096 - 40);
        const QStringList before = linesOf(path);
        disk.fill();
        log.logLine("Erro: Server returned nothing (no headers, no data), a longer line");
        QCOMPARE(QFileInfo(path).size(), 4096 - 40);
        disk.free();
        log.logLine("depois");
        const QStringList after = linesOf(path);
        QCOMPARE(after.mid(0, before.size()), before);
        QCOMPARE(after.size(), before.size() + 1);
        QVERIFY(after.last().endsWith("log  depois"));
    }

    void folderFromTheEnvironment_data() {
        QTest::addColumn<QByteArray>("stateHome");
        QTest::addColumn<QString>("expected");
        QTest::newRow("XDG_STATE_HOME") << QByteArray("/srv/estado") << "/srv/estado/tarnvik";
        QTest::newRow("unset") << QByteArray() << QDir::homePath() + "/.local/state/tarnvik";
        // XDG base directories ignore a relative XDG_STATE_HOME.
        QTest::newRow("relative") << QByteArray("estado")
                                  << QDir::homePath() + "/.local/state/tarnvik";
    }
    void folderFromTheEnvironment() {
        QFETCH(QByteArray, stateHome);
        QFETCH(QString, expected);
        const QByteArray saved = qgetenv("XDG_STATE_HOME");
        if (stateHome.isNull())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", stateHome);
        const QString folder = defaultLogFolder();
        qputenv("XDG_STATE_HOME", saved);
        QCOMPARE(folder, expected);
    }
};

QTEST_GUILESS_MAIN(PersistentLogTest)
#include "persistent_log_test.moc"
