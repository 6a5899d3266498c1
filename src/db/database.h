#pragma once
// The single connection to the store's Firebird database ("FDConn"), through
// Qt's QIBASE driver and the distribution's libfbclient. Every statement is
// committed as soon as it completes (the driver's own transaction per
// statement), so an interrupted pass keeps what it had marked.
#include "data/failure.h"
#include "db/engine_lock_folder.h"
#include "db/link_watch.h"
#include <QList>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <map>
#include <memory>

namespace tarnvik {

class PreparedReads;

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

    // (Re)opens where `where` says, with user SYSDBA: the settings file's
    // server and database (attachmentOf in station/terminal_settings.h), or
    // another connection's parameters (a connection of the window's own
    // beside the engine's). Throws DbError carrying the client's message
    // when the attachment fails. A TCP attach that has not ended by the
    // watch's limit (LinkWatch::abortAfterMs) is given up: a lost
    // connection, opened again like any other, the attach left to end by
    // itself.
    void attach(const AttachmentParameters& where);

    // Opens again with the last parameters when closed (what a step that opens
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
    // One statement with parameters (":name" or "?"; whole numbers,
    // decimals, texts, dates, timestamps, nulls), in a read-committed
    // transaction that waits at most kLockTimeoutSeconds for a row someone
    // else holds, committed before this returns. Every write of the engine's
    // own goes this way. Returns the rows it changed. Throws DbError (the client's "lock time-out
    // on wait transaction" when the row stayed held).
    int execShortWrite(const QString& sql, const QVariantList& parameters) const;
    static constexpr int kLockTimeoutSeconds = 3;

    // Reads the agent runs at every tick, kept prepared on this connection's
    // attachment under `key`: prepared at the first call, the same ones
    // returned afterwards, and dropped when the connection closes or its
    // attachment changes, so that a reopened connection prepares them again.
    // `statements` must be the same at every call with the same key.
    // Throws DbError.
    PreparedReads& keptReads(const QString& key, const QStringList& statements);
    // Drops them (after a failed read: the next call prepares them afresh).
    void dropKeptReads(const QString& key);

    // A statement met a dead attachment, or an open failed: the connection
    // is closed and opened again by reopenIfDue, at growing intervals.
    void markLost(const Failure& why);
    bool lost() const { return m_lost; }
    // Why: the failure that lost it, or the last attempt's.
    const Failure& lostFailure() const { return m_lostFailure; }
    QString lostReason() const { return m_lostFailure.text; }
    // Milliseconds until the next attempt may run (0: due now).
    qint64 msUntilRetry() const;
    // Opens again when lost and the back-off has run out: true when the
    // connection is open on return. A failed attempt doubles the wait, up to
    // kMaxRetryDelayMs, and keeps its reason. Throws nothing.
    bool reopenIfDue();

    // A TCP attachment gives up when the server has not answered the
    // client's first packet within this many seconds (the client's own
    // default is 180 s). What comes after that first answer is bounded by
    // the engine's watchdog (see LinkWatch), not by the client.
    static constexpr int kConnectTimeoutSeconds = 10;

    // Where this connection marks its steps: its own watch unless the
    // engine gives it the one it shows.
    void watchSteps(std::shared_ptr<LinkWatch> watch);
    LinkWatch* linkWatch() const { return m_watch.get(); }
    // The same watch, for a side attachment of this connection's (whose
    // steps then show and are bounded like this connection's own).
    std::shared_ptr<LinkWatch> sharedLinkWatch() const { return m_watch; }
    // Marks one step of this connection for as long as the result lives
    // (for statements run through the driver on handle()).
    [[nodiscard]] DatabaseStep step() const;
    // The client's handle a stuck step may have closed under it: that of a
    // TCP attachment, 0 for a local one (no link to hang) or when closed.
    unsigned int abortableAttachment() const;

    // Monotonic milliseconds for the back-off; tests move it by hand.
    std::function<qint64()> nowMs;
    static constexpr int kFirstRetryDelayMs = 1000;
    static constexpr int kMaxRetryDelayMs = 30000;

  private:
    void open();
    void close();

    struct KeptReads {
        quintptr attachment = 0;
        std::unique_ptr<PreparedReads> reads;
    };

    QString m_name; // "FDConn" unless another Database holds that name
    QString m_server, m_path, m_password;
    bool m_lost = false;
    Failure m_lostFailure;
    int m_retryDelayMs = kFirstRetryDelayMs;
    qint64 m_nextRetryMs = 0;
    bool m_retryArmed = false;
    std::map<QString, KeptReads> m_keptReads;
    std::shared_ptr<LinkWatch> m_watch = std::make_shared<LinkWatch>();
};

