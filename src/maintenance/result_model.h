#pragma once
// The console's result grid (the query once named qexe). Every read and write of it runs on the
// console's database session (database_session.h), away from the window's
// thread: a query's first rows come back once the database has answered,
// more as the grid scrolls to them, so a query over a million rows opens at
// once and holds only what was looked at. NULL is shown apart from an empty
// text. When every column of the result is a column of one table, the rows
// can be edited, added and deleted, and each change is written to that table
// in a transaction of its own that waits at most
// Database::kLockTimeoutSeconds for a row someone else holds; while a change
// is on its way the grid takes no other.
#include "maintenance/database_session.h"
#include "maintenance/sql_text.h"
#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnvik::maintenance {

class ResultModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // true where the value is NULL (the grid shows kNullText in its place).
    static constexpr int NullRole = Qt::UserRole + 1;
    static inline const QString kNullText = QStringLiteral("(null)");
    // Rows read at a time.
    static constexpr int kBatchRows = 256;

    using Opened = std::function<void(std::exception_ptr failure)>;

    // Reads and writes on `session`, which must outlive the model.
    explicit ResultModel(DatabaseSession& session, QObject* parent = nullptr);
    ~ResultModel() override;

    // Runs `text` unchanged on the session and shows its first rows once
    // they are read; `opened` runs then, with the failure (the grid left
    // empty) or null. A later open or close makes an earlier one's answer
    // stale: it is dropped, and `opened` not called.
    void open(const QString& text, Opened opened = {});
    // Empties the grid (what a statement leaves behind).
    void close();

    // A read or a change is on its way to the database.
    bool waiting() const { return m_reading || m_writing; }
    // A change is on its way (the console is not closed under it).
    bool writing() const { return m_writing; }

    // The table edits are written to; empty when the result is read-only.
    QString editableTable() const { return m_table; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A change is shown at once and written on the session; when the write
    // fails the cell shows what it held before and writeFailed says why.
    // False while another change is on its way.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex& parent = QModelIndex()) override;

    // A new row is added after the rows fetched so far and written by the
    // next submit() (the grid submits when the current row changes).
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    // Deletes one row from the table (or drops the new, unwritten row); the
    // result is read again once the row is gone.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    // Writes the new row; the result is read again once it is in.
    bool submit() override;
    void revert() override;

    bool hasNewRow() const { return m_newRow.has_value(); }

  signals:
    // A change could not be written; nothing was changed in the table.
    void writeFailed(const QString& message);
    // waiting() changed.
    void waitingChanged(bool waiting);
    // A change was written (and, for an insert or delete, the result is
    // being read again).
    void written();

  public:
    // What a read of the session brings back.
    struct Batch {
        QStringList names;
        std::vector<ColumnKind> kinds;
        QString table;
        std::vector<int> keyColumns;
        std::vector<std::vector<QVariant>> rows;
        bool more = false;
    };

  private:
    int sourceRows() const { return int(m_rows.size()); }
    QVariant valueAt(int row, int column) const; // with edits applied
    // Sends one INSERT / UPDATE / DELETE that must touch exactly one row;
    // `then(ok)` runs once it is written or has failed (writeFailed).
    void writeOne(const QString& sql, const QVariantList& values, std::function<void(bool)> then);
    QString whereKey(int row, QVariantList& values) const;
    void reopen();
    void setReading(bool reading);
    void setWriting(bool writing);
    void forget(); // everything shown, without telling the views
    // `done`, unless this model is gone by the time it would run.
    DatabaseSession::Done whileAlive(DatabaseSession::Done done) const;

    DatabaseSession& m_session;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
    int m_cursor = 0; // number of the session's cursor for the open result
    QString m_text;
    QString m_table;
    QStringList m_names;
    std::vector<ColumnKind> m_kinds;
    std::vector<int> m_keyColumns;
    std::vector<std::vector<QVariant>> m_rows;
    bool m_more = false;
    bool m_reading = false;
    bool m_writing = false;
    QHash<qint64, QVariant> m_edited;              // row << 32 | column -> value written
    std::optional<std::vector<QVariant>> m_newRow; // invalid QVariant: not typed
};

} // namespace tarnvik::maintenance
