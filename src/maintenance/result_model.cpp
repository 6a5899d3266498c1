#include "maintenance/result_model.h"
#include "db/db_error.h"
#include "db/native_write.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>
#include <memory>
#include <stdexcept>

namespace tarnvik::maintenance {

namespace {

qint64 cellKey(int row, int column) {
    // Row 2, column 3 gives 2 * 4294967296 + 3 = 8589934595, so no two cells share a key.
    return (qint64(row) << 32) | quint32(column);
}

// Every result of every console has a cursor number of its own.
std::atomic_int g_nextCursor{1};

// Up to kBatchRows more rows of the cursor; on the session's thread.
void readRows(QSqlQuery& query, ResultModel::Batch& batch, int columns) {
    while (int(batch.rows.size()) < ResultModel::kBatchRows) {
        if (!query.next()) {
            if (query.lastError().isValid())
                throw DbError::from(query.lastError());
            batch.more = false;
            return;
        }
        std::vector<QVariant> row;
        row.reserve(size_t(columns));
        for (int i = 0; i < columns; ++i)
            row.push_back(query.value(i));
        batch.rows.push_back(std::move(row));
    }
    batch.more = true;
}

// Runs the query on the session's thread and works out where its rows could
// be written: only when every column names a distinct column of the same
// table (a computed or aliased column has nowhere to be written).
void openOnSession(SessionLink& link, int cursor, const QString& text, ResultModel::Batch& batch) {
    const QSqlDatabase db = link.db();
    QSqlQuery& query = link.cursor(cursor);
    query.setForwardOnly(true);
    if (!query.exec(text)) {
        const DbError error = DbError::from(query.lastError());
        link.dropCursor(cursor);
        throw error;
    }
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i) {
        batch.names << record.fieldName(i);
        batch.kinds.push_back(columnKind(record.field(i)));
    }
    QString table;
    bool single = record.count() > 0;
    for (int i = 0; single && i < record.count(); ++i) {
        const QString owner = record.field(i).tableName().trimmed();
        if (owner.isEmpty() || (!table.isEmpty() && owner != table))
            single = false;
        table = owner;
    }
    if (single) {
        const QSqlRecord tableRecord = db.driver()->record(table);
        QStringList seen;
        for (int i = 0; single && i < record.count(); ++i) {
            const QString name = record.fieldName(i);
            single = tableRecord.indexOf(name) >= 0 && !seen.contains(name);
            seen << name;
        }
    }
    if (single) {
        // Rows are found again by their primary key when the result holds
        // it, otherwise by all their values; a write must touch exactly one
        // row.
        const QSqlIndex key = db.driver()->primaryIndex(table);
        bool keyShown = key.count() > 0;
        for (int i = 0; keyShown && i < key.count(); ++i) {
            const int at = record.indexOf(key.fieldName(i));
            keyShown = at >= 0;
            batch.keyColumns.push_back(at);
        }
        if (!keyShown) {
            batch.keyColumns.clear();
            for (int i = 0; i < record.count(); ++i) {
                const ValueKind k = batch.kinds[size_t(i)].kind;
                if (k != ValueKind::TextBlob && k != ValueKind::BinaryBlob)
                    batch.keyColumns.push_back(i);
            }
        }
        if (!batch.keyColumns.empty())
            batch.table = table;
    }
    try {
        readRows(query, batch, record.count());
    } catch (...) {
        link.dropCursor(cursor);
        throw;
    }
    if (!batch.more)
        link.dropCursor(cursor);
}

} // namespace

ResultModel::ResultModel(DatabaseSession& session, QObject* parent)
    : QAbstractTableModel(parent), m_session(session) {}

ResultModel::~ResultModel() {
    // Answers still on their way find the model gone (m_life); its cursor
    // is let go on the session's thread.
    if (m_cursor != 0) {
        const int cursor = m_cursor;
        m_session.run([cursor](SessionLink& link) { link.dropCursor(cursor); }, {});
    }
}

DatabaseSession::Done ResultModel::whileAlive(DatabaseSession::Done done) const {
    return [life = std::weak_ptr<int>(m_life), done = std::move(done)](std::exception_ptr f) {
        if (!life.expired())
            done(f);
    };
}

void ResultModel::forget() {
    if (m_cursor != 0) {
        const int cursor = m_cursor;
        m_session.run([cursor](SessionLink& link) { link.dropCursor(cursor); }, {});
    }
    m_cursor = 0;
    m_edited.clear();
    m_newRow.reset();
    m_table.clear();
    m_names.clear();
    m_kinds.clear();
    m_keyColumns.clear();
    m_rows.clear();
    m_more = false;
    m_text.clear();
}

