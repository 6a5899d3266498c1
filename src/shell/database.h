#pragma once
// The single connection to the store's Firebird database ("FDConn"), through
// Qt's QIBASE driver and the distribution's libfbclient. Every statement is
// committed as soon as it completes (the driver's own transaction per
// statement), so an interrupted pass keeps what it had marked.
#include "shell/terminal_settings.h"
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>

namespace tarnvik {

// Where and as whom the connection attaches: what a second attachment of
// another thread needs (see SideAttachment).
struct AttachmentParameters {
    QString server;
    QString path;
    QString password;
};

class Database {
  public:
    static constexpr const char* kConnectionName = "FDConn";

    Database();
    ~Database(); // closes and removes the connection
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // "server:path" for a TCP attachment, the bare path for a local one.
    static QString connectionString(const QString& server, const QString& path);

    // (Re)opens from the settings with user SYSDBA and `password`. Throws
    // DbError carrying the client's message when the attachment fails.
    void ConexaoDB(const TerminalSettings& settings, const QString& password);

    // Opens again with the last parameters when closed (what a Part that opens
    // a dataset on a closed connection gets). Throws DbError.
    void ensureOpen();

    bool isOpen() const;
    QSqlDatabase handle() const;
    AttachmentParameters parameters() const { return {m_server, m_path, m_password}; }

    // Short transactions of their own, through the Firebird client on this
    // connection's attachment (the Qt driver only starts read-write snapshot
    // transactions that wait for ever on a locked row).
    //
    // The integers of a one-column SELECT, read in a read-only read-committed
    // transaction committed before this returns; NULLs are left out. Throws
    // DbError.
    QList<int> readIntegers(const QString& sql) const;
    // One statement with integer parameters (":name" or "?"), in a
    // read-committed transaction that waits at most kLockTimeoutSeconds for a
    // row someone else holds, committed before this returns. The commit waits
    // for the disk, so on the window's thread the statement runs on a worker
    // while the window goes on. Throws DbError.
    void execShortWrite(const QString& sql, const QList<int>& parameters) const;
    static constexpr int kLockTimeoutSeconds = 3;

    // A statement met a dead attachment, or an open failed: the connection
    // is closed and opened again by reopenIfDue, at growing intervals.
    void markLost(const QString& reason);
    bool lost() const { return m_lost; }
    QString lostReason() const { return m_lostReason; }
    // Milliseconds until the next attempt may run (0: due now).
    qint64 msUntilRetry() const;
    int retryDelayMs() const { return m_retryDelayMs; }
    // Opens again when lost and the back-off has run out: true when the
    // connection is open on return. A failed attempt doubles the wait, up to
    // kMaxRetryDelayMs, and keeps its reason. Throws nothing.
    bool reopenIfDue();

    // Monotonic milliseconds for the back-off; tests move it by hand.
    std::function<qint64()> nowMs;
    static constexpr int kFirstRetryDelayMs = 1000;
    static constexpr int kMaxRetryDelayMs = 30000;

  private:
    void open();
    void close();

    QString m_name; // "FDConn" unless another Database holds that name
    QString m_server, m_path, m_password;
    bool m_lost = false;
    QString m_lostReason;
    int m_retryDelayMs = kFirstRetryDelayMs;
    qint64 m_nextRetryMs = 0;
    bool m_retryArmed = false;
};

// A second attachment to the same database, for the thread that makes it
// (a Qt SQL connection belongs to the thread that made it): long writes run
// on one away from the window's thread, in transactions of their own. Opened
// on construction, closed and removed on destruction.
class SideAttachment {
  public:
    // Throws DbError when the attachment fails.
    explicit SideAttachment(const AttachmentParameters& where);
    ~SideAttachment();
    SideAttachment(const SideAttachment&) = delete;
    SideAttachment& operator=(const SideAttachment&) = delete;

    QSqlDatabase handle() const;

  private:
    QString m_name;
};

} // namespace tarnvik
