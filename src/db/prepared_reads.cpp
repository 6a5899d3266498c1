/*
 * Runs prepared Firebird statements through the client API and decodes the fetched buffers into Qt
 * values. Reads share one group transaction: begin or beginWriting opens it, rows executes and
 * fetches inside it, and commit, rollback or the next begin ends it. The constructor prepares the
 * statements in list order, and a statement's index in that list is the number rows and columns
 * take. PreparedWrite holds a single statement instead and gives each run a transaction of its
 * own, committed at once.
 */
#include "db/database.h"
#include "db/native_client.h"
#include "db/native_write.h"

#include <QDate>
#include <QDateTime>
#include <QSqlField>
#include <QTime>
#include <QVariant>
#include <cmath>
#include <cstring>
#include <optional>

namespace tarnvik {

namespace {

// The value type the driver gives a column (a scaled integer is a double).
QMetaType typeOf(const XSQLVAR& v) {
    // A negative scale counts decimal places: a NUMERIC(9,2) arrives as SQL_LONG with scale -2 and
    // so becomes a Double field.
    const bool scaled = v.sqlscale < 0;
    // The lowest bit of sqltype only says that the column may be NULL; masking it lets one case
    // serve both forms.
    switch (v.sqltype & ~1) {
    case SQL_VARYING:
    case SQL_TEXT:
        return QMetaType(QMetaType::QString);
    case SQL_SHORT:
    case SQL_LONG:
        return QMetaType(scaled ? QMetaType::Double : QMetaType::Int);
    case SQL_INT64:
        return QMetaType(scaled ? QMetaType::Double : QMetaType::LongLong);
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return QMetaType(QMetaType::Double);
    case SQL_TIMESTAMP:
        return QMetaType(QMetaType::QDateTime);
    case SQL_TYPE_TIME:
        return QMetaType(QMetaType::QTime);
    case SQL_TYPE_DATE:
        return QMetaType(QMetaType::QDate);
    case SQL_BLOB:
        return QMetaType(QMetaType::QByteArray);
    case SQL_BOOLEAN:
        return QMetaType(QMetaType::Bool);
    default:
        return QMetaType();
    }
}

// Firebird counts days from 17 November 1858 and time in 1/10,000 s.
const QDate kDayZero(1858, 11, 17);

QTime timeOf(ISC_TIME t) {
    // Dividing by 10 gives milliseconds and drops the last digit: 432,005,678 becomes 43,200,567
    // ms, which is 12:00:00.567.
    return QTime(0, 0).addMSecs(int(t / 10));
}

// With a negative scale, raw 12345 and scale -2 give 123.45 as a double. Otherwise `plain` picks
// the integer type, which has to match what typeOf reports for the same column.
template <class Integer> QVariant scaledValue(Integer raw, short scale, QMetaType::Type plain) {
    if (scale < 0)
        return QVariant(double(raw) * std::pow(10.0, scale));
    return plain == QMetaType::LongLong ? QVariant(qlonglong(raw)) : QVariant(int(raw));
}

// The buffers one output column is fetched into. The statement's XSQLVAR keeps raw pointers to
// both members, so they must stay where they are once prepare has linked them.
struct Column {
    std::vector<char> data;
    short nullIndicator = 0;
};

// One prepared statement with its output buffers. outArea points into columns, so a copy of this
// struct would still fetch into the original's buffers.
struct Statement {
    isc_stmt_handle handle = 0;
    std::vector<char> outArea;
    std::vector<Column> columns;
    int parameterCount = 0;
    // Field names and types without values; rows copies it for each fetched row.
    QSqlRecord shape;

