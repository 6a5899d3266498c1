#include "maintenance/result_model.h"
#include "db/db_error.h"
#include "db/native_write.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

namespace tarnvik::maintenance {

namespace {

qint64 cellKey(int row, int column) {
    return (qint64(row) << 32) | quint32(column);
}

} // namespace

ResultModel::ResultModel(QObject* parent) : QSqlQueryModel(parent) {}

void ResultModel::close() {
    m_edited.clear();
    m_newRow.reset();
    m_table.clear();
    m_kinds.clear();
    m_keyColumns.clear();
    m_text.clear();
    clear();
}

void ResultModel::open(const QString& text, const QSqlDatabase& db) {
    close();
    QSqlQuery query(db);
    if (!query.exec(text))
        throw DbError::from(query.lastError());
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        m_kinds.push_back(columnKind(record.field(i)));

    // Editable only when every column names a distinct column of the same
    // table: a computed or aliased column has nowhere to be written.
    QString table;
    bool single = record.count() > 0;
    QStringList seen;
    QSqlRecord tableRecord;
    for (int i = 0; single && i < record.count(); ++i) {
        const QString owner = record.field(i).tableName().trimmed();
        if (owner.isEmpty() || (!table.isEmpty() && owner != table))
            single = false;
        table = owner;
    }
    if (single) {
        tableRecord = db.driver()->record(table);
        for (int i = 0; single && i < record.count(); ++i) {
            const QString name = record.fieldName(i);
            single = tableRecord.indexOf(name) >= 0 && !seen.contains(name);
            seen << name;
        }
    }
    if (single) {
        // Rows are found again by their primary key when the result holds it,
        // otherwise by all their values; a write must touch exactly one row.
        const QSqlIndex key = db.driver()->primaryIndex(table);
        bool keyShown = key.count() > 0;
        for (int i = 0; keyShown && i < key.count(); ++i) {
            const int at = record.indexOf(key.fieldName(i));
            keyShown = at >= 0;
            m_keyColumns.push_back(at);
        }
        if (!keyShown) {
            m_keyColumns.clear();
            for (int i = 0; i < record.count(); ++i) {
                const ValueKind k = m_kinds[size_t(i)].kind;
                if (k != ValueKind::TextBlob && k != ValueKind::BinaryBlob)
                    m_keyColumns.push_back(i);
            }
        }
        if (!m_keyColumns.empty())
            m_table = table;
    }
    m_db = db;
    m_text = text;
    setQuery(std::move(query));
}

void ResultModel::reopen() {
    const QString text = m_text;
    const QSqlDatabase db = m_db;
    try {
        open(text, db);
    } catch (const DbError& e) {
        fail(QString::fromUtf8(e.what()));
    }
}

int ResultModel::sourceRows() const {
    return QSqlQueryModel::rowCount();
}

int ResultModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return sourceRows() + (m_newRow ? 1 : 0);
}

bool ResultModel::canFetchMore(const QModelIndex& parent) const {
    // The new row sits after the fetched rows until it is written.
    return !m_newRow && QSqlQueryModel::canFetchMore(parent);
}

QVariant ResultModel::valueAt(int row, int column) const {
    if (m_newRow && row == sourceRows()) {
        const QVariant& v = (*m_newRow)[size_t(column)];
        return v.isValid() ? v : QVariant();
    }
    const auto edited = m_edited.constFind(cellKey(row, column));
    if (edited != m_edited.constEnd())
        return *edited;
    return QSqlQueryModel::data(index(row, column), Qt::DisplayRole);
}

QVariant ResultModel::data(const QModelIndex& idx, int role) const {
    if (!idx.isValid() || idx.column() >= int(m_kinds.size()) || idx.row() >= rowCount())
        return QSqlQueryModel::data(idx, role);
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != NullRole)
        return QSqlQueryModel::data(idx, role);
    const QVariant value = valueAt(idx.row(), idx.column());
    const bool null = value.isNull();
    if (role == NullRole)
        return null;
    if (null)
        return role == Qt::DisplayRole ? QVariant(kNullText) : QVariant(QString());
    return plainText(m_kinds[size_t(idx.column())], value);
}

Qt::ItemFlags ResultModel::flags(const QModelIndex& idx) const {
    Qt::ItemFlags f = QSqlQueryModel::flags(idx);
    if (idx.isValid() && !m_table.isEmpty() &&
        m_kinds[size_t(idx.column())].kind != ValueKind::BinaryBlob)
        f |= Qt::ItemIsEditable;
    return f;
}

void ResultModel::fail(const QString& message) {
    emit writeFailed(message);
}

