/*
 * Supplies tests with fresh Firebird databases and a side connection to fill and read them. The
 * schema script is run through isql into a template file on first use, and later requests copy
 * that file, for embedded use or for a server that is first probed by port and then by a real
 * attachment. SqlSeeder opens a named Qt connection of its own and runs each statement in a
 * separate committed transaction. Failures of setup and of seeding statements are thrown as
 * std::runtime_error with the tool's or driver's text where there is one.
 */
#include "support/test_database.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#ifndef TARNVIK_SCHEMA_FIXTURE
#error "TARNVIK_SCHEMA_FIXTURE must name tests/fixtures/schema.sql"
#endif

namespace tarnvik::test {

namespace {

// Firebird's default port. The attachment string in tryServerAttachment names no port, so the port
// probe and the client agree only while this stays the default.
constexpr int kServerPort = 3050;

[[noreturn]] void fail(const QString& what) {
    throw std::runtime_error(what.toStdString());
}

// A variable that is set but empty counts as unset.
QString envOr(const char* name, const QString& fallback) {
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? fallback : v;
}

// Doubles embedded quotes, so a path such as /tmp/o'neil becomes '/tmp/o''neil' and cannot end the
// literal early.
QString sqlQuoted(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

QString isqlProgram() {
    // The order matters: on some systems plain isql is the unixODBC shell, which does not
    // understand this script.
    for (const char* name : {"isql-fb", "isql"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    fail("isql-fb not found on PATH — install firebird3.0-utils (scripts/install-deps.sh)");
}

// The fixture runs once per process into a template database; every fresh
// database is a file copy of it, which is far cheaper than running the
// script again.
class TemplateDatabase {
  public:
    TemplateDatabase() {
        // A throw from this constructor still destroys m_dir, which removes whatever was written
        // so far.
        if (!m_dir.isValid())
            fail("cannot create a temporary folder for the template database");
        m_path = m_dir.filePath(QStringLiteral("template.fdb"));

        QFile fixture(schemaFixturePath());
        if (!fixture.open(QIODevice::ReadOnly | QIODevice::Text))
            fail(QStringLiteral("cannot read the schema fixture %1").arg(fixture.fileName()));
        const QString body = QString::fromUtf8(fixture.readAll());

        const QString scriptPath = m_dir.filePath(QStringLiteral("create.sql"));
        QFile script(scriptPath);
        if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            fail(QStringLiteral("cannot write %1").arg(scriptPath));
        QTextStream out(&script);
        // The script creates the database itself, so the fixture must hold only what follows
        // CREATE DATABASE. The closing COMMIT keeps its last uncommitted statements.
        out << "CREATE DATABASE " << sqlQuoted(m_path)
            << " USER 'SYSDBA' DEFAULT CHARACTER SET WIN1252;\n"
            << body << "\nCOMMIT;\n";
        // isql reads the file by name in another process, so the buffered text must be on disk
        // before it starts.
        out.flush();
        script.close();

        QProcess isql;
        isql.setProcessChannelMode(QProcess::MergedChannels);
        // -b: stop at the first failing statement and exit non-zero, so a
        // broken fixture fails the test instead of leaving tables out.
        isql.start(isqlProgram(), {"-b", "-q", "-i", scriptPath});
        // waitForFinished is also false when isql could not be started or runs longer than 120
        // seconds. The exit code means something only after a normal exit, hence the order of the
        // tests.
        if (!isql.waitForFinished(120000) || isql.exitStatus() != QProcess::NormalExit ||
            isql.exitCode() != 0) {
            fail(QStringLiteral("isql-fb could not create the template database from %1: %2")
                     .arg(schemaFixturePath(), QString::fromLocal8Bit(isql.readAll()).trimmed()));
        }
        if (!QFileInfo::exists(m_path))
            fail(QStringLiteral("isql-fb reported success but %1 is missing").arg(m_path));
    }

    QString path() const { return m_path; }

  private:
    QTemporaryDir m_dir;
    QString m_path;
};

const TemplateDatabase& templateDatabase() {
    static std::mutex mutex;
    static std::unique_ptr<TemplateDatabase> instance;
    // Held while the template is built, so parallel first callers wait for one isql run. The
    // instance is never replaced, and the returned reference stays good until static destruction
    // at exit.
    std::lock_guard lock(mutex);
    if (!instance)
        instance = std::make_unique<TemplateDatabase>(); // a failure is retried next call
    return *instance;
}

QString copyTemplate(const QString& dir, const QString& fileName) {
    const QString target = QDir(dir).filePath(fileName);
    // QFile::copy refuses to overwrite, so an old file of that name has to go first.
    if (QFileInfo::exists(target) && !QFile::remove(target))
        fail(QStringLiteral("cannot replace %1").arg(target));
    if (!QFile::copy(templateDatabase().path(), target))
        fail(QStringLiteral("cannot copy the template database to %1").arg(target));
    // Readable and writable by the server process too, whichever user it runs as.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                      QFileDevice::ReadOther | QFileDevice::WriteOther);
    return target;
}

bool portAnswers(const QString& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints,
                    &found) != 0)
        return false;
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
    for (addrinfo* a = list.get(); a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd < 0)
            continue;
        const bool ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        ::close(fd);
        if (ok)
            return true;
    }
    return false;
}

QString uniqueConnectionName(const char* prefix) {
    // Qt replaces an existing connection when a name is used again, so names must differ. The
    // counter is shared by all prefixes: a probe that takes 1 leaves 2 for the next seeder.
    static QAtomicInt counter;
    return QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(++counter);
}

// Opens and closes a TCP attachment to `path`, returning the client's error
// text (empty on success).
QString tryServerAttachment(const QString& path) {
    const QString name = uniqueConnectionName("tarnvik-server-probe");
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
        // The host prefix makes the client go over the network, so the server process opens the
        // file and checks the password.
        db.setDatabaseName(serverHost() + QLatin1Char(':') + path);
        db.setUserName(QStringLiteral("SYSDBA"));
        db.setPassword(serverPassword());
        if (!db.open())
            error = db.lastError().text().trimmed();
        if (error.isEmpty() && !db.isOpen())
            error = QStringLiteral("attachment failed");
        db.close();
    }
    // Called after the block above, because Qt requires that no QSqlDatabase object still refers
    // to a connection being removed.
    QSqlDatabase::removeDatabase(name);
    return error;
}

} // namespace

