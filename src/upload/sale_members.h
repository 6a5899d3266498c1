#pragma once
// The members of a sale document, declared once for the two roads a sale
// takes to the service: the upload pass (sales_document.h) and the
// operator's re-send of a date (resend_document.h). Each member names the
// column it comes from and how each road writes it, or that a road leaves
// it out; a member added here is one line, and each road takes it or says
// it does not.
#include "web/json_value.h"
#include <QSqlRecord>
#include <QString>
#include <vector>

namespace tarnvik::upload {

enum class Road { Pass, Resend };

// How a road writes a column's value (record_fields.h); Omitted leaves the
// member out, ChosenDate writes the date the operator chose instead.
enum class As {
    Omitted,
    Text,
    AnsiText,
    Integer,
    Money,
    GroupedMoney,
    Quantity,
    GroupedQuantity,
    IsoDate,
    ChosenDate,
};

struct SaleMember {
    QString key;    // the document's member
    QString column; // the row's column, any letter case
    As pass;
    As resend;
    As on(Road road) const { return road == Road::Pass ? pass : resend; }
};

// The sale object's members after "franquia" and "filial_id", from its
// vendas row, in order.
const std::vector<SaleMember>& saleMembers();
// One entry of "produtos", from a row of vendaprodutos.
const std::vector<SaleMember>& itemMembers();
// One entry of "vendascartao", from a row of vendasCartao (the pass only:
// the re-send has no card payments).
const std::vector<SaleMember>& cardMembers();

// Where each column `road` reads stands in rows of `row`'s shape (-1 for
// a member it does not read). A column the row lacks fails here, naming
// itself (JsonError).
std::vector<int> positionsIn(const QSqlRecord& row, const std::vector<SaleMember>& members,
                             Road road);

// The members `road` takes of `row`, appended to `object`; `chosenDate`
// (yyyy-mm-dd) for a member written as ChosenDate. Throws JsonError.
void addMembers(JsonValue& object, const QSqlRecord& row, const std::vector<SaleMember>& members,
                Road road, const std::vector<int>& at, const QString& chosenDate = {});

} // namespace tarnvik::upload