    // An XSQLDA varies in length with its column count, hence the byte buffer. Call this again
    // after outArea is reassigned, since the old pointer may dangle.
    XSQLDA* out() { return reinterpret_cast<XSQLDA*>(outArea.data()); }
};

// A statement of a writing group (an EXECUTE BLOCK's update) gave up on a
// row someone else kept: HeldRowError, so the caller knows which part failed.
[[noreturn]] void throwReadFailure(const ISC_STATUS* status) {
    const DbError error = native::statusError(status);
    // The status vector is a run of type and value pairs, except that isc_arg_cstring takes three
    // slots (type, length, pointer). Stepping by the wrong width would read a value as a type.
    for (int i = 0; i + 1 < ISC_STATUS_LENGTH && status[i] != isc_arg_end;
         i += status[i] == isc_arg_cstring ? 3 : 2)
        if (status[i] == isc_arg_gds &&
            (status[i + 1] == isc_lock_conflict || status[i + 1] == isc_deadlock ||
             status[i + 1] == isc_update_conflict || status[i + 1] == isc_lock_timeout))
            throw HeldRowError(error.what(), error.connectionLost(), error.code());
    throw error;
}

} // namespace

struct PreparedReads::Impl {
    isc_db_handle db = 0;
    LinkWatch* watch = nullptr;
    unsigned int abortable = 0;
    std::vector<Statement> statements;
    std::optional<native::NativeTransaction> group;

