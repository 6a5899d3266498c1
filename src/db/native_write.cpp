#include "db/native_write.h"

#include "db/database.h"
#include "db/native_client.h"
#include <algorithm>
#include <chrono>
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

// The columns of one row a statement gives back, taken as our reads take
// them: every whole number as a 64-bit integer, every text as a counted one
// and, when asked for, every other number as a double (the client converts
// the column's own type to these).
class OutputRow {
  public:
    // `decimals`: numbers with decimals (scaled or floating) are read too,
    // as doubles.
    explicit OutputRow(bool decimals = false) : m_area(XSQLDA_LENGTH(1), 0), m_decimals(decimals) {
        area()->version = SQLDA_VERSION1;
        area()->sqln = 1;
    }
    XSQLDA* area() { return reinterpret_cast<XSQLDA*>(m_area.data()); }
    short count() { return area()->sqld; }

    // After the statement was prepared with area(): the whole description,
    // and a place for each value. Throws DbError for a column of a type not
    // read here.
    void describe(isc_stmt_handle* stmt) {
        const short n = count();
        if (n > area()->sqln) {
            m_area.assign(XSQLDA_LENGTH(n), 0);
            area()->version = SQLDA_VERSION1;
            area()->sqln = n;
            ISC_STATUS_ARRAY status{};
            if (isc_dsql_describe(status, stmt, SQL_DIALECT_V6, area()))
                throw native::statusError(status);
        }
        m_data.assign(size_t(n), {});
        m_nulls.assign(size_t(n), 0);
        for (short i = 0; i < n; ++i) {
            XSQLVAR& v = area()->sqlvar[i];
            switch (v.sqltype & ~1) {
            case SQL_SHORT:
            case SQL_LONG:
            case SQL_INT64:
                if (v.sqlscale == 0) {
                    v.sqltype = SQL_INT64 + 1;
                    v.sqllen = sizeof(ISC_INT64);
                    break;
                }
                if (!m_decimals)
                    throw DbError("o retorno da instrução tem um número com casas decimais");
                [[fallthrough]];
            case SQL_FLOAT:
            case SQL_DOUBLE:
                if (!m_decimals)
                    throw DbError("o retorno da instrução tem uma coluna de tipo não lido aqui");
                v.sqltype = SQL_DOUBLE + 1;
                v.sqlscale = 0;
                v.sqllen = sizeof(double);
                break;
            case SQL_TEXT:
            case SQL_VARYING:
                v.sqltype = SQL_VARYING + 1;
                break;
            default:
                throw DbError("o retorno da instrução tem uma coluna de tipo não lido aqui");
            }
            m_data[size_t(i)].assign(size_t(v.sqllen) + sizeof(short), 0);
            v.sqldata = m_data[size_t(i)].data();
            v.sqlind = &m_nulls[size_t(i)];
        }
    }

    // The values the last execution or fetch left in the places.
    QVariantList values() {
        QVariantList row;
        for (short i = 0; i < count(); ++i) {
            const XSQLVAR& v = area()->sqlvar[i];
            const char* bytes = v.sqldata;
            if (*v.sqlind < 0) {
                row << QVariant();
            } else if ((v.sqltype & ~1) == SQL_INT64) {
                ISC_INT64 raw = 0;
                std::memcpy(&raw, bytes, sizeof raw);
                row << QVariant(qlonglong(raw));
            } else if ((v.sqltype & ~1) == SQL_DOUBLE) {
                double raw = 0;
                std::memcpy(&raw, bytes, sizeof raw);
                row << QVariant(raw);
            } else {
                short length = 0;
                std::memcpy(&length, bytes, sizeof length);
                row << QVariant(QString::fromUtf8(bytes + sizeof(short), length));
            }
        }
        return row;
    }

  private:
    std::vector<char> m_area;
    bool m_decimals = false;
    std::vector<std::vector<char>> m_data;
    std::vector<short> m_nulls;
};

