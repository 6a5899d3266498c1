#include "shell/database.h"

#include "data/db_error.h"
#include <QAtomicInt>

namespace tarnvik {

namespace {

const QString kDriver = QStringLiteral("QIBASE");

// The store's tables are Windows-1252; asking the client for UTF-8 makes it
// transliterate every text column to and from Unicode for us.
const QString kConnectOptions = QStringLiteral("ISC_DPB_LC_CTYPE=UTF8");

// The first connection of the process is "FDConn"; a second one alive at the
// same time (tests that build two contexts) gets a name of its own instead of
// silently replacing the first.
QString freeConnectionName() {
    // With "FDConn" taken, the first candidate is "FDConn-1". The counter is never reset, but
    // "FDConn" itself is tried first each time, so it is used again once its holder has removed
    // it.
    static QAtomicInt counter;
    QString name = QString::fromLatin1(Database::kConnectionName);
    while (QSqlDatabase::contains(name))
        name = QStringLiteral("%1-%2").arg(QLatin1String(Database::kConnectionName)).arg(++counter);
    return name;
}

} // namespace

Database::Database() : m_name(freeConnectionName()) {
    // The connection exists, closed, from the start, so that isOpen() and
    // handle() work before the first ConexaoDB. Without the driver the entry
    // is invalid, and open() reports that.
    if (QSqlDatabase::isDriverAvailable(kDriver))
        QSqlDatabase::addDatabase(kDriver, m_name);
}

Database::~Database() {
    if (QSqlDatabase::contains(m_name)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
}

QString Database::connectionString(const QString& server, const QString& path) {
    if (server.isEmpty())
        return path;
    return server + QLatin1Char(':') + path;
}

void Database::ConexaoDB(const TerminalSettings& settings, const QString& password) {
    close();
    m_server = settings.vCONFIG_SERVIDOR;
    m_path = settings.vCONFIG_BASE;
    m_password = password;
    open();
}

void Database::ensureOpen() {
    if (isOpen())
        return;
    open();
}

bool Database::isOpen() const {
    if (!QSqlDatabase::contains(m_name))
        return false;
    // The false matters: by default QSqlDatabase::database opens a closed connection, and merely
    // asking would then attach.
    return QSqlDatabase::database(m_name, false).isOpen();
}

QSqlDatabase Database::handle() const {
    return QSqlDatabase::database(m_name, false);
}

void Database::close() {
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::database(m_name, false).close();
}

void Database::open() {
    if (!QSqlDatabase::contains(m_name)) {
        if (!QSqlDatabase::isDriverAvailable(kDriver))
            throw DbError("Firebird driver not available: the Qt SQL plugin QIBASE "
                          "(package libqt6sql6-ibase) is not installed");
        QSqlDatabase::addDatabase(kDriver, m_name);
    }
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (!db.isValid())
        throw DbError("Firebird driver not available: the Qt SQL plugin QIBASE (package "
                      "libqt6sql6-ibase) could not be loaded");

    // Host stays empty: the client gets "server:path" (or the bare path for a
    // local attachment) as one string, on Firebird's default port.
    db.setHostName(QString());
    db.setDatabaseName(connectionString(m_server, m_path));
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setPassword(m_password);
    db.setConnectOptions(kConnectOptions);
    if (!db.open())
        throw DbError::from(db.lastError());
}

} // namespace tarnvik
