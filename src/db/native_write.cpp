#include "db/native_write.h"

#include "db/database.h"
#include "db/native_client.h"
#include <cstring>
#include <ibase.h>
#include <vector>

namespace tarnvik {

namespace {

// Prepares `sql` in `tr`, describing its output into `out` when there is one.
void prepareIn(isc_tr_handle* tr, isc_stmt_handle* stmt, const QString& sql, XSQLDA* out) {
    if (!*tr)
        throw DbError("a transação já foi encerrada");
    ISC_STATUS_ARRAY status{};
    const QByteArray text = sql.toUtf8();
    if (isc_dsql_prepare(status, tr, stmt, 0, text.constData(), SQL_DIALECT_V6, out))
        throw native::statusError(status);
}

} // namespace

struct NativeWriteTransaction::Impl {
    explicit Impl(const QSqlDatabase& connection)
        : db(native::attachmentOf(connection)),
          tr(&db, native::shortWriteTpb(Database::kLockTimeoutSeconds)) {}
    isc_db_handle db;
    native::NativeTransaction tr;
};

NativeWriteTransaction::NativeWriteTransaction(const QSqlDatabase& connection)
    : d(std::make_unique<Impl>(connection)) {}

NativeWriteTransaction::~NativeWriteTransaction() = default;

int NativeWriteTransaction::exec(const QString& sql, const QVariantList& parameters) {
    native::Parameters in(parameters);
    native::StatementHandle stmt(&d->db);
    prepareIn(d->tr.handle(), stmt.handle(), sql, nullptr);
    ISC_STATUS_ARRAY status{};
    if (isc_dsql_execute(status, d->tr.handle(), stmt.handle(), SQL_DIALECT_V6, in.area()))
        throw native::statusError(status);
    // A typed COMMIT or ROLLBACK ends the transaction itself and clears the
    // handle; it changed no rows.
    if (!*d->tr.handle())
        return 0;
    return native::rowsAffected(stmt.handle());
}

QVariantList NativeWriteTransaction::execReturning(const QString& sql,
                                                   const QVariantList& parameters) {
    native::Parameters in(parameters);
    native::StatementHandle stmt(&d->db);
    std::vector<char> outArea(XSQLDA_LENGTH(1), 0);
    const auto out = [&outArea] { return reinterpret_cast<XSQLDA*>(outArea.data()); };
    out()->version = SQLDA_VERSION1;
    out()->sqln = 1;
    prepareIn(d->tr.handle(), stmt.handle(), sql, out());
    ISC_STATUS_ARRAY status{};
    const short count = out()->sqld;
    if (count > out()->sqln) {
        outArea.assign(XSQLDA_LENGTH(count), 0);
        out()->version = SQLDA_VERSION1;
        out()->sqln = count;
        if (isc_dsql_describe(status, stmt.handle(), SQL_DIALECT_V6, out()))
            throw native::statusError(status);
    }
    // Every whole number is taken as a 64-bit integer and every text as a
    // counted one; the client converts the column's own type to these.
    std::vector<std::vector<char>> data(static_cast<size_t>(count));
    std::vector<short> nulls(static_cast<size_t>(count), 0);
    for (short i = 0; i < count; ++i) {
        XSQLVAR& v = out()->sqlvar[i];
        switch (v.sqltype & ~1) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            if (v.sqlscale != 0)
                throw DbError("o retorno da instrução tem um número com casas decimais");
            v.sqltype = SQL_INT64 + 1;
            v.sqllen = sizeof(ISC_INT64);
            break;
        case SQL_TEXT:
        case SQL_VARYING:
            v.sqltype = SQL_VARYING + 1;
            break;
        default:
            throw DbError("o retorno da instrução tem uma coluna de tipo não lido aqui");
        }
        data[size_t(i)].assign(size_t(v.sqllen) + sizeof(short), 0);
        v.sqldata = data[size_t(i)].data();
        v.sqlind = &nulls[size_t(i)];
    }
    if (isc_dsql_execute2(status, d->tr.handle(), stmt.handle(), SQL_DIALECT_V6, in.area(),
                          count > 0 ? out() : nullptr))
        throw native::statusError(status);
    if (count == 0 || native::rowsAffected(stmt.handle()) == 0)
        return {};
    QVariantList row;
    for (short i = 0; i < count; ++i) {
        const XSQLVAR& v = out()->sqlvar[i];
        const char* bytes = v.sqldata;
        if (*v.sqlind < 0) {
            row << QVariant();
        } else if ((v.sqltype & ~1) == SQL_INT64) {
            ISC_INT64 raw = 0;
            std::memcpy(&raw, bytes, sizeof raw);
            row << QVariant(qlonglong(raw));
        } else {
            short length = 0;
            std::memcpy(&length, bytes, sizeof length);
            row << QVariant(QString::fromUtf8(bytes + sizeof(short), length));
        }
    }
    return row;
}

void NativeWriteTransaction::commit() {
    if (!*d->tr.handle())
        return;
    d->tr.commit();
}

} // namespace tarnvik
