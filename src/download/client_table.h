#pragma once
// Writes downloaded clients into clientes: the row with the client's ID is
// updated, otherwise one is inserted, in one statement ("update or insert
// ... matching (ID)"; ID is the table's key), committed with its batch. Only ID,
// NOME and the columns the answer gave a value for are written, so a null
// leaves an updated row's value and an inserted row's default alone.
//
// The table's IDs are read once per download: an ID not among them goes in
// by a plain INSERT, which skips the matching's lookup (most of a first
// download's cost beyond the rows' own). An INSERT refused (someone stored
// the ID meanwhile, or a rule of the store's) has left nothing, and the
// matching statement then runs instead; a held row stops the list at once.
#include "db/native_write.h"
#include "download/client_row.h"

#include <QHash>
#include <QSet>
#include <QSqlDatabase>

namespace tarnvik::download {

class ClientTable {
  public:
    // Reads the table's IDs; the writes go to `db`'s attachment, and a row
    // stored outside a batch is committed at once. Throws DbError.
    explicit ClientTable(QSqlDatabase db);

    // Throws DbError when the database refuses the row.
    void store(const ClientRow& client);

    // What the rows are written through, for their batches.
    PreparedWrites& writes() { return m_writes; }

  private:
    int statementFor(quint32 presentMask, bool insert);

    PreparedWrites m_writes;
    QSet<qint32> m_known;
    // One prepared statement per set of columns and kind; an answer has few.
    QHash<quint64, int> m_statements;
    QVariantList m_values;
};

} // namespace tarnvik::download
