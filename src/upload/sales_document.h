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

// Where the document's columns stand in the rows of each table's statement.
struct SaleDocumentLayout {
    std::optional<std::vector<int>> sale, item, card;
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
