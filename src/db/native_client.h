#pragma once
// What the connection's own calls into the Firebird client share (see
// database.h): the status vector as a DbError, our named parameters as the
// client's "?", a transaction rolled back unless committed, and the driver's
// attachment handle. Private to db/.
#include "db/db_error.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <ibase.h>
#include <vector>

namespace tarnvik::native {

// The client's messages for a status vector, joined as the Qt driver joins
// them, and whether its first code says the attachment is gone.
inline DbError statusError(const ISC_STATUS* status) {
    const long code = status[1];
    QString message;
    char buffer[512];
    const ISC_STATUS* cursor = status;
    while (fb_interpret(buffer, sizeof buffer, &cursor)) {
        if (!message.isEmpty())
            message += QStringLiteral(" - ");
        message += QString::fromUtf8(buffer);
    }
    if (message.isEmpty())
        message = QStringLiteral("database error %1").arg(code);
    return DbError(message.toStdString(), isConnectionLostCode(code), code);
}

// Our statements name their parameters; the client wants "?". An EXECUTE
// BLOCK is sent as it stands: a colon there names one of its own variables,
// and its parameters are always "?" marks.
inline QByteArray positionalSql(const QString& sql) {
    static const QRegularExpression named(QStringLiteral(":[A-Za-z_][A-Za-z0-9_]*"));
    static const QRegularExpression block(QStringLiteral("^\\s*execute\\s+block\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (block.match(sql).hasMatch())
        return sql.toUtf8();
    QString text = sql;
    text.replace(named, QStringLiteral("?"));
    return text.toUtf8();
}

// A transaction of our own on the driver's attachment, rolled back unless
// committed.
class NativeTransaction {
  public:
    NativeTransaction(isc_db_handle* db, const std::vector<char>& tpb) {
        ISC_STATUS_ARRAY status{};
        if (isc_start_transaction(status, &m_tr, 1, db, static_cast<unsigned short>(tpb.size()),
                                  tpb.data()))
            throw statusError(status);
    }
    ~NativeTransaction() {
        if (m_tr) {
            ISC_STATUS_ARRAY status{};
            isc_rollback_transaction(status, &m_tr);
        }
    }
    NativeTransaction(const NativeTransaction&) = delete;
    NativeTransaction& operator=(const NativeTransaction&) = delete;
    isc_tr_handle* handle() { return &m_tr; }
    void commit() {
        ISC_STATUS_ARRAY status{};
        if (isc_commit_transaction(status, &m_tr))
            throw statusError(status);
        m_tr = 0;
    }

  private:
    isc_tr_handle m_tr = 0;
};

// Rows the statement just run inserted, updated or deleted. Throws DbError.
int rowsAffected(isc_stmt_handle* stmt);

// A statement handle of the client, dropped on every path.
class StatementHandle {
  public:
    explicit StatementHandle(isc_db_handle* db) {
        ISC_STATUS_ARRAY status{};
        if (isc_dsql_allocate_statement(status, db, &m_handle))
            throw statusError(status);
    }
    ~StatementHandle() {
        ISC_STATUS_ARRAY status{};
        isc_dsql_free_statement(status, &m_handle, DSQL_drop);
    }
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;
    isc_stmt_handle* handle() { return &m_handle; }

  private:
    isc_stmt_handle m_handle = 0;
};

// The driver's isc_db_handle of an open connection. Throws DbError when the
// connection is not open.
isc_db_handle attachmentOf(const QSqlDatabase& db);

// Read-only read-committed: sees what is committed when each statement runs
// and holds back no garbage collection on the POS's database.
inline const std::vector<char> kReadTpb{isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                        isc_tpb_rec_version, isc_tpb_nowait};

// Read-committed write that waits at most `lockTimeoutSeconds` for a row
// someone else holds.
inline std::vector<char> shortWriteTpb(int lockTimeoutSeconds) {
    return {isc_tpb_version3,
            isc_tpb_write,
            isc_tpb_read_committed,
            isc_tpb_rec_version,
            isc_tpb_wait,
            isc_tpb_lock_timeout,
            1,
            char(lockTimeoutSeconds)};
}

// Integer parameters as the client takes them; null when there are none.
class IntegerParameters {
  public:
    explicit IntegerParameters(const QList<int>& values)
        : m_area(XSQLDA_LENGTH(values.isEmpty() ? 1 : values.size()), 0),
          m_values(values.begin(), values.end()), m_notNull(size_t(values.size()), 0) {
        auto* in = reinterpret_cast<XSQLDA*>(m_area.data());
        in->version = SQLDA_VERSION1;
        in->sqln = in->sqld = short(values.size());
        for (size_t i = 0; i < m_values.size(); ++i) {
            XSQLVAR& var = in->sqlvar[i];
            var.sqltype = SQL_LONG + 1;
            var.sqlscale = 0;
            var.sqllen = sizeof(ISC_LONG);
            var.sqldata = reinterpret_cast<ISC_SCHAR*>(&m_values[i]);
            var.sqlind = &m_notNull[i];
        }
    }
    IntegerParameters(const IntegerParameters&) = delete;
    IntegerParameters& operator=(const IntegerParameters&) = delete;
    XSQLDA* area() { return m_values.empty() ? nullptr : reinterpret_cast<XSQLDA*>(m_area.data()); }

  private:
    std::vector<char> m_area;
    std::vector<ISC_LONG> m_values;
    std::vector<short> m_notNull;
};

// Parameters of any of the types our statements bind (whole numbers, money
// and quantities, texts, dates, times of day and timestamps, typed or untyped
// nulls), as the client takes them: each in its own natural type, which the
// server converts to the column's. Texts go as UTF-8, the connection's
// character set. Null when there are none. A statement run row after row
// assigns each row's values to the same Parameters, which keeps its storage.
class Parameters {
  public:
    Parameters() = default;
    explicit Parameters(const QVariantList& values) { assign(values); }
    Parameters(const Parameters&) = delete;
    Parameters& operator=(const Parameters&) = delete;
    void assign(const QVariantList& values);
    XSQLDA* area() { return m_count == 0 ? nullptr : reinterpret_cast<XSQLDA*>(m_area.data()); }

  private:
    // One value: a number, a date or a time in place, a text beside it.
    struct Slot {
        alignas(8) char fixed[sizeof(ISC_TIMESTAMP) > 8 ? sizeof(ISC_TIMESTAMP) : 8];
        QByteArray text;
        short indicator = 0;
    };
    std::vector<char> m_area;
    std::vector<Slot> m_slots;
    int m_count = 0;
};

} // namespace tarnvik::native