QString schemaFixturePath() {
    return QStringLiteral(TARNVIK_SCHEMA_FIXTURE);
}

QString serverHost() {
    return envOr("TARNVIK_TEST_FB_HOST", QStringLiteral("127.0.0.1"));
}

QString serverPassword() {
    return envOr("TARNVIK_TEST_FB_PASSWORD", QStringLiteral("tarnvik-ci"));
}

QString createEmbeddedDatabase(const QString& dir, const QString& fileName) {
    return copyTemplate(dir, fileName);
}

QString createServerDatabase(const QString& dir, const QString& fileName) {
    const QString path = copyTemplate(dir, fileName);
    // A server running as its own user must be able to reach the file through
    // the (private, temporary) folder.
    QFile::setPermissions(dir,
                          QFile::permissions(dir) | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    const QString where = QStringLiteral("%1:%2").arg(serverHost()).arg(kServerPort);
    // Checked before the attachment so that a server that is not running and one that refuses the
    // login give different messages.
    if (!portAnswers(serverHost(), kServerPort))
        fail(QStringLiteral("Firebird server on %1 not reachable — start it with "
                            "scripts/start-firebird.sh")
                 .arg(where));
    const QString error = tryServerAttachment(path);
    if (!error.isEmpty())
        fail(QStringLiteral("Firebird server on %1 answers but refused SYSDBA with the "
                            "TARNVIK_TEST_FB_PASSWORD password (run scripts/start-firebird.sh "
                            "to set it): %2")
                 .arg(where, error));
    // The path carries no host prefix, though the probe used one.
    return path;
}

SqlSeeder::SqlSeeder(const QString& embeddedPath) : m_name(uniqueConnectionName("tarnvik-seeder")) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_name);
    if (!db.isValid()) {
        // Drops the last handle before the connection is removed. The destructor does not run when
        // a constructor throws, so the clean-up has to happen here, as in the failed open below.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        fail("the Qt SQL driver QIBASE is not available (package libqt6sql6-ibase)");
    }
    db.setDatabaseName(embeddedPath);
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setPassword(serverPassword());
    // Text travels as UTF-8 on this connection, and Firebird converts it to and from the WIN1252
    // of the database.
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    if (!db.open()) {
        const QString error = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        fail(QStringLiteral("seeder cannot open %1: %2").arg(embeddedPath, error));
    }
}

SqlSeeder::~SqlSeeder() {
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase SqlSeeder::db() const {
    // `false` stops Qt from opening a closed connection on lookup. Qt ties a connection to the
    // thread that created it, so a seeder must stay in that thread.
    return QSqlDatabase::database(m_name, false);
}

namespace {

// Runs one statement in a transaction of its own, committed at once, so the
// seeded rows are visible to the connection under test straight away and no
// read transaction of the seeder stays open.
template <typename ReadRows>
void runCommitted(QSqlDatabase db, const QString& sql, ReadRows&& read) {
    if (!db.transaction())
        fail(QStringLiteral("seeder cannot start a transaction: %1").arg(db.lastError().text()));
    QString error;
    {
        // The query lives in its own block so that its cursor is gone before the commit or
        // rollback. `read` must therefore copy what it needs.
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (q.exec(sql))
            read(q);
        else
            error = q.lastError().text();
    }
    if (!error.isEmpty()) {
        db.rollback();
        fail(QStringLiteral("seeder statement failed: %1\n  SQL: %2").arg(error, sql));
    }
    if (!db.commit())
        fail(QStringLiteral("seeder commit failed: %1\n  SQL: %2").arg(db.lastError().text(), sql));
}

} // namespace

void SqlSeeder::exec(const QString& sql) {
    runCommitted(db(), sql, [](QSqlQuery&) {});
}

void SqlSeeder::execAll(const QStringList& statements) {
    // Each statement commits by itself: if the third fails, the first two stay in the database and
    // the rest are not run.
    for (const QString& sql : statements)
        exec(sql);
}

QVariant SqlSeeder::scalar(const QString& sql) {
    QVariant value;
    runCommitted(db(), sql, [&](QSqlQuery& q) {
        // Without a row the value stays an invalid QVariant; further rows are ignored.
        if (q.next())
            value = q.value(0);
    });
    return value;
}

QList<QVariantList> SqlSeeder::rows(const QString& sql) {
    QList<QVariantList> result;
    runCommitted(db(), sql, [&](QSqlQuery& q) {
        while (q.next()) {
            QVariantList row;
            const int columns = q.record().count();
            for (int i = 0; i < columns; ++i)
                row.append(q.value(i));
            result.append(row);
        }
    });
    return result;
}

} // namespace tarnvik::test
