#pragma once
// Writes downloaded clients into clientes: the row with the client's ID is
// updated, otherwise one is inserted, in one statement ("update or insert
// ... matching (ID)"; ID is the table's key), committed with its batch. Only ID,
// NOME and the columns the answer gave a value for are written, so a null
// leaves an updated row's value and an inserted row's default alone.
#include "download/client_row.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <memory>

namespace tarnvik::download {

class ClientTable {
  public:
    explicit ClientTable(QSqlDatabase db) : m_db(db) {}

    // Throws DbError when the database refuses the row.
    void store(const ClientRow& client);

    // The connection began a new transaction: statements are prepared anew.
    void restartStatements() { m_statements.clear(); }

  private:
    QSqlQuery& statementFor(quint32 presentMask);

    QSqlDatabase m_db;
    // One prepared statement per set of columns; an answer has few.
    QHash<quint32, std::shared_ptr<QSqlQuery>> m_statements;
};

} // namespace tarnvik::download
