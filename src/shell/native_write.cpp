/*
 * Runs statements in a write transaction of its own on the Firebird attachment behind an existing
 * Qt connection. The constructor builds the transaction with the lock timeout taken from Database,
 * exec prepares and executes one statement at a time in it, and commit ends it; exec throws once
 * it has ended.
 */
#include "shell/native_write.h"

#include "shell/database.h"
#include "shell/native_client.h"
#include <ibase.h>

namespace tarnvik {

struct NativeWriteTransaction::Impl {
    explicit Impl(const QSqlDatabase& connection)
        : db(native::attachmentOf(connection)),
          tr(&db, native::shortWriteTpb(Database::kLockTimeoutSeconds)) {}
    // Must stay declared before tr, which is built with its address: members are initialised in
    // declaration order.
    isc_db_handle db;
    native::NativeTransaction tr;
};

NativeWriteTransaction::NativeWriteTransaction(const QSqlDatabase& connection)
    : d(std::make_unique<Impl>(connection)) {}

NativeWriteTransaction::~NativeWriteTransaction() = default;

int NativeWriteTransaction::exec(const QString& sql, const QVariantList& parameters) {
    if (!*d->tr.handle())
        throw DbError("a transação já foi encerrada");
    native::Parameters in(parameters);
    native::StatementHandle stmt(&d->db);
    ISC_STATUS_ARRAY status{};
    const QByteArray text = sql.toUtf8();
    if (isc_dsql_prepare(status, d->tr.handle(), stmt.handle(), 0, text.constData(), SQL_DIALECT_V6,
                         nullptr))
        throw native::statusError(status);
    if (isc_dsql_execute(status, d->tr.handle(), stmt.handle(), SQL_DIALECT_V6, in.area()))
        throw native::statusError(status);
    // A typed COMMIT or ROLLBACK ends the transaction itself and clears the
    // handle; it changed no rows.
    if (!*d->tr.handle())
        return 0;
    return native::rowsAffected(stmt.handle());
}

// Does nothing when the transaction has already ended, for example through a COMMIT passed to
// exec.
void NativeWriteTransaction::commit() {
    if (!*d->tr.handle())
        return;
    d->tr.commit();
}

} // namespace tarnvik