void ResultModel::close() {
    beginResetModel();
    forget();
    endResetModel();
    setReading(false);
}

void ResultModel::setReading(bool reading) {
    const bool before = waiting();
    m_reading = reading;
    if (waiting() != before)
        emit waitingChanged(waiting());
}

void ResultModel::setWriting(bool writing) {
    const bool before = waiting();
    m_writing = writing;
    if (waiting() != before)
        emit waitingChanged(waiting());
}

void ResultModel::open(const QString& text, Opened opened) {
    close();
    const int cursor = g_nextCursor++;
    m_cursor = cursor;
    m_text = text;
    setReading(true);
    auto batch = std::make_shared<Batch>();
    m_session.run(
        [cursor, text, batch](SessionLink& link) { openOnSession(link, cursor, text, *batch); },
        [this, cursor, text, batch, opened = std::move(opened)](std::exception_ptr failure) {
            if (m_cursor != cursor)
                return; // another result was asked for meanwhile
            setReading(false);
            if (failure) {
                m_cursor = 0;
                m_text.clear();
            } else {
                beginResetModel();
                m_names = std::move(batch->names);
                m_kinds = std::move(batch->kinds);
                m_table = std::move(batch->table);
                m_keyColumns = std::move(batch->keyColumns);
                m_rows = std::move(batch->rows);
                m_more = batch->more;
                if (!m_more)
                    m_cursor = 0; // the session has let it go
                m_text = text;
                endResetModel();
            }
            if (opened)
                opened(failure);
        });
}

void ResultModel::reopen() {
    const QString text = m_text;
    open(text, [this](std::exception_ptr failure) {
        if (!failure)
            return;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            emit writeFailed(QString::fromUtf8(e.what()));
        }
    });
}

int ResultModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return sourceRows() + (m_newRow ? 1 : 0);
}

int ResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_names.size());
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_names.size())
        return m_names.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool ResultModel::canFetchMore(const QModelIndex& parent) const {
    // The new row sits after the fetched rows until it is written.
    return !parent.isValid() && m_more && !m_reading && !m_newRow;
}

void ResultModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    const int cursor = m_cursor;
    const int columns = int(m_names.size());
    setReading(true);
    auto batch = std::make_shared<Batch>();
    m_session.run(
        [cursor, columns, batch](SessionLink& link) {
            if (!link.hasCursor(cursor))
                return; // let go meanwhile: nothing more to read
            try {
                readRows(link.cursor(cursor), *batch, columns);
            } catch (...) {
                link.dropCursor(cursor);
                throw;
            }
            if (!batch->more)
                link.dropCursor(cursor);
        },
        whileAlive([this, cursor, batch](std::exception_ptr failure) {
            if (m_cursor != cursor)
                return;
            setReading(false);
            m_more = !failure && batch->more;
            if (!m_more)
                m_cursor = 0;
            if (!batch->rows.empty()) {
                const int first = sourceRows();
                beginInsertRows(QModelIndex(), first, first + int(batch->rows.size()) - 1);
                for (auto& row : batch->rows)
                    m_rows.push_back(std::move(row));
                endInsertRows();
            }
            if (failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& e) {
                    emit writeFailed(QString::fromUtf8(e.what()));
                }
            }
        }));
}

QVariant ResultModel::valueAt(int row, int column) const {
    if (m_newRow && row == sourceRows()) {
        const QVariant& v = (*m_newRow)[size_t(column)];
        return v.isValid() ? v : QVariant();
    }
    const auto edited = m_edited.constFind(cellKey(row, column));
    if (edited != m_edited.constEnd())
        return *edited;
    return m_rows[size_t(row)][size_t(column)];
}

QVariant ResultModel::data(const QModelIndex& idx, int role) const {
    if (!idx.isValid() || idx.column() >= int(m_kinds.size()) || idx.row() >= rowCount())
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != NullRole)
        return {};
    const QVariant value = valueAt(idx.row(), idx.column());
    const bool null = value.isNull();
    if (role == NullRole)
        return null;
    if (null)
        return role == Qt::DisplayRole ? QVariant(kNullText) : QVariant(QString());
    return plainText(m_kinds[size_t(idx.column())], value);
}

Qt::ItemFlags ResultModel::flags(const QModelIndex& idx) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(idx);
    if (idx.isValid() && !m_table.isEmpty() && !m_writing &&
        m_kinds[size_t(idx.column())].kind != ValueKind::BinaryBlob)
        f |= Qt::ItemIsEditable;
    return f;
}

