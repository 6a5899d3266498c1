#pragma once
// Downloaded rows written in batches: one transaction for up to kMaxRows rows
// or kMaxMs of writing, whichever comes first. Committing every row on its
// own made the disk, not the rows, the cost of a download (each commit waits
// for the disk); a batch costs one wait.
//
// A row's outcome stays its own: a statement that fails leaves nothing
// behind (Firebird undoes a failed statement within its transaction), and
// the rows written before it in the batch are committed when the download
// stops on it. The window's events run between batches only, with no
// transaction open, so whatever a click or a timer does on the connection
// meanwhile is never mixed into a batch.
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <functional>

namespace tarnvik::download {

class WriteBatch {
  public:
    static constexpr int kMaxRows = 500;
    // Short enough that a batch and its commit keep the window's longest
    // wait for events well under 50 ms.
    static constexpr int kMaxMs = 25;

    // `pump` lets the window's events run; `restarted` is called after each
    // new transaction begins, so statements prepared for the old one can be
    // prepared again. Begins the first batch. Throws DbError.
    WriteBatch(QSqlDatabase db, std::function<void()> pump, std::function<void()> restarted);
    // Commits the rows written since the last batch, if the download stopped
    // on a failure; never throws.
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    // After each row: commits when the batch is full or old, lets events run
    // and begins the next one. Throws DbError.
    void rowWritten();
    // Commits the last batch. Throws DbError.
    void finish();

  private:
    void begin();
    void commit();

    QSqlDatabase m_db;
    std::function<void()> m_pump;
    std::function<void()> m_restarted;
    QElapsedTimer m_age;
    int m_rows = 0;
    bool m_open = false;
};

// Every element of `list`, converted by `read(element, index)` and stored
// with `table.store`, in batches; events run between them. Throws what the
// conversion or the table throws, with the rows before kept.
template <class List, class Table, class Read>
void storeInBatches(const List& list, QSqlDatabase db, const std::function<void()>& pump,
                    Table& table, Read read) {
    WriteBatch batch(db, pump, [&table] { table.restartStatements(); });
    for (std::size_t i = 0; i < list.size(); ++i) {
        table.store(read(list.at(i), i));
        batch.rowWritten();
    }
    batch.finish();
}

} // namespace tarnvik::download
