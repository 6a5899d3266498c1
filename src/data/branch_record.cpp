#include "data/branch_record.h"

#include "data/db_error.h"
#include "data/schema.h"
#include <QSqlQuery>
#include <QSqlRecord>

namespace tarnvik {

void BranchRecord::refresh(QSqlDatabase db) {
    // Read into a fresh map first: a failing statement leaves the values the
    // Parts are working with untouched.
    QVariantMap row;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        execOrThrow(q, sql::kBranch);
        if (q.next()) {
            const QSqlRecord rec = q.record();
            for (int i = 0; i < rec.count(); ++i)
                row.insert(rec.fieldName(i).toUpper(), rec.value(i));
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