void ResultModel::writeOne(const QString& sql, const QVariantList& values,
                           std::function<void(bool)> then) {
    setWriting(true);
    const QString table = m_table;
    // The native write transaction waits at most
    // Database::kLockTimeoutSeconds for a row the POS holds, then fails and
    // changes nothing (the driver's own transactions would wait until the
    // POS commits).
    m_session.run(
        [sql, values, table](SessionLink& link) {
            NativeWriteTransaction transaction(link.db());
            const int changed = transaction.exec(sql, values);
            if (changed == 1) {
                transaction.commit();
                return;
            }
            if (changed == 0)
                throw std::runtime_error(QStringLiteral("O registro não foi encontrado na "
                                                        "tabela %1; nada foi gravado.")
                                             .arg(table)
                                             .toStdString());
            throw std::runtime_error(QStringLiteral("A alteração atingiria %1 registros iguais "
                                                    "da tabela %2; nada foi gravado.")
                                         .arg(changed)
                                         .arg(table)
                                         .toStdString());
        },
        whileAlive([this, then = std::move(then)](std::exception_ptr failure) {
            setWriting(false);
            QString problem;
            if (failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& e) {
                    problem = QString::fromUtf8(e.what());
                } catch (...) {
                    problem = QStringLiteral("erro desconhecido");
                }
            }
            then(problem.isEmpty());
            if (problem.isEmpty())
                emit written();
            else
                emit writeFailed(problem);
        }));
}

QString ResultModel::whereKey(int row, QVariantList& values) const {
    QStringList terms;
    for (int column : m_keyColumns) {
        const QString name = quotedIdentifier(m_names.at(column));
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
    const QString columnName = m_names.at(column);

    QVariant newValue;
    const bool textual = kind.kind == ValueKind::Text || kind.kind == ValueKind::FixedText ||
                         kind.kind == ValueKind::TextBlob || kind.kind == ValueKind::Other;
    if (!typed.trimmed().isEmpty() || textual) {
        const std::optional<QVariant> parsed = parsePlainText(kind, typed);
        if (!parsed) {
            emit writeFailed(
                QStringLiteral("Valor inválido para a coluna %1: %2").arg(columnName, typed));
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
    // Shown at once; put back if the database refuses it.
    const qint64 key = cellKey(row, column);
    const std::optional<QVariant> before =
        m_edited.contains(key) ? std::optional<QVariant>(m_edited.value(key)) : std::nullopt;
    m_edited.insert(key, newValue);
    emit dataChanged(idx, idx);
    const int cursor = m_cursor;
    const QString text = m_text;
    writeOne(sql, values, [this, key, before, row, column, cursor, text](bool ok) {
        if (ok || m_text != text || m_cursor != cursor || row >= sourceRows())
            return;
        if (before)
            m_edited.insert(key, *before);
        else
            m_edited.remove(key);
        emit dataChanged(index(row, column), index(row, column));
    });
    return true;
}

bool ResultModel::insertRows(int row, int count, const QModelIndex& parent) {
    if (parent.isValid() || count != 1 || m_table.isEmpty() || m_newRow || m_writing ||
        row != sourceRows())
        return false;
    beginInsertRows(QModelIndex(), row, row);
    m_newRow = std::vector<QVariant>(m_kinds.size());
    endInsertRows();
    return true;
}

bool ResultModel::removeRows(int row, int count, const QModelIndex& parent) {
    if (parent.isValid() || count != 1 || m_table.isEmpty() || m_writing || row < 0 ||
        row >= rowCount())
        return false;
    if (m_newRow && row == sourceRows()) {
        revert();
        return true;
    }
    QVariantList values;
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE ").arg(quotedIdentifier(m_table)) +
                        whereKey(row, values);
    writeOne(sql, values, [this](bool ok) {
        if (ok)
            reopen();
    });
    return true;
}

bool ResultModel::submit() {
    if (!m_newRow)
        return true;
    if (m_writing)
        return false;
    QStringList names;
    QStringList marks;
    QVariantList values;
    for (size_t i = 0; i < m_newRow->size(); ++i) {
        const QVariant& v = (*m_newRow)[i];
        if (!v.isValid())
            continue;
        names << quotedIdentifier(m_names.at(int(i)));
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
    writeOne(sql, values, [this](bool ok) {
        // On failure the row stays, so what was typed can be corrected.
        if (ok)
            reopen();
    });
    return true;
}

void ResultModel::revert() {
    if (!m_newRow || m_writing)
        return;
    const int row = sourceRows();
    beginRemoveRows(QModelIndex(), row, row);
    m_newRow.reset();
    endRemoveRows();
}

} // namespace tarnvik::maintenance
