/*
 * Builds the re-send's JSON for one sale row: two members from the branch, the sale's own members,
 * then a "produtos" array filled by a query on the sale number. Sale and items both use the shared
 * member tables, positionsIn finding the columns and addMembers writing the values for
 * Road::Resend. The finished sale is wrapped in a one-element array.
 */
#include "upload/resend_document.h"
#include "data/cp1252.h"
#include "db/db_error.h"
#include "db/schema.h"
#include "upload/record_fields.h"
#include "upload/sale_members.h"
#include <QSqlQuery>

namespace tarnvik {

using namespace upload;

namespace {

JsonValue str(const QString& s) {
    return JsonValue::string(s);
}

} // namespace

JsonValue buildResendDocument(QSqlDatabase db, const QSqlRecord& sale, const BranchRecord& branch,
                              const QString& dtVenda) {
    JsonValue venda = JsonValue::object();
    venda.add("franquia", str(cp1252::roundTrip(branch.franquia())));
    venda.add("filial_id", str(QString::number(branch.id())));
    addMembers(venda, sale, saleMembers(), Road::Resend,
               positionsIn(sale, saleMembers(), Road::Resend), dtVenda);

    JsonValue produtos = JsonValue::array();
    // A NULL sale number matches no item ("num_fat = NULL" is never true);
    // the query is not run, as the driver would bind 0 in its place.
    const QVariant numFat = field(sale, "NUM_FAT");
    if (!numFat.isNull()) {
        QSqlQuery items(db);
        items.setForwardOnly(true);
        prepareOrThrow(items, sql::kResendSaleItems);
        items.bindValue(0, numFat.toInt());
        execOrThrow(items);
        while (items.next()) {
            const QSqlRecord item = items.record();
            JsonValue e = JsonValue::object();
            addMembers(e, item, itemMembers(), Road::Resend,
                       positionsIn(item, itemMembers(), Road::Resend));
            produtos.append(std::move(e));
        }
        // next() returns false both after the last row and on a failed fetch; without this test a
        // sale with items missing would pass as whole.
        if (items.lastError().isValid())
            throw DbError::from(items.lastError());
    }
    // Added even when empty, so a sale without items still has the key.
    venda.add("produtos", std::move(produtos));

    JsonValue document = JsonValue::array();
    document.append(std::move(venda));
    return document;
}

} // namespace tarnvik
