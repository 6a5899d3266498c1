#pragma once
// The sales document: one pending sale, its items and its card payments, as
// the JSON array of one sale object that the web service expects.
#include "db/branch_record.h"
#include "db/database.h"
#include "web/json_value.h"
#include <QList>
#include <QSqlRecord>
#include <optional>
#include <vector>

namespace tarnvik {

// The reads of a pending sale's document, prepared on first use and kept for
// a pass: its vendas row (while still pending), its items and its card
// payments, in one read-committed transaction that sees what the POS has
// committed by now (items it adds after the pass began included) and ends
// before document() returns, so none lives across a request. A statement
// the database refuses fails each document in turn.
// Where the document's columns stand in the rows of each table's statement.
struct SaleDocumentLayout {
    std::optional<std::vector<int>> sale, item, card;
};

class PendingSaleReads {
  public:
    explicit PendingSaleReads(const Database& database) : m_database(database) {}
    // nullopt when the sale is no longer pending (a re-send marked it
    // meanwhile). Throws DbError or JsonError.
    std::optional<JsonValue> document(int numFat, const BranchRecord& branch);

  private:
    const Database& m_database;
    std::optional<PreparedReads> m_reads;
    SaleDocumentLayout m_layout; // the prepared statements' rows keep one shape
};

// The sales document (MontarJSONVendas in the earlier program): the sale in
// `sale` (a row of vendas) with its rows of vendaprodutos and vendasCartao.
// Throws JsonError (a missing column names itself).
JsonValue buildSaleDocument(const QSqlRecord& sale, const BranchRecord& branch,
                            const QList<QSqlRecord>& items, const QList<QSqlRecord>& cards);
// The same, the positions of the columns kept in `layout` from the rows of
// earlier documents read by the same statements (none kept: found here).
JsonValue buildSaleDocument(const QSqlRecord& sale, const BranchRecord& branch,
                            const QList<QSqlRecord>& items, const QList<QSqlRecord>& cards,
                            SaleDocumentLayout* layout);

} // namespace tarnvik
