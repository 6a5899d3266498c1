#pragma once
// qexe: the console's result grid. Rows are fetched as the grid scrolls to
// them, so a query over a million rows opens at once and holds only what was
// looked at. NULL is shown apart from an empty text. When every column of
// the result is a column of one table, the rows can be edited, added and
// deleted, and each change is written to that table at once, in a
// transaction of its own that waits at most Database::kLockTimeoutSeconds for
// a row someone else holds.
#include "maintenance/sql_text.h"
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace tarnvik::maintenance {

class ResultModel : public QSqlQueryModel {
    Q_OBJECT
  public:
    // true where the value is NULL (the grid shows kNullText in its place).
    static constexpr int NullRole = Qt::UserRole + 1;
    static inline const QString kNullText = QStringLiteral("(null)");

    explicit ResultModel(QObject* parent = nullptr);

    // Runs `text` unchanged and shows its rows. Throws DbError; on failure
    // the grid is left empty.
    void open(const QString& text, const QSqlDatabase& db);
    // Empties the grid (what a statement leaves behind).
    void close();

    // The table edits are written to; empty when the result is read-only.
    QString editableTable() const { return m_table; }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent = QModelIndex()) const override;

    // A new row is added after the rows fetched so far and written by the
    // next submit() (the grid submits when the current row changes).
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    // Deletes one row from the table (or drops the new, unwritten row).
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool submit() override;
    void revert() override;

    bool hasNewRow() const { return m_newRow.has_value(); }

  signals:
    // A change could not be written; nothing was changed in the table.
    void writeFailed(const QString& message);

  private:
    int sourceRows() const;
    QVariant valueAt(int row, int column) const; // with edits applied
    void fail(const QString& message);
    // Runs one INSERT / UPDATE / DELETE that must touch exactly one row, in a
    // transaction of its own; false (and writeFailed) otherwise.
    bool writeOne(const QString& sql, const QVariantList& values);
    QString whereKey(int row, QVariantList& values) const;
    void reopen();

    QSqlDatabase m_db;
    QString m_text;
    QString m_table;
    std::vector<ColumnKind> m_kinds;
    std::vector<int> m_keyColumns;
    QHash<qint64, QVariant> m_edited;              // row << 32 | column -> value written
    std::optional<std::vector<QVariant>> m_newRow; // invalid QVariant: not typed
};

} // namespace tarnvik::maintenance
