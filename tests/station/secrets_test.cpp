// The secrets file: refused when others may read it, environment first,
// the administrator password only as an Argon2id hash.
#include "data/version.h"
#include "station/secrets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>
#include <sys/stat.h>

using tarnvik::loadSecrets;
using tarnvik::programVersionAndRelease;
using tarnvik::Secrets;

namespace {

// Sets the mode with chmod after writing, so the umask of the account running the tests has no say
// in it.
void writeWithMode(const QString& path, const QByteArray& content, mode_t mode) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), content.size());
    f.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Returns the permission bits, or 0xFFFF when stat fails. That value lies outside the 07777 mask,
// so a missing file never compares equal to an expected mode.
mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0xFFFF;
    return st.st_mode & 07777;
}

// Gives an empty array when the file cannot be opened. Check that the file exists, as modeOf does,
// before relying on a text being absent from it.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The tests give loadSecrets and writeSecretsFile paths in temporary folders, and run the command
// as a separate process. The environment is shared by the whole process, so init() clears the two
// password variables; the hash is the only other state the tests share.
class SecretsTest : public QObject {
    Q_OBJECT

    QString m_hashOfSenha; // computed once: Argon2id is slow on purpose

  private slots:
    // Qt Test calls this once, before the first test, so every test can use the hash.
    void initTestCase() { m_hashOfSenha = tarnvik::hashAdminPassword("S3nh@ forte"); }

    // Qt Test calls this before each test and each data row. environmentComesFirst leaves both
    // variables set, and they would override the files of the tests after it.
    void init() {
        qunsetenv("TARNVIK_DB_PASSWORD");
        qunsetenv("TARNVIK_ADMIN_PASSWORD");
    }

