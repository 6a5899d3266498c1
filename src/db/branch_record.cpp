#include "db/branch_record.h"

#include "db/db_error.h"
#include "db/schema.h"
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace tarnvik {

namespace {

// Firebird's SQL_TEXT (CHAR(n)); the low bit only says "nullable".
constexpr int kSqlText = 452;

// A CHAR(n) column arrives blank-padded to its byte length in the connection
// character set (4 bytes a character in UTF-8), so "S" reads as "S   ". The
// padding is not part of the value: CHAR compares without trailing blanks.
QVariant columnValue(const QSqlField& field) {
    QVariant v = field.value();
    if ((field.typeID() & ~1) != kSqlText || v.isNull() || v.typeId() != QMetaType::QString)
        return v;
    QString s = v.toString();
    qsizetype end = s.size();
    while (end > 0 && s.at(end - 1) == QLatin1Char(' '))
        --end;
    s.truncate(end);
    return s;
}

} // namespace

void BranchRecord::refresh(QSqlDatabase db) {
    // Read into a fresh map first: a failing statement leaves the values the
    // agent's steps are working with untouched.
    QVariantMap row;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        execOrThrow(q, sql::kBranch);
        if (q.next()) {
            const QSqlRecord rec = q.record();
            for (int i = 0; i < rec.count(); ++i)
                row.insert(rec.fieldName(i).toUpper(), columnValue(rec.field(i)));
        }
    } // the query, and the driver's read transaction with it, ends here
    m_row = std::move(row);
    m_loaded = true;
}

void BranchRecord::clear() {
    m_row.clear();
    m_loaded = false;
}

QVariant BranchRecord::value(const QString& column) const {
    return m_row.value(column.toUpper());
}

int BranchRecord::integer(const QString& column) const {
    const QVariant v = value(column);
    if (!v.isValid() || v.isNull())
        return 0;
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? n : 0;
}

QString BranchRecord::text(const QString& column) const {
    const QVariant v = value(column);
    if (!v.isValid() || v.isNull())
        return QString();
    return v.toString();
}

QDate BranchRecord::sincronizadoEm() const {
    const QVariant v = value(QStringLiteral("SINCRONIZADO_EM"));
    if (!v.isValid() || v.isNull())
        return QDate();
    return v.toDate();
}

} // namespace tarnvik
