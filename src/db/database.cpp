#include "db/database.h"

#include "data/closing.h"
#include "db/db_error.h"
#include "db/engine_lock_folder.h"
#include "db/native_client.h"
#include <QAtomicInt>
#include <QElapsedTimer>
#include <QSet>
#include <QSqlDriver>
#include <chrono>
#include <condition_variable>
#include <ibase.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarnvik {

namespace {

const QString kDriver = QStringLiteral("QIBASE");

// The store's tables are Windows-1252; asking the client for UTF-8 makes it
// transliterate every text column to and from Unicode for us.
const QString kConnectOptions = QStringLiteral("ISC_DPB_LC_CTYPE=UTF8");

// The first connection of the process is "FDConn"; a second one alive at the
// same time (the console's beside the engine's, tests that build two
// contexts) gets a name of its own instead of silently replacing the first.
// A name is taken under one lock and kept until it is given back, so two
// threads making connections at once never get the same one.
std::mutex g_namesMutex;
QSet<QString> g_namesTaken;

QString takeConnectionName() {
    static int counter = 0;
    const std::lock_guard lock(g_namesMutex);
    QString name = QString::fromLatin1(Database::kConnectionName);
    while (g_namesTaken.contains(name) || QSqlDatabase::contains(name))
        name = QStringLiteral("%1-%2").arg(QLatin1String(Database::kConnectionName)).arg(++counter);
    g_namesTaken.insert(name);
    return name;
}

void giveBackConnectionName(const QString& name) {
    const std::lock_guard lock(g_namesMutex);
    g_namesTaken.remove(name);
}

qint64 monotonicMs() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

int nativeShortWrite(isc_db_handle* db, const QString& sql, const QVariantList& parameters) {
    native::NativeTransaction tr(db, native::shortWriteTpb(Database::kLockTimeoutSeconds));
    native::Parameters in(parameters);
    native::StatementHandle stmt(db);
    ISC_STATUS_ARRAY status{};
    const QByteArray text = native::positionalSql(sql);
    if (isc_dsql_prepare(status, tr.handle(), stmt.handle(), 0, text.constData(), SQL_DIALECT_V6,
                         nullptr))
        throw native::statusError(status);
    if (isc_dsql_execute(status, tr.handle(), stmt.handle(), SQL_DIALECT_V6, in.area()))
        throw native::statusError(status);
    const int rows = native::rowsAffected(stmt.handle());
    tr.commit();
    return rows;
}

// One attach through the Firebird client itself, with the connect
// time-out, detached at once: why it failed, with Firebird's error code,
// or nothing when it attached.
std::optional<DbError> attachOnce(const AttachmentParameters& where) {
    std::vector<char> dpb{char(isc_dpb_version1)};
    const auto addText = [&dpb](char tag, const QByteArray& text) {
        const QByteArray value = text.left(255);
        dpb.push_back(tag);
        dpb.push_back(char(value.size()));
        dpb.insert(dpb.end(), value.begin(), value.end());
    };
    addText(char(isc_dpb_user_name), QByteArrayLiteral("SYSDBA"));
    addText(char(isc_dpb_password), where.password.toLocal8Bit());
    const quint32 seconds = Database::kConnectTimeoutSeconds;
    dpb.push_back(char(isc_dpb_connect_timeout));
    dpb.push_back(4);
    for (int shift = 0; shift < 32; shift += 8)
        dpb.push_back(char((seconds >> shift) & 0xff));
    const QByteArray target = Database::connectionString(where.server, where.path).toLocal8Bit();
    ISC_STATUS_ARRAY status{};
    isc_db_handle probe = 0;
    if (isc_attach_database(status, short(target.size()), target.constData(), &probe,
                            short(dpb.size()), dpb.data())) {
        DbError error = native::statusError(status);
        // A server that let the time-out pass is told as a rejected
        // connection; one that cannot be reached, as a network error.
        if (status[1] == isc_connect_reject)
            return DbError(error.what(), true, error.code());
        return error;
    }
    isc_detach_database(status, &probe);
    return std::nullopt;
}

// The Qt driver's attach puts no connect time-out in its parameters, so a
// server PC that hangs would hold it for the client's default three minutes.
// A first attach of our own, with the time-out, finds out whether the server
// answers at all; anything else it meets (a wrong password, a missing file)
// the driver's attach then reports in its own words. Returns Firebird's
// code of what the first attach met (0 when it attached, or for a local
// attachment, which makes none), so a driver's attach that fails the same
// way is told by its code without a third attach.
long checkServerAnswers(const AttachmentParameters& where) {
    if (where.server.isEmpty()) {
        // Attached by this process's own engine: only through a lock folder
        // no other account can steer.
        if (const QString failure = embeddedLockFolderFailure(); !failure.isEmpty())
            throw DbError(failure.toStdString(), FailureKind::DatabaseLockFolder);
        return 0;
    }
    const std::optional<DbError> error = attachOnce(where);
    if (error && error->connectionLost())
        throw *error;
    return error ? error->code() : 0;
}

// The driver's failed local attach (no first attach was made), with the
// Firebird error code the driver does not give (only the SQLCODE): the
// client's own attach, tried once more, tells a refused password from a
// missing file or one that is no database.
DbError attachFailure(const QSqlError& driverError, const AttachmentParameters& where) {
    const std::optional<DbError> native = attachOnce(where);
    return DbError::from(driverError, native ? native->code() : 0);
}

std::atomic_int g_attachesRunning{0};
std::mutex g_attachEndedMutex;
std::condition_variable g_attachEnded;

void attachEnded() {
    const std::lock_guard lock(g_attachEndedMutex);
    --g_attachesRunning;
    g_attachEnded.notify_all();
}

// What the caller of a driver's attach and the thread that runs it share.
struct PendingAttach {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool abandoned = false;
    std::optional<DbError> error;
};

// The driver's attach of `db` (registered as `name`, not yet open), waited
// for at most `limitMs`. The driver passes the client no connect time-out,
// so a link that freezes after the connect check, or during the attach,
// would hold the caller for the client's own minutes; the attach runs on a
// thread of its own instead, and a wait that reaches the limit (or the
// program's end) is given up: the attach is left to end by itself, and its
// thread then closes and removes the connection, which nobody else touches
// again. True when open; false when given up. Throws DbError when the
// attach failed.
bool openWithin(QSqlDatabase db, const QString& name, long knownCode, qint64 limitMs) {
    auto pending = std::make_shared<PendingAttach>();
    ++g_attachesRunning;
    try {
        std::thread([db, name, knownCode, pending]() mutable {
            std::optional<DbError> error;
            if (!db.open())
                error = DbError::from(db.lastError(), knownCode);
            bool abandoned = false;
            {
                const std::lock_guard lock(pending->mutex);
                abandoned = pending->abandoned;
                pending->done = true;
                pending->error = error;
            }
            pending->ended.notify_all();
            if (abandoned) {
                db.close();
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(name);
                giveBackConnectionName(name);
            }
            db = QSqlDatabase();
            attachEnded();
        }).detach();
    } catch (...) {
        attachEnded();
        throw DbError("não foi possível iniciar a conexão com o banco de dados");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    std::unique_lock lock(pending->mutex);
    while (!pending->done) {
        if (closing() || std::chrono::steady_clock::now() >= deadline) {
            pending->abandoned = true;
            return false;
        }
        pending->ended.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (pending->error)
        throw *pending->error;
    return true;
}

DbError attachGivenUp(qint64 limitMs) {
    return DbError(QStringLiteral("o servidor do banco de dados não respondeu à conexão em %1 s")
                       .arg(limitMs / 1000)
                       .toStdString(),
                   true);
}

// The client's parameters of an attachment, the same for the main
// connection and a side one.
void configure(QSqlDatabase& db, const AttachmentParameters& where) {
    // Host stays empty: the client gets "server:path" (or the bare path for a
    // local attachment) as one string, on Firebird's default port.
    db.setHostName(QString());
    db.setDatabaseName(Database::connectionString(where.server, where.path));
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setPassword(where.password);
    db.setConnectOptions(kConnectOptions);
}

} // namespace

namespace native {

// Rows the statement just run inserted, updated or deleted.
int rowsAffected(isc_stmt_handle* stmt) {
    ISC_STATUS_ARRAY status{};
    const char items[] = {isc_info_sql_records};
    char buffer[128] = {};
    if (isc_dsql_sql_info(status, stmt, sizeof items, items, sizeof buffer, buffer))
        throw statusError(status);
    if (buffer[0] != isc_info_sql_records)
        return 0;
    int count = 0;
    const char* p = buffer + 3;
    const char* end = buffer + sizeof buffer;
    while (p + 3 <= end && *p != isc_info_end) {
        const char item = *p;
        const short length = short(isc_vax_integer(p + 1, 2));
        if (length < 0 || p + 3 + length > end)
            break;
        const int value = int(isc_vax_integer(p + 3, length));
        if (item == isc_info_req_insert_count || item == isc_info_req_update_count ||
            item == isc_info_req_delete_count)
            count += value;
        p += 3 + length;
    }
    return count;
}

isc_db_handle attachmentOf(const QSqlDatabase& db) {
    const QVariant v = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    // The QIBASE driver hands out its isc_db_handle (an unsigned integer).
    if (!v.isValid() || v.metaType().sizeOf() != int(sizeof(isc_db_handle)))
        throw DbError("a conexão com o banco de dados não está aberta");
    const isc_db_handle handle = *static_cast<const isc_db_handle*>(v.constData());
    if (!handle)
        throw DbError("a conexão com o banco de dados não está aberta");
    return handle;
}

} // namespace native

Database::Database() : nowMs(monotonicMs), m_name(takeConnectionName()) {
    // The connection exists, closed, from the start, so that isOpen() and
    // handle() work before the first attach. Without the driver the entry
    // is invalid, and open() reports that.
    if (QSqlDatabase::isDriverAvailable(kDriver))
        QSqlDatabase::addDatabase(kDriver, m_name);
}

Database::~Database() {
    m_keptReads.clear(); // their statements go before the attachment
    if (QSqlDatabase::contains(m_name)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    giveBackConnectionName(m_name);
}

QString Database::connectionString(const QString& server, const QString& path) {
    if (server.isEmpty())
        return path;
    return server + QLatin1Char(':') + path;
}

void Database::attach(const AttachmentParameters& where) {
    close();
    m_server = where.server;
    m_path = where.path;
    m_password = where.password;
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
    return QSqlDatabase::database(m_name, false).isOpen();
}

QSqlDatabase Database::handle() const {
    return QSqlDatabase::database(m_name, false);
}

void Database::watchSteps(std::shared_ptr<LinkWatch> watch) {
    if (watch)
        m_watch = std::move(watch);
}

DatabaseStep Database::step() const {
    return DatabaseStep(m_watch.get(), abortableAttachment());
}

unsigned int Database::abortableAttachment() const {
    if (m_server.isEmpty() || !isOpen())
        return 0;
    try {
        return native::attachmentOf(handle());
    } catch (const DbError&) {
        return 0;
    }
}

QList<int> Database::readIntegers(const QString& sql) const {
    const DatabaseStep step = this->step();
    isc_db_handle db = native::attachmentOf(handle());
    // Read-only read-committed: it sees what is committed and holds back no
    // garbage collection on the POS's database.
    native::NativeTransaction tr(&db, native::kReadTpb);
    native::StatementHandle statement(&db);
    isc_stmt_handle* stmt = statement.handle();
    ISC_STATUS_ARRAY status{};

    std::vector<char> daBuffer(XSQLDA_LENGTH(1));
    auto* out = reinterpret_cast<XSQLDA*>(daBuffer.data());
    out->version = SQLDA_VERSION1;
    out->sqln = 1;
    const QByteArray text = native::positionalSql(sql);
    if (isc_dsql_prepare(status, tr.handle(), stmt, 0, text.constData(), SQL_DIALECT_V6, out))
        throw native::statusError(status);
    if (out->sqld != 1)
        throw DbError("a consulta deve devolver uma coluna");
    ISC_LONG value = 0;
    short nullIndicator = 0;
    out->sqlvar[0].sqltype = SQL_LONG + 1;
    out->sqlvar[0].sqlscale = 0;
    out->sqlvar[0].sqllen = sizeof value;
    out->sqlvar[0].sqldata = reinterpret_cast<ISC_SCHAR*>(&value);
    out->sqlvar[0].sqlind = &nullIndicator;
    if (isc_dsql_execute(status, tr.handle(), stmt, SQL_DIALECT_V6, nullptr))
        throw native::statusError(status);
    QList<int> values;
    for (;;) {
        const ISC_STATUS rc = isc_dsql_fetch(status, stmt, SQL_DIALECT_V6, out);
        if (rc == 100)
            break;
        if (rc)
            throw native::statusError(status);
        if (nullIndicator >= 0)
            values.append(int(value));
    }
    tr.commit();
    return values;
}

int Database::execShortWrite(const QString& sql, const QVariantList& parameters) const {
    const DatabaseStep step = this->step();
    return tarnvik::execShortWrite(handle(), sql, parameters);
}

int execShortWrite(const QSqlDatabase& connection, const QString& sql,
                   const QVariantList& parameters) {
    isc_db_handle db = native::attachmentOf(connection);
    return nativeShortWrite(&db, sql, parameters);
}

void Database::markLost(const Failure& why) {
    close();
    if (!m_lost) {
        m_retryDelayMs = kFirstRetryDelayMs;
        m_lost = true;
    }
    m_lostFailure = why;
    m_nextRetryMs = nowMs() + m_retryDelayMs;
}

qint64 Database::msUntilRetry() const {
    return m_lost ? qMax<qint64>(0, m_nextRetryMs - nowMs()) : 0;
}

bool Database::reopenIfDue() {
    if (!m_lost)
        return isOpen();
    if (msUntilRetry() > 0)
        return false;
    try {
        open();
        m_lost = false;
        m_lostFailure = {};
        m_retryDelayMs = kFirstRetryDelayMs;
        return true;
    } catch (const std::exception& e) {
        close();
        m_lostFailure = failureOf(e, FailureKind::Database);
        m_retryDelayMs = qMin(m_retryDelayMs * 2, kMaxRetryDelayMs);
        m_nextRetryMs = nowMs() + m_retryDelayMs;
        return false;
    }
}

void Database::close() {
    m_keptReads.clear();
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

    // The attach is a step of its own, shown while it waits; it has no
    // handle yet that could be closed, so a TCP one is given up at the
    // watch's limit instead.
    const DatabaseStep step(m_watch.get(), 0);
    const long knownCode = checkServerAnswers(parameters());
    configure(db, parameters());
    if (m_server.isEmpty()) {
        if (!db.open())
            throw attachFailure(db.lastError(), parameters());
        return;
    }
    const qint64 limitMs = m_watch->abortAfterMs();
    if (openWithin(db, m_name, knownCode, limitMs))
        return;
    // The name stays with the attach left behind until it ends; this
    // connection goes on under a fresh one, closed.
    db = QSqlDatabase();
    m_name = takeConnectionName();
    QSqlDatabase::addDatabase(kDriver, m_name);
    throw attachGivenUp(limitMs);
}

PreparedReads& Database::keptReads(const QString& key, const QStringList& statements) {
    // The driver can be closed and opened again behind this object's back
    // (ensureOpen after someone closed the handle): statements prepared on
    // an attachment that is gone are never used on its successor.
    const auto attachment = quintptr(native::attachmentOf(handle()));
    const DatabaseStep step = this->step();
    KeptReads& kept = m_keptReads[key];
    if (!kept.reads || kept.attachment != attachment) {
        kept.reads.reset();
        kept.reads = std::make_unique<PreparedReads>(*this, statements);
        kept.attachment = attachment;
    }
    return *kept.reads;
}

void Database::dropKeptReads(const QString& key) {
    m_keptReads.erase(key);
}

ReadTogether::ReadTogether(QSqlDatabase db) : m_db(db) {
    if (!m_db.transaction())
        throw DbError::from(m_db.lastError());
    m_open = true;
}

ReadTogether::~ReadTogether() {
    if (m_open)
        m_db.rollback();
}

void ReadTogether::commit() {
    m_open = false;
    if (!m_db.commit()) {
        const DbError error = DbError::from(m_db.lastError());
        m_db.rollback();
        throw error;
    }
}

SideAttachment::SideAttachment(const AttachmentParameters& where, std::shared_ptr<LinkWatch> watch)
    : m_watch(std::move(watch)) {
    static QAtomicInt counter;
    m_name = QStringLiteral("side-%1").arg(++counter);
    if (!QSqlDatabase::isDriverAvailable(kDriver))
        throw DbError("Firebird driver not available: the Qt SQL plugin QIBASE "
                      "(package libqt6sql6-ibase) is not installed");
    // The attach is a step of its own, as the engine's is: shown while it
    // waits, with no handle yet that could be closed.
    const DatabaseStep attaching(m_watch.get(), 0);
    long knownCode = 0;
    try {
        knownCode = checkServerAnswers(where);
    } catch (const DbError&) {
        QSqlDatabase::removeDatabase(m_name);
        throw;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, m_name);
    configure(db, where);
    try {
        if (where.server.isEmpty()) {
            if (!db.open())
                throw attachFailure(db.lastError(), where);
        } else {
            const qint64 limitMs = m_watch ? m_watch->abortAfterMs() : LinkWatch::kAbortAfterMs;
            if (!openWithin(db, m_name, knownCode, limitMs)) {
                m_name.clear(); // the attach left behind removes it
                throw attachGivenUp(limitMs);
            }
        }
    } catch (const DbError&) {
        db = QSqlDatabase();
        if (!m_name.isEmpty())
            QSqlDatabase::removeDatabase(m_name);
        throw;
    }
    if (!where.server.isEmpty())
        m_abortable = native::attachmentOf(db);
}

DatabaseStep SideAttachment::step() const {
    return DatabaseStep(m_watch.get(), m_abortable);
}

SideAttachment::~SideAttachment() {
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase SideAttachment::handle() const {
    return QSqlDatabase::database(m_name, false);
}

int attachesRunning() {
    return g_attachesRunning.load();
}

bool waitForAttaches(int timeoutMs) {
    std::unique_lock lock(g_attachEndedMutex);
    return g_attachEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [] { return g_attachesRunning.load() == 0; });
}

} // namespace tarnvik