bool ResultModel::writeOne(const QString& sql, const QVariantList& values) {
    // An edit of the grid is written here, on the window's thread, because
    // its wait is bounded: the native write transaction waits at most
    // Database::kLockTimeoutSeconds for a row the POS holds, then fails and
    // changes nothing (the driver's own transactions would wait until the POS
    // commits, with the window frozen meanwhile).
    QString problem;
    try {
        NativeWriteTransaction transaction(m_db);
        const int changed = transaction.exec(sql, values);
        if (changed == 1)
            transaction.commit();
        else if (changed == 0)
            problem = QStringLiteral("O registro não foi encontrado na tabela %1; "
                                     "nada foi gravado.")
                          .arg(m_table);
        else
            problem = QStringLiteral("A alteração atingiria %1 registros iguais da "
                                     "tabela %2; nada foi gravado.")
                          .arg(changed)
                          .arg(m_table);
    } catch (const std::exception& e) {
        problem = QString::fromUtf8(e.what());
    }
    if (!problem.isEmpty()) {
        fail(problem);
        return false;
    }
    return true;
}

QString ResultModel::whereKey(int row, QVariantList& values) const {
    const QSqlRecord rec = record();
    QStringList terms;
    for (int column : m_keyColumns) {
        const QString name = quotedIdentifier(rec.fieldName(column));
        const QVariant v = valueAt(row, column);
        if (v.isNull()) {
            terms << name + QStringLiteral(" IS NULL");
        } else {
            terms << name + QStringLiteral(" = ?");
            values << v;
        }
    }
    return terms.join(QStringLiteral(" AND "));
}

bool ResultModel::setData(const QModelIndex& idx, const QVariant& value, int role) {
    if (role != Qt::EditRole || !idx.isValid() || !(flags(idx) & Qt::ItemIsEditable))
        return false;
    const int row = idx.row();
    const int column = idx.column();
    const ColumnKind& kind = m_kinds[size_t(column)];
    const QString typed = value.toString();
    if (typed == data(idx, Qt::EditRole).toString() && !(m_newRow && row == sourceRows()))
        return true; // unchanged: nothing to write
    const QString columnName = record().fieldName(column);

    QVariant newValue;
    const bool textual = kind.kind == ValueKind::Text || kind.kind == ValueKind::FixedText ||
                         kind.kind == ValueKind::TextBlob || kind.kind == ValueKind::Other;
    if (!typed.trimmed().isEmpty() || textual) {
        const std::optional<QVariant> parsed = parsePlainText(kind, typed);
        if (!parsed) {
            fail(QStringLiteral("Valor inválido para a coluna %1: %2").arg(columnName, typed));
            return false;
        }
        newValue = *parsed;
    } // else: an empty number, date or time is NULL

    if (m_newRow && row == sourceRows()) {
        (*m_newRow)[size_t(column)] = newValue.isNull() ? QVariant() : newValue;
        emit dataChanged(idx, idx);
        return true;
    }
    QVariantList values;
    values << newValue;
    const QString sql = QStringLiteral("UPDATE %1 SET %2 = ? WHERE ")
                            .arg(quotedIdentifier(m_table), quotedIdentifier(columnName)) +
                        whereKey(row, values);
    if (!writeOne(sql, values))
        return false;
    m_edited.insert(cellKey(row, column), newValue);
    emit dataChanged(idx, idx);
    return true;
}

bool ResultModel::insertRows(int row, int count, const QModelIndex& parent) {
    if (parent.isValid() || count != 1 || m_table.isEmpty() || m_newRow || row != sourceRows())
        return false;
    beginInsertRows(QModelIndex(), row, row);
    m_newRow = std::vector<QVariant>(m_kinds.size());
    endInsertRows();
    return true;
}

bool ResultModel::removeRows(int row, int count, const QModelIndex& parent) {
    if (parent.isValid() || count != 1 || m_table.isEmpty() || row < 0 || row >= rowCount())
        return false;
    if (m_newRow && row == sourceRows()) {
        revert();
        return true;
    }
    QVariantList values;
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE ").arg(quotedIdentifier(m_table)) +
                        whereKey(row, values);
    if (!writeOne(sql, values))
        return false;
    reopen();
    return true;
}

bool ResultModel::submit() {
    if (!m_newRow)
        return true;
    const QSqlRecord rec = record();
    QStringList names;
    QStringList marks;
    QVariantList values;
    for (size_t i = 0; i < m_newRow->size(); ++i) {
        const QVariant& v = (*m_newRow)[i];
        if (!v.isValid())
            continue;
        names << quotedIdentifier(rec.fieldName(int(i)));
        marks << QStringLiteral("?");
        values << v;
    }
    if (names.isEmpty()) {
        revert(); // nothing typed: nothing to add
        return true;
    }
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(quotedIdentifier(m_table), names.join(QStringLiteral(", ")),
                                 marks.join(QStringLiteral(", ")));
    if (!writeOne(sql, values))
        return false; // the row stays, so what was typed can be corrected
    m_newRow.reset();
    reopen();
    return true;
}

void ResultModel::revert() {
    if (!m_newRow)
        return;
    const int row = sourceRows();
    beginRemoveRows(QModelIndex(), row, row);
    m_newRow.reset();
    endRemoveRows();
}

} // namespace tarnvik::maintenance
