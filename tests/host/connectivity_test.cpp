// The reachability probe against a real HTTP server on loopback, and the
// failure log it keeps: when it writes, what it writes, in which bytes.
#include "data/regional_format.h"
#include "host/connectivity.h"
#include "support/closed_port.h"
#include "support/fake_web_service.h"
#include "support/small_tmpfs.h"
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarnvik;
using namespace tarnvik::host;
using namespace tarnvik::test;

namespace {

// The "<missing>" marker stands for a file that cannot be opened, so a comparison against expected
// bytes tells an absent log from an empty one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Splits on LF only, so each line of a CR LF file keeps its trailing CR. The empty piece after a
// final LF is dropped: "a\r\nb\r\n" gives "a\r" and "b\r", two lines, not three.
QByteArrayList linesOf(const QByteArray& bytes) {
    QByteArrayList lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Every line break is CR LF and the file ends with one.
bool onlyCrLf(const QByteArray& bytes) {
    // An empty array fails here, so an empty log does not count as well formed.
    if (!bytes.endsWith("\r\n"))
        return false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Both directions are checked: an LF needs a CR before it and a CR needs an LF after it.
        // The index tests come first so that neither the first nor the last byte reads outside the
        // array.
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            return false;
        if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))
            return false;
    }
    return true;
}

// The header takes four lines, the third of them blank, so the first failure entry is line index 4
// and a log with n entries has 4 + n lines. The tests below count on this.
const QByteArray kHeader =
    "TERMINAL: PDV-01\r\nREGISTRO DE FALHAS CONEXAO INTERNET:\r\n\r\nDATA/HORA:\r\n";

} // namespace

class ConnectivityTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir m_dir;
    QString logPath() const { return m_dir.filePath("log_internet.txt"); }

  private slots:
    // Qt Test calls this before every test function and again before every data row, so each
    // starts without a log. The format has to be set back because lineLayout() replaces it with
    // separators of its own.
    void init() {
        QFile::remove(logPath());
        RegionalFormat::setCurrent(RegionalFormat::brazilian());
    }

    void status200IsReachable() {
        FakeWebService server;
        server.setAnswer("/", ScriptedAnswer{});
        QVERIFY(IsConnectedToInternet("PDV-01", server.baseUrl(), m_dir.path()));
        const auto seen = server.requests();
        // The count is checked before seen[0] is read. Exactly one request also means that a
        // successful probe does not ask twice.
        QCOMPARE(seen.size(), std::size_t(1));
        QCOMPARE(seen[0].method, QString("HEAD"));
        QCOMPARE(seen[0].path, QString("/"));
        QVERIFY(!QFile::exists(logPath()));
    }

    void urlIsUsedExactlyAsConfigured() {
        FakeWebService server;
        server.setAnswer("/api", ScriptedAnswer{});
        // baseUrl() already ends with a slash, so adding "api" without one must reach the server
        // as "/api". A probe that added or cut a slash would ask for another path.
        QVERIFY(IsConnectedToInternet("PDV-01", server.baseUrl() + "api", m_dir.path()));
        QCOMPARE(server.requests().at(0).path, QString("/api"));
    }

    void otherStatusIsASilentFalse_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("405") << 405;
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
        QTest::newRow("204") << 204;
    }
    void otherStatusIsASilentFalse() {
        QFETCH(int, status);
        FakeWebService server;
        ScriptedAnswer a;
        a.status = status;
        server.setAnswer("/", a);
        Failure failure;
        QVERIFY(
            !IsConnectedToInternet("PDV-01", server.baseUrl(), m_dir.path(), nullptr, &failure));
        QCOMPARE(failure.text, QString("HTTP %1").arg(status));
        QCOMPARE(failure.kind, statusFailureKind(status));
        QCOMPARE(failureKindLabel(failure.kind), QStringLiteral("http_status"));
        QCOMPARE(failure.code, long(status));
        QCOMPARE(server.requests().size(), std::size_t(1));
        QVERIFY(!QFile::exists(logPath()));
    }

    void failedRequestIsLogged_data() {
        QTest::addColumn<bool>("emptyUrl");
        QTest::newRow("refused") << false;
        QTest::newRow("empty url") << true;
    }
    void failedRequestIsLogged() {
        QFETCH(bool, emptyUrl);
        // Lives until the end of the test, so it is still in place when the probe connects. It is
        // created for the empty URL row too, where it goes unused.
        ClosedPort closed;
        const QString url = emptyUrl ? QString() : closed.url();
        QVERIFY(!IsConnectedToInternet("PDV-01", url, m_dir.path()));

        const QByteArray bytes = readAll(logPath());
        QVERIFY(bytes.startsWith(kHeader));
        QVERIFY(onlyCrLf(bytes));
        const QByteArrayList lines = linesOf(bytes);
        // Four header lines plus one entry: a single failed probe writes a single line.
        QCOMPARE(lines.size(), 5);
        // linesOf() leaves the CR on the line; it is cut so that endsWith() below can compare with
        // the URL itself.
        const QByteArray entry = lines[4].chopped(1);
        // Checks the shape of the stamp, not its value, since the probe uses the current time. The
        // final \S demands that some reason follows "ERRO: ".
        const QRegularExpression stamp(R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d - ERRO: \S)");
        // Latin-1 turns every byte into one character, so the 0xC3 in the entry cannot upset the
        // decoding as it would in UTF-8.
        QVERIFY2(stamp.match(QString::fromLatin1(entry)).hasMatch(), entry.constData());
        // "NÃO" in Windows-1252: the Ã is the single byte 0xC3.
        const QByteArray tail = " - N\xC3O FOI POSSIVEL ACESSAR " + url.toLatin1();
        QVERIFY2(entry.endsWith(tail), entry.constData());
        // The client's wording is checked only for the refused connection; for the empty URL the
        // pattern above just requires that there is a reason.
        if (!emptyUrl)
            QVERIFY2(entry.contains("ERRO: Couldn't connect to server"), entry.constData());
    }

    // Why the probe failed, told apart by what the client saw, never by its
    // words: this computer's line or the franchise's service. A refusal
    // came from the service's host whatever the route and whatever the
    // name says ("ssl.localhost" names no secure connection); only a probe
    // nothing answered leaves the route to decide.
    void failureIsToldApart_data() {
        QTest::addColumn<QString>("host"); // the closed port's host
        QTest::addColumn<int>("kind");     // what was staged instead of a closed port
        QTest::addColumn<bool>("route");
        QTest::addColumn<int>("reach");
        const int probe = -1;
        QTest::newRow("refused, route") << "127.0.0.1" << probe << true << int(Reach::ServiceDown);
        QTest::newRow("refused, no route")
            << "127.0.0.1" << probe << false << int(Reach::ServiceDown);
        QTest::newRow("refused at a name saying ssl, no route")
            << "ssl.localhost" << probe << false << int(Reach::ServiceDown);
        QTest::newRow("refused at a name saying tls and url, no route")
            << "tls-url.localhost" << probe << false << int(Reach::ServiceDown);
        QTest::newRow("status") << "" << int(FailureKind::HttpStatus) << false
                                << int(Reach::ServiceDown);
        QTest::newRow("malformed address")
            << "" << int(FailureKind::BadAddress) << false << int(Reach::ServiceDown);
        QTest::newRow("name not resolved")
            << "" << int(FailureKind::NoInternet) << true << int(Reach::NoInternet);
        QTest::newRow("time-out, no route")
            << "" << int(FailureKind::Silent) << false << int(Reach::NoInternet);
        QTest::newRow("time-out, route")
            << "" << int(FailureKind::Silent) << true << int(Reach::ServiceDown);
        QTest::newRow("certificate")
            << "" << int(FailureKind::Tls) << false << int(Reach::ServiceDown);
    }
    void failureIsToldApart() {
        QFETCH(QString, host);
        QFETCH(int, kind);
        QFETCH(bool, route);
        QFETCH(int, reach);
        FailureKind found = FailureKind(kind);
        if (kind < 0) {
            ClosedPort closed;
            Failure failure;
            QVERIFY(!IsConnectedToInternet("PDV-01",
                                           QString(closed.url()).replace("127.0.0.1", host),
                                           m_dir.path(), nullptr, &failure));
            QCOMPARE(failure.kind, FailureKind::ServiceDown);
            QVERIFY(failure.code != 0); // the client's own code
            found = failure.kind;
        }
        QCOMPARE(int(reachOf(found, route)), reach);
    }

    void logGrowsOneLinePerFailure() {
        ClosedPort closed;
        QVERIFY(!IsConnectedToInternet("PDV-01", closed.url(), m_dir.path()));
        QVERIFY(!IsConnectedToInternet("OTHER", closed.url(), m_dir.path()));
        FakeWebService server;
        server.setAnswer("/", ScriptedAnswer{});
        // A successful probe between the failures must add nothing. The count below shows it: 4
        // header lines and 3 failures make 7.
        QVERIFY(IsConnectedToInternet("OTHER", server.baseUrl(), m_dir.path()));
        QVERIFY(!IsConnectedToInternet("OTHER", "", m_dir.path()));

        const QByteArray bytes = readAll(logPath());
        QVERIFY(bytes.startsWith(kHeader)); // the name of the run that created it
        QVERIFY(onlyCrLf(bytes));
        const QByteArrayList lines = linesOf(bytes);
        QCOMPARE(lines.size(), 7);
        QVERIFY(lines[4].contains(closed.url().toLatin1()));
        QVERIFY(lines[5].contains(closed.url().toLatin1()));
        // With an empty URL the entry ends in the space after "ACESSAR", followed by the CR that
        // linesOf() keeps.
        QVERIFY(lines[6].endsWith("ACESSAR \r"));
    }

    void lineLayout_data() {
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QChar>("dateSep");
        QTest::addColumn<QChar>("timeSep");
        QTest::addColumn<QByteArray>("expected");

        // Single digits are padded to two: 5 March at 9:07:03 becomes 05/03/2024 09:07:03. In the
        // expected bytes, \xC3 ends at the O because O is not a hex digit; a letter from A to F
        // there would be read as part of the escape.
        QTest::newRow("brazilian")
            << "PDV-01"
            << "ERRO: x - NÃO FOI POSSIVEL ACESSAR http://h/"
            << QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)) << QChar('/') << QChar(':')
            << kHeader + "05/03/2024 09:07:03 - ERRO: x - N\xC3O FOI POSSIVEL "
                         "ACESSAR http://h/\r\n";
        QTest::newRow("hours to 23")
            << "PDV-01"
            << "m" << QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)) << QChar('/') << QChar(':')
            << kHeader + "31/12/2023 23:59:58 - m\r\n";
        QTest::newRow("midnight") << "PDV-01"
                                  << "m" << QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0))
                                  << QChar('/') << QChar(':')
                                  << kHeader + "01/01/2024 00:00:00 - m\r\n";
        QTest::newRow("host separators")
            << "PDV-01"
            << "m" << QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)) << QChar('-') << QChar('.')
            << kHeader + "05-03-2024 09.07.03 - m\r\n";
        QTest::newRow("no host name")
            << ""
            << "m" << QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)) << QChar('/') << QChar(':')
            << QByteArray("TERMINAL: \r\nREGISTRO DE FALHAS CONEXAO "
                          "INTERNET:\r\n\r\nDATA/HORA:\r\n05/03/2024 "
                          "09:07:03 - m\r\n");
        // Covers the conversion to Windows-1252 in both the header and the entry: Ç becomes C7,
        // the euro sign 80, and the emoji, which the code page lacks, a single question mark
        // although it takes two UTF-16 units.
        QTest::newRow("code page")
            << "CAIXA-Ç"
            << "ção € 😀" << QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)) << QChar('/') << QChar(':')
            << QByteArray("TERMINAL: CAIXA-\xC7\r\nREGISTRO DE FALHAS CONEXAO "
                          "INTERNET:\r\n\r\nDATA/HORA:\r\n05/03/2024 "
                          "09:07:03 - \xE7\xE3o \x80 ?\r\n");
    }
    void lineLayout() {
        QFETCH(QString, hostName);
        QFETCH(QString, message);
        QFETCH(QDateTime, when);
        QFETCH(QChar, dateSep);
        QFETCH(QChar, timeSep);
        QFETCH(QByteArray, expected);
        // Only the separators vary; the rest stays Brazilian. The format reaches
        // GravarLogInternet() through setCurrent(), not as an argument, so it must be set before
        // the call.
        RegionalFormat format = RegionalFormat::brazilian();
        format.dateSeparator = dateSep;
        format.timeSeparator = timeSep;
        RegionalFormat::setCurrent(format);
        GravarLogInternet(m_dir.path(), hostName, message, when);
        QCOMPARE(readAll(logPath()), expected);
    }

    void existingLinesAreKeptAsTheyAre() {
        // Written by hand with bare LF, a byte Windows-1252 leaves unassigned
        // and no final line break.
        {
            // The inner block closes the file, which flushes its buffer, before
            // GravarLogInternet() opens the same path.
            QFile f(logPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("TERMINAL: OLD\nREGISTRO DE FALHAS CONEXAO INTERNET:\n\nDATA/HORA:\n"
                    "01/02/2024 10:00:00 - caf\xE9 \x81\r\n\r\nlast");
        }
        GravarLogInternet(m_dir.path(), "PDV-01", "novo",
                          QDateTime(QDate(2024, 2, 2), QTime(8, 0, 0)));
        // Appended in place: what was there stays byte for byte, the last line
        // gets its missing line break.
        QCOMPARE(readAll(logPath()),
                 QByteArray("TERMINAL: OLD\nREGISTRO DE FALHAS CONEXAO INTERNET:\n\nDATA/HORA:\n"
                            "01/02/2024 10:00:00 - caf\xE9 \x81\r\n\r\nlast\r\n02/02/2024 "
                            "08:00:00 - novo\r\n"));
    }

    // Every failure appends to the same file (it was read and rewritten whole
    // through a new file at each failure: a week offline with pending sales
    // is about 50 MB written a second); past 4 MB the log becomes the single
    // older copy and starts again with its header.
    void logAppendedInPlaceAndBounded() {
        GravarLogInternet(m_dir.path(), "PDV-01", "primeira");
        // Identifies the file behind the path. An unchanged inode shows that the log was extended,
        // whereas writing a new file and renaming it over the old one would change the number.
        const auto inode = [this] {
            struct stat st {};
            return ::stat(QFile::encodeName(logPath()).constData(), &st) == 0 ? st.st_ino : 0;
        };
        const auto first = inode();
        GravarLogInternet(m_dir.path(), "PDV-01", "segunda");
        QCOMPARE(inode(), first);
        // Four header lines plus "primeira" and "segunda".
        QCOMPARE(linesOf(readAll(logPath())).size(), 6);

        {
            QFile f(logPath());
            QVERIFY(f.open(QIODevice::Append));
            const QByteArray filler(1024 * 1024, 'x');
            // Four blocks of 1 MiB on top of the lines already there take the log just past 4 MiB,
            // so the next call has to rotate it.
            for (int i = 0; i < 4; ++i)
                f.write(filler);
        }
        // Taken before the call, because rotation must move the whole log, first entries and
        // filler alike, into the older copy.
        const qint64 bigSize = QFileInfo(logPath()).size();
        GravarLogInternet(m_dir.path(), "PDV-02", "depois",
                          QDateTime(QDate(2024, 2, 2), QTime(8, 0, 0)));
        QCOMPARE(QFileInfo(m_dir.filePath("log_internet.old.txt")).size(), bigSize);
        // The new log's header names PDV-02, the terminal that caused the rotation, and "depois"
        // is found here and not in the older copy.
        QCOMPARE(readAll(logPath()),
                 QByteArray("TERMINAL: PDV-02\r\nREGISTRO DE FALHAS CONEXAO INTERNET:\r\n\r\n"
                            "DATA/HORA:\r\n02/02/2024 08:00:00 - depois\r\n"));
    }

    // Links another account planted as the log or as its older copy: the log
    // is refused (and said), the older copy's link is replaced at rotation;
    // what they point at is never written.
    void aPlantedLinkIsNeverWrittenThrough() {
        const QString victim = m_dir.filePath("bashrc");
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("alias ls='ls -F'\n");
        }
        QVERIFY(QFile::link(victim, logPath()));
        try {
            GravarLogInternet(m_dir.path(), "PDV-01", "m");
            // Reached only if no exception came; QFAIL records the failure and leaves the test.
            QFAIL("written through the link");
        } catch (const LogFileError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains("link"), e.what());
        }
        // Removes the link itself, not the file it points at, and frees the path for the plain log
        // created next.
        QVERIFY(QFile::remove(logPath()));

        {
            QFile f(logPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Exactly 4 MiB, with no header: reaching the limit is already enough to rotate.
            f.write(QByteArray(4 * 1024 * 1024, 'x'));
        }
        // logAppendedInPlaceAndBounded() leaves an older copy in the shared folder, and
        // QFile::link() fails if the name is taken.
        QFile::remove(m_dir.filePath("log_internet.old.txt"));
        QVERIFY(QFile::link(victim, m_dir.filePath("log_internet.old.txt")));
        GravarLogInternet(m_dir.path(), "PDV-01", "depois");
        QCOMPARE(QFileInfo(m_dir.filePath("log_internet.old.txt")).size(), 4 * 1024 * 1024);
        // The size alone would not tell a link from a file, since QFileInfo follows links; this
        // shows that the name now holds the rotated log itself.
        QVERIFY(!QFileInfo(m_dir.filePath("log_internet.old.txt")).isSymLink());
        QFile f(victim);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("alias ls='ls -F'\n"));
    }

    // A hard link to another account's file (fs.protected_hardlinks off) is
    // a regular file that is not a link: refused for having another name,
    // and the file is left as it was.
    void aLogWithAnotherNameIsRefused() {
        const QString victim = m_dir.filePath("victim");
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("someone's own file\n");
        }
        QCOMPARE(
            ::link(QFile::encodeName(victim).constData(), QFile::encodeName(logPath()).constData()),
            0);
        try {
            GravarLogInternet(m_dir.path(), "PDV-01", "m");
            QFAIL("appended to a file with another name");
        } catch (const LogFileError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains("link físico"), e.what());
        }
        QCOMPARE(readAll(victim), QByteArray("someone's own file\n"));
    }

    // A disk that fills in the middle of a line: the line is not written at
    // all (the error says why), and once there is room again the next line
    // follows the last whole one.
    void aFullDiskWritesALineWholeOrNotAtAll() {
        SmallTmpfs disk(16);
        if (!disk.mounted())
            QSKIP("mounting a small tmpfs needs root");
        const QString path = disk.filePath("log_internet.txt");
        const QDateTime at(QDate(2027, 1, 2), QTime(22, 42, 26));
        GravarLogInternet(disk.path(), "PDV-01", "primeira", at);
        // Lines of earlier failures up to 40 bytes short of a full block.
        QByteArray before = readAll(path);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append));
            const qint64 pad = 4096 - 40 - before.size();
            f.write(QByteArray(pad - 2, 'x') + "\r\n");
        }
        before = readAll(path);
        QCOMPARE(before.size(), 4096 - 40);
        disk.fill();
        const QString message =
            "ERRO: Server returned nothing - NÃO FOI POSSIVEL ACESSAR http://127.0.0.1:9/";
        QVERIFY_THROWS_EXCEPTION(LogFileError,
                                 GravarLogInternet(disk.path(), "PDV-01", message, at));
        QCOMPARE(readAll(path), before);

        disk.free();
        GravarLogInternet(disk.path(), "PDV-01", message, at.addSecs(1));
        const QByteArray after = readAll(path);
        QCOMPARE(after, before + "02/01/2027 22:42:27 - " + message.toLatin1() + "\r\n");
    }

    void unwritableLogThrows() {
        const QString missing = m_dir.filePath("no/such/folder");
        QVERIFY_THROWS_EXCEPTION(LogFileError, GravarLogInternet(missing, "PDV-01", "m"));

        // The window's check asks for the failure instead: the probe's result
        // stands and the reason is handed back.
        {
            ClosedPort closed;
            QString failure;
            // With a fourth argument the log's failure is returned as text naming the file, and no
            // exception is thrown. The closed.url() call further down leaves it out and must
            // throw.
            QVERIFY(!IsConnectedToInternet("PDV-01", closed.url(), missing, &failure));
            QVERIFY2(failure.contains("log_internet.txt"), qPrintable(failure));
        }

        // The probe itself does not swallow it: the caller reports it.
        ClosedPort closed;
        QVERIFY_THROWS_EXCEPTION(LogFileError,
                                 IsConnectedToInternet("PDV-01", closed.url(), missing));
        // A reachable service writes nothing, so nothing can fail.
        FakeWebService server;
        server.setAnswer("/", ScriptedAnswer{});
        QVERIFY(IsConnectedToInternet("PDV-01", server.baseUrl(), missing));
    }

    void logThatIsAFolderThrows() {
        // mkpath() creates log_internet.txt itself as a folder, so the path exists but cannot be
        // opened for writing.
        QVERIFY(QDir(m_dir.path()).mkpath("blocked/log_internet.txt"));
        QVERIFY_THROWS_EXCEPTION(LogFileError,
                                 GravarLogInternet(m_dir.filePath("blocked"), "PDV-01", "m"));
        // The failed call must not have removed or renamed the folder to make room for a log.
        QVERIFY(QFileInfo(m_dir.filePath("blocked/log_internet.txt")).isDir());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include that follows
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ConnectivityTest)
#include "connectivity_test.moc"