// Database::execShortWrite on any open connection of the driver (a side
// attachment's, say). Throws DbError.
int execShortWrite(const QSqlDatabase& connection, const QString& sql,
                   const QVariantList& parameters);

// SELECTs with integer parameters prepared once on the connection's
// attachment through the Firebird client, and run many times: what the
// upload reads for every sale, without the statements being parsed again for
// each one (the driver ties a prepared statement to a transaction of its
// own, which then sees nothing committed after it began). Each group of
// reads runs in a read-only read-committed transaction of its own, like
// readIntegers. Rows come back as the driver gives them: a QSqlRecord with
// the same value types (typed nulls included). Belongs to the pass that
// made it; the statements go with the attachment.
class PreparedReads {
  public:
    // Throws DbError.
    PreparedReads(const Database& db, const QStringList& statements);
    ~PreparedReads();
    PreparedReads(const PreparedReads&) = delete;
    PreparedReads& operator=(const PreparedReads&) = delete;

    // Begins the transaction of a group of reads; a group not committed is
    // rolled back by the next begin() or the destructor. Throws DbError.
    void begin();
    // The same for a group whose statements also write (an EXECUTE BLOCK
    // that marks a row before it reads): read-committed, seeing the last
    // committed version of what it reads without waiting, and waiting at
    // most Database::kLockTimeoutSeconds for a row it writes that someone
    // else holds, as every write of the agent's. Throws DbError.
    void beginWriting();
    // The columns of statement number `statement`'s rows (names and types,
    // no values).
    QSqlRecord columns(int statement) const;
    // The rows of statement number `statement` for `parameters`, read
    // within the group's transaction. Throws DbError.
    QList<QSqlRecord> rows(int statement, const QList<int>& parameters);
    // Ends the group. Throws DbError.
    void commit();
    // Ends the group undoing what it wrote (after a failed statement: a kept
    // group must not stay open until its next use). Throws nothing.
    void rollback() noexcept;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A write with integer parameters prepared once on the connection's
// attachment and run many times, each run a short write transaction like
// execShortWrite (lock time-out, committed at once, on a worker while the
// window goes on). One run at a time. Belongs to the pass that made it.
class PreparedWrite {
  public:
    // Throws DbError.
    PreparedWrite(const Database& db, const QString& sql);
    ~PreparedWrite();
    PreparedWrite(const PreparedWrite&) = delete;
    PreparedWrite& operator=(const PreparedWrite&) = delete;
    // Throws DbError.
    void run(const QList<int>& parameters);

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// One transaction of the driver's for several statements read together: one
// consistent view, and one start and one commit instead of one of each per
// statement (each costs a write of the database's header or its transaction
// pages). Every statement run on the connection meanwhile joins it, so
// nothing may wait for events or the network while it is open; its queries
// must be gone before commit(). Rolled back unless committed.
class ReadTogether {
  public:
    // Throws DbError.
    explicit ReadTogether(QSqlDatabase db);
    ~ReadTogether();
    ReadTogether(const ReadTogether&) = delete;
    ReadTogether& operator=(const ReadTogether&) = delete;
    // Throws DbError.
    void commit();

  private:
    QSqlDatabase m_db;
    bool m_open = false;
};

// A second attachment to the same database, for the thread that makes it
// (a Qt SQL connection belongs to the thread that made it): long writes run
// on one away from the window's thread, in transactions of their own. Opened
// on construction, closed and removed on destruction.
class SideAttachment {
  public:
    // Throws DbError when the attachment fails. Its attach and the steps it
    // marks are marked on `watch` (none: not marked), where the watchdog of
    // the engine's own steps sees and bounds them too.
    explicit SideAttachment(const AttachmentParameters& where,
                            std::shared_ptr<LinkWatch> watch = {});
    ~SideAttachment();
    SideAttachment(const SideAttachment&) = delete;
    SideAttachment& operator=(const SideAttachment&) = delete;

    QSqlDatabase handle() const;
    // Marks one step on this attachment for as long as the result lives;
    // the step may be aborted when the attachment is a TCP one.
    [[nodiscard]] DatabaseStep step() const;
    LinkWatch* linkWatch() const { return m_watch.get(); }
    // The client's handle a stuck step may have closed under it (0: local).
    unsigned int abortableAttachment() const { return m_abortable; }

  private:
    QString m_name;
    std::shared_ptr<LinkWatch> m_watch;
    unsigned int m_abortable = 0;
};

// Driver attaches running on threads of their own (see Database::attach),
// those given up on included. The program's end waits for them within its
// budget: a thread left inside the client while the process unloads it
// could crash the exit.
int attachesRunning();
// Waits up to `timeoutMs` for every one of them to end; true when none runs.
bool waitForAttaches(int timeoutMs);

} // namespace tarnvik