    void prepare(Statement& st, const QString& sql);
    QVariant valueOf(const XSQLVAR& v);
    QByteArray blob(ISC_QUAD id);
    ~Impl() {
        // The group ends before its statements are dropped; left to member destruction, it would
        // end after the loop.
        group.reset();
        for (Statement& st : statements) {
            // A zero handle belongs to a statement never allocated, as when the constructor threw
            // part-way through the list. Drop errors are ignored because a destructor must not
            // throw.
            if (st.handle) {
                ISC_STATUS_ARRAY status{};
                isc_dsql_free_statement(status, &st.handle, DSQL_drop);
            }
        }
    }
};

void PreparedReads::Impl::prepare(Statement& st, const QString& sql) {
    ISC_STATUS_ARRAY status{};
    if (isc_dsql_allocate_statement(status, &db, &st.handle))
        throw native::statusError(status);
    // Preparing needs a transaction, but the statement outlives it, so a short one serves here and
    // the group is opened later.
    native::NativeTransaction tr(&db, native::kReadTpb);
    st.outArea.assign(XSQLDA_LENGTH(1), 0);
    st.out()->version = SQLDA_VERSION1;
    st.out()->sqln = 1;
    const QByteArray text = native::positionalSql(sql);
    if (isc_dsql_prepare(status, tr.handle(), &st.handle, 0, text.constData(), SQL_DIALECT_V6,
                         st.out()))
        throw native::statusError(status);
    const short count = st.out()->sqld;
    // The first try has room for one column, while sqld reports how many there are. A SELECT of
    // five gives 5 > 1, so the area is rebuilt for five and described again.
    if (count > st.out()->sqln) {
        st.outArea.assign(XSQLDA_LENGTH(count), 0);
        st.out()->version = SQLDA_VERSION1;
        st.out()->sqln = count;
        if (isc_dsql_describe(status, &st.handle, SQL_DIALECT_V6, st.out()))
            throw native::statusError(status);
    }
    // One slot is enough here: only the number of "?" marks is read from sqld, and rows checks its
    // parameters against it.
    std::vector<char> inArea(XSQLDA_LENGTH(1), 0);
    auto* in = reinterpret_cast<XSQLDA*>(inArea.data());
    in->version = SQLDA_VERSION1;
    in->sqln = 1;
    if (isc_dsql_describe_bind(status, &st.handle, SQL_DIALECT_V6, in))
        throw native::statusError(status);
    st.parameterCount = in->sqld;
    tr.commit();

    // Sized once, before the loop takes addresses of its elements; a later resize could move the
    // null indicators away from sqlind.
    st.columns.resize(size_t(count));
    for (short i = 0; i < count; ++i) {
        XSQLVAR& v = st.out()->sqlvar[i];
        Column& c = st.columns[size_t(i)];
        const int type = v.sqltype & ~1;
        // A VARCHAR's sqllen leaves out its two-byte length prefix, so that is added, plus one
        // spare byte: sqllen 80 gives 83 bytes, a plain four-byte integer 5.
        c.data.assign(size_t(v.sqllen) + (type == SQL_VARYING ? sizeof(short) : 0) + 1, 0);
        v.sqldata = c.data.data();
        v.sqltype = short(type | 1); // always with a null indicator
        v.sqlind = &c.nullIndicator;
        st.shape.append(QSqlField(QString::fromLatin1(v.aliasname, v.aliasname_length).simplified(),
                                  typeOf(v)));
    }
}

// Reads a whole blob inside the group transaction, so a group must be open.
QByteArray PreparedReads::Impl::blob(ISC_QUAD id) {
    ISC_STATUS_ARRAY status{};
    isc_blob_handle handle = 0;
    if (isc_open_blob2(status, &db, group->handle(), &handle, &id, 0, nullptr))
        throw native::statusError(status);
    QByteArray bytes;
    char segment[8192];
    for (;;) {
        unsigned short length = 0;
        const ISC_STATUS rc = isc_get_segment(status, &handle, &length, sizeof segment, segment);
        // isc_segment is no failure: the segment was longer than the buffer and the next call
        // continues it. A segment of 20,000 bytes arrives as 8192, 8192 and 3616.
        if (rc && rc != isc_segment) {
            if (rc == isc_segstr_eof)
                break;
            // Closing gets its own status vector, so the error thrown next is still the one from
            // the read.
            ISC_STATUS_ARRAY closing{};
            isc_close_blob(closing, &handle);
            throw native::statusError(status);
        }
        bytes.append(segment, length);
    }
    isc_close_blob(status, &handle);
    return bytes;
}

QVariant PreparedReads::Impl::valueOf(const XSQLVAR& v) {
    // A negative indicator marks NULL, and the buffer then holds nothing usable. The null QVariant
    // still carries the column's type.
    if (*v.sqlind < 0)
        return QVariant(typeOf(v));
    const char* data = v.sqldata;
    switch (v.sqltype & ~1) {
    case SQL_VARYING: {
        short length = 0;
        // The buffer is plain bytes with no promise of alignment, so values are copied out rather
        // than read through a cast pointer.
        std::memcpy(&length, data, sizeof length);
        return QString::fromUtf8(data + sizeof(short), length);
    }
    case SQL_TEXT:
        // A CHAR fills its declared width, and its trailing blanks are kept.
        return QString::fromUtf8(data, v.sqllen);
    case SQL_SHORT: {
        short raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        return scaledValue(raw, v.sqlscale, QMetaType::Int);
    }
    case SQL_LONG: {
        ISC_LONG raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        return scaledValue(raw, v.sqlscale, QMetaType::Int);
    }
    case SQL_INT64: {
        ISC_INT64 raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        return scaledValue(raw, v.sqlscale, QMetaType::LongLong);
    }
    case SQL_FLOAT: {
        float raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        return QVariant(double(raw));
    }
    case SQL_DOUBLE: {
        double raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        return QVariant(raw);
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP raw{};
        std::memcpy(&raw, data, sizeof raw);
        return QDateTime(kDayZero.addDays(raw.timestamp_date), timeOf(raw.timestamp_time));
    }
    case SQL_TYPE_DATE: {
        ISC_DATE raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        // For example, raw 60000 gives 25 February 2023.
        return kDayZero.addDays(raw);
    }
    case SQL_TYPE_TIME: {
        ISC_TIME raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        return timeOf(raw);
    }
    case SQL_BOOLEAN:
        return QVariant(*data != 0);
    case SQL_BLOB: {
        ISC_QUAD id{};
        std::memcpy(&id, data, sizeof id);
        return blob(id);
    }
    default:
        return QVariant();
    }
}

PreparedReads::PreparedReads(const Database& db, const QStringList& statements)
    : d(std::make_unique<Impl>()) {
    d->db = native::attachmentOf(db.handle());
    d->watch = db.linkWatch();
    d->abortable = db.abortableAttachment();
    const DatabaseStep step(d->watch, d->abortable);
    d->statements.resize(size_t(statements.size()));
    for (qsizetype i = 0; i < statements.size(); ++i)
        d->prepare(d->statements[size_t(i)], statements[i]);
}

PreparedReads::~PreparedReads() = default;

void PreparedReads::begin() {
    const DatabaseStep step(d->watch, d->abortable);
    // A group still open is dropped uncommitted. Should the new one fail to start, the group stays
    // empty and rows refuses to run.
    d->group.reset();
    d->group.emplace(&d->db, native::kReadTpb);
}

void PreparedReads::beginWriting() {
    const DatabaseStep step(d->watch, d->abortable);
    d->group.reset();
    d->group.emplace(&d->db, native::shortWriteTpb(Database::kLockTimeoutSeconds));
}

void PreparedReads::rollback() noexcept {
    d->group.reset();
}

QSqlRecord PreparedReads::columns(int statement) const {
    return d->statements.at(size_t(statement)).shape;
}

void PreparedReads::commit() {
    // Without an open group there is nothing to commit, and the call does nothing.
    if (!d->group)
        return;
    const DatabaseStep step(d->watch, d->abortable);
    native::NativeTransaction& tr = *d->group;
    // If this throws, the group stays set until rollback, another begin or the destructor ends it.
    tr.commit();
    d->group.reset();
}

// Gathers the full result in memory; an error part-way throws and discards the rows already read.
QList<QSqlRecord> PreparedReads::rows(int statement, const QList<int>& parameters) {
    if (!d->group)
        throw DbError("leitura sem transação");
    Statement& st = d->statements.at(size_t(statement));
    if (parameters.size() != st.parameterCount)
        throw DbError("número de parâmetros diferente do esperado pela consulta");
    const DatabaseStep step(d->watch, d->abortable);
    native::IntegerParameters in(parameters);
    ISC_STATUS_ARRAY status{};
    if (isc_dsql_execute(status, d->group->handle(), &st.handle, SQL_DIALECT_V6, in.area()))
        throwReadFailure(status);
    // The cursor is closed however this ends, so the statement can run again.
    struct CursorClose {
        isc_stmt_handle* s;
        ~CursorClose() {
            ISC_STATUS_ARRAY closing{};
            isc_dsql_free_statement(closing, s, DSQL_close);
        }
    } closeCursor{&st.handle};

    QList<QSqlRecord> rows;
    XSQLDA* out = st.out();
    for (;;) {
        const ISC_STATUS rc = isc_dsql_fetch(status, &st.handle, SQL_DIALECT_V6, out);
        if (rc == 100)
            break;
        if (rc)
            throwReadFailure(status);
        QSqlRecord row = st.shape;
        // Values are copied out before the next fetch overwrites the shared buffers, and blobs are
        // read in full here, so the rows outlive the transaction.
        for (short i = 0; i < out->sqld; ++i)
            row.setValue(i, d->valueOf(out->sqlvar[i]));
        rows.append(row);
    }
    return rows;
}

struct PreparedWrite::Impl {
    isc_db_handle db = 0;
    LinkWatch* watch = nullptr;
    unsigned int abortable = 0;
    std::optional<native::StatementHandle> statement;
};

PreparedWrite::PreparedWrite(const Database& db, const QString& sql) : d(std::make_unique<Impl>()) {
    d->db = native::attachmentOf(db.handle());
    d->watch = db.linkWatch();
    d->abortable = db.abortableAttachment();
    const DatabaseStep step(d->watch, d->abortable);
    d->statement.emplace(&d->db);
    native::NativeTransaction tr(&d->db, native::kReadTpb);
    const QByteArray text = native::positionalSql(sql);
    ISC_STATUS_ARRAY status{};
    // No output area is passed, as run fetches nothing.
    if (isc_dsql_prepare(status, tr.handle(), d->statement->handle(), 0, text.constData(),
                         SQL_DIALECT_V6, nullptr))
        throw native::statusError(status);
    tr.commit();
}

PreparedWrite::~PreparedWrite() = default;

void PreparedWrite::run(const QList<int>& parameters) {
    const DatabaseStep step(d->watch, d->abortable);
    native::NativeTransaction tr(&d->db, native::shortWriteTpb(Database::kLockTimeoutSeconds));
    native::IntegerParameters in(parameters);
    ISC_STATUS_ARRAY status{};
    // On failure the exception leaves before the commit, and the transaction goes with `tr`.
    if (isc_dsql_execute(status, tr.handle(), d->statement->handle(), SQL_DIALECT_V6, in.area()))
        throw native::statusError(status);
    tr.commit();
}

} // namespace tarnvik