// Whether one of `codes` is among the error codes of a status vector (of
// ISC_STATUS_LENGTH entries).
bool hasCode(const ISC_STATUS* status, std::initializer_list<ISC_STATUS> codes) {
    for (int i = 0; i + 1 < ISC_STATUS_LENGTH && status[i] != isc_arg_end;) {
        const ISC_STATUS kind = status[i];
        if (kind == isc_arg_gds &&
            std::find(codes.begin(), codes.end(), status[i + 1]) != codes.end())
            return true;
        i += kind == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

using Clock = std::chrono::steady_clock;

// Whether a failed statement, run from `started`, gave up on a row someone
// else kept: locked past the lock time-out, or changed by a transaction
// still open. A new key that another transaction's uncommitted row also
// holds is checked against that row by waiting for its transaction; when
// the wait runs out, Firebird reports the key as taken. Such a report that
// came only after that wait is a held row, not a duplicate (which is
// reported at once). The lock manager counts the time-out in whole seconds
// and gives up within its last second, so the bound is a second short.
bool rowWasHeld(const ISC_STATUS* status, Clock::time_point started) {
    if (hasCode(status, {isc_lock_conflict, isc_deadlock, isc_update_conflict, isc_lock_timeout}))
        return true;
    const auto waited = Clock::now() - started;
    const auto waitedOut =
        std::max(std::chrono::milliseconds(500),
                 std::chrono::milliseconds((Database::kLockTimeoutSeconds - 1) * 900));
    return hasCode(status, {isc_unique_key_violation, isc_no_dup}) && waited >= waitedOut;
}

[[noreturn]] void throwWriteFailure(const ISC_STATUS* status, Clock::time_point started) {
    const DbError error = native::statusError(status);
    if (rowWasHeld(status, started))
        throw HeldRowError(error.what(), error.connectionLost(), error.code());
    if (hasCode(status, {isc_unique_key_violation, isc_no_dup}))
        throw KeyConflictError(error.what(), error.connectionLost(), error.code());
    throw error;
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
    OutputRow out;
    prepareIn(d->tr.handle(), stmt.handle(), sql, out.area());
    out.describe(stmt.handle());
    ISC_STATUS_ARRAY status{};
    if (isc_dsql_execute2(status, d->tr.handle(), stmt.handle(), SQL_DIALECT_V6, in.area(),
                          out.count() > 0 ? out.area() : nullptr))
        throw native::statusError(status);
    if (out.count() == 0 || native::rowsAffected(stmt.handle()) == 0)
        return {};
    return out.values();
}

void NativeWriteTransaction::commit() {
    if (!*d->tr.handle())
        return;
    d->tr.commit();
}

} // namespace tarnvik

namespace tarnvik {

namespace {

// Read-committed write that waits at most the lock time-out, and that waits
// (rather than reading past it) for a row version another transaction has
// not committed yet: a new key checked against such a row then waits for
// the other transaction too, so a row the POS holds is reported as held
// (see rowWasHeld) and not, at once, as a duplicate of its committed value.
std::vector<char> rowWriteTpb() {
    return {isc_tpb_version3,
            isc_tpb_write,
            isc_tpb_read_committed,
            isc_tpb_no_rec_version,
            isc_tpb_wait,
            isc_tpb_lock_timeout,
            1,
            char(Database::kLockTimeoutSeconds)};
}

struct WriteStatement {
    isc_stmt_handle handle = 0;
    bool select = false;
    native::Parameters in;
    OutputRow out;
};

} // namespace

struct PreparedWrites::Impl {
    explicit Impl(const QSqlDatabase& connection)
        : db(native::attachmentOf(connection)), tpb(rowWriteTpb()) {}
    ~Impl() {
        tr.reset();
        for (auto& st : statements) {
            ISC_STATUS_ARRAY status{};
            isc_dsql_free_statement(status, &st->handle, DSQL_drop);
        }
    }

    // The open transaction, or one of the statement's own.
    template <class Run> auto inTransaction(Run run) {
        if (tr)
            return run(tr->handle());
        native::NativeTransaction own(&db, tpb);
        auto result = run(own.handle());
        own.commit();
        return result;
    }

    WriteStatement& statement(int index) {
        if (index < 0 || size_t(index) >= statements.size())
            throw DbError("instrução preparada desconhecida");
        return *statements[size_t(index)];
    }

    isc_db_handle db;
    const std::vector<char> tpb;
    std::optional<native::NativeTransaction> tr;
    // Kept in place: the client holds pointers into their areas.
    std::vector<std::unique_ptr<WriteStatement>> statements;
};

PreparedWrites::PreparedWrites(const QSqlDatabase& connection)
    : d(std::make_unique<Impl>(connection)) {}

PreparedWrites::~PreparedWrites() = default;

int PreparedWrites::prepare(const QString& sql) {
    auto st = std::make_unique<WriteStatement>();
    ISC_STATUS_ARRAY status{};
    if (isc_dsql_allocate_statement(status, &d->db, &st->handle))
        throw native::statusError(status);
    d->statements.push_back(std::move(st));
    WriteStatement& added = *d->statements.back();
    d->inTransaction([&](isc_tr_handle* tr) {
        prepareIn(tr, &added.handle, sql, added.out.area());
        return 0;
    });
    added.out.describe(&added.handle);
    // Only a SELECT gives rows to fetch; anything else that describes
    // columns gives them back from its execution (RETURNING).
    char item = isc_info_sql_stmt_type;
    char answer[16] = {};
    if (isc_dsql_sql_info(status, &added.handle, 1, &item, sizeof answer, answer))
        throw native::statusError(status);
    if (answer[0] == isc_info_sql_stmt_type) {
        const short length = short(isc_vax_integer(answer + 1, 2));
        added.select = isc_vax_integer(answer + 3, length) == isc_info_sql_stmt_select;
    }
    return int(d->statements.size() - 1);
}

int PreparedWrites::exec(int statement, const QVariantList& parameters) {
    return execute(statement, parameters, true);
}

void PreparedWrites::run(int statement, const QVariantList& parameters) {
    execute(statement, parameters, false);
}

int PreparedWrites::execute(int statement, const QVariantList& parameters, bool count) {
    WriteStatement& st = d->statement(statement);
    st.in.assign(parameters);
    return d->inTransaction([&](isc_tr_handle* tr) {
        ISC_STATUS_ARRAY status{};
        const Clock::time_point started = Clock::now();
        if (isc_dsql_execute(status, tr, &st.handle, SQL_DIALECT_V6, st.in.area()))
            throwWriteFailure(status, started);
        const int rows = count ? native::rowsAffected(&st.handle) : 0;
        if (st.select)
            isc_dsql_free_statement(status, &st.handle, DSQL_close);
        return rows;
    });
}

std::optional<QVariantList> PreparedWrites::firstRow(int statement,
                                                     const QVariantList& parameters) {
    WriteStatement& st = d->statement(statement);
    if (!st.select)
        throw DbError("a instrução não é uma consulta");
    st.in.assign(parameters);
    return d->inTransaction([&](isc_tr_handle* tr) -> std::optional<QVariantList> {
        ISC_STATUS_ARRAY status{};
        const Clock::time_point started = Clock::now();
        if (isc_dsql_execute(status, tr, &st.handle, SQL_DIALECT_V6, st.in.area()))
            throwWriteFailure(status, started);
        const ISC_STATUS fetched =
            isc_dsql_fetch(status, &st.handle, SQL_DIALECT_V6, st.out.area());
        if (fetched != 0 && fetched != 100) {
            const DbError error = native::statusError(status);
            ISC_STATUS_ARRAY closing{};
            isc_dsql_free_statement(closing, &st.handle, DSQL_close);
            throw error;
        }
        std::optional<QVariantList> row;
        if (fetched == 0)
            row = st.out.values();
        isc_dsql_free_statement(status, &st.handle, DSQL_close);
        return row;
    });
}

void PreparedWrites::begin() {
    if (d->tr)
        throw DbError("uma transação já está aberta");
    d->tr.emplace(&d->db, d->tpb);
}

void PreparedWrites::commit() {
    if (!d->tr)
        return;
    try {
        d->tr->commit();
    } catch (...) {
        d->tr.reset(); // rolled back
        throw;
    }
    d->tr.reset();
}

bool PreparedWrites::inTransaction() const {
    return d->tr.has_value();
}

} // namespace tarnvik

namespace tarnvik {

void readEachRow(const QSqlDatabase& connection, const QString& sql,
                 const std::function<void(const QVariantList&)>& row) {
    isc_db_handle db = native::attachmentOf(connection);
    native::NativeTransaction tr(&db, native::kReadTpb);
    native::StatementHandle stmt(&db);
    OutputRow out(true);
    prepareIn(tr.handle(), stmt.handle(), sql, out.area());
    out.describe(stmt.handle());
    ISC_STATUS_ARRAY status{};
    if (isc_dsql_execute(status, tr.handle(), stmt.handle(), SQL_DIALECT_V6, nullptr))
        throw native::statusError(status);
    for (;;) {
        const ISC_STATUS rc = isc_dsql_fetch(status, stmt.handle(), SQL_DIALECT_V6, out.area());
        if (rc == 100)
            break;
        if (rc)
            throw native::statusError(status);
        row(out.values());
    }
    tr.commit();
}

} // namespace tarnvik
