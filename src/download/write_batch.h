#pragma once
// Downloaded rows written in batches: one transaction for up to kMaxRows rows
// or kMaxMs of writing, whichever comes first. Committing every row on its
// own made the disk, not the rows, the cost of a download (each commit waits
// for the disk); a batch costs one wait.
//
// A row's outcome stays its own: a statement that fails leaves nothing
// behind (Firebird undoes a failed statement within its transaction), and
// the rows written before it in the batch are committed when the download
// stops on it.
//
// The whole list is written on a side attachment of its own (storeAway), so
// its batches are transactions of their own, apart from the statements of the
// engine's connection. The rows go through statements prepared once for the
// list and run through the Firebird client itself (PreparedWrites): the
// driver's per-row path (its conversions, its status calls) cost as much as
// the rows' own writing.
#include "data/closing.h"
#include "db/database.h"
#include "db/native_write.h"

#include <QElapsedTimer>
#include <atomic>
#include <optional>

namespace tarnvik::download {

class WriteBatch {
  public:
    static constexpr int kMaxRows = 5000;
    static constexpr int kMaxMs = 200;

    // Begins the first batch on `writes`, the statements the rows go
    // through, on `side`'s attachment, where each begin and commit is marked
    // as a step (none: not marked). Throws DbError.
    explicit WriteBatch(PreparedWrites& writes, const SideAttachment* side = nullptr);
    // Commits the rows written since the last batch, if the download stopped
    // on a failure; never throws.
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    // After each row: commits when the batch is full or old and begins the
    // next one. Throws DbError.
    void rowWritten();
    // Commits the last batch. Throws DbError.
    void finish();

  private:
    void begin();
    void commit();

    PreparedWrites& m_writes;
    const SideAttachment* m_side;
    QElapsedTimer m_age;
    int m_rows = 0;
};

// The program is being stopped: a list being written stops before its next
// row, the rows before it kept.
[[noreturn]] void throwWriteStopped();
// A row someone else holds stayed held past the lock time-out.
[[noreturn]] void throwRowHeld();

// Every element of `list`, converted by `read(element, index)` and stored
// with `table.store`, in batches through `table.writes()`. Throws what the
// conversion or the table throws, with the rows before kept; stops early when
// `stop` is raised or the program is being stopped.
//
// The batches' transactions wait at most the lock time-out of the agent's
// other writes for a row someone else holds; the row's statement then fails
// and the download stops there (the rows before it kept), to be tried again
// at the next run. Each row's write and each commit is a step on `side`'s
// watch, the engine's: a link that neither answers nor fails is shown within
// seconds and its attachment closed at the watchdog's limit, which fails the
// list there like any lost connection.
template <class List, class Table, class Read>
void storeInBatches(const List& list, Table& table, Read read, const std::atomic<bool>& stop,
                    const SideAttachment* side = nullptr) {
    WriteBatch batch(table.writes(), side);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (stop || closing())
            throwWriteStopped();
        auto row = read(list.at(i), i);
        {
            const DatabaseStep step = side ? side->step() : DatabaseStep(nullptr, 0);
            try {
                table.store(row);
            } catch (const HeldRowError&) {
                throwRowHeld();
            }
        }
        batch.rowWritten();
    }
    batch.finish();
}

// storeInBatches into a Table made on a side attachment of `database`
// (with `tableArguments` after the attachment), its steps on `database`'s
// watch. Throws what it throws.
template <class Table, class List, class Read, class... TableArguments>
void storeAway(const List& list, const Database& database, Read read,
               TableArguments&&... tableArguments) {
    const std::atomic<bool> stop{false};
    SideAttachment side(database.parameters(), database.sharedLinkWatch());
    std::optional<Table> table;
    {
        // Reading what the table holds is a step too.
        const DatabaseStep step = side.step();
        table.emplace(side.handle(), std::forward<TableArguments>(tableArguments)...);
    }
    storeInBatches(list, *table, read, stop, &side);
}

} // namespace tarnvik::download