    // The modes are octal. One bit for the group or for others is enough to refuse the file: 0610
    // gives the group no read access and is still refused. The owner may lack write access, as in
    // 0400.
    void filePermissions_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("0600") << 0600 << true;
        QTest::newRow("0400") << 0400 << true;
        QTest::newRow("0644") << 0644 << false;
        QTest::newRow("0640 group") << 0640 << false;
        QTest::newRow("0604 others") << 0604 << false;
        QTest::newRow("0610 group exec") << 0610 << false;
    }

    void filePermissions() {
        QFETCH(int, mode);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        const QString path = dir.filePath("secrets");
        // The content is valid for each row, so the mode alone decides between acceptance and
        // refusal.
        writeWithMode(
            path, "db_password=masterkey\nadmin_password_hash=" + m_hashOfSenha.toLatin1() + "\n",
            mode_t(mode));
        const tarnvik::SecretsLoad load = loadSecrets(path);
        if (accepted) {
            QVERIFY2(load.error.isEmpty(), qPrintable(load.error));
            QCOMPARE(load.secrets.dbPassword, QString("masterkey"));
            QCOMPARE(load.secrets.adminPasswordHash, m_hashOfSenha);
            QVERIFY(load.secrets.verifyAdminPassword("S3nh@ forte"));
        } else {
            QVERIFY(!load.error.isEmpty());
            // The message has to tell the user which file is meant and the command that repairs
            // it.
            QVERIFY2(load.error.contains(path), qPrintable(load.error));
            QVERIFY2(load.error.contains("chmod 600"), qPrintable(load.error));
            // Nothing from a refused file is used.
            QVERIFY(load.secrets.dbPassword.isEmpty());
            QVERIFY(load.secrets.adminPasswordHash.isEmpty());
            QVERIFY(!load.secrets.verifyAdminPassword("S3nh@ forte"));
        }
    }

    void missingFileIsNoError() {
        QTemporaryDir dir;
        const tarnvik::SecretsLoad load = loadSecrets(dir.filePath("nowhere/secrets"));
        QVERIFY(load.error.isEmpty());
        QVERIFY(load.secrets.dbPassword.isEmpty());
        // With no password configured nothing matches, not even an empty entry. Comparing it with
        // the empty field would let it in.
        QVERIFY(!load.secrets.verifyAdminPassword(""));
        QVERIFY(!load.secrets.verifyAdminPassword("anything"));
    }

    // A path that exists but cannot be read as a file is reported, while a path that does not
    // exist is passed over silently.
    void unreadablePathIsAnError() {
        QTemporaryDir dir;
        const tarnvik::SecretsLoad load = loadSecrets(dir.path()); // a folder
        QVERIFY(!load.error.isEmpty());
        QVERIFY(load.secrets.dbPassword.isEmpty());
    }

    void fileFormat() {
        QTemporaryDir dir;
        const QString path = dir.filePath("secrets");
        // Comments and unknown keys are skipped; a value is taken as written
        // after the first '=', blanks and '=' included; CR LF is accepted.
        writeWithMode(path,
                      "# Tarnvik\r\n\r\nunknown=1\r\ndb_password= a=b \r\n"
                      "admin_password_hash=" +
                          m_hashOfSenha.toLatin1() + "\r\n",
                      0600);
        const tarnvik::SecretsLoad load = loadSecrets(path);
        QVERIFY(load.error.isEmpty());
        // The first '=' ends the key and the CR LF ends the line. What lies between, \" a=b \",
        // keeps its second '=' and both blanks.
        QCOMPARE(load.secrets.dbPassword, QString(" a=b "));
        QVERIFY(load.secrets.verifyAdminPassword("S3nh@ forte"));
    }

    // Each variable replaces its own entry, so one secret can come from the environment and the
    // other from the file.
    void environmentComesFirst() {
        QTemporaryDir dir;
        const QString path = dir.filePath("secrets");
        writeWithMode(
            path, "db_password=from-file\nadmin_password_hash=" + m_hashOfSenha.toLatin1() + "\n",
            0600);

        qputenv("TARNVIK_DB_PASSWORD", "from-env");
        tarnvik::SecretsLoad load = loadSecrets(path);
        QCOMPARE(load.secrets.dbPassword, QString("from-env"));
        QCOMPARE(load.secrets.adminPasswordHash, m_hashOfSenha); // still from the file
        QVERIFY(load.secrets.adminPasswordPlain.isEmpty());

        qputenv("TARNVIK_ADMIN_PASSWORD", "adm-env");
        load = loadSecrets(path);
        QCOMPARE(load.secrets.adminPasswordPlain, QString("adm-env"));
        // The variable also drops the hash read from the file. Only one administrator password is
        // valid at a time, so the one from the file is refused below.
        QVERIFY(load.secrets.adminPasswordHash.isEmpty());
        QVERIFY(load.secrets.verifyAdminPassword("adm-env"));
        QVERIFY(!load.secrets.verifyAdminPassword("S3nh@ forte"));

        // With both in the environment the file is not consulted at all.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        load = loadSecrets(path);
        QVERIFY(load.error.isEmpty());
        QCOMPARE(load.secrets.dbPassword, QString("from-env"));
    }

    // The typed text must match \"adm-env\" exactly. The row \"longer\" adds only a blank, which
    // shows that the input is not trimmed, and \"case\" that capitals count.
    void plainPasswordComparison_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same") << "adm-env" << true;
        QTest::newRow("prefix") << "adm" << false;
        QTest::newRow("longer") << "adm-env " << false;
        QTest::newRow("case") << "ADM-ENV" << false;
        QTest::newRow("empty") << "" << false;
    }

    void plainPasswordComparison() {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        Secrets s;
        // Filled in by hand, without a file; the hash stays empty, so the plain password decides.
        s.adminPasswordPlain = "adm-env";
        QCOMPARE(s.verifyAdminPassword(typed), accepted);
    }

    void hashRoundTrip() {
        // The text names its own algorithm at the start, so a stored hash can be recognised by its
        // prefix.
        QVERIFY2(m_hashOfSenha.startsWith("$argon2id$"), qPrintable(m_hashOfSenha));
        QVERIFY(!m_hashOfSenha.contains("S3nh@"));
        QVERIFY(!m_hashOfSenha.contains("forte"));
        // Salted: the same password never gives the same text twice.
        QVERIFY(tarnvik::hashAdminPassword("S3nh@ forte") != m_hashOfSenha);

        Secrets s;
        s.adminPasswordHash = m_hashOfSenha;
        // As the salt changes the text each time, verification has to work from the stored hash;
        // hashing the entry anew and comparing the texts would never match.
        QVERIFY(s.verifyAdminPassword("S3nh@ forte"));
        QVERIFY(!s.verifyAdminPassword("S3nh@ Forte"));
        QVERIFY(!s.verifyAdminPassword(""));
        // A text that is no valid hash refuses the password and does not throw.
        s.adminPasswordHash = "not a hash";
        QVERIFY(!s.verifyAdminPassword("S3nh@ forte"));
    }

    void writeThenLoad() {
        QTemporaryDir dir;
        // Neither cfg nor cfg/tarnvik exists yet; writeSecretsFile has to create both.
        const QString folder = dir.filePath("cfg/tarnvik");
        const QString path = folder + "/secrets";
        // The accented letters check that both passwords survive the way to the file and back.
        tarnvik::writeSecretsFile(path, QString::fromUtf8("sênha db"),
                                  QString::fromUtf8("Xq7-admín"));
        QCOMPARE(modeOf(path), mode_t(0600));
        QCOMPARE(modeOf(folder), mode_t(0700));
        QVERIFY(!readAll(path).contains("Xq7"));
        // Hidden files are listed as well, so a temporary file left next to the result would show
        // up.
        QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden) == QStringList{"secrets"});

        const tarnvik::SecretsLoad load = loadSecrets(path);
        QVERIFY2(load.error.isEmpty(), qPrintable(load.error));
        QCOMPARE(load.secrets.dbPassword, QString::fromUtf8("sênha db"));
        QVERIFY(load.secrets.verifyAdminPassword(QString::fromUtf8("Xq7-admín")));
        // The accent is part of the password: the plain i does not match the í.
        QVERIFY(!load.secrets.verifyAdminPassword("Xq7-admin"));

        // Rewriting replaces a file that had been left world-readable.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        tarnvik::writeSecretsFile(path, "outra", "nova");
        // The mode is set on every write, not only when the file is new: 0644 becomes 0600 again.
        QCOMPARE(modeOf(path), mode_t(0600));
        QCOMPARE(loadSecrets(path).secrets.dbPassword, QString("outra"));
    }

    void writeRefusesLineBreaks() {
        QTemporaryDir dir;
        const QString path = dir.filePath("secrets");
        // Written as it is, this database password would span two lines, and the second would be
        // read as an administrator hash. The whole write is refused, and no file is left.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 tarnvik::writeSecretsFile(path, "a\nadmin_password_hash=x", "b"));
        QVERIFY(!QFile::exists(path));
    }

    void writeIntoUnwritableFolderThrows() {
        // Folders cannot be created under /proc, not even by root, so this fails whatever account
        // runs the tests.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 tarnvik::writeSecretsFile("/proc/tarnvik-test/secrets", "a", "b"));
    }

    // XDG_CONFIG_HOME sets the base folder; without it the path falls back to .config in the home
    // folder.
    void defaultPath() {
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", "/srv/cfg");
        QCOMPARE(tarnvik::defaultSecretsFilePath(), QString("/srv/cfg/tarnvik/secrets"));
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(tarnvik::defaultSecretsFilePath(), QDir::homePath() + "/.config/tarnvik/secrets");
        // Put back only if it was set before; otherwise the unset state left above is already the
        // right one.
        if (!saved.isNull())
            qputenv("XDG_CONFIG_HOME", saved);
    }

    void commandSeedsFromStdin() {
        QTemporaryDir dir;
        const QString path = dir.filePath("seed/secrets");
        QProcess tool;
        tool.start(TARNVIK_SECRETS_TOOL, {"--file", path});
        QVERIFY(tool.waitForStarted());
        // The command takes the database password from the first line and the administrator's from
        // the second, so neither appears among its arguments.
        tool.write("db-demo-pw\nadmin-demo-pw\n");
        // Closing the channel gives the command its end of input.
        tool.closeWriteChannel();
        // The command hashes a password before it ends, which is slow, so the limit is above the
        // 30 seconds QProcess waits by default.
        QVERIFY(tool.waitForFinished(60000));
        // Both streams are joined and both passwords contain \"demo-pw\", so one search covers
        // them all.
        const QByteArray output = tool.readAllStandardOutput() + tool.readAllStandardError();
        QCOMPARE(tool.exitCode(), 0);
        QVERIFY(!output.contains("demo-pw"));
        QCOMPARE(modeOf(path), mode_t(0600));

        const tarnvik::SecretsLoad load = loadSecrets(path);
        QCOMPARE(load.secrets.dbPassword, QString("db-demo-pw"));
        QVERIFY(load.secrets.verifyAdminPassword("admin-demo-pw"));
        // Only the administrator password is looked for: the database password has to be in the
        // file as written, since loadSecrets takes it from there.
        QVERIFY(!readAll(path).contains("admin-demo-pw"));
    }

    // Both passwords are required. A line that never comes and a line that is empty are refused
    // alike, whichever password is concerned.
    void commandRefusesMissingInput_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("one line") << QByteArray("db-only\n");
        QTest::newRow("empty admin") << QByteArray("db\n\n");
        QTest::newRow("empty db") << QByteArray("\nadmin\n");
        QTest::newRow("nothing") << QByteArray();
    }

    void commandRefusesMissingInput() {
        QFETCH(QByteArray, input);
        QTemporaryDir dir;
        const QString path = dir.filePath("secrets");
        QProcess tool;
        tool.start(TARNVIK_SECRETS_TOOL, {"--file", path});
        QVERIFY(tool.waitForStarted());
        tool.write(input);
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(60000));
        QVERIFY(tool.exitCode() != 0);
        QVERIFY(!tool.readAllStandardError().isEmpty());
        // The folder exists already, so the missing file shows that the command stopped before
        // writing.
        QVERIFY(!QFile::exists(path));
    }

    // Its line as a technician tries it: what it answers, where, and with
    // which status; nothing is written by any of these.
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        const QByteArray version = "tarnvik-secrets " + programVersionAndRelease().toUtf8() + "\n";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QByteArray();
        QTest::newRow("-v") << QStringList{"-v"} << 0 << version << QByteArray();
        QTest::newRow("--help") << QStringList{"--help"} << 0 << QByteArray("Uso: tarnvik-secrets")
                                << QByteArray();
        // A wrong line ends with status 2 and puts the usage on standard error, leaving standard
        // output empty. A request for help prints the same opening on standard output with status
        // 0.
        QTest::newRow("unknown") << QStringList{"--bogus"} << 2 << QByteArray()
                                 << QByteArray("Uso: tarnvik-secrets");
        QTest::newRow("--file without its path")
            << QStringList{"--file"} << 2 << QByteArray() << QByteArray("Uso: tarnvik-secrets");
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QTemporaryDir home;
        QProcess tool;
        // setProcessEnvironment replaces the whole environment, so the copy starts from the
        // system's and changes one variable.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The default secrets path now lies in this empty folder. The command cannot touch the
        // user's own file, and whatever it wrote there would be found by the last check.
        env.insert("XDG_CONFIG_HOME", home.path());
        tool.setProcessEnvironment(env);
        tool.start(TARNVIK_SECRETS_TOOL, args);
        QVERIFY(tool.waitForStarted());
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), status);
        const QByteArray said = tool.readAllStandardOutput();
        const QByteArray complained = tool.readAllStandardError();
        // An empty expectation means that the stream must be silent; otherwise only the beginning
        // is compared, so the usage text may go on after its first words.
        QVERIFY2(out.isEmpty() ? said.isEmpty() : said.startsWith(out), said.constData());
        QVERIFY2(err.isEmpty() ? complained.isEmpty() : complained.startsWith(err),
                 complained.constData());
        QVERIFY(QDir(home.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(SecretsTest)
#include "secrets_test.moc"
