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
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <memory>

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

} // namespace tarnvik
