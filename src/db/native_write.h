#pragma once
// A write transaction of our own through the Firebird client, on the
// attachment of an open Qt connection: read-committed, waiting at most
// Database::kLockTimeoutSeconds for a row someone else holds (the Qt driver's
// transactions wait for ever, so a row the POS keeps locked would hold the
// caller until the POS commits). Several statements can run in it; it is
// rolled back unless committed, so they take effect all together or not at
// all. A row that stayed held fails its statement with the database's
// "deadlock - update conflicts with concurrent update" once the time-out
// has run out.
//
// One transaction belongs to one thread at a time; the connection it works
// on must stay open while it lives.
#include "db/db_error.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

namespace tarnvik {

class NativeWriteTransaction {
  public:
    // Starts the transaction on `connection`'s attachment. Throws DbError.
    explicit NativeWriteTransaction(const QSqlDatabase& connection);
    ~NativeWriteTransaction(); // rolls back unless committed
    NativeWriteTransaction(const NativeWriteTransaction&) = delete;
    NativeWriteTransaction& operator=(const NativeWriteTransaction&) = delete;

    // Runs `sql` sent as it stands (DDL, EXECUTE BLOCK and the like
    // included; nothing in the text is rewritten), with `parameters` bound
    // to its "?" marks in order. Returns the rows it inserted, updated or
    // deleted. Throws DbError; the transaction is then only fit for
    // rolling back.
    int exec(const QString& sql, const QVariantList& parameters = {});

    // Runs a statement that returns at most one row (INSERT ... RETURNING,
    // an UPDATE of one row with RETURNING) and gives back that row's values:
    // whole numbers as qlonglong, texts as QString, NULL as a null QVariant;
    // an empty list when it touched no row. A column of any other type throws
    // DbError before anything runs. Otherwise as exec.
    QVariantList execReturning(const QString& sql, const QVariantList& parameters = {});

    // Throws DbError. A transaction a statement already ended (a typed
    // COMMIT or ROLLBACK) has nothing left to commit.
    void commit();

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Runs a SELECT without parameters on `connection`'s attachment, in a
// read-only read-committed transaction of its own (it waits for no one and
// sees what is committed), and hands each row to `row` as it is fetched:
// whole numbers as qlonglong, numbers with decimals as double, texts as
// QString, NULL as a null QVariant; a column of any other type throws
// DbError before anything runs. What the driver's forward-only query does,
// at a fraction of its cost per row. Throws DbError.
void readEachRow(const QSqlDatabase& connection, const QString& sql,
                 const std::function<void(const QVariantList&)>& row);

// A statement gave up on a row someone else kept locked for the whole lock
// time-out (or that was changed by a transaction still open).
class HeldRowError : public DbError {
  public:
    using DbError::DbError;
};

// A statement would have given a row a key (primary or unique) that another
// committed row already has.
class KeyConflictError : public DbError {
  public:
    using DbError::DbError;
};

// Statements prepared once on an open connection's attachment and run row
// after row: each run costs the execution alone (no preparing, no driver
// conversions, no status round trips beyond the execution's own). They run
// in write transactions of the same kind as NativeWriteTransaction's (read-
// committed, waiting at most Database::kLockTimeoutSeconds for a held row,
// which then fails its statement with HeldRowError), begun and committed by
// the caller; a statement run while none is open runs in one of its own,
// committed at once. A statement that fails leaves nothing of itself behind
// (Firebird undoes it within its transaction), so the transaction can still
// commit what ran before it. The statements survive commits.
//
// For one thread at a time; the connection must stay open while it lives.
class PreparedWrites {
  public:
    // Throws DbError when the connection is not open.
    explicit PreparedWrites(const QSqlDatabase& connection);
    ~PreparedWrites(); // rolls back the open transaction, drops the statements
    PreparedWrites(const PreparedWrites&) = delete;
    PreparedWrites& operator=(const PreparedWrites&) = delete;

    // Prepares `sql` ("?" marks) and returns its number for exec and
    // firstRow. Throws DbError.
    int prepare(const QString& sql);

    // Runs statement `statement` with `parameters` bound in order; returns
    // the rows it inserted, updated or deleted. Throws HeldRowError,
    // KeyConflictError or DbError.
    int exec(int statement, const QVariantList& parameters);
    // As exec, for a statement whose count of rows is not needed (one
    // status call less).
    void run(int statement, const QVariantList& parameters);
    // Runs a SELECT and gives back its first row (whole numbers as
    // qlonglong, texts as QString, NULL as a null QVariant), nothing when it
    // found none. A column of any other type throws DbError.
    std::optional<QVariantList> firstRow(int statement, const QVariantList& parameters);

    // Throws DbError.
    void begin();
    // Throws DbError; the transaction is gone either way.
    void commit();
    bool inTransaction() const;

  private:
    int execute(int statement, const QVariantList& parameters, bool count);

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tarnvik
