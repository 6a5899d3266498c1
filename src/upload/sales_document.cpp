/*
 * Builds the JSON document for one sale from its database rows. Each row passes through
 * addPassMembers, which takes the column positions from a cache, filling it on first use, and
 * appends the row's members by those positions. A caller that passes a layout shares these caches
 * between calls, so it must replace the layout once the column order may have changed.
 */
#include "upload/sales_document.h"
#include "db/db_error.h"
#include "db/schema.h"
#include "upload/record_fields.h"
#include "upload/sale_members.h"

namespace tarnvik {

using namespace upload;

namespace {

// The positions of a statement's columns, found at its first row and kept:
// every row of a prepared statement has the same shape.
const std::vector<int>& kept(std::optional<std::vector<int>>& cache, const QSqlRecord& row,
                             const std::vector<SaleMember>& members) {
    // Later rows are not compared with the cached positions, so a cache must serve one table and
    // one column order.
    if (!cache)
        cache = positionsIn(row, members, Road::Pass);
    return *cache;
}

void addPassMembers(JsonValue& object, const QSqlRecord& row,
                    const std::vector<SaleMember>& members,
                    std::optional<std::vector<int>>& cache) {
    addMembers(object, row, members, Road::Pass, kept(cache, row, members));
}

} // namespace

// The document, with the positions of each table's columns given (or found
// for each row where `layout` keeps none).
JsonValue buildSaleDocument(const QSqlRecord& sale, const BranchRecord& branch,
                            const QList<QSqlRecord>& items, const QList<QSqlRecord>& cards,
                            SaleDocumentLayout* layout) {
    SaleDocumentLayout own;
    SaleDocumentLayout& l = layout ? *layout : own;
    JsonValue venda = JsonValue::object();
    // The 4 are franquia, filial_id, produtos and vendascartao, added here by hand.
    venda.reserve(saleMembers().size() + 4);
    venda.add(QStringLiteral("franquia"), JsonValue::string(asText(branch.value("FRANQUIA"))));
    venda.add(QStringLiteral("filial_id"), JsonValue::string(asText(branch.value("ID"))));
    addPassMembers(venda, sale, saleMembers(), l.sale);

    JsonValue produtos = JsonValue::array();
    for (const QSqlRecord& item : items) {
        JsonValue e = JsonValue::object();
        e.reserve(itemMembers().size());
        addPassMembers(e, item, itemMembers(), l.item);
        // Without a caller's layout the rows may differ in shape, so three items mean three
        // lookups instead of one.
        if (!layout)
            l.item.reset();
        produtos.append(std::move(e));
    }
    JsonValue cartoes = JsonValue::array();
    for (const QSqlRecord& card : cards) {
        JsonValue e = JsonValue::object();
        e.reserve(cardMembers().size());
        addPassMembers(e, card, cardMembers(), l.card);
        if (!layout)
            l.card.reset();
        cartoes.append(std::move(e));
    }
    // Both lists are added even when empty, so a sale without card payments still carries
    // "vendascartao" as [].
    venda.add(QStringLiteral("produtos"), std::move(produtos));
    venda.add(QStringLiteral("vendascartao"), std::move(cartoes));

    JsonValue document = JsonValue::array();
    document.append(std::move(venda));
    return document;
}

JsonValue buildSaleDocument(const QSqlRecord& sale, const BranchRecord& branch,
                            const QList<QSqlRecord>& items, const QList<QSqlRecord>& cards) {
    return buildSaleDocument(sale, branch, items, cards, nullptr);
}

} // namespace tarnvik
