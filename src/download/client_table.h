#pragma once
// Writes downloaded clients into clientes: the row with the client's ID is
// updated, otherwise one is inserted, in one statement ("update or insert
// ... matching (ID)"; ID is the table's key), committed with its batch. Only ID,
// NOME and the columns the answer gave a value for are written, so a null
// leaves an updated row's value and an inserted row's default alone.
#include "download/client_row.h"
#include "shell/native_write.h"

#include <QHash>
#include <QSqlDatabase>

namespace tarnvik::download {

class ClientTable {
  public:
    // The writes go to `db`'s attachment; a row stored outside a batch is
    // committed at once. Throws DbError.
    explicit ClientTable(QSqlDatabase db) : m_writes(db) {}

    // Throws DbError when the database refuses the row.
    void store(const ClientRow& client);

    // What the rows are written through, for their batches.
    PreparedWrites& writes() { return m_writes; }

  private:
    int statementFor(quint32 presentMask);

    PreparedWrites m_writes;
    // One prepared statement per set of columns; an answer has few.
    QHash<quint32, int> m_statements;
    QVariantList m_values;
};

} // namespace tarnvik::download
